// Users as the main window sees them: the user box, the tray's user submenu, the records.
#include "gui/MainWindow.h"
#include "platform/AsciiCase.h"
#include "store/CredentialList.h"
#include "store/UserDatabase.h"
#include "users/MasterRecord.h"
#include "gui/ChangePasswordDialog.h"
#include "gui/NewUserDialog.h"
#include "gui/PasswordDialog.h"

#include "gui/MessageBoxes.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {

void setSelected(QRadioButton* button, bool selected)
{
    // Exclusivity would keep one of the three selected; a record may select none.
    button->setAutoExclusive(false);
    button->setChecked(selected);
    button->setAutoExclusive(true);
}

QString recordName(const QString& user)
{
    return user + QStringLiteral("_MasterPassword");
}

} // namespace

void MainWindow::connectUserControls()
{
    connect(ui.CUser, &QComboBox::activated, this, [this] { switchUser(Origin::UserBox); });
    connect(ui.CUser->lineEdit(), &QLineEdit::textEdited, this,
            [this] { switchUser(Origin::UserBox); });
    connect(MUserGroup, &QActionGroup::triggered, this, &MainWindow::onTrayUserChosen);
    connect(ui.BSave, &QPushButton::clicked, this, &MainWindow::onSaveUserClicked);
    connect(ui.BDelUser, &QPushButton::clicked, this, &MainWindow::deleteCurrentUser);
    connect(ui.BAddUser, &QPushButton::clicked, this, &MainWindow::onAddUserClicked);
    connect(ui.BChangeUserPass, &QPushButton::clicked, this, &MainWindow::onChangePasswordClicked);
    connect(ui.BRegister, &QPushButton::clicked, this, &MainWindow::onRegisterClicked);
    connect(MRegister1, &QAction::triggered, this, &MainWindow::logIn);
    connect(MRegister0, &QAction::triggered, this, &MainWindow::logOut);

    // The window shows the session's state; logging out hides the locked tabs.
    connect(&m_session, &Session::loggedInChanged, this, [this](bool loggedIn) {
        setLoggedInView(loggedIn);
        if (!loggedIn)
            showLockedTabs(false);
    });
    // A level's handler runs when its button becomes selected, by the user or by code.
    connect(ui.RSecure1, &QRadioButton::toggled, this, [this](bool on) { if (on) chooseHighLevel(); });
    connect(ui.RSecure2, &QRadioButton::toggled, this, [this](bool on) { if (on) chooseMediumLevel(); });
    connect(ui.RSecure3, &QRadioButton::toggled, this, [this](bool on) { if (on) chooseLowLevel(); });
    connect(ui.CSecureNever, &QCheckBox::toggled, this, &MainWindow::onNeverAskToggled);
    connect(ui.CSecureTime, &QComboBox::activated, this, &MainWindow::onTimeOutEdited);
    connect(ui.CSecureTime->lineEdit(), &QLineEdit::textEdited, this, &MainWindow::onTimeOutEdited);
}

void MainWindow::switchUser(Origin origin)
{
    if (origin != Origin::TraySubmenuItem) {
        for (QAction* action : MUserGroup->actions()) {
            MUserGroup->removeAction(action);
            MUser->removeAction(action);
            action->deleteLater();
        }
        const QString current = UpperAsciiLetters(ui.CUser->currentText());
        for (int i = 0; i < ui.CUser->count(); ++i) {
            QAction* item = MUser->addAction(ui.CUser->itemText(i));
            item->setCheckable(true);
            item->setChecked(UpperAsciiLetters(ui.CUser->itemText(i)) == current);
            MUserGroup->addAction(item);
        }
    }
    saveSettings();
    // The start-up only rebuilds the submenu and saves the settings.
    if (origin == Origin::None)
        return;

    // The entry the box shows; a typed text that names no entry means the first user.
    QComboBox* selectUser = m_passwordDlg->ui.CSelectUser;
    int index = ui.CUser->findText(ui.CUser->currentText(), Qt::MatchFixedString);
    if (index < 0 && ui.CUser->count() > 0)
        index = 0;
    if (index < 0) {
        m_session.passwordAccepted = false;
        logOut();
        return;
    }
    const QString name = ui.CUser->itemText(index);
    // Without a record there is no password for the user's file: the switch does not go
    // through, so no list is ever saved under another user's name.
    if (!m_settings.exists(recordName(name))) {
        const int previous =
            ui.CUser->findText(m_session.currentUser, Qt::MatchExactly | Qt::MatchCaseSensitive);
        ui.CUser->setCurrentIndex(previous);
        selectUser->setCurrentIndex(previous);
        return;
    }

    m_session.passwordAccepted = false;
    logOut();
    ui.CUser->setCurrentIndex(index);
    selectUser->setCurrentIndex(index);
    m_session.currentUser = name;
    loadCurrentUser();
    if (ui.CSecureNever->isChecked()) {
        showLockedTabs(true);
        ui.PageControl->setCurrentWidget(ui.TabSheet1);
    }
    openProgram(origin);
}

