// The log-out when the desktop locks or the machine goes to sleep, on the real windows, over two
// real private dbus-daemons that stand for the system bus and the session bus. logind cannot
// run here: a small service of the test's own owns its name on the system-like bus, answers its
// session lookups and sends its signals; the screen saver's are sent on the session-like bus.
#include "ProgramFixture.h"
#include "gui/TorvaneApplication.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// Checks that signals for locking, sleep and the screen saver log the user out, and that similar
// signals do not. initTestCase() starts two private buses, points the environment at them and
// opens four named connections: two own the service names, two own none and play impostors. A test
// starts the program with startWatching() or startLoggedIn(), sends signals through sendNamed(),
// then calls verifyLoggedOut() or waits to see that nothing happens. Buses and connections serve
// the whole run, while the fixture and the recorded questions are new for each test.
const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
// Where the stand-in puts this process's session, and one for an id the desktop names.
const QString kOwnSession = QStringLiteral("/org/freedesktop/login1/session/_33");
const QString kNamedSession = QStringLiteral("/org/freedesktop/login1/session/c2");
const QString kOtherSession = QStringLiteral("/org/freedesktop/login1/session/_39");

// A dbus-daemon of our own on a socket in a temporary folder, for as long as the object lives.
class PrivateBus
{
public:
    // Returns only once the daemon has printed its address, so a finished object can be connected
    // to. Each failure ends the run through qFatal(), as no test could work without the bus.
    explicit PrivateBus(const QString& folder) : m_folder(folder)
    {
        const QString config = folder + QStringLiteral("/bus.conf");
        QFile file(config);
        // Opening a file creates no folders, so the folder has to exist already.
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(config));
        // Anyone may own any name and send anything: the test plays every part.
        const QString text = QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                            "<busconfig>\n"
                                            "  <type>session</type>\n"
                                            "  <listen>unix:dir=%1</listen>\n"
                                            "  <auth>EXTERNAL</auth>\n"
                                            "  <policy context=\"default\">\n"
                                            "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                            "    <allow eavesdrop=\"true\"/>\n"
                                            "    <allow own=\"*\"/>\n"
                                            "  </policy>\n"
                                            "</busconfig>\n");
        // The folder goes into the listen line, where the daemon picks a socket name of its own.
        // The full address is therefore known only from its output.
        file.write(text.arg(folder).toUtf8());
        // Closed before the daemon starts, so the text is in the file and not in a buffer when it
        // is read.
        file.close();
        // With --nofork the daemon stays the very process QProcess started, so ~PrivateBus() can
        // end it. --print-address=1 sends the address to standard output, which is read below.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(10000))
            qFatal("dbus-daemon does not start: %s", qPrintable(m_daemon.errorString()));
        // Data may arrive in pieces, so this waits for a whole line. It gives up after ten seconds
        // without output or when the daemon ends, and the address is then found empty below.
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10000)) {
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        if (m_address.isEmpty())
            qFatal("dbus-daemon gave no address");
    }
    ~PrivateBus()
    {
        m_daemon.terminate();
        // Asked politely first, killed if still running after ten seconds. The last wait collects
        // the killed process and returns at once if it has already ended.
        if (!m_daemon.waitForFinished(10000))
            m_daemon.kill();
        m_daemon.waitForFinished(10000);
    }
    const QString& address() const { return m_address; }

private:
    QString m_folder;
    QProcess m_daemon;
    QString m_address;
};

} // namespace

// logind's manager as far as Torvane asks it: the session of a process, or of an id.
class StandInLogind : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    // Questions in the order they came, as "pid N" or "id X". The tests compare the whole list, so
    // one question too many fails as well.
    QStringList asked;

public slots:
    // Exported on the bus as it stands: the slot's name and its types make up the D-Bus method, so
    // changing either changes what a caller finds.
    QDBusObjectPath GetSessionByPID(uint pid)
    {
        // Noted before the check, so that refused questions are recorded too.
        asked << QStringLiteral("pid %1").arg(pid);
        // Compared as qint64, the type of applicationPid(), to avoid mixing signed and unsigned.
        // After sendErrorReply() Qt ignores the value the slot returns, so the empty path is never
        // sent.
        if (qint64(pid) != QCoreApplication::applicationPid()) {
            sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"), QStringLiteral("no session"));
            return {};
        }
        return QDBusObjectPath(kOwnSession);
    }
    QDBusObjectPath GetSession(const QString& id)
    {
        asked << QStringLiteral("id ") + id;
        // Only "c2" is known. Any other id, such as "c7", gets the error that makes the program
        // ask by process instead.
        if (id != u"c2") {
            sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"), QStringLiteral("no such session"));
            return {};
        }
        return QDBusObjectPath(kNamedSession);
    }
};

