#pragma once

#include "app/Core.h"

#include <QObject>

#include <memory>

class MainWindow;
class ChangePasswordDialog;
class NewUserDialog;
class PasswordDialog;

// The program's objects that live as long as the process, and the order they are made in.
class Program : public QObject
{
    Q_OBJECT

public:
    // `kdf`: what new keys are derived with (tests hand in the smallest).
    explicit Program(KdfParameters kdf = KdfParameters::moderate());
    ~Program() override;

    // Creates the main window and the three dialogs, in this order, and puts the program into
    // the tray (or shows the window where there is no tray).
    void start();
    // A later start asked us forward: raise a shown main window; one in the tray stays there.
    void bringToFront();
    // Ends the program as the tray's "Zamknij" does: the settings saved, the port closed, the
    // key wiped as the objects go.
    void quit();

    Core& core() { return m_core; }

    MainWindow* form() const { return m_form.get(); }
    PasswordDialog* passwordDialog() const { return m_password.get(); }
    NewUserDialog* newUserDialog() const { return m_newUser.get(); }
    ChangePasswordDialog* changePassDialog() const { return m_changePass.get(); }

private:
    void readLanguageAtStart();

    Core m_core;
    std::unique_ptr<MainWindow> m_form;
    std::unique_ptr<NewUserDialog> m_newUser;
    std::unique_ptr<ChangePasswordDialog> m_changePass;
    std::unique_ptr<PasswordDialog> m_password;
};