void MainWindow::onTrayUserChosen(QAction* item)
{
    const int index = ui.CUser->findText(item->text(), Qt::MatchFixedString);
    if (index >= 0)
        ui.CUser->setCurrentIndex(index);
    QCoreApplication::processEvents();
    switchUser(Origin::TraySubmenuItem);
}

bool MainWindow::loadCurrentUser()
{
    const std::optional<QString> stored = m_settings.readString(recordName(m_session.currentUser));
    if (!stored)
        return false;
    const QString record = MasterRecord::fromStored(*stored, m_state.RecordKey);
    auto flag = [&record](int position) { return record.size() > position && record[position] == u'1'; };

    // In this order, each control's handler running when its state changes.
    ui.CSecureNever->setChecked(flag(0));
    QRadioButton* levels[] = {ui.RSecure1, ui.RSecure2, ui.RSecure3};
    for (int i = 0; i < 3; ++i) {
        if (flag(i + 1)) {
            // Selecting one deselects the other two, as in a radio group.
            for (QRadioButton* other : levels) {
                if (other != levels[i])
                    setSelected(other, false);
            }
            setSelected(levels[i], true);
        } else {
            setSelected(levels[i], false);
        }
    }
    if (ui.RSecure1->isChecked())
        m_session.level = SecurityLevel::High;
    else if (ui.RSecure2->isChecked())
        m_session.level = SecurityLevel::Medium;
    else if (ui.RSecure3->isChecked())
        m_session.level = SecurityLevel::Low;
    if (ui.CSecureNever->isChecked()) {
        m_session.level = SecurityLevel::NeverAsk;
        m_session.logIn();
    }
    m_session.passwordAccepted = ui.CSecureNever->isChecked();
    m_session.masterPassword = record.mid(4, 255);

    // Each load decides anew whether this user's file may be saved over.
    m_saveRefusedFor.clear();
    if (IsUsableUserName(m_session.currentUser) &&
        QFileInfo::exists(UserFilePath(m_state.DataDir, m_session.currentUser)))
        reportUserFileLoad(loadUserFile(m_list, m_state.DataDir, m_session.currentUser, m_session.masterPassword));
    else
        m_list.clear();
    if (trayIcon)
        trayIcon->setToolTip(QStringLiteral("Torvane (") + ui.CUser->currentText() + u')');
    return true;
}

QString MainWindow::masterRecordText(bool neverAsk, const QString& password) const
{
    auto flag = [](bool on) { return on ? u'1' : u'0'; };
    return QString(flag(neverAsk)) + flag(ui.RSecure1->isChecked()) +
           flag(ui.RSecure2->isChecked()) + flag(ui.RSecure3->isChecked()) + password;
}

Result MainWindow::writeMasterRecord(const QString& user, const QString& plainRecord)
{
    return m_settings.writeString(recordName(user), MasterRecord::toStored(plainRecord, m_state.RecordKey));
}

Result MainWindow::writeCurrentMasterRecord()
{
    return writeMasterRecord(m_session.currentUser,
                      masterRecordText(ui.CSecureNever->isChecked(), m_session.masterPassword));
}

