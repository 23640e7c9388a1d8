// The logged-in state, the security levels and the time-out, as the main window keeps them.
#include "gui/MainWindow.h"
#include "gui/PasswordDialog.h"

#include <QAction>

#include <climits>

namespace {
constexpr int kMaxTimeOutMinutes = INT_MAX / 60000;
} // namespace

bool MainWindow::isLoggedIn() const
{
    return MRegister0->isVisible();
}

void MainWindow::setLoggedInView(bool loggedIn)
{
    MRegister1->setVisible(!loggedIn);
    MRegister0->setVisible(loggedIn);
    ui.BRegister->setText(loggedIn ? MRegister0->text() : MRegister1->text());
}

void MainWindow::showLockedTabs(bool shown)
{
    QTabWidget* tabs = ui.PageControl;
    tabs->setTabVisible(tabs->indexOf(ui.TabSheet1), shown);
    tabs->setTabVisible(tabs->indexOf(ui.TabSheet2), shown);
}

void MainWindow::logIn()
{
    if (!ui.CSecureNever->isChecked() && !m_passwordDlg->askMasterPassword())
        return;
    setLoggedInView(true);
    m_state.LastLockedUrl.clear();
    showLockedTabs(true);
    ui.PageControl->setCurrentWidget(ui.TabSheet1);
}

void MainWindow::logOut()
{
    setLoggedInView(false);
    showLockedTabs(false);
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
    if (!isLoggedIn() && !ui.CSecureNever->isChecked() && !m_passwordDlg->askMasterPassword())
        return;
    setLoggedInView(true);
    stopTimeOut();
    m_state.PasswordAccepted = true;
    if (ui.RSecure1->isEnabled())
        runLevelHandler();
    // A user picked in the tray submenu is logged in without opening the window.
    if (origin == Origin::TraySubmenuItem)
        return;
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::onTimeOut()
{
    m_state.PasswordAccepted = false;
    logOut();
}

void MainWindow::stopTimeOut()
{
    lockTimer.stop();
    m_timeOutOn = false;
}

void MainWindow::rearmTimeOut()
{
    stopTimeOut();
    QCoreApplication::processEvents();
    const QString text = ui.CSecureTime->currentText();
    bool ok = false;
    const int minutes = text.toInt(&ok);
    // A QTimer holds at most INT_MAX ms (some 24 days): a longer time is no number it can use.
    if (!ok || minutes < 0 || minutes > kMaxTimeOutMinutes) {
        // Said here rather than thrown: the box's key handling is Qt's, and an exception through
        // it leaks what Qt's frames hold. The time-out stays off.
        showMessage(QStringLiteral("'%1' is not a valid integer value").arg(text));
        return;
    }
    const int ms = minutes * 60000;
    lockTimer.setInterval(ms);
    m_timeOutOn = true;
    // A zero interval never fires; a QTimer would fire at once and for ever.
    if (ms > 0)
        lockTimer.start();
}

void MainWindow::chooseHighLevel()
{
    m_state.SecurityLevel = 1;
    stopTimeOut();
}

void MainWindow::chooseMediumLevel()
{
    m_state.SecurityLevel = 2;
    rearmTimeOut();
}

void MainWindow::chooseLowLevel()
{
    m_state.SecurityLevel = 3;
    stopTimeOut();
}

void MainWindow::onNeverAskToggled()
{
    stopTimeOut();
    const bool enabled = !ui.CSecureNever->isChecked();
    for (QWidget* control :
         std::initializer_list<QWidget*>{ui.CSecureTime, ui.RSecure1, ui.RSecure2, ui.RSecure3})
        control->setEnabled(enabled);
    if (enabled)
        runLevelHandler();
}

void MainWindow::onTimeOutEdited()
{
    if (m_timeOutOn)
        rearmTimeOut();
}
