#include "LinkProbe.h"
#include "ProgramFixture.h"
#include "gui/MessageBoxes.h"
#include "gui/NewUserDialog.h"
#include "gui/DesktopAlert.h"
#include "gui/PasswordDialog.h"
#include "store/CredentialList.h"
#include "link/LineServer.h"

#include <QMessageBox>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

// Asks for a fill every few milliseconds, each on a new connection, as a browser restoring its
// tabs does; connections refused while the port is not yet listening are tried again.
class FillHammer
{
public:
    FillHammer(quint16 port, QByteArray address) : m_port(port), m_address(std::move(address))
    {
        m_thread = std::thread([this] { run(); });
    }
    ~FillHammer()
    {
        m_stop = true;
        m_thread.join();
    }
    int answered() const { return m_answered; }
    int asked() const { return m_asked; }

private:
    void run()
    {
        while (!m_stop) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(m_port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                const QByteArray banner = readFor(fd, 20, 20);
                const QByteArray line = "URL:" + m_address + "\r\n";
                if (banner.startsWith("Welcome to Torvane") &&
                    ::send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL) == line.size()) {
                    ++m_asked;
                    if (readFor(fd, 20, 4).startsWith("EL:"))
                        ++m_answered;
                }
            }
            // Reset rather than closed: thousands of closed connections waiting out their time
            // would slow every peer lookup of the machine's other tests.
            const linger reset{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
        }
    }

    quint16 m_port;
    QByteArray m_address;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_asked{0};
    std::atomic<int> m_answered{0};
    std::thread m_thread;
};

// Connects and goes at once, as pages that close or give up before Torvane gets to them do,
// as fast as a few threads can, `total` times: the program finds them gone when it gets to
// them. (Closed, not reset: a reset one has no peer address left to look up.)
class GoneClients
{
public:
    GoneClients(quint16 port, int threads, int total) : m_left(total)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this, port] {
                while (!m_stop.load(std::memory_order_relaxed) && m_left.fetch_sub(1) > 0) {
                    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    sockaddr_in a{};
                    a.sin_family = AF_INET;
                    a.sin_port = htons(port);
                    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    ::close(fd);
                }
            });
    }
    ~GoneClients()
    {
        m_stop = true;
        for (std::thread& t : m_threads)
            t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_left;
    std::vector<std::thread> m_threads;
};

// Connections held open on other ports, never accepted: the machine's table of connections
// grows as it does on a desktop with many of them (two lines each).
class HeldConnections
{
public:
    explicit HeldConnections(int wanted)
    {
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
        const rlim_t spare = files.rlim_cur > 1000 ? files.rlim_cur - 1000 : 0;
        const int count = int(qMin<rlim_t>(rlim_t(wanted), spare));
        while (int(m_held.size()) < count) {
            // The accept queue of one listening socket holds at most the system's backlog.
            const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
            ::listen(listener, SOMAXCONN);
            socklen_t len = sizeof a;
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
            m_listeners.push_back(listener);
            for (int i = 0; i < SOMAXCONN && int(m_held.size()) < count; ++i) {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                    ::close(fd);
                    return;
                }
                m_held.push_back(fd);
            }
        }
    }
    ~HeldConnections()
    {
        for (int fd : m_held)
            ::close(fd);
        for (int fd : m_listeners)
            ::close(fd);
    }
    int count() const { return int(m_held.size()); }

private:
    std::vector<int> m_listeners;
    std::vector<int> m_held;
};

// Keeps every core busy beside the program, as a machine that starts a desktop session is.
class BusyThreads
{
public:
    explicit BusyThreads(int count)
    {
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] {
                volatile unsigned spin = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
    }
    ~BusyThreads()
    {
        m_stop = true;
        for (std::thread& t : m_threads)
            t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

const QString kSite = QStringLiteral("https://site.pl/");

QByteArray fillOf(const QString& user)
{
    return QStringLiteral("EL:login=%1\r\nEP:pass=b\r\nE1:\r\nE2:\r\n").arg(user).toLatin1();
}

} // namespace

class TestStartUp : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ProgramFixture> f;

    // The first run as a person makes it: the new-user dialog typed into, Enter; then one entry.
    void makeUserThroughTheFirstRun()
    {
        f->start();
        NewUserDialog* dialog = f->program->newUserDialog();
        QVERIFY(dialog->isVisible());
        QTest::keyClicks(control<QLineEdit>(dialog, "EUser"), QStringLiteral("bench"));
        QTest::keyClicks(control<QLineEdit>(dialog, "EPass"), QStringLiteral("haslo1"));
        QTest::keyClicks(control<QLineEdit>(dialog, "EPass2"), QStringLiteral("haslo1"));
        QTest::keyClick(control<QLineEdit>(dialog, "EPass2"), Qt::Key_Return);
        QCOMPARE(f->session().currentUser(), QStringLiteral("bench"));
        f->program->core().list.addEntry(QStringLiteral("site"), kSite, QStringLiteral("login=a"),
                                         QStringLiteral("pass=b"), {}, {});
        QVERIFY(f->program->core().users.saveList().ok());
        f->program.reset();
    }

