#include "gui/PasswordDialog.h"

#include "app/Core.h"
#include "gui/DialogWindow.h"
#include "gui/MainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QEventLoop>
#include <QMenu>

PasswordDialog::PasswordDialog(Core& core, QWidget* parent)
    : QDialog(parent), m_core(core), m_session(core.session)
{
    ui.setupUi(this);
    setUpDialogWindow(this, Qt::Dialog);
    connect(ui.BOK, &QPushButton::clicked, this, &PasswordDialog::onOkClicked);
    connect(ui.BCancel, &QPushButton::clicked, this, &PasswordDialog::onCancelClicked);
    connect(ui.CSelectUser, &QComboBox::activated, this, &PasswordDialog::onUserChosen);
    connect(ui.CSelectUser->lineEdit(), &QLineEdit::textEdited, this,
            &PasswordDialog::onUserChosen);
}

void PasswordDialog::showDialog()
{
    showDialogWindow(this);
}

bool PasswordDialog::askMasterPassword()
{
    ui.EPassword->clear();
    showDialog();
    ui.EPassword->setFocus(Qt::OtherFocusReason);
    QEventLoop wait;
    m_waits.push_back(&wait);
    if (isVisible())
        wait.exec();
    std::erase(m_waits, &wait);
    if (m_role == Role::BackupPasswordGiven)
        return true;
    // A list not opened yet has no password to compare with: only OK with the password that
    // opened it lets the person in, never an empty field that matches nothing known.
    return m_core.users.isListOpen() && ui.EPassword->text() == m_session.masterPassword();
}

void PasswordDialog::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // Every waiting askMasterPassword() returns; the innermost first, as the loops unwind.
    for (QEventLoop* wait : m_waits)
        wait->quit();
}

void PasswordDialog::onOkClicked()
{
    if (m_role != Role::MasterPassword) {
        m_role = Role::BackupPasswordGiven;
        hide();
        return;
    }
    if (!m_core.users.isListOpen() && !openListWithTypedPassword())
        return;
    if (ui.EPassword->text() != m_session.masterPassword()) {
        ui.EPassword->clear();
        ui.EPassword->setFocus(Qt::OtherFocusReason);
        return;
    }
    hide();
    m_form->passwordTyped();
}

void PasswordDialog::onCancelClicked()
{
    hide();
}

void PasswordDialog::onUserChosen()
{
    m_form->switchUser(MainWindow::Origin::PasswordPrompt);
}

bool PasswordDialog::openListWithTypedPassword()
{
    // The typed password opens the file; meanwhile the prompt says so and takes nothing more.
    const QString typed = ui.EPassword->text();
    ui.LEnterPassword->hide();
    ui.LOpening->show();
    for (QWidget* control : std::initializer_list<QWidget*>{ui.EPassword, ui.BOK, ui.BCancel, ui.CSelectUser})
        control->setEnabled(false);
    const UserDirectory::Opening opening = m_core.users.openListWith(typed, true);
    for (QWidget* control : std::initializer_list<QWidget*>{ui.EPassword, ui.BOK, ui.BCancel, ui.CSelectUser})
        control->setEnabled(true);
    ui.LOpening->hide();
    ui.LEnterPassword->show();
    m_form->armFolderWatch();
    switch (opening.outcome) {
    case UserDirectory::Opening::Outcome::Opened:
        return true;
    case UserDirectory::Opening::Outcome::Problem:
        // The file could not be opened for another reason than the password: said, and the
        // person is let in to an empty list that is never saved over the file.
        m_form->showMessage(opening.message);
        return true;
    case UserDirectory::Opening::Outcome::WrongPassword:
        ui.EPassword->clear();
        ui.EPassword->setFocus(Qt::OtherFocusReason);
        return false;
    case UserDirectory::Opening::Outcome::Abandoned:
        return false;
    }
    return false;
}
