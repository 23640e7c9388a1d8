// The logged-in state, the security levels and the time-out, as the main window keeps them.
#include "gui/MainWindow.h"
#include "gui/PasswordDialog.h"

#include <QAction>

bool MainWindow::isLoggedIn() const
{
    return m_session.isLoggedIn();
}

void MainWindow::setLoggedInView(bool loggedIn)
{
    MRegister1->setVisible(!loggedIn);
    MRegister0->setVisible(loggedIn);
    ui.BRegister->setText(loggedIn ? MRegister0->text() : MRegister1->text());
}

void MainWindow::showSessionTabs()
{
    // The list and the security tab belong to a logged-in user, and follow the session alone:
    // however the window comes on screen (from the tray, or there from the start), and however
    // the log-in came about (a record that never asks, the prompt, a new user). The first-run
    // view is logged in with nobody to show yet.
    const bool shown = m_session.isLoggedIn() && m_core.users.exists(m_session.currentUser());
    QTabWidget* tabs = ui.PageControl;
    const bool wereShown = tabs->isTabVisible(tabs->indexOf(ui.TabSheet1));
    tabs->setTabVisible(tabs->indexOf(ui.TabSheet1), shown);
    tabs->setTabVisible(tabs->indexOf(ui.TabSheet2), shown);
    // A user coming in sees their list first.
    if (shown && !wereShown)
        tabs->setCurrentWidget(ui.TabSheet1);
}

void MainWindow::logIn()
{
    // Before the start has opened the last user there is nobody to log in yet.
    if (!startDone() || !m_session.logInAsking())
        return;
    if (ui.PageControl->isTabVisible(ui.PageControl->indexOf(ui.TabSheet1)))
        ui.PageControl->setCurrentWidget(ui.TabSheet1);
}

void MainWindow::logOut()
{
    m_session.logOut();
}

void MainWindow::onRegisterClicked()
{
    if (isLoggedIn())
        logOut();
    else
        logIn();
}

void MainWindow::runLevelHandler()
{
    if (ui.RSecure1->isChecked())
        chooseHighLevel();
    else if (ui.RSecure2->isChecked())
        chooseMediumLevel();
    else
        chooseLowLevel();
}

void MainWindow::openProgram(Origin origin)
{
    // The start opens the window itself once its user is open; a prompt before that would
    // run the start inside its wait.
    if (!startDone())
        return;
    if (!isLoggedIn() && !m_session.neverAsk() && !m_passwordDlg->askMasterPassword())
        return;
    m_session.logIn();
    m_session.timeOut().stop();
    m_session.accept();
    if (ui.RSecure1->isEnabled())
        runLevelHandler();
    // A user picked in the tray submenu is logged in without opening the window.
    if (origin == Origin::TraySubmenuItem)
        return;
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::passwordTyped()
{
    // A user whose file came from another machine has a record from now on, never asked as
    // a new user is.
    if (!adoptUserWithoutRecord()) {
        if (ui.RSecure2->isChecked() || ui.RSecure3->isChecked())
            m_session.accept();
        if (ui.RSecure2->isChecked())
            rearmTimeOut();
    }
    // The first log-in of a user in the older form seals their file.
    upgradeCurrentUser();
}

void MainWindow::rearmTimeOut()
{
    m_session.timeOut().stop();
    QCoreApplication::processEvents();
    const QString text = ui.CSecureTime->currentText();
    // Said here rather than thrown: the box's key handling is Qt's. The time-out stays off.
    if (!m_session.timeOut().arm(text))
        showMessage(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

void MainWindow::chooseHighLevel()
{
    m_session.setLevel(SecurityLevel::High);
    m_session.timeOut().stop();
}

void MainWindow::chooseMediumLevel()
{
    m_session.setLevel(SecurityLevel::Medium);
    rearmTimeOut();
}

void MainWindow::chooseLowLevel()
{
    m_session.setLevel(SecurityLevel::Low);
    m_session.timeOut().stop();
}

void MainWindow::onNeverAskToggled()
{
    m_session.timeOut().stop();
    m_session.setNeverAsk(ui.CSecureNever->isChecked());
    const bool enabled = !m_session.neverAsk();
    for (QWidget* control :
         std::initializer_list<QWidget*>{ui.CSecureTime, ui.RSecure1, ui.RSecure2, ui.RSecure3})
        control->setEnabled(enabled);
    if (enabled)
        runLevelHandler();
}

void MainWindow::onTimeOutEdited()
{
    if (m_session.timeOut().isOn())
        rearmTimeOut();
}
