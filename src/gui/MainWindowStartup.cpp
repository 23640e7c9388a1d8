// The start sequence that runs once the event loop does: users listed, the last one opened.
#include "gui/MainWindow.h"
#include "gui/MessageBoxes.h"
#include "gui/NewUserDialog.h"
#include "gui/PasswordDialog.h"

#include <QAction>

void MainWindow::startUp()
{
    startDelay.stop();
    if (m_start != Start::Waiting)
        return;
    m_start = Start::Running;

    // No nested loop may run until the last user is open: a message box would serve fills,
    // clicks and timers in the middle of the steps. What went wrong while the windows were
    // made, and in the steps themselves, is said once the steps are done.

    // What a save that was killed half-way left behind; the user files themselves are whole.
    m_core.users.removeStaleSaveFiles();

    QComboBox* selectUser = m_passwordDlg->userBox();
    for (const QString& name : m_core.users.names()) {
        ui.CUser->addItem(name);
        selectUser->addItem(name);
        if (name == m_session.currentUser()) {
            ui.CUser->setCurrentIndex(ui.CUser->count() - 1);
            selectUser->setCurrentIndex(selectUser->count() - 1);
        }
    }
    // A last user that matches no file leaves both boxes without a selection.
    if (ui.CUser->findText(m_session.currentUser(), Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
        ui.CUser->setCurrentIndex(-1);
        selectUser->setCurrentIndex(-1);
    }

    switchUser(Origin::None);

    const bool opened = !m_session.currentUser().isEmpty() && loadCurrentUser();
    if (opened) {
        // A window that is on screen from the start shows the locked tabs only once logged in.
        if (!hasTray())
            showLockedTabs(isLoggedIn());
    } else {
        // First run, or a last user without a record: the view for creating a user.
        ui.PageControl->setTabVisible(ui.PageControl->indexOf(ui.TabSheet1), false);
        ui.PageControl->setTabVisible(ui.PageControl->indexOf(ui.TabSheet2), false);
        m_session.logIn();
        ui.PageControl->setCurrentWidget(ui.TabSheet3);
    }

    // The steps are done: from here on fills are answered and messages shown, and what
    // follows may wait for the person.
    m_start = Start::Done;
    m_core.link.setStarting(false);
    MessageBoxes::releaseHeldMessages();

    if (!opened || ui.CUser->count() == 0) {
        openProgram(Origin::None);
        m_newUserDlg->showDialog();
    }
}