    // The end of every start, whatever came in meanwhile.
    void checkTheStartEnded() const
    {
        MainWindow* form = f->form();
        QCOMPARE(f->session().currentUser(), QStringLiteral("bench"));
        QCOMPARE(control<QComboBox>(form, "CUser")->count(), 1);
        QCOMPARE(control<QComboBox>(form, "CUser")->currentText(), QStringLiteral("bench"));
        QCOMPARE(f->prompt()->userBox()->currentText(), QStringLiteral("bench"));
        QVERIFY(form->isLoggedIn());
        QCOMPARE(f->session().level(), SecurityLevel::NeverAsk);
        QCOMPARE(f->program->core().list.count(), 1);
        QVERIFY(!f->program->newUserDialog()->isVisible());
        QVERIFY(!f->prompt()->isVisible());
    }

private slots:
    void init()
    {
        MessageBoxes::takeUnusedAnswer();
        f = std::make_unique<ProgramFixture>();
    }
    void cleanup() { f.reset(); }

    void startsEndTheSameWhateverFillsArrive_data()
    {
        QTest::addColumn<int>("busyThreads");
        QTest::newRow("idle machine") << 0;
        QTest::newRow("a few busy threads beside it") << 3;
    }
    void startsEndTheSameWhateverFillsArrive()
    {
        QFETCH(int, busyThreads);
        const quint16 port = freePort();
        qputenv("TORVANE_LINK_PORT", QByteArray::number(port));
        makeUserThroughTheFirstRun();

        BusyThreads busy(busyThreads);
        for (int start = 0; start < 50; ++start) {
            // Asking from before the port listens (refused, tried again) to after the start.
            FillHammer hammer(port, kSite.toLatin1());
            f->program = std::make_unique<Program>();
            bool dataBeforeTheEnd = false;
            connect(&f->program->core().link, &BrowserLink::entryFilled, this, [this, &dataBeforeTheEnd] {
                if (control<QComboBox>(f->form(), "CUser")->count() == 0 || f->program->core().list.count() == 0)
                    dataBeforeTheEnd = true;
            });
            f->runStart();
            checkTheStartEnded();
            QVERIFY2(!dataBeforeTheEnd, "a fill got data before the start had opened its user");
            const int before = hammer.answered();
            QTRY_VERIFY_WITH_TIMEOUT(hammer.answered() > before, 10000);
            QVERIFY(hammer.asked() > 0);
            f->program.reset();
        }
    }

    void connectionsFasterThanTheyAreServedLeaveTheStartItsTurn()
    {
        const quint16 port = freePort();
        qputenv("TORVANE_LINK_PORT", QByteArray::number(port));
        makeUserThroughTheFirstRun();
        HeldConnections held(12000);
        if (held.count() < 12000)
            QSKIP("this machine lets a process hold too few connections for the case");
        GoneClients gone(port, 4, 3000);
        FillHammer hammer(port, kSite.toLatin1());
        f->program = std::make_unique<Program>();
        f->runStart(20000);
        checkTheStartEnded();
        const int before = hammer.answered();
        QTRY_VERIFY_WITH_TIMEOUT(hammer.answered() > before, 20000);
    }

