// The editor fields of the first tab, the list menu, backups and the CSV export.
#include "gui/EntryFilter.h"
#include "gui/FileDialogs.h"
#include "gui/MainWindow.h"
#include "store/MasterKey.h"
#include "users/OffThread.h"
#include "gui/PasswordDialog.h"
#include "platform/SafeFile.h"
#include "store/CredentialList.h"
#include "store/ListCommands.h"
#include "store/ImportReader.h"

#include <QAction>
#include <QDesktopServices>
#include <QFile>
#include <QUrl>

#include <algorithm>
#include <optional>

void MainWindow::showEntry(int row)
{
    if (row < 0 || row >= m_list.count())
        return;
    ui.EName->setText(m_list.cell(row, CredentialEntry::Name));
    ui.EWWW->setText(m_list.cell(row, CredentialEntry::WWW));
    ui.ELogin->setText(fieldValue(m_list.cell(row, CredentialEntry::Login)));
    ui.EPass->setText(fieldValue(m_list.cell(row, CredentialEntry::Password)));
    ui.E1->setText(fieldValue(m_list.cell(row, CredentialEntry::P1)));
    ui.E2->setText(fieldValue(m_list.cell(row, CredentialEntry::P2)));
}

void MainWindow::selectRow(int row)
{
    m_list.setCurrentRow(row);
    QTableView* view = ui.ListPass;
    if (const int shown = shownRowClearingSearch(row); shown >= 0)
        view->selectRow(shown);
    // Without a place to put the focus (a hidden tab, a hidden window) this is left alone.
    if (view->isVisible() && view->isEnabled())
        view->setFocus(Qt::OtherFocusReason);
}

void MainWindow::clearEditor()
{
    for (QLineEdit* field : {ui.EName, ui.EWWW, ui.ELogin, ui.EPass, ui.E1, ui.E2}) {
        // Once the field has let go of its text, this is the last copy, and it is overwritten.
        QString held = field->text();
        field->setText(QString());
        wipeText(held);
    }
}

void MainWindow::closeListView()
{
    // The rows go first: a selection that changes shows its entry again.
    m_filter->setOpen(false);
    m_list.setCurrentRow(-1);
    clearEditor();
}

void MainWindow::connectEntryControls()
{
    // A list replaced whole (another user, a restore) must not leave an entry of the old one in
    // the editor, where a Save button would write it into the new list.
    connect(&m_list, &QAbstractItemModel::modelReset, this, &MainWindow::clearEditor);
    connect(ui.ListPass->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::onListSelectionChanged);
    connect(ui.EName, &QLineEdit::textChanged, this, &MainWindow::onNameEdited);
    connect(ui.BName, &QToolButton::clicked, this, &MainWindow::onSaveNameClicked);
    connect(ui.BWWW, &QToolButton::clicked, this, &MainWindow::onSaveAddressClicked);
    connect(ui.BLogin, &QToolButton::clicked, this, &MainWindow::onSaveLoginClicked);
    connect(ui.BPass2, &QToolButton::clicked, this, &MainWindow::onSavePasswordClicked);
    connect(ui.BPass, &QToolButton::toggled, this, &MainWindow::onShowPasswordToggled);
    connect(MDelete, &QAction::triggered, this, &MainWindow::deleteSelectedEntry);
    connect(MSortName, &QAction::triggered, this, &MainWindow::sortByName);
    connect(MSortURL, &QAction::triggered, this, &MainWindow::sortByAddress);
    connect(MGoOnline, &QAction::triggered, this, &MainWindow::openEntryPage);
    connect(ui.BSaveBackup, &QPushButton::clicked, this, &MainWindow::saveBackup);
    connect(ui.BOpenBackup, &QPushButton::clicked, this, &MainWindow::restoreBackup);
    connect(ui.BSaveTxt, &QPushButton::clicked, this, &MainWindow::exportCsv);
    connect(ui.BImport, &QPushButton::clicked, this, &MainWindow::importLogins);
}

void MainWindow::onListSelectionChanged()
{
    // The view's rows are the search's; the list's rows lie behind them.
    const QModelIndexList rows = ui.ListPass->selectionModel()->selectedRows();
    m_list.setCurrentRow(rows.isEmpty() ? -1 : m_filter->listRow(rows.first().row()));
    // The editor shows the focused row; without one the fields keep their text.
    const QModelIndex focused = ui.ListPass->currentIndex();
    if (focused.isValid())
        showEntry(m_filter->listRow(focused.row()));
}

void MainWindow::onNameEdited()
{
    const bool enabled = !ui.EName->text().isEmpty();
    for (QToolButton* button : {ui.BName, ui.BWWW, ui.BLogin, ui.BPass2})
        button->setEnabled(enabled);
}

void MainWindow::saveSelectedCell(int cell, const QString& text)
{
    const int row = m_list.currentRow();
    if (row < 0)
        return;
    m_list.setCell(row, cell, text);
    saveListReporting();
}

void MainWindow::onSaveNameClicked()
{
    saveSelectedCell(CredentialEntry::Name, ui.EName->text());
}

void MainWindow::onSaveAddressClicked()
{
    saveSelectedCell(CredentialEntry::WWW, ui.EWWW->text());
}

void MainWindow::onSaveLoginClicked()
{
    const int row = m_list.currentRow();
    if (row >= 0)
        saveSelectedCell(CredentialEntry::Login,
                         withFieldValue(m_list.cell(row, CredentialEntry::Login), ui.ELogin->text()));
}

