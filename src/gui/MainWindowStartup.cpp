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
    // made, and in the steps themselves, is said once the steps are done. The key's derivation
    // runs off this thread while the event loop goes on; fills wait for the end meanwhile.

    // What a save that was killed half-way left behind; the user files themselves are whole.
    m_core.users.removeStaleSaveFiles();

    const QStringList names = m_core.users.names();
    // A last user whose file is there but no plain file (a folder in its place, say) is still
    // opened, so that what is wrong with it is said rather than a first run shown over it.
    const bool lastNotListed = !names.contains(m_session.currentUser()) &&
                               m_core.users.hasRecord(m_session.currentUser()) &&
                               m_core.users.exists(m_session.currentUser());
    // Every user file is a user: the last one when the settings name one, else the first with
    // a record here, else the first of all (a file that came from another machine).
    if (!names.isEmpty() && !names.contains(m_session.currentUser()) && !lastNotListed) {
        QString chosen = names.first();
        for (const QString& name : names) {
            if (m_core.users.hasRecord(name)) {
                chosen = name;
                break;
            }
        }
        m_session.open(chosen);
    }
    QComboBox* selectUser = m_passwordDlg->userBox();
    for (const QString& name : names) {
        ui.CUser->addItem(name);
        selectUser->addItem(name);
        if (name == m_session.currentUser()) {
            ui.CUser->setCurrentIndex(ui.CUser->count() - 1);
            selectUser->setCurrentIndex(selectUser->count() - 1);
        }
    }
    if (names.isEmpty()) {
        ui.CUser->setCurrentIndex(-1);
        selectUser->setCurrentIndex(-1);
    }

    switchUser(Origin::None);

    if (names.isEmpty() && !lastNotListed) {
        finishStart(true);
        return;
    }
    loadCurrentUser(true, [this] { finishStart(false); });
}

void MainWindow::finishStart(bool firstRun)
{
    if (firstRun) {
        // No user file at all: the view for creating a user, logged in with nobody's list.
        m_session.logIn();
        ui.PageControl->setCurrentWidget(ui.TabSheet3);
    }

    // The steps are done: from here on fills are answered (those that waited first, on their
    // own connections) and messages shown, and what follows may wait for the person.
    m_start = Start::Done;
    m_core.link.setStarting(false);
    MessageBoxes::releaseHeldMessages();

    if (firstRun || ui.CUser->count() == 0) {
        openProgram(Origin::None);
        m_newUserDlg->showDialog();
    } else if (!m_core.users.hasRecord(m_session.currentUser())) {
        // A user whose file came from elsewhere is opened by typing its password: the prompt,
        // once the start's own call has returned to the event loop.
        QTimer::singleShot(0, this, [this] {
            if (!isLoggedIn() && !m_core.users.hasRecord(m_session.currentUser()))
                openProgram(Origin::None);
        });
    }
}
