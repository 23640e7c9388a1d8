#include "gui/MainWindow.h"

#include "app/DataFolders.h"
#include "gui/DesktopAlert.h"
#include "gui/EntryFilter.h"
#include "gui/MessageBoxes.h"
#include "gui/SecretClipboard.h"
#include "store/CredentialList.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>

namespace {

constexpr int kMagnetDistance = 15;

QIcon programIcon()
{
    // Our own key, the same picture the windows carry (their forms name it).
    return QIcon(QStringLiteral(":/torvane/torvane.svg"));
}

} // namespace

MainWindow::MainWindow(Core& core, QWidget* parent)
    : QWidget(parent), m_core(core), m_state(core.state), m_session(core.session), m_list(core.list),
      m_messages(core.messages)
{
    ui.setupUi(this);
    setObjectName(QStringLiteral("Form1"));

    const bool trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                            Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint;
    // Reached through its tray icon, the window keeps off the taskbar; without a tray the
    // taskbar is the user's way back to it.
    if (trayAvailable)
        flags |= Qt::Tool;
    setWindowFlags(flags);
    setFixedSize(350, 527);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(240, 251, 255));
    setPalette(p);
    QFont f(QStringLiteral("Sans Serif"), 8);
    f.setStyleHint(QFont::SansSerif);
    setFont(f);
    // The tabs' captions are bold; their pages are not.
    QFont pageFont = f;
    pageFont.setBold(false);
    for (int i = 0; i < ui.PageControl->count(); ++i)
        ui.PageControl->widget(i)->setFont(pageFont);
    ui.PageControl->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 3px 5px; }"));
    // Password fields show "*", not the style's bullet.
    setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centred; where the screen is too small for the fixed window, its title bar stays on it.
        const QRect area = screen->availableGeometry();
        const QPoint centred = area.center() - rect().center();
        move(qMax(centred.x(), area.left()), qMax(centred.y(), area.top()));
    }

    m_filter = new EntryFilter(m_list, this);
    m_filter->setOpen(m_session.isLoggedIn());
    m_clipboard = new SecretClipboard(this);
    setUpListView();
    createListMenu();
    createTrayMenu();
    if (trayAvailable) {
        trayIcon = new QSystemTrayIcon(programIcon(), this);
        trayIcon->setObjectName(QStringLiteral("TrayIcon"));
        trayIcon->setToolTip(QStringLiteral("Torvane"));
        trayIcon->setContextMenu(trayMenu);
        connect(trayIcon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    // A panel that hosts the icon over D-Bus (StatusNotifierItem) tells no
                    // double click, only its own activation (a click, as that panel has it);
                    // it is also the one that gives the icon no place on screen.
                    const bool panelActivation =
                        reason == QSystemTrayIcon::Trigger && trayIcon->geometry().isEmpty();
                    if (reason == QSystemTrayIcon::DoubleClick || panelActivation)
                        openProgram(Origin::TrayIcon);
                });
        trayIcon->show();
    }
    notice = new DesktopAlert(nullptr);
    connectNotice();

    // Children of the window, so that they are found by their names like its controls.
    startDelay.setParent(this);
    versionTimer.setParent(this);
    startDelay.setObjectName(QStringLiteral("TimerStart"));
    startDelay.setInterval(100);
    startDelay.setSingleShot(true);
    connect(&startDelay, &QTimer::timeout, this, &MainWindow::startUp);
    connect(&m_core.watch, &UsersFolderWatch::changed, this, &MainWindow::mergeOutsideChanges);
    versionTimer.setObjectName(QStringLiteral("TimerCheckVersion"));
    versionTimer.setInterval(10000);
    connect(&versionTimer, &QTimer::timeout, this, &MainWindow::checkVersion);
    connect(ui.BLUCheck, &QPushButton::clicked, this, &MainWindow::checkVersion);
    connect(ui.BLUDownload, &QPushButton::clicked, this, &MainWindow::openDownloadPage);

    connect(ui.CAutoStart, &QCheckBox::toggled, this, &MainWindow::onAutostartToggled);
    // Every change of the language box's text by the user, each keystroke too, loads.
    connect(ui.CLanguage, &QComboBox::activated, this, &MainWindow::onLanguageEdited);
    connect(ui.CLanguage->lineEdit(), &QLineEdit::textEdited, this, &MainWindow::onLanguageEdited);
    connectUserControls();
    connectEntryControls();
    connectSearchAndCopy();
    connectCodeControls();
    connect(ui.CLUAutoUpdate, &QCheckBox::toggled, this, &MainWindow::onAutoUpdateToggled);
    connect(ui.CLockWithSession, &QCheckBox::toggled, &m_core.sessionLock, &SessionLockWatch::setEnabled);

    initialise();
    showSessionTabs();
    m_core.sessionLock.start();
    m_core.link.setStarting(true);
    startDelay.start();
}