void MainWindow::onSavePasswordClicked()
{
    const int row = m_list.currentRow();
    if (row >= 0)
        saveSelectedCell(CredentialEntry::Password,
                         withFieldValue(m_list.cell(row, CredentialEntry::Password), ui.EPass->text()));
}

void MainWindow::onShowPasswordToggled()
{
    ui.EPass->setEchoMode(ui.BPass->isChecked() ? QLineEdit::Password : QLineEdit::Normal);
}

void MainWindow::deleteSelectedEntry()
{
    int row = m_list.currentRow();
    if (row < 0)
        return;
    // The next entry is the next one shown: under a search, the next that matches.
    int shown = m_filter->shownRow(row);
    m_list.deleteAt(row);
    saveListReporting();
    if (shown >= 0) {
        if (shown >= m_filter->rowCount())
            --shown;
        row = m_filter->listRow(shown);
    } else if (row >= m_list.count()) {
        --row;
    }
    if (row < 0) {
        // Nothing left to show: no field keeps the deleted entry's password on screen.
        clearEditor();
        return;
    }
    selectRow(row);
    showEntry(row);
}

void MainWindow::sortKeepingSelection(CredentialEntry::Cell key)
{
    // The sort exchanges cells between rows: the selected entry moves to another row, and the
    // editor (whose Save buttons write into the selected row) has to move with it.
    const int selected = m_list.currentRow();
    const std::optional<CredentialEntry> entry =
        selected >= 0 ? std::optional(m_list.entry(selected)) : std::nullopt;
    sortEntries(m_list, key);
    if (!entry)
        return;
    // Pass stays with its row; the other six cells travel.
    auto sameEntry = [&entry](const CredentialEntry& candidate) {
        return std::equal(candidate.cells.begin() + CredentialEntry::Name, candidate.cells.end(),
                          entry->cells.begin() + CredentialEntry::Name);
    };
    int row = 0;
    while (row < m_list.count() && !sameEntry(m_list.entry(row)))
        ++row;
    selectRow(row);
    showEntry(row);
}

void MainWindow::sortByName()
{
    sortKeepingSelection(CredentialEntry::Name);
    for (int row = 0; row < m_list.count(); ++row)
        m_list.setCell(row, CredentialEntry::WWW, normalizeUrl(m_list.cell(row, CredentialEntry::WWW)));
    // The editor shows the address as it is stored now.
    showEntry(m_list.currentRow());
    saveListReporting();
}

void MainWindow::sortByAddress()
{
    sortKeepingSelection(CredentialEntry::WWW);
    saveListReporting();
}

void MainWindow::openEntryPage()
{
    // The address as the editor shows it, saved or not; the outcome is not checked.
    if (m_list.currentRow() >= 0)
        QDesktopServices::openUrl(QUrl::fromUserInput(ui.EWWW->text()));
}

void MainWindow::saveBackup()
{
    const QString file = FileDialogs::saveFileName(this, QStringLiteral("apm"), m_saveDialogTitle);
    if (file.isEmpty())
        return;
    Result saved;
    if (const std::optional<KdfParameters> sealing = m_core.users.sealing()) {
        // A key of its own for each backup (a fresh salt), derived while the window is served.
        const QString password = m_session.masterPassword();
        const KdfParameters kdf = *sealing;
        const ResultOf<MasterKeyPtr> key =
            runOffThread([password, kdf] { return MasterKey::deriveFresh(password, kdf); });
        saved = key ? saveSealedBackup(m_list, **key, file) : key.result();
    } else {
        saved = ::saveBackup(m_list, m_session.masterPassword(), file);
    }
    if (!saved) {
        showMessage(saved.text());
        return;
    }
    showNotice(m_messages.text(Message::BackupSaved));
}

void MainWindow::restoreBackup()
{
    const QString file = FileDialogs::openFileName(this, QStringLiteral("apm"), m_openDialogTitle);
    if (file.isEmpty())
        return;
    m_passwordDlg->setRole(PasswordDialog::Role::BackupPassword);
    const bool confirmed = m_passwordDlg->askMasterPassword();
    const QString typed = m_passwordDlg->typedPassword();
    if (confirmed && typed.size() >= 5) {
        QFile in(file);
        const bool opened = in.open(QIODevice::ReadOnly);
        const QByteArray bytes = opened ? in.readAll() : QByteArray();
        // A sealed backup derives its key here, while the window is served.
        ResultOf<QByteArray> layout = Result::failure({});
        if (opened && in.error() == QFileDevice::NoError)
            layout = runOffThread([bytes, typed] { return openBackup(bytes, typed); });
        if (!layout || !restoreOpenedBackup(m_list, std::move(layout.value())))
            showMessage(m_messages.text(Message::WrongBackupPassword));
        // A restored list that cannot be written is said as such, not as a wrong password.
        else if (saveListReporting())
            showNotice(m_messages.text(Message::BackupRestored));
    }
    m_passwordDlg->setRole(PasswordDialog::Role::MasterPassword);
    m_passwordDlg->clearPassword();
}

void MainWindow::exportCsv()
{
    const QString file = FileDialogs::saveFileName(this, QStringLiteral("csv"), m_saveDialogTitle);
    if (file.isEmpty())
        return;
    if (const Result saved = saveListToCsv(m_list, file, u';'); !saved)
        showMessage(saved.text());
}
