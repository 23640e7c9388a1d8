// The browser link end to end: real TCP clients against the real server and windows.
#include "gui/DesktopAlert.h"
#include "gui/MessageBoxes.h"
#include "LinkUsers.h"
#include "gui/TorvaneApplication.h"
#include "link/LineReader.h"
#include "LineTestClient.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// A client that connects and at once closes with a reset (SO_LINGER on, time 0): by the time
// the server looks at the connection its other end may be gone.
bool connectAndReset(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A server that stops accepting fails the test instead of hanging it.
    const timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
    ::close(fd);
    return connected;
}

} // namespace

class TestLinkServer : public LinkUsersTest
{
    Q_OBJECT

private:
    // Sends the six capture lines of a submitted form.
    void capture(Client& client, const QByteArray& www, const QByteArray& login, const QByteArray& password,
                 const QByteArray& p1 = {}, const QByteArray& p2 = {}, const QByteArray& name = "Strona")
    {
        client.send("EName:" + name + "\r\nEWWW:" + www + "\r\nELogin:" + login + "\r\nEPass:" + password +
                    "\r\nE1:" + p1 + "\r\nE2:" + p2 + "\r\n");
        QTest::qWait(50);
    }

private slots:
    void init() { f = std::make_unique<ProgramFixture>(); }
    void cleanup() { f.reset(); }

    void bannerAndFillReplies()
    {
        startNeverAsked();
        QVERIFY(f->lineServer().isListening());
        Client client;
        QVERIFY(client.open(port()));
        QCOMPARE(client.received, kBanner);
        QVERIFY(client.silent());

        // A query and index.php are cut from the request as from the stored address.
        client.send("URL:https://poczta.pl/index.php?x=1\r\n");
        QCOMPARE(client.answer(fill("user=anna", "pass=tajne").size()), fill("user=anna", "pass=tajne"));
        QCOMPARE(control<QLineEdit>(form(), "EName")->text(), QStringLiteral("Poczta"));
        QCOMPARE(list().currentRow(), 0);

        client.received = kBanner;
        client.send("URL:https://bank.pl/login\r\n");
        QCOMPARE(client.answer(30), fill("id=7", "pin=1234", "token=x", "r=1"));

        // Nothing to fill: no bytes at all, and the connection stays.
        client.received = kBanner;
        client.send("URL:https://nowhere.pl/\r\nurl:https://poczta.pl/\r\n URL:https://poczta.pl/\r\n\r\nHELLO\r\n");
        QVERIFY(client.silent());
        QCOMPARE(client.socket.state(), QAbstractSocket::ConnectedState);

        // Other letters are another address, yet the same host, whose one entry fills.
        client.send("URL:https://POCZTA.pl/\r\n");
        QCOMPARE(client.answer(fill("user=anna", "pass=tajne").size()), fill("user=anna", "pass=tajne"));
    }

