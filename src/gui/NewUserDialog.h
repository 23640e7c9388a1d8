#pragma once

#include "ui_NewUserDialog.h"

#include <QDialog>

class MainWindow;
struct Core;
class Session;

// The new-user dialog: a name and a password twice.
class NewUserDialog : public QDialog
{
    Q_OBJECT

public:
    explicit NewUserDialog(Core& core, QWidget* parent = nullptr);

    void setMainWindow(MainWindow* form) { m_form = form; }
    void showDialog();

    void onSaveClicked();
    void onCancelClicked();

private:
    Ui::NewUserDialog ui;
    Core& m_core;
    Session& m_session;
    MainWindow* m_form = nullptr;
};