    void aFillBeforeTheStartWaitsForIt()
    {
        f->seedUser(QStringLiteral("bench"), QStringLiteral("1010haslo1"), 0);
        f->seed(QStringLiteral("LastUser"), QStringLiteral("bench"));
        CredentialList list;
        list.addEntry(QStringLiteral("site"), kSite, QStringLiteral("login=a"), QStringLiteral("pass=b"), {}, {});
        QVERIFY(saveUserFile(list, f->dataDir(), QStringLiteral("bench"), QStringLiteral("haslo1")).ok());

        f->program = std::make_unique<Program>(KdfParameters::smallest());
        f->program->start();
        QVERIFY(control<QTimer>(f->form(), "TimerStart")->isActive());
        QSignalSpy notices(noticeOf(f->form()), &DesktopAlert::noticeShown);
        BrowserLink& link = f->program->core().link;
        // Nobody to answer for yet, and no notice that invites a log-in while the start runs.
        QCOMPARE(link.fillReplyFor(kSite), QStringLiteral("NIE"));
        QCOMPARE(link.siteReplyFor(kSite), QString());
        // A fill on a connection waits on it, and is answered once the user is open.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, f->lineServer().port());
        QVERIFY(socket.waitForConnected(5000));
        QTRY_VERIFY(socket.canReadLine());
        QCOMPARE(socket.readLine(), QByteArray("Welcome to Torvane\r\n"));
        socket.write("URL:" + kSite.toLatin1() + "\r\n");
        // The site's list waits the same way: "locked" would tell the add-on nobody is there.
        QTcpSocket siteSocket;
        siteSocket.connectToHost(QHostAddress::LocalHost, f->lineServer().port());
        QVERIFY(siteSocket.waitForConnected(5000));
        QTRY_VERIFY(siteSocket.canReadLine());
        QCOMPARE(siteSocket.readLine(), QByteArray("Welcome to Torvane\r\n"));
        siteSocket.write("SITE:" + kSite.toLatin1() + "\r\n");
        QVERIFY(siteSocket.waitForBytesWritten(5000));
        // A log-in asked for before the start (the notice clicked, the tray's item) opens no
        // prompt: the start opens the user itself.
        control<QAction>(f->form(), "MRegister1")->trigger();
        QVERIFY(!f->prompt()->isVisible());

        QTRY_VERIFY(f->form()->startDone());
        QVERIFY(f->form()->isLoggedIn());
        QTRY_VERIFY(socket.canReadLine());
        QCOMPARE(socket.readAll(), QByteArray("EL:login=a\r\nEP:pass=b\r\nE1:\r\nE2:\r\n"));
        QTRY_VERIFY(siteSocket.canReadLine());
        QCOMPARE(siteSocket.readLine(), QByteArray("SITE:1 FILL\r\n"));
        // The one notice is the upgrade's (the older file sealed), none invites a log-in.
        for (const QList<QVariant>& notice : notices)
            QVERIFY(notice.first().toString() != f->program->core().messages.text(Message::LoggedOutAtFill));
        QCOMPARE(link.fillReplyFor(kSite), QStringLiteral("EL:login=a\r\nEP:pass=b\r\nE1:\r\nE2:"));
    }