    void lineEndsAndEditing_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("CR CR LF") << QByteArray("URL:https://poczta.pl/\r\r\n");
        QTest::newRow("LF CR LF") << QByteArray("URL:https://poczta.pl/\n\r\n");
        QTest::newRow("backspace") << QByteArray("URL:https://poczta.plx\b/\r\n");
        QTest::newRow("split into pieces") << QByteArray("URL:https:|//poczta.pl/\r|\n");
    }
    void lineEndsAndEditing()
    {
        QFETCH(QByteArray, request);
        startNeverAsked();
        Client client;
        QVERIFY(client.open(port()));
        for (const QByteArray& piece : request.split('|')) {
            client.send(piece);
            QTest::qWait(30);
        }
        QCOMPARE(client.answer(fill("user=anna", "pass=tajne").size()), fill("user=anna", "pass=tajne"));
    }

    void theCuts()
    {
        startNeverAsked();
        const QString longAddress = QStringLiteral("https://x.pl/") + QString(4987, u'a');
        QCOMPARE(longAddress.size(), 5000);
        list().addEntry(QStringLiteral("Long"), longAddress, QStringLiteral("u=l"), QStringLiteral("p=l"), {}, {});
        Client client;
        QVERIFY(client.open(port()));
        // The address is cut after 5000 characters, so the 5001st does not count.
        client.send("URL:" + longAddress.toLatin1() + "zzz\r\n");
        QCOMPARE(client.answer(fill("u=l", "p=l").size()), fill("u=l", "p=l"));

        capture(client, "https://new.pl/", "login=" + QByteArray(1200, 'l'), "password=p", {}, {}, QByteArray(1100, 'n'));
        const int row = list().findByUrl(QStringLiteral("https://new.pl/"));
        QVERIFY(row >= 0);
        QCOMPARE(list().cell(row, CredentialEntry::Name).size(), 1000);
        QCOMPARE(list().cell(row, CredentialEntry::Login).size(), 1000);
    }

    void lineLimit()
    {
        startNeverAsked();
        Client client;
        QVERIFY(client.open(port()));
        client.send(QByteArray(80, 'x'));
        QVERIFY(client.silent());
        QVERIFY(!client.closedByServer);
        client.send("x");
        QTRY_VERIFY(client.closedByServer);
    }

    void typedAndErasedPastTheLimit()
    {
        startNeverAsked();
        Client client;
        QVERIFY(client.open(port()));
        // Each pair leaves the line empty; the bytes count all the same, read after read.
        const QByteArray pairs = QByteArray("x\b").repeated(2048);
        for (qsizetype sent = 0; sent < LineReader::ReceiveLimit; sent += pairs.size())
            client.send(pairs.left(LineReader::ReceiveLimit - sent));
        QVERIFY(client.silent());
        QVERIFY(!client.closedByServer);
        client.send("x");
        QTRY_VERIFY(client.closedByServer);
        QCOMPARE(client.received, kBanner);
    }

    void longestAddressLines()
    {
        startNeverAsked();
        const QString address = QStringLiteral("https://x.pl/") + QString(4987, u'a');
        list().addEntry(QStringLiteral("Long"), address, QStringLiteral("u=l"), QStringLiteral("p=l"), {}, {});
        const QByteArray line = "URL:" + address.toLatin1();
        QCOMPARE(line.size(), 5004);
        Client client;
        QVERIFY(client.open(port()));
        // Far more than the receive limit over one connection: every line end starts the
        // count again.
        for (int i = 0; i < 20; ++i) {
            client.received = kBanner;
            client.send(line + "\r\n");
            QCOMPARE(client.answer(fill("u=l", "p=l").size()), fill("u=l", "p=l"));
        }
        QVERIFY(!client.closedByServer);
    }

    void aBurstOfClientsIsServedWhole()
    {
        startNeverAsked();
        // As many as the system lets one listening socket hold, up to 300.
        QFile maximum(QStringLiteral("/proc/sys/net/core/somaxconn"));
        QVERIFY(maximum.open(QIODevice::ReadOnly));
        const int count = std::min(300, maximum.readAll().trimmed().toInt());
        QVERIFY(count > 5);
        const sockaddr_in to = [this] {
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_port = htons(port());
            at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            return at;
        }();
        // All of them connect while the server is busy (this thread handles no events
        // meanwhile), so the kernel has to hold every one until the server accepts.
        std::vector<int> fds;
        auto closeAll = qScopeGuard([&fds] {
            for (const int fd : fds)
                ::close(fd);
        });
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            QVERIFY(fd >= 0);
            fds.push_back(fd);
            QVERIFY(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) == 0 || errno == EINPROGRESS);
        }
        // Every handshake completes: none is dropped for a full queue and left to retries.
        std::vector<int> pending = fds;
        for (int round = 0; round < 100 && !pending.empty(); ++round) {
            std::vector<pollfd> waiting;
            for (const int fd : pending)
                waiting.push_back({fd, POLLOUT, 0});
            ::poll(waiting.data(), waiting.size(), 100);
            pending.clear();
            for (const pollfd& w : waiting) {
                int error = 0;
                socklen_t size = sizeof(error);
                ::getsockopt(w.fd, SOL_SOCKET, SO_ERROR, &error, &size);
                QCOMPARE(error, 0);
                if (!(w.revents & POLLOUT))
                    pending.push_back(w.fd);
            }
        }
        const int established = count - int(pending.size());
        QCOMPARE(established, count);

        // Then each gets its banner, and an answer to its request.
        std::vector<QByteArray> got(fds.size());
        auto readAll = [&] {
            char buffer[512];
            for (size_t i = 0; i < fds.size(); ++i) {
                for (ssize_t n; (n = ::read(fds[i], buffer, sizeof(buffer))) > 0;)
                    got[i].append(buffer, n);
            }
        };
        auto allHave = [&](qsizetype bytes) {
            readAll();
            return std::all_of(got.begin(), got.end(), [bytes](const QByteArray& g) { return g.size() >= bytes; });
        };
        QVERIFY(QTest::qWaitFor([&] { return allHave(kBanner.size()); }, 30000));
        const QByteArray request = "URL:https://poczta.pl/\r\n";
        for (const int fd : fds)
            QCOMPARE(::write(fd, request.data(), size_t(request.size())), ssize_t(request.size()));
        const QByteArray expected = kBanner + fill("user=anna", "pass=tajne");
        QVERIFY(QTest::qWaitFor([&] { return allHave(expected.size()); }, 30000));
        for (const QByteArray& g : got)
            QCOMPARE(g, expected);
    }

    void twoClientsAtOnce()
    {
        startNeverAsked();
        Client a;
        Client b;
        QVERIFY(a.open(port()));
        QVERIFY(b.open(port()));
        QCOMPARE(a.received, kBanner);
        QCOMPARE(b.received, kBanner);
        b.send("URL:https://bank.pl/login\r\n");
        a.send("URL:https://poczta.pl/\r\n");
        QCOMPARE(a.answer(fill("user=anna", "pass=tajne").size()), fill("user=anna", "pass=tajne"));
        QCOMPARE(b.answer(30), fill("id=7", "pin=1234", "token=x", "r=1"));
        QCOMPARE(f->lineServer().connectionCount(), 2);
    }

    void answersToAClientThatReadsLateArriveWholeAndInOrder()
    {
        // Answers larger than the kernel takes at once: what it does not take waits in the
        // connection's own buffer, and later answers queue behind it, not beside it.
        startNeverAsked();
        const QString big(100000, u'a');
        list().addEntry(QStringLiteral("Duza"), QStringLiteral("https://duza.pl/"), QStringLiteral("l=1") + big,
                        QStringLiteral("p=1") + big, {}, {});
        list().addEntry(QStringLiteral("Druga"), QStringLiteral("https://druga.pl/"), QStringLiteral("l=2") + big,
                        QStringLiteral("p=2") + big, {}, {});
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        const auto closeFd = qScopeGuard([fd] { ::close(fd); });
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
        QVERIFY(QTest::qWaitFor([this] { return f->lineServer().connectionCount() == 1; }, 5000));
        int answered = 0;
        connect(f->lineServer().findChild<LineClient*>(), &LineClient::sent, this, [&answered] { ++answered; });

        constexpr int kRequests = 60;
        QByteArray requests;
        QByteArray expected = kBanner;
        for (int i = 0; i < kRequests; ++i) {
            const bool first = i % 2 == 0;
            requests += first ? "URL:https://duza.pl/\r\n" : "URL:https://druga.pl/\r\n";
            const QByteArray login = (first ? "l=1" : "l=2") + big.toLatin1();
            const QByteArray password = (first ? "p=1" : "p=2") + big.toLatin1();
            expected += fill(login.constData(), password.constData());
        }
        QCOMPARE(::send(fd, requests.constData(), size_t(requests.size()), MSG_NOSIGNAL), ssize_t(requests.size()));
        QVERIFY(QTest::qWaitFor([&] { return answered == kRequests; }, 20000));

        QByteArray received;
        QVERIFY(QTest::qWaitFor([&] {
            char buffer[65536];
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT)) > 0;)
                received.append(buffer, n);
            return received.size() >= expected.size();
        }, 20000));
        QCOMPARE(received.size(), expected.size());
        QVERIFY(received == expected);
    }

    void aFloodOfCapturesDoesNotHoldBackAFill()
    {
        // Each capture is saved before the next line is read; a connection that sends captures
        // faster than that gets a turn like any other, not the whole server.
        startNeverAsked();
        Client flood;
        Client asker;
        QVERIFY(flood.open(port()));
        QVERIFY(asker.open(port()));
        const int before = list().count();
        constexpr int kCaptures = 40;
        QByteArray lines;
        for (int i = 0; i < kCaptures; ++i) {
            const QByteArray n = QByteArray::number(i);
            lines += "EName:Nowa " + n + "\r\nEWWW:https://nowa" + n +
                     ".pl/\r\nELogin:login=a\r\nEPass:password=b\r\nE1:\r\nE2:\r\n";
        }
        flood.send(lines);
        QVERIFY(QTest::qWaitFor([&] { return list().count() > before; }, 5000));
        int storedWhenAnswered = -1;
        connect(&asker.socket, &QTcpSocket::readyRead, &asker,
                [&] { storedWhenAnswered = list().count() - before; });
        asker.send("URL:https://poczta.pl/\r\n");
        QCOMPARE(asker.answer(fill("user=anna", "pass=tajne").size()), fill("user=anna", "pass=tajne"));
        QVERIFY2(storedWhenAnswered < kCaptures,
                 qPrintable(QStringLiteral("answered after %1 captures").arg(storedWhenAnswered)));
        // The flood is stored whole all the same.
        QVERIFY(QTest::qWaitFor([&] { return list().count() == before + kCaptures; }, 20000));
        CredentialList saved;
        loadUserFile(saved, f->dataDir(), QStringLiteral("Anna"), QStringLiteral("haslo1"));
        QCOMPARE(saved.count(), before + kCaptures);
    }

    void hostileOpenings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray body = "EName:Evil\r\nEWWW:https://evil.pl/\r\nELogin:user=x\r\nEPass:password=y\r\nE1:\r\nE2:\r\n";
        QTest::newRow("POST with a form body") << "POST /form HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n\r\n" + body;
        QTest::newRow("GET") << "GET /?a HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + body;
        QTest::newRow("PUT") << "PUT / HTTP/1.1\r\n\r\n" + body;
        QTest::newRow("OPTIONS") << "OPTIONS * HTTP/1.1\r\n\r\n" + body;
        QTest::newRow("HEAD, old protocol") << "HEAD / HTTP/1.0\r\n" + body;
        QTest::newRow("a fill request behind it") << QByteArray("GET / HTTP/1.1\r\nURL:https://poczta.pl/\r\n");
    }
    void hostileOpenings()
    {
        QFETCH(QByteArray, bytes);
        startNeverAsked();
        const int before = list().count();
        Client client;
        QVERIFY(client.open(port()));
        client.send(bytes);
        QTRY_VERIFY(client.closedByServer);
        QCOMPARE(client.received, kBanner);
        QCOMPARE(list().count(), before);
        QCOMPARE(list().findByUrl(QStringLiteral("https://evil.pl/")), -1);
        QVERIFY(f->link().capture().Name.isEmpty());
        // The server serves the next honest client as ever.
        Client next;
        QVERIFY(next.open(port()));
    }

    void clientsThatResetAtOnce()
    {
        startNeverAsked();
        const quint16 p = port();
        // From another thread, so that resets land at every point of the server's accept:
        // before it, between accepting and looking up the peer, and after the banner.
        std::atomic<int> connected{0};
        std::atomic<bool> finished{false};
        std::thread resetter([&] {
            for (int i = 0; i < 400; ++i)
                connected += connectAndReset(p) ? 1 : 0;
            finished = true;
        });
        const bool done = QTest::qWaitFor([&] { return finished.load(); }, 60000);
        resetter.join();
        QVERIFY(done);
        QCOMPARE(connected.load(), 400);
        // And from this thread: every one of these is gone before the server accepts it.
        for (int i = 0; i < 50; ++i)
            QVERIFY(connectAndReset(p));
        // None of them is kept as a connection.
        QTRY_COMPARE(f->lineServer().connectionCount(), 0);

        Client client;
        QVERIFY(client.open(p));
        QCOMPARE(client.received, kBanner);
        client.send("URL:https://poczta.pl/\r\n");
        QCOMPARE(client.answer(fill("user=anna", "pass=tajne").size()), fill("user=anna", "pass=tajne"));
    }

    void otherUsersAreRefused()
    {
        if (::getuid() != 0)
            QSKIP("switching to another user needs root");
        startNeverAsked();
        QProcess other;
        other.start(QStringLiteral(CONNECT_AS_NOBODY), {QString::number(port()), QStringLiteral("https://poczta.pl/")});
        QTRY_VERIFY_WITH_TIMEOUT(other.state() == QProcess::NotRunning, 10000);
        QCOMPARE(other.exitCode(), 0);
        // Not even the banner.
        QCOMPARE(other.readAllStandardOutput().trimmed(), QByteArray());
        Client mine;
        QVERIFY(mine.open(port()));
    }

    void loggedOutAlertsOncePerPage()
    {
        startAsked(QStringLiteral("0010"));
        QSignalSpy alerts(noticeOf(form()), &DesktopAlert::noticeShown);
        Client client;
        QVERIFY(client.open(port()));
        for (int i = 0; i < 3; ++i)
            client.send("URL:https://poczta.pl/\r\n");
        QVERIFY(client.silent());
        QCOMPARE(alerts.size(), 1);
        QCOMPARE(alerts.at(0).at(0).toString(), f->program->core().messages.text(4));
        client.send("URL:https://bank.pl/\r\n");
        QVERIFY(client.silent(150));
        QCOMPARE(alerts.size(), 2);

        // Ewa's first log-in seals her file, and says so once.
        logInWithPrompt();
        QCOMPARE(alerts.size(), 3);
        QCOMPARE(alerts.at(2).at(0).toString(), f->program->core().messages.text(21));
        form()->logOut();
        client.send("URL:https://bank.pl/\r\n");
        QVERIFY(client.silent(150));
        QCOMPARE(alerts.size(), 4);
        QCOMPARE(alerts.at(3).at(0).toString(), f->program->core().messages.text(4));
    }

    void highLogsOutAfterEachRequest()
    {
        startAsked(QStringLiteral("0100"));
        // The open command sets PasswordAccepted, which outlives the log-outs that follow.
        ProgramFixture::answerPrompt(f->prompt(), QStringLiteral("ewa-12"));
        control<QAction>(form(), "MOpen")->trigger();
        QVERIFY(form()->isLoggedIn());
        Client client;
        QVERIFY(client.open(port()));
        client.send("URL:https://poczta.pl/\r\n");
        QCOMPARE(client.answer(fill("user=ewa", "pass=1").size()), fill("user=ewa", "pass=1"));
        QVERIFY(!form()->isLoggedIn());
        // A page without an entry does not log out; it needs a log-in first anyway.
        client.received = kBanner;
        client.send("URL:https://poczta.pl/\r\n");
        QVERIFY(client.silent());
    }

    void neverAskAnswersWithoutAPrompt()
    {
        startAsked(QStringLiteral("0100"));
        logInWithPrompt();
        // Checked while High is selected: no prompt, yet still logged out after each answer.
        control<QCheckBox>(form(), "CSecureNever")->click();
        QCOMPARE(f->session().level(), SecurityLevel::High);
        Client client;
        QVERIFY(client.open(port()));
        client.send("URL:https://bank.pl/\r\n");
        QCOMPARE(client.answer(fill("id=e", "pin=2").size()), fill("id=e", "pin=2"));
        QVERIFY(!f->prompt()->isVisible());
        QVERIFY(!form()->isLoggedIn());
    }

    void withoutAPromptThePageIsAnsweredBeforeTheWindowShowsTheEntry()
    {
        startNeverAsked();
        Client client;
        QVERIFY(client.open(port()));
        // What has reached the client (unread) by the time the window shows the entry.
        QByteArray thereWhenShown;
        connect(&f->program->core().link, &BrowserLink::entryFilled, this, [&] {
            const int fd = int(client.socket.socketDescriptor());
            pollfd readable{fd, POLLIN, 0};
            if (::poll(&readable, 1, 2000) <= 0)
                return;
            char buffer[256];
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer), MSG_PEEK | MSG_DONTWAIT);
            thereWhenShown = QByteArray(buffer, int(std::max<ssize_t>(n, 0)));
        });
        const QByteArray reply = fill("id=7", "pin=1234", "token=x", "r=1");
        client.send("URL:https://bank.pl/login\r\n");
        QCOMPARE(client.answer(reply.size()), reply);
        QCOMPARE(thereWhenShown, reply);
        QCOMPARE(control<QLineEdit>(form(), "EName")->text(), QStringLiteral("Bank"));
    }

    void promptForARequest()
    {
        // High: the prompt's OK does not set PasswordAccepted, so every request asks.
        startAsked(QStringLiteral("0100"));
        logInWithPrompt();
        QVERIFY(!f->session().passwordAccepted());
        Client client;
        QVERIFY(client.open(port()));

        ProgramFixture::answerPrompt(f->prompt(), QStringLiteral("ewa-12"));
        client.send("URL:https://poczta.pl/\r\n");
        QCOMPARE(client.answer(fill("user=ewa", "pass=1").size(), 5000), fill("user=ewa", "pass=1"));
        QVERIFY(!form()->isLoggedIn());

        // Wrong, then cancelled: nothing is sent, and the user is logged out all the same.
        logInWithPrompt();
        client.received = kBanner;
        ProgramFixture::whenPromptShows(f->prompt(), [this] {
            control<QLineEdit>(f->prompt(), "EPassword")->setText(QStringLiteral("wrong"));
            control<QPushButton>(f->prompt(), "BOK")->click();
            control<QPushButton>(f->prompt(), "BCancel")->click();
        });
        client.send("URL:https://poczta.pl/\r\n");
        QTRY_VERIFY(!form()->isLoggedIn());
        QVERIFY(client.silent());
    }

    void secondRequestDuringThePrompt()
    {
        startAsked(QStringLiteral("0100"));
        logInWithPrompt();
        Client first;
        Client second;
        QVERIFY(first.open(port()));
        QVERIFY(second.open(port()));
        // The order the server sends its answers in.
        QStringList answered;
        for (LineClient* connection : f->lineServer().findChildren<LineClient*>()) {
            const QString name = connection->peerPort() == first.socket.localPort() ? QStringLiteral("first")
                                                                                     : QStringLiteral("second");
            QObject::connect(connection, &LineClient::sent, this, [&answered, name] { answered << name; });
        }

        ProgramFixture::whenPromptShows(f->prompt(), [&] {
            second.send("URL:https://bank.pl/\r\n");
            // Once the second request shows its entry it waits on the same prompt.
            auto* poll = new QTimer;
            QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
                if (control<QLineEdit>(form(), "EName")->text() != u"Bank")
                    return;
                poll->stop();
                poll->deleteLater();
                control<QLineEdit>(f->prompt(), "EPassword")->setText(QStringLiteral("ewa-12"));
                control<QPushButton>(f->prompt(), "BOK")->click();
            });
            poll->start(10);
        });
        first.send("URL:https://poczta.pl/\r\n");
        QCOMPARE(first.answer(fill("user=ewa", "pass=1").size(), 5000), fill("user=ewa", "pass=1"));
        QCOMPARE(second.answer(fill("id=e", "pin=2").size()), fill("id=e", "pin=2"));
        // The later request is answered first.
        QCOMPARE(answered, (QStringList{QStringLiteral("second"), QStringLiteral("first")}));
    }

    void replyIsBuiltFromTheListAfterThePrompt()
    {
        startAsked(QStringLiteral("0100"));
        logInWithPrompt();
        Client client;
        QVERIFY(client.open(port()));
        // While the prompt waits, the entry is deleted: nothing may be sent for it.
        ProgramFixture::whenPromptShows(f->prompt(), [this] {
            list().deleteAt(list().findByUrl(QStringLiteral("https://poczta.pl/")));
            control<QLineEdit>(f->prompt(), "EPassword")->setText(QStringLiteral("ewa-12"));
            control<QPushButton>(f->prompt(), "BOK")->click();
        });
        client.send("URL:https://poczta.pl/\r\n");
        QTRY_VERIFY(!f->prompt()->isVisible());
        QVERIFY(client.silent());
    }

    void listenFailureIsReported()
    {
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress(QHostAddress::LocalHost)));
        qputenv("TORVANE_LINK_PORT", QByteArray::number(taken.serverPort()));
        MessageBoxes::setNextAnswer(QMessageBox::Ok);
        f->start();
        QVERIFY(!MessageBoxes::takeUnusedAnswer());
        const QString said = MessageBoxes::lastAnsweredText();
        QVERIFY2(said.contains(QStringLiteral("(bind)")) && said.contains(QStringLiteral("(error %1)").arg(EADDRINUSE)),
                 qPrintable(said));
        QVERIFY(!f->lineServer().isListening());
        // The program runs on without the link.
        QVERIFY(form()->isVisible());
    }

    void capturesOfNewPages_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("login");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("p1");
        QTest::addColumn<bool>("stored");
        QTest::newRow("mode 2: PAS and LOG") << 2 << QByteArray("login=a") << QByteArray("pass=b") << QByteArray() << true;
        QTest::newRow("mode 2: PAS and NAME, any case") << 2 << QByteArray("uSerName=a") << QByteArray("pAss=b") << QByteArray() << true;
        QTest::newRow("mode 2: PAS and ID in an extra cell") << 2 << QByteArray("x=a") << QByteArray("pas=b") << QByteArray("id=1") << true;
        QTest::newRow("mode 2: PASSWORD alone") << 2 << QByteArray("q=a") << QByteArray("password=b") << QByteArray() << true;
        QTest::newRow("mode 2: a search form") << 2 << QByteArray("q=torvane") << QByteArray("lang=pl") << QByteArray() << false;
        QTest::newRow("mode 2: PAS without a second word") << 2 << QByteArray("q=a") << QByteArray("pas=b") << QByteArray() << false;
        QTest::newRow("mode 1: anything") << 1 << QByteArray("q=torvane") << QByteArray("lang=pl") << QByteArray() << true;
        QTest::newRow("mode 3: nothing") << 3 << QByteArray("login=a") << QByteArray("password=b") << QByteArray() << false;
        QTest::newRow("no values at all") << 1 << QByteArray("login=") << QByteArray("password=") << QByteArray() << false;
    }
    void capturesOfNewPages()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, login);
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, p1);
        QFETCH(bool, stored);
        startNeverAsked();
        f->link().setCaptureMode(mode);
        QSignalSpy alerts(noticeOf(form()), &DesktopAlert::noticeShown);
        Client client;
        QVERIFY(client.open(port()));
        const int before = list().count();
        capture(client, "https://nowa.pl/login.php?next=1", login, password, p1);
        QCOMPARE(list().count(), before + (stored ? 1 : 0));
        QCOMPARE(alerts.size(), stored ? 1 : 0);
        if (!stored)
            return;
        QCOMPARE(alerts.at(0).at(0).toString(), f->program->core().messages.text(7));
        const int row = list().findByUrl(QStringLiteral("https://nowa.pl/login.php"));
        QCOMPARE(list().cell(row, CredentialEntry::WWW), QStringLiteral("https://nowa.pl/login.php"));
        QCOMPARE(list().cell(row, CredentialEntry::Pass), QStringLiteral("P"));
        // Written at once.
        CredentialList saved;
        loadUserFile(saved, f->dataDir(), QStringLiteral("Anna"), QStringLiteral("haslo1"));
        QCOMPARE(saved.count(), list().count());
    }

    void captureDetails()
    {
        startNeverAsked();
        Client client;
        QVERIFY(client.open(port()));

        // A login cell that says PAS while the password cell does not: swapped.
        capture(client, "https://swap.pl/", "Pass=s3cret", "login=ola");
        int row = list().findByUrl(QStringLiteral("https://swap.pl/"));
        QVERIFY(row >= 0);
        QCOMPARE(list().cell(row, CredentialEntry::Login), QStringLiteral("login=ola"));
        QCOMPARE(list().cell(row, CredentialEntry::Password), QStringLiteral("Pass=s3cret"));
        QCOMPARE(f->link().capture().Login, QStringLiteral("login=ola"));

        // A capture without its ELogin line keeps the previous login cell.
        client.send("EName:Inna\r\nEWWW:https://inna.pl/\r\nEPass:password=2\r\nE1:\r\nE2:\r\n");
        QTest::qWait(50);
        row = list().findByUrl(QStringLiteral("https://inna.pl/"));
        QVERIFY(row >= 0);
        QCOMPARE(list().cell(row, CredentialEntry::Login), QStringLiteral("login=ola"));

        // Logged out: ignored, no alert.
        form()->logOut();
        QSignalSpy alerts(noticeOf(form()), &DesktopAlert::noticeShown);
        capture(client, "https://out.pl/", "login=a", "password=b");
        QCOMPARE(list().findByUrl(QStringLiteral("https://out.pl/")), -1);
        QCOMPARE(alerts.size(), 0);

        // DATAFILLED gives its notice.
        client.send("DATAFILLED\r\n");
        QTRY_COMPARE(alerts.size(), 1);
        QCOMPARE(alerts.at(0).at(0).toString(), f->program->core().messages.text(5));
    }

    void saveOffer()
    {
        startNeverAsked();
        Client client;
        QVERIFY(client.open(port()));
        DesktopAlert* alert = noticeOf(form());
        const QByteArray same[] = {"user=anna", "pass=tajne"};

        // Equal in all four cells: nothing at all.
        QSignalSpy alerts(alert, &DesktopAlert::noticeShown);
        capture(client, "https://poczta.pl/?x", same[0], same[1]);
        QCOMPARE(alerts.size(), 0);

        // The same login with another password (another letter case is another password):
        // offered, naming its login, with both images, for 9 seconds. A notice on screen gives
        // way to it.
        client.send("DATAFILLED\r\n");
        QTRY_COMPARE(alerts.size(), 1);
        capture(client, "https://poczta.pl/", "user=anna", "pass=Tajne", {}, {}, "Inna nazwa");
        QCOMPARE(alerts.size(), 2);
        const QString offerText = f->program->core().messages.text(6) + QStringLiteral("\nDotyczy loginu: anna");
        QCOMPARE(alert->message(), offerText);
        QCOMPARE(alert->displayTime(), 9000);
        QVERIFY(!alert->button(0)->icon().isNull() && !alert->button(1)->icon().isNull());
        QVERIFY(f->link().offerOpen());
        QCOMPARE(f->link().offerEntry(), 0);

        // While it is open fills are answered, the offered page's with the entry as stored; a
        // capture is kept for after the offer, and does not change what the offer stores.
        client.send("URL:https://poczta.pl/\r\n");
        QCOMPARE(client.answer(fill("user=anna", "pass=tajne").size()), fill("user=anna", "pass=tajne"));
        client.received = kBanner;
        capture(client, "https://jeszcze.pl/", "login=a", "password=b");
        QCOMPARE(list().findByUrl(QStringLiteral("https://jeszcze.pl/")), -1);
        QCOMPARE(f->link().capture().Login, QStringLiteral("login=a"));
        QCOMPARE(f->link().keptCount(), 1);
        QVERIFY(f->link().offerOpen());

        // Save: the form cells change, Name and WWW stay; written at once.
        alert->button(0)->click();
        QVERIFY(!f->link().offerOpen());
        QVERIFY(alert->isHidden());
        QCOMPARE(list().cell(0, CredentialEntry::Password), QStringLiteral("pass=Tajne"));
        QCOMPARE(list().cell(0, CredentialEntry::Name), QStringLiteral("Poczta"));
        QCOMPARE(list().cell(0, CredentialEntry::WWW), QStringLiteral("https://poczta.pl/"));
        CredentialList saved;
        loadUserFile(saved, f->dataDir(), QStringLiteral("Anna"), QStringLiteral("haslo1"));
        QCOMPARE(saved.cell(0, CredentialEntry::Password), QStringLiteral("pass=Tajne"));
        // Blank buttons again, and the normal display time.
        QVERIFY(alert->button(0)->icon().isNull());
        // The capture kept meanwhile is stored now, and said so.
        QTRY_VERIFY(list().findByUrl(QStringLiteral("https://jeszcze.pl/")) >= 0);
        QCOMPARE(f->link().keptCount(), 0);
        QTRY_COMPARE(alert->message(), f->program->core().messages.text(7));

        // "No": nothing stored.
        capture(client, "https://poczta.pl/", "user=anna", "pass=inne");
        QVERIFY(f->link().offerOpen());
        alert->button(1)->click();
        QVERIFY(alert->isHidden());
        QCOMPARE(list().cell(0, CredentialEntry::Password), QStringLiteral("pass=Tajne"));

        // Timed out: dropped. On the next notice the first blank button does nothing and the
        // second closes it at once.
        capture(client, "https://poczta.pl/", "user=anna", "pass=inne");
        alert->dismiss();
        QVERIFY(!f->link().offerOpen());
        QCOMPARE(f->link().offerEntry(), -1);
        client.send("DATAFILLED\r\n");
        QTRY_VERIFY(alert->isShowingNotice());
        QCOMPARE(alert->displayTime(), 5000);
        alert->button(0)->click();
        QVERIFY(alert->isShowingNotice());
        alert->button(1)->click();
        QVERIFY(!alert->isShowingNotice());
        QCOMPARE(list().cell(0, CredentialEntry::Password), QStringLiteral("pass=Tajne"));

        // A form filled while an offer is open gives no notice: the offer stays on screen.
        capture(client, "https://poczta.pl/", "user=anna", "pass=ostatnie");
        QSignalSpy filledNotices(alert, &DesktopAlert::noticeShown);
        client.received = kBanner;
        client.send("DATAFILLED\r\n");
        client.send("URL:https://poczta.pl/\r\n");
        QCOMPARE(client.answer(fill("user=anna", "pass=Tajne").size()), fill("user=anna", "pass=Tajne"));
        QCOMPARE(filledNotices.size(), 0);
        QVERIFY(f->link().offerOpen());
        QCOMPARE(alert->message(), offerText);
        alert->button(0)->click();
        QCOMPARE(list().cell(0, CredentialEntry::Password), QStringLiteral("pass=ostatnie"));
    }

    void offerForTheEntryOfItsLogin()
    {
        startNeverAsked();
        list().addEntry(QStringLiteral("Poczta 2"), QStringLiteral("https://poczta.pl/index.html"),
                        QStringLiteral("user=ewa"), QStringLiteral("pass=ewa"), {}, {});
        Client client;
        QVERIFY(client.open(port()));
        DesktopAlert* alert = noticeOf(form());
        QSignalSpy alerts(alert, &DesktopAlert::noticeShown);
        // Equal to the second entry of the address: nothing.
        capture(client, "https://poczta.pl/", "user=ewa", "pass=ewa");
        QVERIFY(!f->link().offerOpen());
        QCOMPARE(alerts.size(), 0);
        // Its login with another password: offered for it, by its login.
        capture(client, "https://poczta.pl/", "user=ewa", "pass=nowe");
        QVERIFY(f->link().offerOpen());
        QCOMPARE(f->link().offerEntry(), 2);
        QCOMPARE(alert->message(), f->program->core().messages.text(6) + QStringLiteral("\nDotyczy loginu: ewa"));
    }

    void offerIsDroppedWhenTheListChanges()
    {
        startNeverAsked();
        Client client;
        QVERIFY(client.open(port()));
        // The offer is for Bank, at position 1; deleting Poczta moves Bank to position 0.
        capture(client, "https://bank.pl/login", "id=7", "pin=4321", "token=x", "r=1");
        QVERIFY(f->link().offerOpen());
        QCOMPARE(f->link().offerEntry(), 1);
        list().deleteAt(0);
        QVERIFY(!f->link().offerOpen());
        QVERIFY(noticeOf(form())->isHidden());
        noticeOf(form())->button(0)->click();
        QCOMPARE(list().cell(0, CredentialEntry::Password), QStringLiteral("pin=1234"));
    }
};

int main(int argc, char** argv)
{
    TorvaneApplication app(argc, argv);
    TestLinkServer test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_linkserver.moc"
