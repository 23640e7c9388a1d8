#pragma once

#include "ui_ChangePasswordDialog.h"

#include <QDialog>

class MainWindow;
struct Core;
class Session;

// The change-password dialog: the old password, the new one twice. Enter and Escape press
// nothing here.
class ChangePasswordDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ChangePasswordDialog(Core& core, QWidget* parent = nullptr);

    void setMainWindow(MainWindow* form) { m_form = form; }
    void showDialog();

    void clearOldPassword();
    void onSaveClicked();
    void onCancelClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Ui::ChangePasswordDialog ui;
    Core& m_core;
    Session& m_session;
    MainWindow* m_form = nullptr;
};
