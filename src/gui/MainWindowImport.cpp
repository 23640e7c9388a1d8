// The import of logins from another program's export: the file read, a summary to confirm, then
// every login added at once and saved.
#include "gui/CodeKeyTexts.h"
#include "gui/FileDialogs.h"
#include "gui/MainWindow.h"
#include "gui/MessageBoxes.h"
#include "store/CredentialList.h"
#include "store/ImportPlan.h"
#include "store/ImportReader.h"

namespace {

// The rows the summary lists itself; the rest are behind "Show Details".
constexpr int kProblemsShown = 10;

QString refusalText(const MessageTable& m, const ImportFileProblem& problem)
{
    using Kind = ImportFileProblem::Kind;
    switch (problem.kind) {
    case Kind::CannotRead:
        return m.text(Message::ImportCannotRead).arg(problem.reason);
    case Kind::TooLarge:
        return m.text(Message::ImportTooLarge);
    case Kind::UnknownFormat:
        return m.text(Message::ImportUnknownFormat);
    case Kind::Encrypted:
        return m.text(Message::ImportEncrypted);
    case Kind::NotUtf8:
        return m.text(Message::ImportNotUtf8).arg(problem.where);
    case Kind::QuoteNotClosed:
        return m.text(Message::ImportQuoteNotClosed).arg(problem.where);
    case Kind::BadJson:
        return m.text(Message::ImportBadJson).arg(problem.where);
    }
    return m.text(Message::ImportUnknownFormat);
}

QString problemText(const MessageTable& m, const ImportRowProblem& problem, bool items)
{
    using Kind = ImportRowProblem::Kind;
    QString why;
    switch (problem.kind) {
    case Kind::FieldCount:
        why = m.text(Message::ImportFieldCount).arg(problem.count).arg(problem.expected);
        break;
    case Kind::TextAfterQuote:
        why = m.text(Message::ImportTextAfterQuote);
        break;
    case Kind::NotALogin:
        why = m.text(Message::ImportNotALogin);
        break;
    case Kind::NoPassword:
        why = m.text(Message::ImportNoPassword);
        break;
    case Kind::NoNameOrAddress:
        why = m.text(Message::ImportNoNameOrAddress);
        break;
    case Kind::TooLong:
        why = m.text(Message::ImportTooLong);
        break;
    case Kind::Repeats:
        why = m.text(items ? Message::ImportRepeatsItem : Message::ImportRepeatsLine).arg(problem.other);
        break;
    }
    return m.text(items ? Message::ImportItem : Message::ImportLine).arg(problem.number).arg(why);
}

// The rows left out: a count, then each one (the first few in `shown`, all in `all`).
void describeProblems(const MessageTable& m, const ImportPlan& plan, QString& shown, QString& all)
{
    if (plan.problems.empty())
        return;
    shown += u'\n' + m.text(Message::ImportRowsLeftOut).arg(plan.problems.size());
    QStringList lines;
    for (const ImportRowProblem& problem : plan.problems)
        lines << problemText(m, problem, plan.numbersItems);
    for (int i = 0; i < std::min<int>(kProblemsShown, int(lines.size())); ++i)
        shown += u'\n' + lines[i];
    if (lines.size() > kProblemsShown) {
        shown += QStringLiteral("\n…");
        all = lines.join(u'\n');
    }
}

// How the logins become entries, and what of them the entries cannot hold.
void describeEntries(const MessageTable& m, const ImportReading& reading, QString& shown)
{
    if (reading.severalAddresses > 0)
        shown += u'\n' + m.text(Message::ImportSeveralAddresses).arg(reading.severalAddresses).arg(reading.severalAddressEntries);
    if (reading.appOnly > 0)
        shown += u'\n' + m.text(Message::ImportAppOnly).arg(reading.appOnly);
    if (reading.withCodes > 0)
        shown += u'\n' + m.text(Message::ImportWithCodes).arg(reading.withCodes);
    if (!reading.codeKeyProblems.empty()) {
        shown += u'\n' + m.text(Message::ImportCodeKeysNotRead);
        const Message row = reading.numbersItems() ? Message::ImportItem : Message::ImportLine;
        for (const ImportCodeKeyProblem& problem : reading.codeKeyProblems)
            shown += QStringLiteral("\n- ") + m.text(row).arg(problem.number).arg(codeKeyProblemText(m, problem.problem));
    }
    const ImportLeftBehind& left = reading.leftBehind;
    if (!left.any())
        return;
    shown += u'\n' + m.text(Message::ImportNotCarried);
    const std::pair<int, Message> counts[] = {
        {left.notes, Message::ImportNotCarriedNotes},
        {left.customFields, Message::ImportNotCarriedFields},
        {left.httpRealms, Message::ImportNotCarriedRealms},
        {left.reprompts, Message::ImportNotCarriedReprompt},
        {left.passkeys, Message::ImportNotCarriedPasskeys},
        {left.appAddresses, Message::ImportNotCarriedAppAddresses},
    };
    for (const auto& [count, message] : counts) {
        if (count > 0)
            shown += QStringLiteral("\n- ") + m.text(message).arg(count);
    }
}

} // namespace

void MainWindow::importLogins()
{
    const QString file = FileDialogs::importFileName(this, m_openDialogTitle);
    if (file.isEmpty())
        return;
    ImportReading reading = readImportFile(file);
    if (reading.refused) {
        showMessage(refusalText(m_messages, *reading.refused));
        return;
    }
    ImportPlan plan = planImport(m_list, reading);
    QString summary;
    QString details;
    const bool anythingToDo = !plan.added.empty() || !plan.updates.empty();
    if (anythingToDo) {
        summary = m_messages.text(Message::ImportToAdd).arg(plan.added.size());
        if (plan.alreadyThere > 0)
            summary += u'\n' +
                       m_messages.text(Message::ImportAlreadyThere).arg(plan.alreadyThere).arg(plan.updates.size());
    } else {
        summary = m_messages.text(Message::ImportNothing);
    }
    describeEntries(m_messages, reading, summary);
    describeProblems(m_messages, plan, summary, details);
    if (!anythingToDo) {
        wipePlan(plan);
        wipeReading(reading);
        showMessage(summary);
        return;
    }

    QList<std::pair<QMessageBox::StandardButton, QString>> buttons;
    if (!plan.added.empty())
        buttons.append({QMessageBox::Yes, m_messages.text(Message::ImportButton)});
    if (!plan.updates.empty())
        buttons.append({QMessageBox::YesToAll, m_messages.text(Message::ImportUpdateButton)});
    buttons.append({QMessageBox::Cancel, m_messages.text(Message::ImportCancelButton)});
    const QString user = m_session.currentUser();
    const QMessageBox::StandardButton answer = MessageBoxes::askChoice(this, summary, details, buttons);
    wipePlan(plan);
    const bool update = answer == QMessageBox::YesToAll;
    if (answer != QMessageBox::Yes && !update) {
        wipeReading(reading);
        return;
    }
    // While the question waited the list went on living: a capture, a change from another
    // machine, a log-out by time or a switch of user. The import goes into the list as it is now,
    // and only into the list of the user who was asked.
    if (!isLoggedIn() || m_session.currentUser() != user || !m_core.users.isListOpen()) {
        wipeReading(reading);
        showMessage(m_messages.text(Message::LogInFirst));
        return;
    }
    plan = planImport(m_list, reading);
    const ImportDone done = applyImport(m_list, plan, update);
    wipePlan(plan);
    wipeReading(reading);
    if (saveListReporting())
        showNotice(m_messages.text(Message::ImportDone).arg(done.added).arg(done.updated));
}
