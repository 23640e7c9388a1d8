// The browser link as the main window serves it: the dispatch of lines and the fill lookup.
#include "link/LineCommand.h"
#include "gui/MainWindow.h"
#include "store/CredentialList.h"
#include "gui/PasswordDialog.h"

#include <QPointer>

namespace {
const QString kNothing = QStringLiteral("NIE");
} // namespace

void MainWindow::handleLine(LineClient& client)
{
    const LineCommand command = LineCommand::parse(client.lastLine);
    CaptureRecord& capture = m_state.TPassrec;
    switch (command.kind) {
    case LineCommand::Url: {
        // The prompt may wait long; the connection can be gone when the answer is ready.
        QPointer<LineClient> asker(&client);
        const QString result = fillReplyFor(command.text);
        if (asker && result != kNothing)
            asker->send(result);
        break;
    }
    case LineCommand::DataFilled:
        showNotice(m_messages.text(Message::FormFilled));
        break;
    case LineCommand::EName:
        capture.Name = command.text;
        break;
    case LineCommand::EWWW:
        capture.WWW = command.text;
        break;
    case LineCommand::ELogin:
        capture.Login = command.text;
        break;
    case LineCommand::EPass:
        capture.Password = command.text;
        break;
    case LineCommand::E1:
        capture.P1 = command.text;
        break;
    case LineCommand::E2:
        capture.P2 = command.text;
        handleCapture();
        break;
    case LineCommand::None:
        break;
    }
}

QString MainWindow::fillReplyOf(int row) const
{
    return QStringLiteral("EL:") + m_list.cell(row, CredentialEntry::Login) +
           QStringLiteral("\r\nEP:") + m_list.cell(row, CredentialEntry::Password) +
           QStringLiteral("\r\nE1:") + m_list.cell(row, CredentialEntry::P1) +
           QStringLiteral("\r\nE2:") + m_list.cell(row, CredentialEntry::P2);
}

QString MainWindow::fillReplyFor(const QString& address)
{
    if (m_state.OfferOpen)
        return kNothing;
    if (!isLoggedIn()) {
        if (address != m_state.LastLockedUrl)
            showNotice(m_messages.text(Message::LoggedOutAtFill));
        m_state.LastLockedUrl = address;
        return kNothing;
    }
    const int row = m_list.FindByUrl(address);
    if (row < 0)
        return kNothing;
    selectRow(row);
    showEntry(row);

    QString result = kNothing;
    if (ui.CSecureNever->isChecked() || m_state.PasswordAccepted) {
        result = fillReplyOf(row);
    } else if (m_passwordDlg->askMasterPassword()) {
        // The prompt waited while the list could change (another user, a capture, a delete):
        // the reply carries the page's entry as the list stands now, or nothing.
        const int now = m_list.FindByUrl(address);
        if (now >= 0)
            result = fillReplyOf(now);
    }
    if (m_state.SecurityLevel == 1)
        logOut();
    return result;
}
