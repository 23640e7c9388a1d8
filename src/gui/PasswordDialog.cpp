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
    return ui.EPassword->text() == m_session.masterPassword || role == Role::BackupPasswordGiven;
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
    if (role != Role::MasterPassword) {
        role = Role::BackupPasswordGiven;
        hide();
        return;
    }
    if (ui.EPassword->text() != m_session.masterPassword) {
        ui.EPassword->clear();
        ui.EPassword->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_form->showLockedTabs(true);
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
