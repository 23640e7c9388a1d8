// The version check as the update tab shows it.
#include "gui/MainWindow.h"

#include <QDesktopServices>
#include <QUrl>

void MainWindow::checkVersion()
{
    ui.BLUCheck->setEnabled(false);
    versionTimer.stop();
    ui.MLU->clear();

    const VersionReply answer = m_core.versionCheck.ask(m_state.VersionServer);
    if (answer.hasVersion) {
        const QString version = QString::fromLatin1(AppState::VersionText);
        if (answer.version != version) {
            ui.MLU->appendPlainText(m_messages.text(Message::NewVersion) + answer.version);
            showNotice(u'\n' + m_messages.text(Message::NewVersion) + answer.version);
        } else {
            ui.MLU->appendPlainText(m_messages.text(Message::LatestVersion));
            ui.MLU->appendPlainText(QString());
            ui.MLU->appendPlainText(QStringLiteral("Server Messages:"));
            ui.MLU->appendPlainText(answer.message);
        }
    }
    ui.BLUCheck->setEnabled(true);
}

void MainWindow::openDownloadPage()
{
    if (!m_state.DownloadPage.isEmpty())
        QDesktopServices::openUrl(QUrl(QStringLiteral("http://") + m_state.DownloadPage + QStringLiteral("/download")));
}