MainWindow::~MainWindow()
{
    delete notice;
}

void MainWindow::setDialogs(PasswordDialog* password, NewUserDialog* newUser, ChangePasswordDialog* changePass)
{
    m_passwordDlg = password;
    m_newUserDlg = newUser;
    m_changePassDlg = changePass;
}

void MainWindow::initialise()
{
    m_core.link.offerClosed();
    m_session.setLevel(SecurityLevel::None);
    m_session.setMasterPassword({});
    m_session.withdrawAcceptance();
    m_state.AppDir = resolveAppDir();
    writeSettingReporting([this] { return m_settings.writeString(QStringLiteral("DirApp"), m_state.AppDir); });
    m_state.DataDir = resolveDataDir(m_state.AppDir);
    m_core.settleUsers();
    readSettingsAtStart();
    const QString version = QString::fromLatin1(AppState::VersionText);
    ui.LPrgName->setText(QStringLiteral("Torvane V") + version);
    setWindowTitle(QStringLiteral("Torvane ") + version);
}

void MainWindow::setUpListView()
{
    QTableView* view = ui.ListPass;
    view->setModel(m_filter);
    view->horizontalHeader()->hide();
    view->verticalHeader()->hide();
    view->setShowGrid(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    // Only the Name column shows; the others stay in the model for the rest of the program.
    for (int column = 0; column < CredentialEntry::CellCount; ++column)
        view->setColumnHidden(column, column != CredentialEntry::Name);
    view->setColumnWidth(CredentialEntry::Name, 308);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint& at) { listMenu->popup(view->viewport()->mapToGlobal(at)); });
}

void MainWindow::createListMenu()
{
    listMenu = new QMenu(this);
    listMenu->setObjectName(QStringLiteral("ListMenu"));
    auto item = [](QMenu* menu, const char* name, const QString& caption) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    MAdd = item(listMenu, "MAdd", QStringLiteral("Dodaj pozycję"));
    MAdd->setEnabled(false);
    MDelete = item(listMenu, "MDelete", QStringLiteral("Usuń pozycję"));
    N2 = listMenu->addSeparator();
    N2->setObjectName(QStringLiteral("N2"));
    MSort = listMenu->addMenu(QStringLiteral("Sortuj"));
    MSort->setObjectName(QStringLiteral("MSort"));
    MSort->menuAction()->setObjectName(QStringLiteral("MSort"));
    MSortName = item(MSort, "MSortName", QStringLiteral("wg Nazwy"));
    MSortURL = item(MSort, "MSortURL", QStringLiteral("wg Adresu (URL)"));
    N4 = listMenu->addSeparator();
    N4->setObjectName(QStringLiteral("N4"));
    MGoOnline = item(listMenu, "MGoOnline", QStringLiteral("Otwórz Stronę"));
    N5 = listMenu->addSeparator();
    N5->setObjectName(QStringLiteral("N5"));
    MCopyLogin = item(listMenu, "MCopyLogin", QStringLiteral("Kopiuj login"));
    MCopyPassword = item(listMenu, "MCopyPassword", QStringLiteral("Kopiuj hasło"));
    MCopyCode = item(listMenu, "MCopyCode", QStringLiteral("Kopiuj kod"));
}