class TestSessionLock : public QObject
{
    Q_OBJECT

private:
    // Declared before the buses, so it is destroyed after them: their configuration files and
    // sockets lie in this folder.
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<PrivateBus> m_system;
    std::unique_ptr<PrivateBus> m_session;
    // Registered on the bus once and shared by all tests, which is why init() empties its record.
    StandInLogind m_logind;
    std::unique_ptr<ProgramFixture> f;

    MainWindow* form() const { return f->form(); }
    // Belongs to the program now running. After f->program.reset() it has to be fetched again.
    SessionLockWatch& watch() const { return f->program->core().sessionLock; }
    // A QDBusConnection is a handle looked up by name, so these four work only after
    // initTestCase() has connected under the same names.
    static QDBusConnection logindBus() { return QDBusConnection(QStringLiteral("stand-in logind")); }
    static QDBusConnection screenSaverBus() { return QDBusConnection(QStringLiteral("stand-in screen saver")); }
    static QDBusConnection impostorSystemBus() { return QDBusConnection(QStringLiteral("impostor system")); }
    static QDBusConnection impostorSessionBus() { return QDBusConnection(QStringLiteral("impostor session")); }

    // The signal names no receiver and goes to whoever has asked the bus for it. A true result
    // from send() means that the message was queued, not that anyone heard it.
    static void send(QDBusConnection bus, const QString& path, const QString& interface, const QString& name,
                     const QVariantList& arguments = {})
    {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
        signal.setArguments(arguments);
        QVERIFY(bus.send(signal));
    }
    // Sends one of the signals by the name the table uses.
    static void sendNamed(const QString& what)
    {
        if (what == u"Lock")
            send(logindBus(), kOwnSession, kSessionInterface, QStringLiteral("Lock"));
        else if (what == u"Lock of the named session")
            send(logindBus(), kNamedSession, kSessionInterface, QStringLiteral("Lock"));
        else if (what == u"Lock of another session")
            send(logindBus(), kOtherSession, kSessionInterface, QStringLiteral("Lock"));
        else if (what == u"Lock from an impostor")
            send(impostorSystemBus(), kOwnSession, kSessionInterface, QStringLiteral("Lock"));
        else if (what == u"LockedHint true")
            send(logindBus(), kOwnSession, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                 {kSessionInterface, QVariantMap{{QStringLiteral("LockedHint"), true}}, QStringList{}});
        else if (what == u"LockedHint false")
            send(logindBus(), kOwnSession, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                 {kSessionInterface, QVariantMap{{QStringLiteral("LockedHint"), false}}, QStringList{}});
        else if (what == u"IdleHint true")
            send(logindBus(), kOwnSession, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                 {kSessionInterface, QVariantMap{{QStringLiteral("IdleHint"), true}}, QStringList{}});
        else if (what == u"PrepareForSleep true")
            send(logindBus(), kManagerPath, kManager, QStringLiteral("PrepareForSleep"), {true});
        else if (what == u"PrepareForSleep false")
            send(logindBus(), kManagerPath, kManager, QStringLiteral("PrepareForSleep"), {false});
        else if (what == u"PrepareForSleep from an impostor")
            send(impostorSystemBus(), kManagerPath, kManager, QStringLiteral("PrepareForSleep"), {true});
        else if (what == u"ActiveChanged true")
            send(screenSaverBus(), QStringLiteral("/org/freedesktop/ScreenSaver"), kScreenSaver, QStringLiteral("ActiveChanged"), {true});
        else if (what == u"ActiveChanged true on /ScreenSaver")
            send(screenSaverBus(), QStringLiteral("/ScreenSaver"), kScreenSaver, QStringLiteral("ActiveChanged"), {true});
        else if (what == u"ActiveChanged false")
            send(screenSaverBus(), QStringLiteral("/org/freedesktop/ScreenSaver"), kScreenSaver, QStringLiteral("ActiveChanged"), {false});
        else if (what == u"ActiveChanged from an impostor")
            send(impostorSessionBus(), QStringLiteral("/org/freedesktop/ScreenSaver"), kScreenSaver, QStringLiteral("ActiveChanged"), {true});
        else
            QFAIL(qPrintable(what));
    }

