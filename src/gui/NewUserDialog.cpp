#include "gui/NewUserDialog.h"

#include "app/Core.h"
#include "gui/DialogWindow.h"
#include "gui/MainWindow.h"
#include "gui/PasswordDialog.h"
#include "platform/SettingsStore.h"
#include "store/CredentialList.h"
#include "store/UserDatabase.h"
#include "users/AccountRules.h"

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
    if (name.size() < 3)
        return refuseEntry(*m_form, Message::UserNameTooShort, ui.EUser);
    if (m_core.users.exists(name))
        return refuseEntry(*m_form, Message::UserExists, ui.EUser);
    if (!AccountRules::isFileNameForUser(name))
        return refuseEntry(*m_form, Message::UserNameUnusable, ui.EUser);
    if (password.size() < 5)
        return refuseEntry(*m_form, Message::PasswordTooShort, ui.EPass);
    if (password != ui.EPass2->text())
        return refuseEntry(*m_form, Message::PasswordsDiffer, ui.EPass);
    if (!AccountRules::isStorablePassword(password))
        return refuseEntry(*m_form, Message::PasswordUnstorable, ui.EPass);

    // All of the new user or nothing; only then does the program switch to it.
    // The settings name the new user before its file is in place, so a stop in between never
    // leaves a file that the next start does not take for this user.
    const auto nameInSettings = [] (const QString& user) {
        return [user] { return SettingsStore().writeString(QStringLiteral("LastUser"), user); };
    };
    if (const Result created = m_core.users.createUser(name, m_form->recordFields(true, password), nameInSettings(name));
        !created)
        return refuseWithText(created.text(), ui.EUser);
    m_form->showNewUser(name, password);
    hide();
    m_form->switchToNewUser(name);
}

void NewUserDialog::onCancelClicked()
{
    hide();
}
