// The main window as it is opened from the notification area, on an X desktop that has one
// (tests/with_tray.sh): once with trayer as the XEmbed tray, the icon clicked and its menu used
// through the X server; once where the icon goes over D-Bus to a StatusNotifierWatcher, the
// test playing the panel that activates the item and clicks its exported menu. Whatever the
// path, a logged-in user's window shows the tabs that user may see, the list first.
#include "ProgramFixture.h"
#include "gui/NewUserDialog.h"
#include "gui/TorvaneApplication.h"

#include <QAction>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTableView>

#include <memory>

namespace {

const QStringList kEveryTab = {QStringLiteral("TabSheet1"), QStringLiteral("TabSheet2"), QStringLiteral("TabSheet3"),
                               QStringLiteral("TabSheet4")};
const QStringList kFirstRunTabs = {QStringLiteral("TabSheet3"), QStringLiteral("TabSheet4")};
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

bool viaDBus()
{
    return qgetenv("TORVANE_TEST_TRAY") == "sni";
}

// The item of an exported menu layout (ia{sv}av) whose label is `label`, or -1.
int findMenuItem(const QDBusArgument& item, const QString& label)
{
    int id = -1;
    QVariantMap properties;
    item.beginStructure();
    item >> id >> properties;
    int found = properties.value(QStringLiteral("label")).toString() == label ? id : -1;
    item.beginArray();
    while (!item.atEnd()) {
        QDBusVariant child;
        item >> child;
        const int inChild = findMenuItem(qvariant_cast<QDBusArgument>(child.variant()), label);
        if (found < 0)
            found = inChild;
    }
    item.endArray();
    item.endStructure();
    return found;
}

} // namespace