    // Starts the program and waits until logind has told it its session (`session`) and every
    // match it asked the buses for is in place: a call on the same connection comes back only
    // after the bus has taken the requests before it.
    void startWatching(const QString& session)
    {
        f->start();
        QTRY_COMPARE(watch().sessionPath(), session);
        QVERIFY(QDBusConnection::systemBus().interface()->isServiceRegistered(kLogind).value());
        // Each bus has its own connection and its own order of messages, so the call on the system
        // bus says nothing about this one.
        QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(kScreenSaver).value());
    }
    // Anna at Medium, her file in the older form; logged in through the prompt.
    void startLoggedIn(const QString& session = kOwnSession)
    {
        f->seedUser(QStringLiteral("Anna"), QStringLiteral("0010haslo1"), 3);
        f->seed(QStringLiteral("LastUser"), QStringLiteral("Anna"));
        startWatching(session);
        QVERIFY(!form()->isLoggedIn());
        // Arranged before the action, since the log-in is checked as soon as trigger() returns and
        // leaves no moment to answer in between.
        ProgramFixture::answerPrompt(f->prompt(), QStringLiteral("haslo1"));
        control<QAction>(form(), "MOpen")->trigger();
        QVERIFY(form()->isLoggedIn());
        QVERIFY(f->tabShown(control<QWidget>(form(), "TabSheet1")));
        QVERIFY(f->session().passwordAccepted());
        // Shows that a page is served before the lock, so the refusal in verifyLoggedOut() is a
        // real change.
        QVERIFY(f->link().fillReplyFor(QStringLiteral("https://s0.pl/")).startsWith(u"EL:login=a"));
    }
    void verifyLoggedOut()
    {
        // The signal takes its way over the bus, so this first check waits. The ones after it do
        // not: once the user counts as logged out, the rest has to be done too.
        QTRY_VERIFY(!form()->isLoggedIn());
        QVERIFY(control<QAction>(form(), "MRegister1")->isVisible());
        QVERIFY(!f->tabShown(control<QWidget>(form(), "TabSheet1")));
        QVERIFY(!f->tabShown(control<QWidget>(form(), "TabSheet2")));
        // As after the time-out: the password is asked again at the next log-in.
        QVERIFY(!f->session().passwordAccepted());
        // "NIE" is the refusal, for the same address that startLoggedIn() got a login for.
        QCOMPARE(f->link().fillReplyFor(QStringLiteral("https://s0.pl/")), QStringLiteral("NIE"));
    }

