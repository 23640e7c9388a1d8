// Users and the lock state as the main window sees them.
#include "shell/TForm1.h"
#include "store/CredentialList.h"
#include "store/UserDatabase.h"
#include "users/MasterRecord.h"

#include <QAction>
#include <QActionGroup>
#include <QFileInfo>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {

// Only a to z are folded, as the record's names have always been compared.
QString asciiUpper(QString text)
{
    for (QChar& c : text) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    }
    return text;
}

void setSelected(QRadioButton* button, bool selected)
{
    // Exclusivity would keep one of the three selected; a record may select none.
    button->setAutoExclusive(false);
    button->setChecked(selected);
    button->setAutoExclusive(true);
}

} // namespace

void TForm1::CUserChange()
{
    // Rebuild the tray's user submenu from the user box.
    for (QAction* action : MUserGroup->actions()) {
        MUserGroup->removeAction(action);
        delete action;
    }
    const QString current = asciiUpper(ui.CUser->currentText());
    for (int i = 0; i < ui.CUser->count(); ++i) {
        QAction* item = MUser->addAction(ui.CUser->itemText(i));
        item->setCheckable(true);
        item->setChecked(asciiUpper(ui.CUser->itemText(i)) == current);
        MUserGroup->addAction(item);
    }
    ZapiszUstawienia();
}

bool TForm1::WczytajHaslo()
{
    const QString name = m_state.CurrentUser + QStringLiteral("_MasterPassword");
    const std::optional<QString> stored = m_settings.readString(name);
    if (!stored)
        return false;
    const QString record = MasterRecord::fromStored(*stored, m_state.RecordKey);
    auto flag = [&record](int position) { return record.size() > position && record[position] == u'1'; };

    ui.CSecureNever->setChecked(flag(0));
    setSelected(ui.RSecure1, flag(1));
    setSelected(ui.RSecure2, flag(2));
    setSelected(ui.RSecure3, flag(3));
    if (ui.RSecure1->isChecked())
        m_state.SecurityLevel = 1;
    else if (ui.RSecure2->isChecked())
        m_state.SecurityLevel = 2;
    else if (ui.RSecure3->isChecked())
        m_state.SecurityLevel = 3;
    if (ui.CSecureNever->isChecked()) {
        m_state.SecurityLevel = 4;
        MRegister0->setVisible(true);
        MRegister1->setVisible(false);
        ui.BRegister->setText(MRegister0->text());
    }
    m_state.PasswordAccepted = ui.CSecureNever->isChecked();
    m_state.MasterPassword = record.mid(4, 255);

    if (IsUsableUserName(m_state.CurrentUser) &&
        QFileInfo::exists(UserFilePath(m_state.DataDir, m_state.CurrentUser)))
        WczytajBaze(m_list, m_state.DataDir, m_state.CurrentUser, m_state.MasterPassword);
    else
        m_list.clear();
    if (TrayIcon)
        TrayIcon->setToolTip(QStringLiteral("Torvane (") + ui.CUser->currentText() + u')');
    return true;
}

void TForm1::MOpenClick()
{
    // Logged in (or never asked): show the window. Asking for the password comes with the
    // password prompt.
    const bool loggedIn = MRegister0->isVisible();
    if (!loggedIn && !ui.CSecureNever->isChecked())
        return;
    showNormal();
    raise();
    activateWindow();
}

void TForm1::MRegister0Click()
{
    MRegister0->setVisible(false);
    MRegister1->setVisible(true);
    ui.BRegister->setText(MRegister1->text());
    m_state.PasswordAccepted = false;
    ui.PageControl->setTabVisible(ui.PageControl->indexOf(ui.TabSheet1), false);
    ui.PageControl->setTabVisible(ui.PageControl->indexOf(ui.TabSheet2), false);
}
