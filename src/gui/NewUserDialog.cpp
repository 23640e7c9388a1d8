#include "gui/NewUserDialog.h"

#include "users/AccountRules.h"
#include "gui/DialogWindow.h"
#include "gui/PasswordDialog.h"
#include "app/Core.h"
#include "gui/MainWindow.h"
#include "store/CredentialList.h"
#include "store/UserDatabase.h"

#include <QFile>

NewUserDialog::NewUserDialog(Core& core, QWidget* parent)
    : QDialog(parent), m_core(core), m_session(core.session)
{
    ui.setupUi(this);
    setUpDialogWindow(this, Qt::Tool);
    connect(ui.BPassSave, &QPushButton::clicked, this, &NewUserDialog::onSaveClicked);
    connect(ui.BCancel, &QPushButton::clicked, this, &NewUserDialog::onCancelClicked);
}

void NewUserDialog::showDialog()
{
    showDialogWindow(this);
}

void NewUserDialog::onSaveClicked()
{
    const QString name = ui.EUser->text();
    const QString password = ui.EPass->text();
    QComboBox* userBox = m_form->ui.CUser;
    if (name.size() < 3)
        return refuseEntry(*m_form, Message::UserNameTooShort, ui.EUser);
    if (userBox->findText(name, Qt::MatchFixedString) >= 0)
        return refuseEntry(*m_form, Message::UserExists, ui.EUser);
    if (!AccountRules::IsFileNameForUser(name))
        return refuseEntry(*m_form, Message::UserNameUnusable, ui.EUser);
    if (password.size() < 5)
        return refuseEntry(*m_form, Message::PasswordTooShort, ui.EPass);
    if (password != ui.EPass2->text())
        return refuseEntry(*m_form, Message::PasswordsDiffer, ui.EPass);
    if (!AccountRules::IsStorablePassword(password))
        return refuseEntry(*m_form, Message::PasswordUnstorable, ui.EPass);

    // All of the new user or nothing: its empty file first (no such file exists, or the name
    // would be in the box), then its record; a record that cannot be written takes the file
    // away again. Only then does the program switch to it.
    if (const Result created = m_core.users.createUser(name, m_form->recordFields(true, password)); !created)
        return refuseWithText(created.text(), ui.EUser);

    userBox->addItem(name);
    m_form->passwordDialog()->ui.CSelectUser->addItem(name);
    m_session.masterPassword = password;
    m_session.currentUser = name;
    m_session.logIn();
    m_form->showLockedTabs(true);
    m_form->list().clear();
    m_form->ui.CSecureNever->setChecked(true);
    // Said once the record and the file are written, not before.
    m_form->showNotice(m_form->messages().text(Message::UserCreated));
    hide();

    userBox->setCurrentIndex(userBox->findText(name, Qt::MatchFixedString));
    userBox->setFocus(Qt::OtherFocusReason);
    m_form->switchUser(MainWindow::Origin::Button);
}

void NewUserDialog::onCancelClicked()
{
    hide();
}