    void fillsFromTheFirstListeningAreAnsweredOnTheirOwnConnections_data()
    {
        QTest::addColumn<bool>("neverAsk");
        QTest::newRow("never asked: each gets its entry") << true;
        QTest::newRow("asked: each gets the logged-out answer") << false;
    }
    void fillsFromTheFirstListeningAreAnsweredOnTheirOwnConnections()
    {
        QFETCH(bool, neverAsk);
        const quint16 port = freePort();
        qputenv("TORVANE_LINK_PORT", QByteArray::number(port));
        // Anna opens with a key of the real cost, so that the start takes as long as it does on
        // a desktop; Ewa, another user, has an entry for the same page.
        const QString password = QStringLiteral("haslo-anny");
        QDir().mkpath(f->usersFolder());
        for (const QString& user : {QStringLiteral("anna"), QStringLiteral("ewa")}) {
            CredentialList list;
            list.addEntry(user, kSite, QStringLiteral("login=") + user, QStringLiteral("pass=b"), {}, {});
            const ResultOf<MasterKeyPtr> key = MasterKey::deriveFresh(
                password, user == u"anna" && neverAsk ? KdfParameters::moderate() : KdfParameters::smallest());
            QVERIFY(key.ok());
            QVERIFY(saveSealedUserFile(list, f->dataDir(), user, **key).ok());
        }
        MasterRecord::Fields anna{neverAsk, false, true, false, password};
        anna.holdsPassword = neverAsk;
        QVERIFY(SettingsStore().writeString(QStringLiteral("anna_MasterPassword"),
                                            MasterRecord::toStored(anna.plain(), QStringLiteral("Qzeburnifta"))).ok());
        QVERIFY(SettingsStore().writeString(QStringLiteral("ewa_MasterPassword"),
                                            MasterRecord::toStored(QStringLiteral("1010") + password, QStringLiteral("Qzeburnifta"))).ok());
        f->seed(QStringLiteral("LastUser"), QStringLiteral("anna"));

        // A new connection every 5 ms from before the port listens; each asks once and stays.
        std::atomic<bool> stop{false};
        std::atomic<bool> startDone{false};
        std::vector<int> asked;
        std::atomic<int> askedBeforeTheEnd{0};
        std::thread asker([&] {
            while (!stop) {
                const int fd = connectTo(port);
                if (fd >= 0) {
                    if (readFor(fd, 2000, 20).startsWith("Welcome to Torvane") &&
                        sendAll(fd, "URL:" + kSite.toLatin1() + "\r\n")) {
                        if (!startDone)
                            ++askedBeforeTheEnd;
                        asked.push_back(fd);
                    } else {
                        ::close(fd);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        f->program = std::make_unique<Program>(KdfParameters::smallest());
        QSignalSpy* notices = nullptr;
        f->program->start();
        notices = new QSignalSpy(noticeOf(f->form()), &DesktopAlert::noticeShown);
        QTRY_VERIFY_WITH_TIMEOUT(f->form()->startDone(), 20000);
        startDone = true;
        QTest::qWait(300);
        stop = true;
        asker.join();
        // Time for the last ones to be answered.
        QTest::qWait(1000);
        QVERIFY2(askedBeforeTheEnd > 0, "no fill was asked before the start had opened its user");
        const QByteArray entry = fillOf(QStringLiteral("anna"));
        int answered = 0;
        for (int fd : asked) {
            QByteArray got;
            char buf[512];
            for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0;)
                got.append(buf, n);
            ::close(fd);
            if (neverAsk)
                QCOMPARE(got, entry);
            else
                QCOMPARE(got, QByteArray());
            answered += got == entry;
        }
        QCOMPARE(f->session().currentUser(), QStringLiteral("anna"));
        QCOMPARE(f->form()->isLoggedIn(), neverAsk);
        // At most the one notice, and that only once the start ended logged out.
        QVERIFY(notices->size() <= (neverAsk ? 0 : 1));
        delete notices;
        qputenv("TORVANE_LINK_PORT", "0");
        qInfo("%d fills asked, %d of them before the start had opened its user; %d answered with the entry",
              int(asked.size()), int(askedBeforeTheEnd), answered);
    }

    void messagesWaitUntilTheStartHasOpenedItsUser()
    {
        // The browser link's port is taken: what the window's creation says must not run a
        // nested loop before the start has opened its user.
        f->seedUser(QStringLiteral("bench"), QStringLiteral("1010haslo1"), 3);
        f->seed(QStringLiteral("LastUser"), QStringLiteral("bench"));
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost));
        qputenv("TORVANE_LINK_PORT", QByteArray::number(taken.serverPort()));

        struct AtTheBox { QString user; bool loggedIn = false; int listed = -1; bool shown = false; } seen;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [this, &seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || seen.shown)
                return;
            seen = {f->session().currentUser(), f->form()->isLoggedIn(),
                    control<QComboBox>(f->form(), "CUser")->count(), true};
            box->button(QMessageBox::Ok)->click();
        });
        poll.start(5);
        f->program = std::make_unique<Program>();
        f->program->start();
        QTRY_VERIFY(seen.shown);
        QCOMPARE(seen.user, QStringLiteral("bench"));
        QVERIFY(seen.loggedIn);
        QCOMPARE(seen.listed, 1);
        qputenv("TORVANE_LINK_PORT", "0");
    }

    void aNewUserNeverReplacesAFileOnDisk()
    {
        // The first-run view with nobody listed; then a file of that name is on disk (another
        // session, a sync, a listing that came out short).
        f->start();
        NewUserDialog* dialog = f->program->newUserDialog();
        QVERIFY(dialog->isVisible());
        QCOMPARE(control<QComboBox>(f->form(), "CUser")->count(), 0);
        CredentialList list;
        list.addEntry(QStringLiteral("site"), kSite, QStringLiteral("login=a"), QStringLiteral("pass=b"), {}, {});
        QVERIFY(saveUserFile(list, f->dataDir(), QStringLiteral("bench"), QStringLiteral("inne-haslo")).ok());
        QFile file(f->usersFolder() + QStringLiteral("bench.apm"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        control<QLineEdit>(dialog, "EUser")->setText(QStringLiteral("bench"));
        control<QLineEdit>(dialog, "EPass")->setText(QStringLiteral("haslo1"));
        control<QLineEdit>(dialog, "EPass2")->setText(QStringLiteral("haslo1"));
        MessageBoxes::setNextAnswer(QMessageBox::Ok);
        control<QPushButton>(dialog, "BPassSave")->click();
        QVERIFY(!MessageBoxes::takeUnusedAnswer());
        QCOMPARE(MessageBoxes::lastAnsweredText(), f->program->core().messages.text(Message::UserExists));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        QVERIFY(!f->program->core().users.hasRecord(QStringLiteral("bench")));
        QCOMPARE(control<QComboBox>(f->form(), "CUser")->count(), 0);
    }
};

QTEST_MAIN(TestStartUp)
#include "tst_startup.moc"
