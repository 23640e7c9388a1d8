#include "gui/ChangePasswordDialog.h"

#include "app/Core.h"
#include "gui/DialogWindow.h"
#include "gui/MainWindow.h"
#include "users/AccountRules.h"

#include <QKeyEvent>

ChangePasswordDialog::ChangePasswordDialog(Core& core, QWidget* parent)
    : QDialog(parent), m_core(core), m_session(core.session)
{
    ui.setupUi(this);
    setUpDialogWindow(this, Qt::Tool);
    ui.EPassOld->installEventFilter(this);
    connect(ui.BPassSave, &QPushButton::clicked, this, &ChangePasswordDialog::onSaveClicked);
    connect(ui.BPassCancel, &QPushButton::clicked, this, &ChangePasswordDialog::onCancelClicked);
}

void ChangePasswordDialog::showDialog()
{
    showDialogWindow(this);
}

bool ChangePasswordDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui.EPassOld && event->type() == QEvent::FocusIn)
        clearOldPassword();
    return QDialog::eventFilter(watched, event);
}

void ChangePasswordDialog::keyPressEvent(QKeyEvent* event)
{
    // No default and no cancel button: a dialog would otherwise close on Escape.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ChangePasswordDialog::clearOldPassword()
{
    ui.EPassOld->clear();
}

void ChangePasswordDialog::onSaveClicked()
{
    const QString newPassword = ui.EPasNew1->text();
    if (ui.EPassOld->text() != m_session.masterPassword()) {
        refuseEntry(*m_form, Message::WrongOldPassword, ui.EPassOld);
        // The focus may already have been there; the field is emptied either way.
        clearOldPassword();
        return;
    }
    if (newPassword != ui.EPasNew2->text())
        return refuseEntry(*m_form, Message::PasswordsDiffer, ui.EPasNew1);
    if (newPassword.size() < 5)
        return refuseEntry(*m_form, Message::PasswordTooShort, ui.EPasNew1);
    if (!AccountRules::isStorablePassword(newPassword))
        return refuseEntry(*m_form, Message::PasswordUnstorable, ui.EPasNew1);

    if (const Result changed = m_core.users.changePassword(m_form->currentRecordFields(newPassword));
        !changed) {
        return refuseWithText(changed.text(), ui.EPasNew1);
    }
    m_form->showNotice(m_form->messages().text(Message::PasswordChanged));
    hide();
}

void ChangePasswordDialog::onCancelClicked()
{
    hide();
}
