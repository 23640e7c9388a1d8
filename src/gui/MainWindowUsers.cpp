// Users as the main window sees them: the user box, the tray's user submenu, the records.
#include "gui/ChangePasswordDialog.h"
#include "gui/EntryFilter.h"
#include "gui/MainWindow.h"
#include "gui/MessageBoxes.h"
#include "gui/NewUserDialog.h"
#include "gui/PasswordDialog.h"
#include "platform/AsciiCase.h"
#include "store/CredentialList.h"
#include "store/UserDatabase.h"
#include "users/MasterRecord.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

namespace {

void setSelected(QRadioButton* button, bool selected)
{
    // Exclusivity would keep one of the three selected; a record may select none.
    button->setAutoExclusive(false);
    button->setChecked(selected);
    button->setAutoExclusive(true);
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

    // The window shows the session's state, the locked tabs with it; logging out closes the
    // list to the view and the editor.
    connect(&m_session, &Session::loggedInChanged, this, [this](bool loggedIn) {
        setLoggedInView(loggedIn);
        showSessionTabs();
        if (loggedIn)
            m_filter->setOpen(true);
        else
            closeListView();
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
    // The start opens its user itself; a pick before it is done would open another meanwhile.
    if (origin != Origin::None && !startDone())
        return;
    QComboBox* selectUser = m_passwordDlg->userBox();
    QComboBox* from = origin == Origin::PasswordPrompt ? selectUser : ui.CUser;
    // The prompt's box only picks the user: it neither writes the settings nor opens the window.
    const bool fromPrompt = origin == Origin::PasswordPrompt;
    if (origin != Origin::TraySubmenuItem && !fromPrompt) {
        for (QAction* action : MUserGroup->actions()) {
            MUserGroup->removeAction(action);
            MUser->removeAction(action);
            action->deleteLater();
        }
        const QString current = upperAsciiLetters(ui.CUser->currentText());
        for (int i = 0; i < ui.CUser->count(); ++i) {
            QAction* item = MUser->addAction(ui.CUser->itemText(i));
            item->setCheckable(true);
            item->setChecked(upperAsciiLetters(ui.CUser->itemText(i)) == current);
            MUserGroup->addAction(item);
        }
    }
    if (!fromPrompt)
        saveSettings();
    // The start-up only rebuilds the submenu and saves the settings.
    if (origin == Origin::None)
        return;

    // The entry the box shows; a typed text that names no entry means the first user.
    const int named = from->findText(from->currentText(), Qt::MatchFixedString);
    int index = named;
    if (index < 0 && from->count() > 0)
        index = 0;
    if (index < 0) {
        if (fromPrompt)
            return;
        m_session.withdrawAcceptance();
        logOut();
        return;
    }
    const QString name = from->itemText(index);

    m_session.withdrawAcceptance();
    logOut();
    ui.CUser->setCurrentIndex(index);
    selectUser->setCurrentIndex(index);
    m_session.open(name);
    if (fromPrompt && named >= 0) {
        // The tray's submenu follows a user named in the prompt's box.
        for (QAction* item : MUserGroup->actions()) {
            if (item->text() == name)
                item->setChecked(true);
        }
    }
    loadCurrentUser();
    if (fromPrompt) {
        // The prompt stays open to ask for the new user's password, unless it is never asked.
        if (m_session.neverAsk())
            m_passwordDlg->hide();
        return;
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

void MainWindow::loadCurrentUser(bool later, std::function<void()> then)
{
    // The last steps, whichever way the list was opened.
    auto done = [this, then] {
        showPasswordKeptLine();
        armFolderWatch();
        if (trayIcon)
            trayIcon->setToolTip(QStringLiteral("Torvane (") + ui.CUser->currentText() + u')');
        if (then)
            then();
    };
    // Another user's key goes now; this user's is derived when their password is given.
    m_session.setKey(nullptr);
    m_session.setMasterPassword({});
    const std::optional<MasterRecord::Fields> record = m_core.users.record(m_session.currentUser());
    if (!record) {
        // A file without a record here (made on another machine): its header says how its key
        // is made, and the typed password opens it. The levels stay as the controls show them.
        ui.CSecureNever->setChecked(false);
        m_session.takeRecordLevel(std::nullopt);
        m_core.users.closeList();
        return done();
    }

    // In this order, each control's handler running when its state changes.
    ui.CSecureNever->setChecked(record->neverAsk);
    QRadioButton* levels[] = {ui.RSecure1, ui.RSecure2, ui.RSecure3};
    const bool chosen[] = {record->high, record->medium, record->low};
    for (int i = 0; i < 3; ++i) {
        if (chosen[i]) {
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
    m_session.takeRecordLevel(ui.RSecure1->isChecked()   ? std::optional(SecurityLevel::High)
                              : ui.RSecure2->isChecked() ? std::optional(SecurityLevel::Medium)
                              : ui.RSecure3->isChecked() ? std::optional(SecurityLevel::Low)
                                                         : std::nullopt);

    // The list opened with a password that was not typed: a problem is said, and a never-asked
    // user in the older form is sealed now.
    auto opened = [this, later, done](const UserDirectory::Opening& opening) {
        if (opening.outcome == UserDirectory::Opening::Outcome::Problem)
            showMessage(opening.message);
        if (opening.outcome == UserDirectory::Opening::Outcome::Abandoned || !m_session.neverAsk())
            return done();
        m_session.logIn();
        upgradeCurrentUser(later, done);
    };
    auto open = [this, later, opened](const QString& password) {
        // A never-asked user is in once the list is open, not while its key is derived: the
        // window and the menu never show a log-out over a list that is not there yet.
        if (m_session.neverAsk() && m_session.isLoggedIn())
            m_session.logOut();
        if (later)
            m_core.users.openListWith(password, false, this, opened);
        else
            opened(m_core.users.openListWith(password, false));
    };
    if (record->holdsPassword)
        return open(record->password);
    if (record->neverAsk) {
        // Never asked: the password comes from the desktop keyring.
        auto fromKeyring = [this, open, done](const ResultOf<QString>& kept) {
            if (kept)
                return open(*kept);
            // Nothing opens the list without typing: the password is asked this time.
            m_core.users.closeList();
            showMessage(QStringLiteral("The master password of \"%1\" cannot be had from the "
                                       "desktop keyring (%2): type it to open the list.")
                            .arg(m_session.currentUser(), kept.text()));
            m_session.setNeverAsk(false);
            m_session.withdrawAcceptance();
            m_session.logOut();
            done();
        };
        if (!later)
            return fromKeyring(m_core.users.keptPassword(m_session.currentUser()));
        // From the event loop, as the key's derivation that follows.
        QPointer<MainWindow> self(this);
        const QString user = m_session.currentUser();
        m_core.keyring.read(user, [self, user, fromKeyring, done](const DesktopKeyring::Read& read) {
            if (!self)
                return;
            if (self->m_session.currentUser() != user)
                return done();
            fromKeyring(passwordFromKeyring(read));
        });
        return;
    }
    // The record holds no password: the list opens when it is typed.
    m_core.users.closeList();
    done();
}

bool MainWindow::adoptUserWithoutRecord()
{
    const QString user = m_session.currentUser();
    if (user.isEmpty() || m_core.users.hasRecord(user) || !m_core.users.isListOpen())
        return false;
    // The flags of a new user; the file stays as it came until the list changes.
    ui.CSecureNever->setChecked(true);
    const MasterRecord::Fields fields = recordFields(true, m_session.masterPassword());
    if (const Result written = m_core.users.writeRecord(user, fields); !written)
        showMessage(written.text());
    m_session.takeRecordLevel(std::nullopt);
    saveSettings();
    return true;
}

MasterRecord::Fields MainWindow::recordFields(bool neverAsk, const QString& password) const
{
    return MasterRecord::Fields{neverAsk, ui.RSecure1->isChecked(), ui.RSecure2->isChecked(),
                                ui.RSecure3->isChecked(), password};
}

MasterRecord::Fields MainWindow::currentRecordFields(const QString& password) const
{
    return recordFields(ui.CSecureNever->isChecked(), password);
}

bool MainWindow::saveListReporting()
{
    Result saved = m_core.users.saveList();
    if (!saved) {
        if (m_core.users.outsideProblem() != UserDirectory::OutsideProblem::FileRemoved)
            showMessage(saved.text());
        if (m_core.users.outsideProblem() == UserDirectory::OutsideProblem::FileRemoved) {
            handleOutsideProblem();
            saved = m_core.users.outsideProblem() == UserDirectory::OutsideProblem::None && m_core.users.isListOpen()
                        ? Result()
                        : saved;
        } else {
            handleOutsideProblem();
        }
    }
    armFolderWatch();
    return saved.ok();
}

void MainWindow::armFolderWatch()
{
    m_core.watch.arm(m_core.state.DataDir, m_core.users.openFilePath());
}

void MainWindow::mergeOutsideChanges()
{
    if (const std::optional<QString> said = m_core.users.mergeOutsideChanges())
        showMessage(*said);
    handleOutsideProblem();
    armFolderWatch();
    // Waiting for the other machine to write what a conflict copy brought: merged again then.
    m_core.watch.askAgainIn(m_core.users.mergeAgainInMs());
}

void MainWindow::handleOutsideProblem()
{
    using Problem = UserDirectory::OutsideProblem;
    switch (m_core.users.outsideProblem()) {
    case Problem::None:
        return;
    case Problem::FileRemoved:
        // Deleted on another machine, or by hand: the person decides, nothing is written back
        // unasked.
        if (MessageBoxes::askYesNo(this, QStringLiteral("The file of \"%1\" was removed from disk by another "
                                                        "program. Keep this list and write it again? "
                                                        "\"No\" closes the user here.")
                                             .arg(m_session.currentUser()))) {
            if (const Result written = m_core.users.writeRemovedFileAgain(); !written)
                showMessage(written.text());
            return;
        }
        break;
    case Problem::PasswordChanged:
        // Told already; the list closes until the new password is typed.
        break;
    }
    m_core.users.closeList();
    m_session.withdrawAcceptance();
    m_session.setNeverAsk(false);
    logOut();
}

void MainWindow::onSaveUserClicked()
{
    if (const Result written = m_core.users.writeRecord(m_session.currentUser(),
                                                         currentRecordFields(m_session.masterPassword()));
        !written) {
        showMessage(written.text());
        return;
    }
    showPasswordKeptLine();
    // "Saved" only once both are written.
    if (saveListReporting())
        showNotice(m_messages.text(Message::ChangesSaved));
}

void MainWindow::upgradeCurrentUser(bool later, std::function<void()> then)
{
    auto upgraded = [this, then](const Result& result) {
        if (!result) {
            showMessage(result.text());
        } else {
            showNotice(m_messages.text(Message::FilesSealed));
            showPasswordKeptLine();
        }
        if (then)
            then();
    };
    if (later) {
        // Whether there is anything to do may take the keyring's answer: from the event loop.
        m_core.users.upgradeCurrentUser(this, [then, upgraded](const std::optional<Result>& result) {
            if (result)
                upgraded(*result);
            else if (then)
                then();
        });
        return;
    }
    if (!m_core.users.needsUpgrade()) {
        if (then)
            then();
        return;
    }
    upgraded(m_core.users.upgradeCurrentUser());
}

void MainWindow::showPasswordKeptLine()
{
    ui.LSecureKept->setVisible(m_core.users.neverAskPasswordInSettings());
}

void MainWindow::deleteCurrentUser()
{
    if (!m_session.passwordAccepted()) {
        showMessage(m_messages.text(Message::LogInFirst));
        return;
    }
    if (!MessageBoxes::askYesNo(this, m_messages.text(Message::ConfirmDeleteUser)))
        return;
    for (QComboBox* box : {ui.CUser, m_passwordDlg->userBox()}) {
        const int index = box->findText(m_session.currentUser(), Qt::MatchFixedString);
        if (index >= 0)
            box->removeItem(index);
    }
    // Whatever the switch below finds, the deleted user is no longer current.
    m_core.users.removeCurrentUser();
    // The first remaining user with a record here, else the first of all (asked for its
    // password).
    int next = 0;
    while (next < ui.CUser->count() && !m_core.users.hasRecord(ui.CUser->itemText(next)))
        ++next;
    if (next >= ui.CUser->count())
        next = ui.CUser->count() > 0 ? 0 : -1;
    ui.CUser->setCurrentIndex(next);
    m_passwordDlg->userBox()->setCurrentIndex(ui.CUser->currentIndex());
    ui.CUser->setFocus(Qt::OtherFocusReason);
    if (ui.CUser->currentIndex() < 0) {
        // Nobody left to open: the settings name no last user.
        switchUser(Origin::None);
        return;
    }
    switchUser(Origin::Button);
}

void MainWindow::showNewUser(const QString& name, const QString& password)
{
    ui.CUser->addItem(name);
    m_passwordDlg->userBox()->addItem(name);
    m_session.setMasterPassword(password);
    m_session.open(name);
    m_session.logIn();
    m_list.clear();
    ui.CSecureNever->setChecked(true);
    // Said once the record and the file are written, not before.
    showNotice(m_messages.text(Message::UserCreated));
}

void MainWindow::switchToNewUser(const QString& name)
{
    ui.CUser->setCurrentIndex(ui.CUser->findText(name, Qt::MatchFixedString));
    ui.CUser->setFocus(Qt::OtherFocusReason);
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
