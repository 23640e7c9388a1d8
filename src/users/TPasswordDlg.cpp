/*
 * Builds the password window from its generated form and shows it on request.
 */
#include "TPasswordDlg.h"

#include "DialogWindow.h"
#include "shell/AppState.h"

TPasswordDlg::TPasswordDlg(AppState& state, QWidget* parent) : QWidget(parent), m_state(state)
{
    ui.setupUi(this);
    setUpDialogWindow(this, Qt::Dialog);
}

void TPasswordDlg::showDialog()
{
    showDialogWindow(this);
}