class TestTrayWindow : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ProgramFixture> f;
    // The panel's own connection to the session bus, as the panel is a process of its own.
    std::unique_ptr<QDBusConnection> m_panel;

    MainWindow* form() const { return f->form(); }

    QStringList shownTabs() const
    {
        const QTabWidget* tabs = control<QTabWidget>(form(), "PageControl");
        QStringList names;
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->isTabVisible(i))
                names << tabs->widget(i)->objectName();
        }
        return names;
    }
    QSystemTrayIcon* trayIcon() const { return control<QSystemTrayIcon>(form(), "TrayIcon"); }

    static void xdotool(const QStringList& arguments)
    {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"), arguments);
        QVERIFY2(tool.waitForFinished(30000), "xdotool did not end");
        QVERIFY2(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0,
                 qPrintable(QString::fromLocal8Bit(tool.readAllStandardError())));
    }
    static QStringList at(const QPoint& point)
    {
        return {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())};
    }

    // The call's answer once it has come; the event loop runs meanwhile, so that the program
    // (in this process) can answer a call the panel makes to it.
    QDBusMessage waitedFor(const QDBusMessage& call)
    {
        QDBusPendingCall pending = m_panel->asyncCall(call);
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 30000))
            return QDBusMessage::createError(QStringLiteral("org.torvane.Test.NoAnswer"), call.member());
        return pending.reply();
    }

    // The program's item as the watcher lists it, once it has registered and answers on the bus:
    // its bus name and its object path.
    std::pair<QString, QString> registeredItem()
    {
        std::pair<QString, QString> found;
        (void)QTest::qWaitFor([&] {
            QDBusMessage get = QDBusMessage::createMethodCall(
                QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            get.setArguments({QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("RegisteredStatusNotifierItems")});
            const QDBusMessage reply = waitedFor(get);
            if (reply.type() != QDBusMessage::ReplyMessage)
                return false;
            const QStringList items = qdbus_cast<QStringList>(reply.arguments().value(0).value<QDBusVariant>().variant());
            for (const QString& item : items) {
                const qsizetype slash = item.indexOf(u'/');
                QDBusMessage id = QDBusMessage::createMethodCall(item.left(slash), item.mid(slash),
                                                                 QStringLiteral("org.freedesktop.DBus.Properties"),
                                                                 QStringLiteral("Get"));
                id.setArguments({kItemInterface, QStringLiteral("Id")});
                if (waitedFor(id).type() == QDBusMessage::ReplyMessage) {
                    found = {item.left(slash), item.mid(slash)};
                    return true;
                }
            }
            return false;
        }, 30000);
        return found;
    }

    // The icon's activation as the person does it on this desktop: a double click in the XEmbed
    // tray, the panel's activation of the item over D-Bus.
    void activateIcon()
    {
        if (!viaDBus()) {
            // Docked in the tray, the icon has its place on screen.
            QTRY_VERIFY_WITH_TIMEOUT(!trayIcon()->geometry().isEmpty(), 30000);
            // Both clicks at once: a double click however busy the machine is.
            xdotool(at(trayIcon()->geometry().center()) +
                    QStringList{QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                                QStringLiteral("--delay"), QStringLiteral("0"), QStringLiteral("1")});
            return;
        }
        const auto [service, path] = registeredItem();
        QVERIFY2(!service.isEmpty(), "the program's item never registered with the watcher");
        QDBusMessage activate = QDBusMessage::createMethodCall(service, path, kItemInterface, QStringLiteral("Activate"));
        activate.setArguments({0, 0});
        m_panel->asyncCall(activate);
    }

    // An item of the tray's menu chosen: with the mouse in the menu that a right click on the
    // icon opens, or as the panel does with the menu the item exports over D-Bus.
    void chooseInTrayMenu(QAction* item)
    {
        if (!viaDBus()) {
            QTRY_VERIFY_WITH_TIMEOUT(!trayIcon()->geometry().isEmpty(), 30000);
            auto* menu = control<QMenu>(form(), "TrayMenu");
            xdotool(at(trayIcon()->geometry().center()) + QStringList{QStringLiteral("click"), QStringLiteral("3")});
            QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 30000);
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            xdotool(at(menu->mapToGlobal(menu->actionGeometry(item).center())) +
                    QStringList{QStringLiteral("click"), QStringLiteral("1")});
            return;
        }
        const auto [service, path] = registeredItem();
        QVERIFY2(!service.isEmpty(), "the program's item never registered with the watcher");
        QDBusMessage get = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get.setArguments({kItemInterface, QStringLiteral("Menu")});
        const QDBusMessage menuReply = waitedFor(get);
        QCOMPARE(menuReply.type(), QDBusMessage::ReplyMessage);
        const QString menuPath =
            qdbus_cast<QDBusObjectPath>(menuReply.arguments().value(0).value<QDBusVariant>().variant()).path();
        QVERIFY(!menuPath.isEmpty());
        // As a panel opens the menu: told it opens, its layout read, the item of that caption
        // clicked.
        QDBusMessage aboutToShow = QDBusMessage::createMethodCall(service, menuPath, kMenuInterface, QStringLiteral("AboutToShow"));
        aboutToShow.setArguments({0});
        QCOMPARE(waitedFor(aboutToShow).type(), QDBusMessage::ReplyMessage);
        QDBusMessage layout = QDBusMessage::createMethodCall(service, menuPath, kMenuInterface, QStringLiteral("GetLayout"));
        layout.setArguments({0, -1, QStringList()});
        const QDBusMessage layoutReply = waitedFor(layout);
        QCOMPARE(layoutReply.type(), QDBusMessage::ReplyMessage);
        const int id = findMenuItem(qvariant_cast<QDBusArgument>(layoutReply.arguments().value(1)), item->text());
        QVERIFY2(id > 0, qPrintable(QStringLiteral("the exported menu has no \"%1\"").arg(item->text())));
        QDBusMessage click = QDBusMessage::createMethodCall(service, menuPath, kMenuInterface, QStringLiteral("Event"));
        click.setArguments({id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())), 0u});
        m_panel->asyncCall(click);
    }

    // Opens the window by the icon or by the menu item "Otwórz Program".
    void openFromTray(bool byMenu)
    {
        if (byMenu)
            chooseInTrayMenu(control<QAction>(form(), "MOpen"));
        else
            activateIcon();
    }

    // Opens the window from the tray, typing the password when it is asked, and checks what it
    // shows: every tab of a logged-in user, the list first.
    void openAndCheck(bool byMenu, const QString& password, bool listCurrent)
    {
        QVERIFY(!form()->isVisible());
        // Logged out, an asked user types the password first; nobody else is asked.
        const bool mustAsk = !form()->isLoggedIn() && !f->session().neverAsk();
        auto asked = std::make_shared<bool>(false);
        if (mustAsk) {
            PasswordDialog* prompt = f->prompt();
            ProgramFixture::whenPromptShows(prompt, [prompt, asked, password] {
                *asked = true;
                control<QLineEdit>(prompt, "EPassword")->setText(password);
                control<QPushButton>(prompt, "BOK")->click();
            });
        }
        openFromTray(byMenu);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(form()->isVisible() && form()->isLoggedIn(), 30000);
        QCOMPARE(*asked, mustAsk);
        QCOMPARE(shownTabs(), kEveryTab);
        if (listCurrent) {
            QCOMPARE(control<QTabWidget>(form(), "PageControl")->currentWidget(), control<QWidget>(form(), "TabSheet1"));
            QTRY_VERIFY(control<QTableView>(form(), "ListPass")->isVisible());
        }
        QCOMPARE(control<QPushButton>(form(), "BRegister")->text(), control<QAction>(form(), "MRegister0")->text());
    }

    // The first run: the view for creating a user, then Anna created in the new-user dialog.
    void firstRun()
    {
        f->start();
        NewUserDialog* newUser = f->program->newUserDialog();
        QTRY_VERIFY(newUser->isVisible());
        QVERIFY(form()->isVisible());
        // Nobody's list yet.
        QCOMPARE(shownTabs(), kFirstRunTabs);
        control<QLineEdit>(newUser, "EUser")->setText(QStringLiteral("Anna"));
        control<QLineEdit>(newUser, "EPass")->setText(QStringLiteral("haslo1"));
        control<QLineEdit>(newUser, "EPass2")->setText(QStringLiteral("haslo1"));
        control<QPushButton>(newUser, "BPassSave")->click();
        QTRY_COMPARE_WITH_TIMEOUT(f->session().currentUser(), QStringLiteral("Anna"), 30000);
        QTRY_VERIFY(!newUser->isVisible());
        QVERIFY(form()->isLoggedIn());
        QCOMPARE(shownTabs(), kEveryTab);
        QCOMPARE(control<QTabWidget>(form(), "PageControl")->currentWidget(), control<QWidget>(form(), "TabSheet1"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("TORVANE_TEST_TRAY"), "run through tests/with_tray.sh");
        if (viaDBus()) {
            m_panel = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
                QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")), QStringLiteral("panel")));
            QVERIFY(m_panel->isConnected());
            QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 30000);
        }
    }
    void init() { f = std::make_unique<ProgramFixture>(); }
    void cleanup() { f.reset(); }

    void windowFromTheTray_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("byMenu");
        QTest::addColumn<bool>("logInFirst");
        // The flags (never asked, High, Medium, Low), then the password.
        const std::pair<const char*, const char*> users[] = {
            {"never asked", "1010haslo1"},
            {"asked at High", "0100haslo1"},
            {"asked at Medium", "0010haslo1"},
            {"asked at Low", "0001haslo1"},
        };
        for (bool byMenu : {false, true}) {
            const char* way = byMenu ? "menu item" : "icon";
            for (const auto& [who, record] : users)
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(who), QLatin1String(way))))
                    << QString::fromLatin1(record) << byMenu << false;
        }
        // Logged in from the tray's "Zarejestruj" while the window stays hidden, opened later.
        for (const auto& [who, record] : users) {
            if (record[0] == '0')
                QTest::newRow(qPrintable(QStringLiteral("%1, logged in first, icon").arg(QLatin1String(who))))
                    << QString::fromLatin1(record) << false << true;
        }
    }
    // A user from the start: the window opened from the tray, closed, and opened again.
    void windowFromTheTray()
    {
        QFETCH(QString, record);
        QFETCH(bool, byMenu);
        QFETCH(bool, logInFirst);
        f->seedSealedUser(QStringLiteral("Anna"), record, 2);
        f->seed(QStringLiteral("LastUser"), QStringLiteral("Anna"));
        f->start();
        QVERIFY(form()->hasTray());
        QVERIFY(!form()->isVisible());
        const bool neverAsked = record.startsWith(u'1');
        QCOMPARE(form()->isLoggedIn(), neverAsked);
        if (logInFirst) {
            ProgramFixture::answerPrompt(f->prompt(), record.mid(4));
            chooseInTrayMenu(control<QAction>(form(), "MRegister1"));
            QTRY_VERIFY_WITH_TIMEOUT(form()->isLoggedIn(), 30000);
            QVERIFY(!form()->isVisible());
        }

        openAndCheck(byMenu, record.mid(4), true);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(f->program->core().list.count(), 2);
        QVERIFY(!form()->close());
        QTRY_VERIFY(!form()->isVisible());
        openAndCheck(byMenu, record.mid(4), false);
    }

    void afterFirstRun_data()
    {
        QTest::addColumn<bool>("byMenu");
        QTest::addColumn<bool>("startAgain");
        QTest::newRow("the same run, icon") << false << false;
        QTest::newRow("the same run, menu item") << true << false;
        QTest::newRow("the next start, icon") << false << true;
        QTest::newRow("the next start, menu item") << true << true;
    }
    // A user made in the first run (never asked, as every new user): the window closed and
    // opened again from the tray, in that run and at the next start.
    void afterFirstRun()
    {
        QFETCH(bool, byMenu);
        QFETCH(bool, startAgain);
        firstRun();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!form()->close());
        QTRY_VERIFY(!form()->isVisible());
        if (startAgain) {
            f->program.reset();
            f->start();
            QVERIFY(!form()->isVisible());
            QVERIFY(form()->isLoggedIn());
        }
        openAndCheck(byMenu, QStringLiteral("haslo1"), startAgain);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!form()->close());
        QTRY_VERIFY(!form()->isVisible());
        openAndCheck(byMenu, QStringLiteral("haslo1"), false);
    }
};

int main(int argc, char** argv)
{
    TorvaneApplication app(argc, argv);
    TestTrayWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_traywindow.moc"
