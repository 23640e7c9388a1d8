#pragma once

#include "users/PasswordPrompt.h"
#include "ui_PasswordDialog.h"

#include <QDialog>

#include <vector>

class QEventLoop;
class MainWindow;
struct Core;
class Session;

// The password prompt. askMasterPassword() shows it and waits, in a nested event loop that keeps the rest of
// the program served, until it is hidden; nested calls all return then, innermost first.
class PasswordDialog : public QDialog, public PasswordPrompt
{
    Q_OBJECT

public:
    explicit PasswordDialog(Core& core, QWidget* parent = nullptr);

    void setMainWindow(MainWindow* form) { m_form = form; }
    void showDialog();

    // What the prompt is asked for: the master password, or the password of a backup to restore,
    // which it takes as typed.
    enum class Role { MasterPassword, BackupPassword, BackupPasswordGiven };

    // True when the password field equals the master password once the prompt is hidden, or
    // when a backup's password was given.
    bool askMasterPassword() override;
    void onOkClicked();
    void onCancelClicked();
    void onUserChosen();

    Role role = Role::MasterPassword;

    Ui::PasswordDialog ui;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    // For a user whose list is not open yet: opens it with the typed password. False when it
    // does not open it (a wrong password: the field is emptied and the prompt stays).
    bool openListWithTypedPassword();

    Core& m_core;
    Session& m_session;
    MainWindow* m_form = nullptr;
    std::vector<QEventLoop*> m_waits;
};
