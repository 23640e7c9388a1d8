/*
 * Builds the change-password window from its generated form and shows it on request.
 */
#include "TFormChangePass.h"

#include "DialogWindow.h"
#include "shell/AppState.h"

TFormChangePass::TFormChangePass(AppState& state, QWidget* parent) : QWidget(parent), m_state(state)
{
    ui.setupUi(this);
    setUpDialogWindow(this, Qt::Tool);
}

void TFormChangePass::showDialog()
{
    showDialogWindow(this);
}
