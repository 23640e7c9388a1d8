#pragma once

#include "ui_UnitNewUser.h"

#include <QDialog>

class TForm1;
struct AppState;

// The new-user dialog: a name and a password twice.
class TFormNewUser : public QDialog
{
    Q_OBJECT

public:
    explicit TFormNewUser(AppState& state, QWidget* parent = nullptr);

    void setMainWindow(TForm1* form) { m_form = form; }
    void showDialog();

    void BPassSaveClick();
    void BCancelClick();

    Ui::TFormNewUser ui;

private:
    AppState& m_state;
    TForm1* m_form = nullptr;
};
