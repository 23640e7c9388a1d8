#pragma once

#include "ui_UnitChangePass.h"

#include <QWidget>

struct AppState;

class TFormChangePass : public QWidget
{
    Q_OBJECT

public:
    explicit TFormChangePass(AppState& state, QWidget* parent = nullptr);

    void showDialog();

    Ui::TFormChangePass ui;

private:
    AppState& m_state;
};
