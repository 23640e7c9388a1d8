#include "TFormNewUser.h"

#include "DialogWindow.h"
#include "shell/AppState.h"

TFormNewUser::TFormNewUser(AppState& state, QWidget* parent) : QWidget(parent), m_state(state)
{
    ui.setupUi(this);
    setUpDialogWindow(this, Qt::Tool);
}

void TFormNewUser::showDialog()
{
    showDialogWindow(this);
}
