#pragma once

#include "ui_UnitNewUser.h"

#include <QWidget>

struct AppState;

class TFormNewUser : public QWidget
{
    Q_OBJECT

public:
    explicit TFormNewUser(AppState& state, QWidget* parent = nullptr);

    void showDialog();

    Ui::TFormNewUser ui;

private:
    AppState& m_state;
};
