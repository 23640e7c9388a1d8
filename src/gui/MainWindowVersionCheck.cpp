// Asking the maker's server which version is current.
#include "gui/MainWindow.h"
#include "app/VersionReply.h"
#include "platform/AnsiCodePage.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QUrl>

void MainWindow::checkVersion()
{
    ui.BLUCheck->setEnabled(false);
    versionTimer.stop();
    ui.MLU->clear();

    QString text;
    if (!m_state.VersionServer.isEmpty()) {
        QNetworkRequest request(QUrl(QStringLiteral("http://") + m_state.VersionServer +
                                     QStringLiteral("/Torvane/check.php")));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QStringLiteral("application/x-www-form-urlencoded"));
        request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Mozilla/4.0 (compatible; ICS)"));
        request.setRawHeader("Accept", "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setMaximumRedirectsAllowed(5);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setTransferTimeout(versionCheckTimeoutMs);
        // The wait keeps the rest of the program served: the line server, the tray, timers.
        QPointer<QNetworkReply> reply = versionChecker->post(request, AnsiCodePage::fromUnicode(u"program=PASSWORD"));
        m_versionRequest = reply;
        QEventLoop wait;
        connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
        wait.exec();
        m_versionRequest = nullptr;
        // Failures are swallowed; an error status counts as no answer.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status < 400)
            text = AnsiCodePage::toUnicode(reply->readAll());
        reply->deleteLater();
    }

    const VersionReply answer = VersionReply::parse(text);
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

void MainWindow::abortVersionCheck()
{
    if (m_versionRequest)
        m_versionRequest->abort();
}

void MainWindow::openDownloadPage()
{
    if (!m_state.DownloadPage.isEmpty())
        QDesktopServices::openUrl(QUrl(QStringLiteral("http://") + m_state.DownloadPage + QStringLiteral("/download")));
}