void MainWindow::createTrayMenu()
{
    trayMenu = new QMenu(this);
    trayMenu->setObjectName(QStringLiteral("TrayMenu"));
    auto item = [this](const char* name, const QString& caption) {
        QAction* action = trayMenu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    MRegister1 = item("MRegister1", QStringLiteral("Zarejestruj"));
    MRegister0 = item("MRegister0", QStringLiteral("Wyrejestruj"));
    MRegister0->setVisible(false);
    MUser = trayMenu->addMenu(QStringLiteral("Użytkownik"));
    MUser->setObjectName(QStringLiteral("MUser"));
    MUser->menuAction()->setObjectName(QStringLiteral("MUser"));
    MUserGroup = new QActionGroup(MUser);
    N3 = trayMenu->addSeparator();
    N3->setObjectName(QStringLiteral("N3"));
    auto* scanGroup = new QActionGroup(trayMenu);
    MScan1 = item("MScan1", QStringLiteral("Przechwytuj Wszystko"));
    MScan2 = item("MScan2", QStringLiteral("Przechwytuj tylko typu login/hasło"));
    MScan3 = item("MScan3", QStringLiteral("Nie przechwytuj - tylko wypełniaj"));
    int number = 1;
    for (QAction* scan : {MScan1, MScan2, MScan3}) {
        scan->setCheckable(true);
        scan->setData(number++);
        scanGroup->addAction(scan);
    }
    MScan2->setChecked(true);
    connect(scanGroup, &QActionGroup::triggered, this, &MainWindow::onCaptureModeChosen);
    N1 = trayMenu->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    MOpen = item("MOpen", QStringLiteral("Otwórz Program"));
    MClose = item("MClose", QStringLiteral("Zamknij"));
    connect(MOpen, &QAction::triggered, this, [this] { openProgram(Origin::MenuItem); });
    connect(MClose, &QAction::triggered, this, &MainWindow::quitProgram);
}

void MainWindow::onCaptureModeChosen(QAction* item)
{
    m_core.link.setCaptureMode(item->data().toInt());
}

QAction* MainWindow::scanItem(int number) const
{
    return number == 1 ? MScan1 : number == 3 ? MScan3 : MScan2;
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        startLineServer();
    }
    showCode();
}

void MainWindow::startLineServer()
{
    const QString failure = m_core.lineServer.listen(LineServer::configuredPort());
    // The program runs on without the browser link until the next start.
    if (!failure.isEmpty())
        showMessage(failure);
}

void MainWindow::hideToTray()
{
    if (!hasTray()) {
        // Nothing to hide into: keep the window where the user can find it.
        showMinimized();
        return;
    }
    hide();
    trayIcon->show();
}

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && hasTray()) {
        // Minimizing hides the program to the tray.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        hideToTray();
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    m_core.versionCheck.abort();
    saveSettings();
    hideToTray();
    if (m_session.level() == SecurityLevel::High)
        logOut();
    if (m_state.QuitRequested)
        event->accept();
    else
        event->ignore();
}

void MainWindow::quitProgram()
{
    m_state.QuitRequested = true;
    if (!close())
        return;
    // A login or password copied from here does not outlive the program.
    m_clipboard->clearIfOurs();
    // exit(), not quit(): quit() would first ask every window, and a hidden dialog may refuse.
    QCoreApplication::exit(0);
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (m_snapping || !isVisible())
        return;
    const QScreen* s = screen();
    if (!s)
        return;
    // The window magnet: an edge within 15 px of the work area's edge snaps to it.
    const QRect area = s->availableGeometry();
    const QRect frame = frameGeometry();
    QPoint to = frame.topLeft();
    if (std::abs(frame.left() - area.left()) <= kMagnetDistance)
        to.setX(area.left());
    else if (std::abs(frame.right() - area.right()) <= kMagnetDistance)
        to.setX(area.right() - frame.width() + 1);
    if (std::abs(frame.top() - area.top()) <= kMagnetDistance)
        to.setY(area.top());
    else if (std::abs(frame.bottom() - area.bottom()) <= kMagnetDistance)
        to.setY(area.bottom() - frame.height() + 1);
    if (to != frame.topLeft()) {
        m_snapping = true;
        move(to);
        m_snapping = false;
    }
}

void MainWindow::showNotice(const QString& text)
{
    notice->showNotice(text);
}

void MainWindow::showMessage(const QString& text)
{
    MessageBoxes::showMessage(this, text);
}
