/*
 * Checks the new-user form and, when it passes, creates the user and switches the main window to
 * them. The checks run in a fixed order and stop at the first refusal, before anything is changed.
 */
#include "TFormNewUser.h"

#include "AccountRules.h"
#include "DialogWindow.h"
#include "TPasswordDlg.h"
#include "shell/AppState.h"
#include "shell/TForm1.h"
#include "store/CredentialList.h"

TFormNewUser::TFormNewUser(AppState& state, QWidget* parent) : QDialog(parent), m_state(state)
{
    ui.setupUi(this);
    setUpDialogWindow(this, Qt::Tool);
    connect(ui.BPassSave, &QPushButton::clicked, this, &TFormNewUser::BPassSaveClick);
    connect(ui.BCancel, &QPushButton::clicked, this, &TFormNewUser::BCancelClick);
}

void TFormNewUser::showDialog()
{
    showDialogWindow(this);
}

void TFormNewUser::BPassSaveClick()
{
    const QString name = ui.EUser->text();
    const QString password = ui.EPass->text();
    QComboBox* userBox = m_form->ui.CUser;
    if (name.size() < 3)
        return refuseEntry(*m_form, 13, ui.EUser);
    // MatchFixedString ignores case, so "anna" is refused when "Anna" is listed.
    if (userBox->findText(name, Qt::MatchFixedString) >= 0)
        return refuseEntry(*m_form, 14, ui.EUser);
    if (!AccountRules::IsFileNameForUser(name))
        return refuseEntry(*m_form, 19, ui.EUser);
    if (password.size() < 5)
        return refuseEntry(*m_form, 2, ui.EPass);
    if (password != ui.EPass2->text())
        return refuseEntry(*m_form, 1, ui.EPass);
    if (!AccountRules::IsStorablePassword(password))
        return refuseEntry(*m_form, 20, ui.EPass);

    userBox->addItem(name);
    m_form->passwordDialog()->ui.CSelectUser->addItem(name);
    // The two write calls below take no name or password, so the state has to name the new user
    // first.
    m_state.MasterPassword = password;
    m_state.CurrentUser = name;
    m_form->setLoggedInView(true);
    m_form->showLockedTabs(true);
    // Emptied before the save, so the new user's file does not start with the previous user's
    // entries.
    m_form->list().clear();
    m_form->ui.CSecureNever->setChecked(true);
    m_form->WriteMasterRecord();
    m_form->ZapiszBaze();
    // Said once the record and the file are written, not before.
    m_form->showNotice(m_form->messages().text(18));
    hide();

    // The index is looked up by name rather than assumed to be the last one.
    userBox->setCurrentIndex(userBox->findText(name, Qt::MatchFixedString));
    userBox->setFocus(Qt::OtherFocusReason);
    m_form->CUserChange(TForm1::Origin::Button);
}

void TFormNewUser::BCancelClick()
{
    hide();
}
