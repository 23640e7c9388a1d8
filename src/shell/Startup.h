#pragma once

#include "AppState.h"
#include "InstallationConfig.h"
#include "MessageTable.h"
#include "store/CredentialList.h"

#include <QObject>

#include <memory>

class TForm1;
class TFormChangePass;
class TFormNewUser;
class TPasswordDlg;

// The program's objects that live as long as the process, and the order they are made in.
class Program : public QObject
{
    Q_OBJECT

public:
    Program();
    ~Program() override;

    // Creates the main window and the three dialogs, in this order, and puts the program into
    // the tray (or shows the window where there is no tray).
    void start();
    // A later start asked us forward: raise a shown main window; one in the tray stays there.
    void bringToFront();

    AppState state;
    CredentialList list;
    MessageTable messages;
    InstallationConfig installation;

    TForm1* form() const { return m_form.get(); }
    TPasswordDlg* passwordDialog() const { return m_password.get(); }
    TFormNewUser* newUserDialog() const { return m_newUser.get(); }
    TFormChangePass* changePassDialog() const { return m_changePass.get(); }

private:
    void passwordDialogCreate();

    std::unique_ptr<TForm1> m_form;
    std::unique_ptr<TFormNewUser> m_newUser;
    std::unique_ptr<TFormChangePass> m_changePass;
    std::unique_ptr<TPasswordDlg> m_password;
};
