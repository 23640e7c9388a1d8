#pragma once

#include "ui_UnitChangePass.h"

#include <QDialog>

class TForm1;
struct AppState;

// The change-password dialog: the old password, the new one twice. Enter and Escape press
// nothing here.
class TFormChangePass : public QDialog
{
    Q_OBJECT

public:
    explicit TFormChangePass(AppState& state, QWidget* parent = nullptr);

    void setMainWindow(TForm1* form) { m_form = form; }
    void showDialog();

    void EPassOldEnter();
    void BPassSaveClick();
    void BPassCancelClick();

    Ui::TFormChangePass ui;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    AppState& m_state;
    TForm1* m_form = nullptr;
};
