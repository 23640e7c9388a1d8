#pragma once

#include "ui_PasswordDialog.h"

#include <QDialog>

#include <vector>

class QEventLoop;
class MainWindow;
struct AppState;

// The password prompt. askMasterPassword() shows it and waits, in a nested event loop that keeps the rest of
// the program served, until it is hidden; nested calls all return then, innermost first.
class PasswordDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PasswordDialog(AppState& state, QWidget* parent = nullptr);

    void setMainWindow(MainWindow* form) { m_form = form; }
    void showDialog();

    // True when the password field equals the master password once the prompt is hidden, or
    // when a restore confirmed it (Tag 2).
    bool askMasterPassword();
    void onOkClicked();
    void onCancelClicked();
    void onUserChosen();

    // 0 normal; 1 restore mode, any text is confirmed; 2 confirmed in restore mode.
    int Tag = 0;

    Ui::PasswordDialog ui;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    AppState& m_state;
    MainWindow* m_form = nullptr;
    std::vector<QEventLoop*> m_waits;
};