private slots:
    void initTestCase()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        // One folder for each daemon, since both write a file named bus.conf.
        QDir().mkpath(m_folder->path() + QStringLiteral("/system"));
        QDir().mkpath(m_folder->path() + QStringLiteral("/session"));
        m_system = std::make_unique<PrivateBus>(m_folder->path() + QStringLiteral("/system"));
        m_session = std::make_unique<PrivateBus>(m_folder->path() + QStringLiteral("/session"));
        // Before anything of the program connects: Qt reads them at its first use of each bus.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_system->address().toUtf8());
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_session->address().toUtf8());

        QDBusConnection logind = QDBusConnection::connectToBus(m_system->address(), QStringLiteral("stand-in logind"));
        QVERIFY(logind.isConnected());
        // The object is registered before the name is taken, so whoever finds the name also finds
        // the object behind it.
        QVERIFY(logind.registerObject(kManagerPath, &m_logind, QDBusConnection::ExportAllSlots));
        QVERIFY(logind.registerService(kLogind));
        QDBusConnection screenSaver = QDBusConnection::connectToBus(m_session->address(), QStringLiteral("stand-in screen saver"));
        // Only the name is needed: the program listens to the screen saver here, and no object
        // stands ready to answer calls.
        QVERIFY(screenSaver.registerService(kScreenSaver));
        // Qt keeps the connection under its name after this temporary handle is gone, so
        // impostorSystemBus() finds it later.
        QVERIFY(QDBusConnection::connectToBus(m_system->address(), QStringLiteral("impostor system")).isConnected());
        QVERIFY(QDBusConnection::connectToBus(m_session->address(), QStringLiteral("impostor session")).isConnected());
    }
    void cleanupTestCase()
    {
        // Closed while the daemons still run, so no connection loses its bus from under it.
        for (const char* name : {"stand-in logind", "stand-in screen saver", "impostor system", "impostor session"})
            QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
        m_system.reset();
        m_session.reset();
    }
    void init()
    {
        // The desktop the tests run on may have set this, and the program would then ask by that
        // id and not by its process.
        qunsetenv("XDG_SESSION_ID");
        m_logind.asked.clear();
        f = std::make_unique<ProgramFixture>();
    }
    void cleanup()
    {
        f.reset();
        qunsetenv("XDG_SESSION_ID");
    }

    // Each text has to be one that sendNamed() knows. The rows cover both buses and both paths on
    // which the screen saver's signal may come.
    void logsOutAsTheTimeOutDoes_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::newRow("the session locks") << QStringLiteral("Lock");
        QTest::newRow("the session says it is locked") << QStringLiteral("LockedHint true");
        QTest::newRow("the machine goes to sleep") << QStringLiteral("PrepareForSleep true");
        QTest::newRow("the screen saver starts") << QStringLiteral("ActiveChanged true");
        QTest::newRow("the screen saver starts, KDE's other path") << QStringLiteral("ActiveChanged true on /ScreenSaver");
    }
    void logsOutAsTheTimeOutDoes()
    {
        QFETCH(QString, signal);
        startLoggedIn();
        // logind was asked for this process's session.
        QCOMPARE(m_logind.asked, QStringList{QStringLiteral("pid %1").arg(QCoreApplication::applicationPid())});
        // Nothing was seeded for this box, so being checked is its default.
        QVERIFY(control<QCheckBox>(form(), "CLockWithSession")->isChecked());
        sendNamed(signal);
        verifyLoggedOut();
        // The next log-in asks for the password, and it is in again.
        ProgramFixture::answerPrompt(f->prompt(), QStringLiteral("haslo1"));
        control<QAction>(form(), "MOpen")->trigger();
        QVERIFY(form()->isLoggedIn());
    }

    void sessionTheDesktopNames()
    {
        // Set before the program starts, because it looks for its session while starting.
        qputenv("XDG_SESSION_ID", "c2");
        startLoggedIn(kNamedSession);
        // One question only: when the id is known, the process is not asked about.
        QCOMPARE(m_logind.asked, QStringList{QStringLiteral("id c2")});
        // This process's session by its process is not the one the desktop named.
        sendNamed(QStringLiteral("Lock"));
        // That nothing happens can only be waited out. The lock of the right session afterwards
        // shows that the watch was working.
        QTest::qWait(300);
        QVERIFY(form()->isLoggedIn());
        sendNamed(QStringLiteral("Lock of the named session"));
        verifyLoggedOut();
    }

    void unknownSessionIdFallsBackToTheProcess()
    {
        qputenv("XDG_SESSION_ID", "c7");
        startLoggedIn(kOwnSession);
        QCOMPARE(m_logind.asked, (QStringList{QStringLiteral("id c7"),
                                              QStringLiteral("pid %1").arg(QCoreApplication::applicationPid())}));
        sendNamed(QStringLiteral("Lock"));
        verifyLoggedOut();
    }

    void otherSignalsLeaveTheUserIn_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::newRow("waking up") << QStringLiteral("PrepareForSleep false");
        QTest::newRow("the screen saver ends") << QStringLiteral("ActiveChanged false");
        // The same signal and property as the row that logs out, with only the value different.
        QTest::newRow("the session unlocked") << QStringLiteral("LockedHint false");
        // Also a hint that turned true in the same kind of signal, so the watch has to look at the
        // property's name and not just at its value.
        QTest::newRow("the session idle") << QStringLiteral("IdleHint true");
        QTest::newRow("another session locks") << QStringLiteral("Lock of another session");
        // Anyone on a bus may send a signal of that name; only the name's owner is heard.
        QTest::newRow("Lock from another sender") << QStringLiteral("Lock from an impostor");
        QTest::newRow("PrepareForSleep from another sender") << QStringLiteral("PrepareForSleep from an impostor");
        QTest::newRow("ActiveChanged from another sender") << QStringLiteral("ActiveChanged from an impostor");
    }
    void otherSignalsLeaveTheUserIn()
    {
        QFETCH(QString, signal);
        startLoggedIn();
        // Attached after the log-in, so it counts only what the signal under test sets off.
        QSignalSpy told(&watch(), &SessionLockWatch::locked);
        sendNamed(signal);
        QTest::qWait(500);
        // Stricter than the user staying in: the watch itself must not report a lock.
        QCOMPARE(told.count(), 0);
        QVERIFY(form()->isLoggedIn());
        QVERIFY(f->tabShown(control<QWidget>(form(), "TabSheet1")));
        // The watch was listening all along.
        sendNamed(QStringLiteral("Lock"));
        verifyLoggedOut();
    }

    void neverAskedUserStaysIn()
    {
        f->seedUser(QStringLiteral("Ewa"), QStringLiteral("1000inne1"), 2);
        f->seed(QStringLiteral("LastUser"), QStringLiteral("Ewa"));
        // Not startLoggedIn(), which expects a prompt; Ewa is logged in by the start alone.
        startWatching(kOwnSession);
        QVERIFY(form()->isLoggedIn());
        QSignalSpy told(&watch(), &SessionLockWatch::locked);
        for (const char* what : {"Lock", "PrepareForSleep true", "ActiveChanged true"})
            sendNamed(QString::fromLatin1(what));
        // All three heard, none of them logs out a user who is never asked.
        QTRY_COMPARE(told.count(), 3);
        // The watch has reported three locks by now, so staying in is decided by whoever receives
        // the report and not by the watch.
        QVERIFY(form()->isLoggedIn());
        QVERIFY(f->tabShown(control<QWidget>(form(), "TabSheet1")));
        QVERIFY(f->link().fillReplyFor(QStringLiteral("https://s1.pl/")).startsWith(u"EL:login=a"));
    }

    void switchedOffLeavesTheUserIn()
    {
        startLoggedIn();
        QSignalSpy told(&watch(), &SessionLockWatch::locked);
        QCheckBox* box = control<QCheckBox>(form(), "CLockWithSession");
        box->click();
        QVERIFY(!box->isChecked());
        for (const char* what : {"Lock", "PrepareForSleep true", "ActiveChanged true"})
            sendNamed(QString::fromLatin1(what));
        QTest::qWait(500);
        // Unlike in neverAskedUserStaysIn(), where the count reaches 3, a watch that is switched
        // off reports nothing at all.
        QCOMPARE(told.count(), 0);
        QVERIFY(form()->isLoggedIn());

        // A setting of the group, kept for the next start.
        QVERIFY(!form()->close());
        QCOMPARE(f->stored(QStringLiteral("LockWithSession")).toString(), QStringLiteral("0"));
        // Ends the program but keeps the fixture with its stored settings, which the next start
        // reads. The box and the watch used so far belong to the old program, so both are looked
        // up again below.
        f->program.reset();
        // The session is looked up even while the switch is off; otherwise the wait for its path
        // in here would fail.
        startWatching(kOwnSession);
        QVERIFY(!control<QCheckBox>(form(), "CLockWithSession")->isChecked());
        QVERIFY(!watch().isEnabled());
        ProgramFixture::answerPrompt(f->prompt(), QStringLiteral("haslo1"));
        control<QAction>(form(), "MOpen")->trigger();
        QVERIFY(form()->isLoggedIn());
        // Logged in by password this time, so only the stored switch can be what keeps the user
        // in.
        sendNamed(QStringLiteral("Lock"));
        QTest::qWait(500);
        QVERIFY(form()->isLoggedIn());

        // Switched on again, the next lock logs out.
        control<QCheckBox>(form(), "CLockWithSession")->click();
        // Sent straight after the click, so switching on has to take effect in the running
        // program, without a new start.
        sendNamed(QStringLiteral("Lock"));
        verifyLoggedOut();
        QVERIFY(!form()->close());
        QCOMPARE(f->stored(QStringLiteral("LockWithSession")).toString(), QStringLiteral("1"));
    }
};

// The application is built before initTestCase() sets the bus addresses, so nothing in its
// constructor may open either bus: Qt would keep the desktop's own address.
int main(int argc, char** argv)
{
    TorvaneApplication app(argc, argv);
    TestSessionLock test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sessionlock.moc"
