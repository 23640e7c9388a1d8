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

bool TFormNewUser::refuse(int message, QLineEdit* field)
{
    m_form->showMessage(m_form->messages().text(message));
    field->setFocus(Qt::OtherFocusReason);
    return false;
}

void TFormNewUser::BPassSaveClick()
{
    const QString name = ui.EUser->text();
    const QString password = ui.EPass->text();
    QComboBox* userBox = m_form->ui.CUser;
    if (name.size() < 3)
        return void(refuse(13, ui.EUser));
    if (userBox->findText(name, Qt::MatchFixedString) >= 0)
        return void(refuse(14, ui.EUser));
    if (!AccountRules::IsFileNameForUser(name))
        return void(refuse(19, ui.EUser));
    if (password.size() < 5)
        return void(refuse(2, ui.EPass));
    if (password != ui.EPass2->text())
        return void(refuse(1, ui.EPass));
    if (!AccountRules::IsStorablePassword(password))
        return void(refuse(20, ui.EPass));

    userBox->addItem(name);
    m_form->passwordDialog()->ui.CSelectUser->addItem(name);
    m_state.MasterPassword = password;
    m_state.CurrentUser = name;
    m_form->setLoggedInView(true);
    m_form->showLockedTabs(true);
    m_form->list().clear();
    m_form->ui.CSecureNever->setChecked(true);
    m_form->WriteMasterRecord();
    m_form->ZapiszBaze();
    // Said once the record and the file are written, not before.
    m_form->showNotice(m_form->messages().text(18));
    hide();

    userBox->setCurrentIndex(userBox->findText(name, Qt::MatchFixedString));
    userBox->setFocus(Qt::OtherFocusReason);
    m_form->CUserChange(TForm1::Origin::Button);
}

void TFormNewUser::BCancelClick()
{
    hide();
}