void MainWindow::reportUserFileLoad(const UserFileLoad& load)
{
    using Outcome = UserFileLoad::Outcome;
    if (load.outcome == Outcome::Loaded || load.outcome == Outcome::Missing)
        return;
    const QString user = m_session.currentUser;
    const QString path = QDir::toNativeSeparators(UserFilePath(m_state.DataDir, user));
    QString text = load.outcome == Outcome::Unreadable
                       ? QStringLiteral("The entries of \"%1\" cannot be read from \"%2\": %3.")
                             .arg(user, path, load.reason)
                       : QStringLiteral("The file \"%2\" of \"%1\" does not read as a list of entries "
                                        "(%3): the master password in the settings does not "
                                        "open it, or the file is damaged.")
                             .arg(user, path, load.reason);
    if (!load.keptCopy.isEmpty())
        text += QStringLiteral(" An exact copy of it is kept as \"%1\"; the list starts empty.")
                    .arg(QDir::toNativeSeparators(load.keptCopy));
    if (!load.saveAllowed()) {
        if (!load.copyError.isEmpty())
            text += QStringLiteral(" No copy of it could be kept: %1.").arg(load.copyError);
        text += QStringLiteral(" Nothing is saved for this user until the file can be read.");
        m_saveRefusedFor = user;
    }
    showMessage(text);
}

Result MainWindow::saveUserFile()
{
    if (!m_saveRefusedFor.isEmpty() && m_saveRefusedFor == m_session.currentUser)
        return Result::failure(QStringLiteral("Nothing was saved: the file of \"%1\" could not be "
                                               "read when it was opened, and this list would replace it.")
                                    .arg(m_session.currentUser));
    return ::saveUserFile(m_list, m_state.DataDir, m_session.currentUser, m_session.masterPassword);
}

bool MainWindow::saveListReporting()
{
    const Result saved = saveUserFile();
    if (!saved)
        showMessage(saved.text());
    return saved.ok();
}

void MainWindow::onSaveUserClicked()
{
    if (const Result written = writeCurrentMasterRecord(); !written) {
        showMessage(written.text());
        return;
    }
    // "Saved" only once both are written.
    if (saveListReporting())
        showNotice(m_messages.text(Message::ChangesSaved));
}

void MainWindow::deleteCurrentUser()
{
    if (!m_session.passwordAccepted) {
        showMessage(m_messages.text(Message::LogInFirst));
        return;
    }
    if (!MessageBoxes::askYesNo(this, m_messages.text(Message::ConfirmDeleteUser)))
        return;
    if (IsUsableUserName(m_session.currentUser))
        QFile::remove(UserFilePath(m_state.DataDir, m_session.currentUser));
    for (QComboBox* box : {ui.CUser, m_passwordDlg->ui.CSelectUser}) {
        const int index = box->findText(m_session.currentUser, Qt::MatchFixedString);
        if (index >= 0)
            box->removeItem(index);
    }
    // The deleted user is never current again: logged out, no password, no list, so nothing
    // can write its file back, whatever the switch below finds.
    m_session.passwordAccepted = false;
    logOut();
    m_session.currentUser.clear();
    m_session.masterPassword.clear();
    m_list.clear();
    // The first remaining user that can be opened; a switch to one without a record would be
    // refused.
    int next = 0;
    while (next < ui.CUser->count() && !m_settings.exists(recordName(ui.CUser->itemText(next))))
        ++next;
    ui.CUser->setCurrentIndex(next < ui.CUser->count() ? next : -1);
    m_passwordDlg->ui.CSelectUser->setCurrentIndex(ui.CUser->currentIndex());
    ui.CUser->setFocus(Qt::OtherFocusReason);
    if (ui.CUser->currentIndex() < 0) {
        // Nobody left to open: the settings name no last user.
        switchUser(Origin::None);
        return;
    }
    switchUser(Origin::Button);
}

void MainWindow::onAddUserClicked()
{
    m_newUserDlg->showDialog();
}

void MainWindow::onChangePasswordClicked()
{
    m_changePassDlg->showDialog();
}
