/*
 * Declares the password window, whose public form lets other windows fill its controls.
 */
#pragma once

#include "ui_Unit2.h"

#include <QWidget>

struct AppState;

class TPasswordDlg : public QWidget
{
    Q_OBJECT

public:
    explicit TPasswordDlg(AppState& state, QWidget* parent = nullptr);

    void showDialog();

    Ui::TPasswordDlg ui;

private:
    AppState& m_state;
};
