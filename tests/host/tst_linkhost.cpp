// torvane-link-host as the browser runs it: a child process fed framed messages on its stdin,
// talking to the real Torvane (the program's windows in this process, offscreen) or to a plain
// TCP server of the test's that shows the exact bytes the host sends.
#include "gui/DesktopAlert.h"
#include "ProgramFixture.h"
#include "gui/TorvaneApplication.h"
#include "host/BrowserIds.h"
#include "host/NativeMessage.h"
#include "HostFixture.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>
#include <sys/socket.h>
#include <cstring>
#include <memory>


class TestLinkHost : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ProgramFixture> f;

    CredentialList& list() const { return f->program->core().list; }
    quint16 torvanePort() const { return f->lineServer().port(); }

    void startTorvane(const QString& user, const QString& record)
    {
        f = std::make_unique<ProgramFixture>();
        f->seedUser(user, record, 0);
        f->seed(QStringLiteral("LastUser"), user);
        f->start();
    }

private slots:
    void cleanup() { f.reset(); }

    void fillsThroughTorvane_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QStringList>("cells");
        QTest::newRow("login page") << QStringLiteral("https://poczta.pl/login") << QStringLiteral("https://poczta.pl/login?next=/")
                                    << QStringList{QStringLiteral("user=anna"), QStringLiteral("pass=tajne"), {}, {}};
        QTest::newRow("code page") << QStringLiteral("https://sklep.pl/") << QStringLiteral("https://sklep.pl/")
                                   << QStringList{QStringLiteral("login=Zażółć"), QStringLiteral("hasło=€uro"),
                                                  QStringLiteral("r=1"), QStringLiteral("miasto=Łódź")};
        // One line far beyond the server's 80 bytes for what arrives without its line end.
        const QString longAddress = QStringLiteral("https://dlugi.pl/") + QString(4900, u'a');
        QTest::newRow("long address") << longAddress << longAddress
                                      << QStringList{QStringLiteral("u=1"), QStringLiteral("p=2"), {}, {}};
    }
    void fillsThroughTorvane()
    {
        QFETCH(QString, address);
        QFETCH(QString, request);
        QFETCH(QStringList, cells);
        startTorvane(QStringLiteral("Anna"), QStringLiteral("1000haslo1"));
        QVERIFY(f->form()->isLoggedIn());
        list().addEntry(QStringLiteral("Strona"), address, cells[0], cells[1], cells[2], cells[3]);
        HostProcess host(torvanePort());
        QVERIFY(host.started);
        host.send(fillRequest(1, request));
        QCOMPARE(host.reply(), filledReply(1, cells[0], cells[1], cells[2], cells[3]));
    }

    void capturesThroughTorvane()
    {
        startTorvane(QStringLiteral("Anna"), QStringLiteral("1000haslo1"));
        HostProcess host(torvanePort());
        const int before = list().count();
        host.send(captureRequest(7, QStringLiteral("https://nowa.pl/konto?x=1"), QStringLiteral("email=a@nowa.pl"),
                                 QStringLiteral("password=Łatwe-1"), QStringLiteral("terms=yes")));
        QCOMPARE(host.reply(), statusReply(7, "sent"));
        QTRY_COMPARE(list().count(), before + 1);
        CredentialList saved;
        loadUserFile(saved, f->dataDir(), QStringLiteral("Anna"), QStringLiteral("haslo1"));
        const int row = saved.findByUrl(QStringLiteral("https://nowa.pl/konto"));
        QVERIFY(row >= 0);
        QCOMPARE(saved.entry(row).cells,
                 (std::array<QString, 7>{QStringLiteral("P"), QStringLiteral("Strona"), QStringLiteral("https://nowa.pl/konto"),
                                         QStringLiteral("email=a@nowa.pl"), QStringLiteral("password=Łatwe-1"),
                                         QStringLiteral("terms=yes"), QString()}));
    }

    void loggedOutFillShowsTheLogInNotice()
    {
        // Asked for her password, Ewa starts logged out: the page gets nothing and Torvane
        // invites her to log in.
        startTorvane(QStringLiteral("Ewa"), QStringLiteral("0010ewa-12"));
        QVERIFY(!f->form()->isLoggedIn());
        list().addEntry(QStringLiteral("Poczta"), QStringLiteral("https://poczta.pl/"), QStringLiteral("user=ewa"),
                        QStringLiteral("pass=1"), {}, {});
        QSignalSpy notices(noticeOf(f->form()), &DesktopAlert::noticeShown);
        HostProcess host(torvanePort(), {QStringLiteral("--fill-wait-ms"), QStringLiteral("1500")});
        host.send(fillRequest(3, QStringLiteral("https://poczta.pl/")));
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), f->program->core().messages.text(4));
        QCOMPARE(host.reply(), statusReply(3, "no-entry"));
    }

    void promptWaitsWhileOtherRequestsGoOn()
    {
        // High: every fill asks for the password. While the prompt waits for the person, a
        // capture from another page goes through; then the fill gets its answer.
        startTorvane(QStringLiteral("Ewa"), QStringLiteral("0100ewa-12"));
        ProgramFixture::answerPrompt(f->prompt(), QStringLiteral("ewa-12"));
        f->form()->logIn();
        QVERIFY(f->form()->isLoggedIn());
        list().addEntry(QStringLiteral("Poczta"), QStringLiteral("https://poczta.pl/"), QStringLiteral("user=ewa"),
                        QStringLiteral("pass=1"), {}, {});
        const int before = list().count();
        HostProcess host(torvanePort());
        bool captureSent = false;
        ProgramFixture::whenPromptShows(f->prompt(), [&] {
            host.send(captureRequest(2, QStringLiteral("https://inna.pl/"), QStringLiteral("login=ewa"),
                                     QStringLiteral("password=x")));
            auto* poll = new QTimer;
            QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
                if (list().count() == before)
                    return;
                poll->stop();
                poll->deleteLater();
                captureSent = true;
                control<QLineEdit>(f->prompt(), "EPassword")->setText(QStringLiteral("ewa-12"));
                control<QPushButton>(f->prompt(), "BOK")->click();
            });
            poll->start(10);
        });
        host.send(fillRequest(1, QStringLiteral("https://poczta.pl/")));
        QCOMPARE(host.reply(), statusReply(2, "sent"));
        QCOMPARE(host.reply(), filledReply(1, QStringLiteral("user=ewa"), QStringLiteral("pass=1")));
        QVERIFY(captureSent);
    }

    // "settle" behind a fill: Torvane closes the connection once it is done with the address,
    // so a page it has nothing for hears so at once, long before the fill's time-out.
    void settledFillEndsWhenTorvaneIsDone_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("status");
        QTest::newRow("no entry") << QStringLiteral("1000anna-1") << QStringLiteral("https://inna.pl/")
                                  << QStringLiteral("no-entry");
        QTest::newRow("logged out") << QStringLiteral("0010anna-1") << QStringLiteral("https://poczta.pl/")
                                    << QStringLiteral("no-entry");
        QTest::newRow("entry") << QStringLiteral("1000anna-1") << QStringLiteral("https://poczta.pl/")
                               << QStringLiteral("filled");
    }
    void settledFillEndsWhenTorvaneIsDone()
    {
        QFETCH(QString, record);
        QFETCH(QString, address);
        QFETCH(QString, status);
        startTorvane(QStringLiteral("Anna"), record);
        list().addEntry(QStringLiteral("Poczta"), QStringLiteral("https://poczta.pl/"), QStringLiteral("user=anna"),
                        QStringLiteral("pass=1"), {}, {});
        // A fill that waits far longer than the test: only Torvane's close can end it in time.
        HostProcess host(torvanePort(), {QStringLiteral("--fill-wait-ms"), QStringLiteral("600000")});
        host.send(fillRequest(1, address));
        host.send({{QStringLiteral("id"), 1}, {QStringLiteral("command"), QStringLiteral("settle")}});
        const QJsonObject reply = host.reply(30000);
        QCOMPARE(reply.value(QStringLiteral("status")).toString(), status);
        if (status == u"filled")
            QCOMPARE(reply, filledReply(1, QStringLiteral("user=anna"), QStringLiteral("pass=1")));
        // Torvane goes on serving.
        host.send(fillRequest(2, QStringLiteral("https://poczta.pl/")));
        host.send({{QStringLiteral("id"), 2}, {QStringLiteral("command"), QStringLiteral("settle")}});
        QCOMPARE(host.reply(30000).value(QStringLiteral("id")), QJsonValue(2));
    }

    void settledFillWaitsForThePrompt()
    {
        // High: the fill asks for the password. While the prompt is open the settled fill has no
        // answer; the password given, it is filled.
        startTorvane(QStringLiteral("Ewa"), QStringLiteral("0100ewa-12"));
        ProgramFixture::answerPrompt(f->prompt(), QStringLiteral("ewa-12"));
        f->form()->logIn();
        QVERIFY(f->form()->isLoggedIn());
        list().addEntry(QStringLiteral("Poczta"), QStringLiteral("https://poczta.pl/"), QStringLiteral("user=ewa"),
                        QStringLiteral("pass=1"), {}, {});
        HostProcess host(torvanePort(), {QStringLiteral("--fill-wait-ms"), QStringLiteral("600000")});
        bool answeredBeforePassword = false;
        ProgramFixture::whenPromptShows(f->prompt(), [&] {
            // The settle line reaches Torvane while the prompt waits: the host has caught up.
            QVERIFY(host.caughtUp());
            answeredBeforePassword = !host.replies.isEmpty();
            control<QLineEdit>(f->prompt(), "EPassword")->setText(QStringLiteral("ewa-12"));
            control<QPushButton>(f->prompt(), "BOK")->click();
        });
        host.send(fillRequest(1, QStringLiteral("https://poczta.pl/")));
        host.send({{QStringLiteral("id"), 1}, {QStringLiteral("command"), QStringLiteral("settle")}});
        QCOMPARE(host.reply(30000), filledReply(1, QStringLiteral("user=ewa"), QStringLiteral("pass=1")));
        QVERIFY(!answeredBeforePassword);
    }

    void helloOnlyReadsTheBanner()
    {
        StubServer server;
        HostProcess host(server.port());
        host.send({{QStringLiteral("id"), 1}, {QStringLiteral("command"), QStringLiteral("hello")}});
        QCOMPARE(host.reply(), statusReply(1, "running"));
        // Not a byte went to the line server.
        QVERIFY(QTest::qWaitFor([&] { return host.caughtUp(); }, 10000));
        QCOMPARE(server.used().size(), 0);

        HostProcess nobody(closedPort());
        nobody.send({{QStringLiteral("id"), 2}, {QStringLiteral("command"), QStringLiteral("hello")}});
        QCOMPARE(nobody.reply().value(QStringLiteral("status")), QJsonValue(QStringLiteral("not-running")));
    }

    void bytesOnTheLine_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("fill") << fillRequest(1, QStringLiteral("https://a.pl/x?y=1"))
                              << QByteArray("URL:https://a.pl/x?y=1\r\n");
        // Code page 1250; "?" for what it cannot hold, a surrogate pair counting once.
        QTest::newRow("code page") << fillRequest(1, QStringLiteral("https://a.pl/żółć€日\U0001F600"))
                                   << QByteArray("URL:https://a.pl/\xBF\xF3\xB3\xE6\x80??\r\n");
        QTest::newRow("address cut") << fillRequest(1, QString(6000, u'w'))
                                     << QByteArray("URL:" + QByteArray(5000, 'w') + "\r\n");
        QTest::newRow("cut after the conversion")
            << fillRequest(1, QString(4999, u'w') + QStringLiteral("\U0001F600zz"))
            << QByteArray("URL:" + QByteArray(4999, 'w') + "?\r\n");
        // A value with a line end or a backspace could forge a command of its own.
        QTest::newRow("control characters") << fillRequest(1, QStringLiteral("https://a.pl/\r\nE2:x\b\t"))
                                            << QByteArray("URL:https://a.pl/??E2:x??\r\n");
        QTest::newRow("capture")
            << captureRequest(1, QStringLiteral("https://a.pl/"), QStringLiteral("login=ała"), QStringLiteral("pass=1"),
                              QStringLiteral("r=1"), QStringLiteral("s=2"))
            << QByteArray("EName:Strona\r\nEWWW:https://a.pl/\r\nELogin:login=a\xB3" "a\r\nEPass:pass=1\r\nE1:r=1\r\nE2:s=2\r\n");
        QTest::newRow("capture cut")
            << captureRequest(1, QString(1500, u'u'), QString(1500, u'l'), QStringLiteral("p\nE2:zzz"))
            << QByteArray("EName:Strona\r\nEWWW:" + QByteArray(1000, 'u') + "\r\nELogin:" + QByteArray(1000, 'l') +
                          "\r\nEPass:p?E2:zzz\r\nE1:\r\nE2:\r\n");
        QTest::newRow("filled") << QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("command"), QStringLiteral("filled")}}
                                << QByteArray("DATAFILLED\r\n");
        QTest::newRow("candidates") << candidatesRequest(1, QStringLiteral("https://a.pl/\r\nx")) << QByteArray("SITE:https://a.pl/??x\r\n");
        QTest::newRow("candidates cut") << candidatesRequest(1, QString(6000, u'w')) << QByteArray("SITE:" + QByteArray(5000, 'w') + "\r\n");
        QTest::newRow("fill of an entry")
            << fillEntryRequest(1, QStringLiteral("00112233445566778899aabbccddeeff"), QStringLiteral("https://a.pl/ż"))
            << QByteArray("PICK:00112233445566778899aabbccddeeff https://a.pl/\xBF\r\n");
        QTest::newRow("password change")
            << passwordChangeRequest(1, QStringLiteral("https://a.pl/haslo"), QStringLiteral("login=ola"),
                                     QStringLiteral("stare\r\nE2:"), QStringLiteral("nowe=Łatwe"))
            << QByteArray("CName:Zmiana\r\nCWWW:https://a.pl/haslo\r\nCLogin:login=ola\r\nCOld:stare??E2:\r\n"
                          "CNew:nowe=\xA3" "atwe\r\n");
    }
    void bytesOnTheLine()
    {
        QFETCH(QJsonObject, request);
        QFETCH(QByteArray, bytes);
        StubServer server;
        HostProcess host(server.port());
        host.send(request);
        QTRY_COMPARE(server.used().size(), 1);
        QTRY_COMPARE(server.used()[0]->received, bytes);
    }

    void requestsSideBySide()
    {
        // The first page has no entry: its fill waits in silence on a connection of its own,
        // while the others are answered on theirs.
        StubServer server;
        server.answers.insert("URL:https://b.pl/", "EL:u=b\r\nEP:p=b\r\nE1:\r\nE2:\r\n");
        HostProcess host(server.port());
        host.send(fillRequest(1, QStringLiteral("https://a.pl/")));
        QTRY_COMPARE(server.used().size(), 1);
        QTRY_COMPARE(server.used()[0]->received, QByteArray("URL:https://a.pl/\r\n"));
        host.send(fillRequest(2, QStringLiteral("https://b.pl/")));
        QCOMPARE(host.reply(), filledReply(2, QStringLiteral("u=b"), QStringLiteral("p=b")));
        host.send(captureRequest(3, QStringLiteral("https://c.pl/"), QStringLiteral("l=c"), QStringLiteral("p=c")));
        QCOMPARE(host.reply(), statusReply(3, "sent"));
        QTRY_COMPARE(server.used().size(), 3);
        const QList<StubServer::Connection*> used = server.used();
        QCOMPARE(used[1]->received, QByteArray("URL:https://b.pl/\r\n"));
        QVERIFY(used[2]->received.startsWith("EName:Strona\r\n"));
        QVERIFY(!used[0]->closed);
        QTRY_VERIFY(used[1]->closed && used[2]->closed);
        // Leaving the first page ends its fill and its connection.
        host.send({{QStringLiteral("id"), 1}, {QStringLiteral("command"), QStringLiteral("cancel")}});
        QCOMPARE(host.reply(), statusReply(1, "cancelled"));
        QTRY_VERIFY(used[0]->closed);
    }

    void theNextRequestTakesTheConnectionOpenedAhead()
    {
        StubServer server;
        server.answers.insert("URL:https://b.pl/", "EL:u=b\r\nEP:p=b\r\nE1:\r\nE2:\r\n");
        HostProcess host(server.port());
        // Open before any request.
        QTRY_COMPARE(server.connections.size(), size_t(1));
        host.send(fillRequest(1, QStringLiteral("https://b.pl/")));
        QCOMPARE(host.reply(), filledReply(1, QStringLiteral("u=b"), QStringLiteral("p=b")));
        QCOMPARE(server.connections[0]->received, QByteArray("URL:https://b.pl/\r\n"));
        // The next one is open already, and takes the next request; the first carries no other.
        QTRY_COMPARE(server.connections.size(), size_t(2));
        host.send(fillRequest(2, QStringLiteral("https://b.pl/")));
        QCOMPARE(host.reply(), filledReply(2, QStringLiteral("u=b"), QStringLiteral("p=b")));
        QCOMPARE(server.connections[1]->received, QByteArray("URL:https://b.pl/\r\n"));
        QCOMPARE(server.connections[0]->received, QByteArray("URL:https://b.pl/\r\n"));
        QTRY_VERIFY(server.connections[0]->closed && server.connections[1]->closed);
    }

    void manyFillsSideBySideEachOnItsOwnConnection()
    {
        constexpr int count = 40;
        StubServer server;
        QByteArray bytes;
        for (int id = 1; id <= count; ++id) {
            const QByteArray n = QByteArray::number(id);
            server.answers.insert("URL:https://s.pl/" + n, "EL:u=" + n + "\r\nEP:p=" + n + "\r\nE1:\r\nE2:\r\n");
            bytes += frame(json(fillRequest(id, QStringLiteral("https://s.pl/%1").arg(id))));
        }
        HostProcess host(server.port());
        host.sendRaw(bytes);
        QSet<int> answered;
        for (int i = 0; i < count; ++i) {
            const QJsonObject reply = host.reply();
            const int id = reply.value(QStringLiteral("id")).toInt();
            QCOMPARE(reply, filledReply(id, QStringLiteral("u=%1").arg(id), QStringLiteral("p=%1").arg(id)));
            answered.insert(id);
        }
        QCOMPARE(answered.size(), count);
        // One line on each connection, never two.
        QCOMPARE(server.used().size(), count);
        for (const StubServer::Connection* c : server.used())
            QCOMPARE(c->received.count("\r\n"), 1);
    }

    void torvaneRestartedBetweenFills_data()
    {
        QTest::addColumn<QString>("when");
        // The host may not have seen the old connection close yet.
        QTest::newRow("asked at once") << QStringLiteral("at once");
        QTest::newRow("asked once the host reconnected") << QStringLiteral("reconnected");
        QTest::newRow("asked while stopped, then again") << QStringLiteral("stopped");
    }
    void torvaneRestartedBetweenFills()
    {
        QFETCH(QString, when);
        const QByteArray line = "URL:https://a.pl/";
        auto first = std::make_unique<StubServer>();
        first->answers.insert(line, "EL:u=first\r\nEP:p=first\r\nE1:\r\nE2:\r\n");
        const quint16 port = first->port();
        HostProcess host(port);
        host.send(fillRequest(1, QStringLiteral("https://a.pl/")));
        QCOMPARE(host.reply(), filledReply(1, QStringLiteral("u=first"), QStringLiteral("p=first")));
        // The next connection is open on the first Torvane when it ends.
        QTRY_COMPARE(first->connections.size(), size_t(2));
        QVERIFY(host.caughtUp());
        // At once: the end of the connection and the request reach the host together.
        if (when == u"at once")
            host.pause();
        first->stop();
        if (when == u"stopped") {
            host.send(fillRequest(2, QStringLiteral("https://a.pl/")));
            QCOMPARE(host.reply().value(QStringLiteral("status")), QJsonValue(QStringLiteral("not-running")));
        }
        StubServer second(port);
        QVERIFY(second.listening);
        second.answers.insert(line, "EL:u=second\r\nEP:p=second\r\nE1:\r\nE2:\r\n");
        if (when == u"reconnected")
            QTRY_COMPARE(second.connections.size(), size_t(1));
        host.send(fillRequest(3, QStringLiteral("https://a.pl/")));
        if (when == u"at once")
            host.resume();
        QCOMPARE(host.reply(), filledReply(3, QStringLiteral("u=second"), QStringLiteral("p=second")));
        QCOMPARE(second.used().size(), 1);
        QCOMPARE(first->used().size(), 1);
    }

    void connectionThatHearsMoreIsNotUsed_data()
    {
        QTest::addColumn<bool>("withTheBanner");
        QTest::newRow("with the banner") << true;
        QTest::newRow("after the banner") << false;
    }
    void connectionThatHearsMoreIsNotUsed()
    {
        QFETCH(bool, withTheBanner);
        // It looks like an answer: a host that took the connection would fill the page with it.
        const QByteArray stray = "EL:u=stray\r\nEP:p=stray\r\nE1:\r\nE2:\r\n";
        StubServer server;
        server.answers.insert("URL:https://b.pl/", "EL:u=b\r\nEP:p=b\r\nE1:\r\nE2:\r\n");
        if (withTheBanner)
            server.firstExtra = stray;
        HostProcess host(server.port());
        QTRY_COMPARE(server.connections.size(), size_t(1));
        QVERIFY(host.caughtUp());
        if (!withTheBanner) {
            // The stray bytes and the request reach the host together.
            host.pause();
            server.connections[0]->socket->write(stray);
            server.connections[0]->socket->flush();
        }
        host.send(fillRequest(1, QStringLiteral("https://b.pl/")));
        host.resume();
        QCOMPARE(host.reply(), filledReply(1, QStringLiteral("u=b"), QStringLiteral("p=b")));
        QCOMPARE(server.connections[0]->received, QByteArray());
        QTRY_VERIFY(server.connections[0]->closed);
    }

    void serverThatKeepsClosingIsNotHammered()
    {
        // Like a Torvane that ends as soon as it is reached: the host tries again later each
        // time, not in a loop. The first tries come at once, then after 250 and 500 ms; the
        // next one is due a second after that.
        StubServer server;
        server.closeAfterBanner = true;
        HostProcess host(server.port());
        QTRY_VERIFY(server.connections.size() >= 3);
        const size_t tries = server.connections.size();
        QTest::qWait(500);
        QVERIFY(server.connections.size() <= tries + 1);
        // A request still gets its own connection at once, and an answer.
        host.send(fillRequest(1, QStringLiteral("https://a.pl/")));
        QCOMPARE(host.reply().value(QStringLiteral("status")), QJsonValue(QStringLiteral("not-running")));
    }

    void silenceEndsAsNoEntry()
    {
        StubServer server;
        HostProcess host(server.port(), {QStringLiteral("--fill-wait-ms"), QStringLiteral("500")});
        host.send(fillRequest(5, QStringLiteral("https://a.pl/")));
        QCOMPARE(host.reply(), statusReply(5, "no-entry"));
        QCOMPARE(server.used().size(), 1);
        QTRY_VERIFY(server.used()[0]->closed);
    }

    void torvaneNotThere_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::newRow("fill") << fillRequest(4, QStringLiteral("https://a.pl/"));
        QTest::newRow("capture") << captureRequest(4, QStringLiteral("https://a.pl/"), QStringLiteral("l=1"), QStringLiteral("p=1"));
    }
    void torvaneNotThere()
    {
        QFETCH(QJsonObject, request);
        HostProcess host(closedPort());
        host.send(request);
        const QJsonObject reply = host.reply();
        QCOMPARE(reply.value(QStringLiteral("id")), QJsonValue(4));
        QCOMPARE(reply.value(QStringLiteral("status")), QJsonValue(QStringLiteral("not-running")));
        // The host goes on: the next request is handled too.
        host.send(fillRequest(5, QStringLiteral("https://a.pl/")));
        QCOMPARE(host.reply().value(QStringLiteral("id")), QJsonValue(5));
    }

    void otherServerIsNotTorvane()
    {
        StubServer server;
        server.banner = "SSH-2.0-OpenSSH_9.2\r\n";
        HostProcess host(server.port());
        host.send(fillRequest(1, QStringLiteral("https://a.pl/")));
        QCOMPARE(host.reply().value(QStringLiteral("status")), QJsonValue(QStringLiteral("error")));
        // Nothing of the page went to it.
        QVERIFY(!server.connections.empty());
        QCOMPARE(server.used().size(), 0);
    }

    void answerTooLargeIsRefused()
    {
        StubServer server;
        server.answers.insert("URL:https://a.pl/", "EL:u=" + QByteArray(600 * 1024, 'x') + "\r\nEP:\r\nE1:\r\nE2:\r\n");
        HostProcess host(server.port());
        host.send(fillRequest(1, QStringLiteral("https://a.pl/")));
        QCOMPARE(host.reply().value(QStringLiteral("status")), QJsonValue(QStringLiteral("error")));
    }

    void badMessages_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QJsonValue>("id");
        QTest::addColumn<QString>("error");
        QTest::newRow("not JSON") << frame("{\"id\": 1, ") << QJsonValue() << QStringLiteral("Message is not a JSON object");
        QTest::newRow("not an object") << frame("[1, 2]") << QJsonValue() << QStringLiteral("Message is not a JSON object");
        QTest::newRow("empty") << frame("") << QJsonValue() << QStringLiteral("Message is not a JSON object");
        QTest::newRow("no id") << frame("{\"command\": \"fill\", \"url\": \"x\"}") << QJsonValue()
                               << QStringLiteral("Request without a number or text \"id\"");
        QTest::newRow("unknown command") << frame("{\"id\": \"a\", \"command\": \"delete\"}") << QJsonValue(QStringLiteral("a"))
                                         << QStringLiteral("Unknown command \"delete\"");
        QTest::newRow("fill without url") << frame("{\"id\": 2, \"command\": \"fill\", \"url\": 5}") << QJsonValue(2)
                                          << QStringLiteral("A fill needs a \"url\"");
        QTest::newRow("candidates without url") << frame("{\"id\": 2, \"command\": \"candidates\"}") << QJsonValue(2)
                                                << QStringLiteral("A list of candidates needs a \"url\"");
        QTest::newRow("fill of no entry") << frame("{\"id\": 2, \"command\": \"fill-entry\", \"url\": \"x\"}") << QJsonValue(2)
                                          << QStringLiteral("A fill of an entry needs a \"url\" and an \"entry\" of 32 hexadecimal digits");
        QTest::newRow("fill of a short id")
            << frame("{\"id\": 2, \"command\": \"fill-entry\", \"url\": \"x\", \"entry\": \"00ff\"}") << QJsonValue(2)
            << QStringLiteral("A fill of an entry needs a \"url\" and an \"entry\" of 32 hexadecimal digits");
        QTest::newRow("fill of an id with a blank")
            << frame("{\"id\": 2, \"command\": \"fill-entry\", \"url\": \"x\", \"entry\": \"00112233445566778899aabbccddee f\"}")
            << QJsonValue(2) << QStringLiteral("A fill of an entry needs a \"url\" and an \"entry\" of 32 hexadecimal digits");
        QTest::newRow("code of no entry") << frame("{\"id\": 2, \"command\": \"code\", \"url\": \"x\"}") << QJsonValue(2)
                                          << QStringLiteral("A code needs a \"url\" and an \"entry\" of 32 hexadecimal digits");
        QTest::newRow("code without url")
            << frame("{\"id\": 2, \"command\": \"code\", \"entry\": \"00112233445566778899aabbccddeeff\"}") << QJsonValue(2)
            << QStringLiteral("A code needs a \"url\" and an \"entry\" of 32 hexadecimal digits");
        QTest::newRow("change without current")
            << frame("{\"id\": 2, \"command\": \"password-change\", \"url\": \"x\", \"new\": \"a=b\"}") << QJsonValue(2)
            << QStringLiteral("A password change needs a \"current\" and a \"new\" password");
        QTest::newRow("cancel of nothing") << frame("{\"id\": 9, \"command\": \"cancel\"}") << QJsonValue(9)
                                           << QStringLiteral("No pending request with this id");
        // Larger than browsers let a host send: refused, and its bytes skipped to the next one.
        const QByteArray big = "{\"id\": 3, \"command\": \"fill\", \"url\": \"" +
                               QByteArray(int(NativeMessage::MaxSize), 'u') + "\"}";
        QTest::newRow("too large") << frame(big) << QJsonValue() << QStringLiteral("Message larger than 1 MiB");
    }
    void badMessages()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QJsonValue, id);
        QFETCH(QString, error);
        StubServer server;
        server.answers.insert("URL:https://b.pl/", "EL:u=b\r\nEP:p=b\r\nE1:\r\nE2:\r\n");
        HostProcess host(server.port());
        host.sendRaw(bytes);
        host.send(fillRequest(10, QStringLiteral("https://b.pl/")));
        QCOMPARE(host.reply(), (QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("status"), QStringLiteral("error")},
                                            {QStringLiteral("error"), error}}));
        QCOMPARE(host.reply(), filledReply(10, QStringLiteral("u=b"), QStringLiteral("p=b")));
        QCOMPARE(host.process.state(), QProcess::Running);
    }

    void messagesInPieces()
    {
        // Pipes hand over whatever is there: a length and a body may arrive byte by byte.
        StubServer server;
        server.answers.insert("URL:https://b.pl/", "EL:u=b\r\nEP:p=b\r\nE1:\r\nE2:\r\n");
        HostProcess host(server.port());
        const QByteArray bytes = frame(json(fillRequest(1, QStringLiteral("https://b.pl/")))) +
                                 frame(json(fillRequest(2, QStringLiteral("https://b.pl/"))));
        for (char c : bytes) {
            host.sendRaw(QByteArray(1, c));
            QCoreApplication::processEvents();
        }
        // Each on a connection of its own, so either may be answered first.
        QJsonObject first = host.reply();
        QJsonObject second = host.reply();
        if (first.value(QStringLiteral("id")) == QJsonValue(2))
            std::swap(first, second);
        QCOMPARE(first, filledReply(1, QStringLiteral("u=b"), QStringLiteral("p=b")));
        QCOMPARE(second, filledReply(2, QStringLiteral("u=b"), QStringLiteral("p=b")));
    }

    void sameIdTwiceWhilePending()
    {
        StubServer server;
        server.answers.insert("URL:https://b.pl/", "EL:u=b\r\nEP:p=b\r\nE1:\r\nE2:\r\n");
        HostProcess host(server.port());
        host.send(fillRequest(1, QStringLiteral("https://a.pl/")));
        host.send(fillRequest(1, QStringLiteral("https://a.pl/")));
        QCOMPARE(host.reply().value(QStringLiteral("error")), QJsonValue(QStringLiteral("A request with this id is pending")));
        // A later request's answer has been through the server: what the refused one would
        // have sent is there too, if it went.
        host.send(fillRequest(2, QStringLiteral("https://b.pl/")));
        QCOMPARE(host.reply(), filledReply(2, QStringLiteral("u=b"), QStringLiteral("p=b")));
        QTRY_COMPARE(server.used().size(), 2);
        QCOMPARE(server.used()[0]->received, QByteArray("URL:https://a.pl/\r\n"));
        QCOMPARE(server.used()[1]->received, QByteArray("URL:https://b.pl/\r\n"));
    }

    void tooManyRequestsAtOnce()
    {
        StubServer server;
        HostProcess host(server.port());
        QByteArray bytes;
        for (int id = 1; id <= 257; ++id)
            bytes += frame(json(fillRequest(id, QStringLiteral("https://a.pl/%1").arg(id))));
        host.sendRaw(bytes);
        QCOMPARE(host.reply(), (QJsonObject{{QStringLiteral("id"), 257}, {QStringLiteral("status"), QStringLiteral("error")},
                                            {QStringLiteral("error"), QStringLiteral("Too many requests at once")}}));
        QTRY_COMPARE_WITH_TIMEOUT(server.used().size(), 256, 30000);
        for (const StubServer::Connection* c : server.used())
            QVERIFY(c->received != "URL:https://a.pl/257\r\n");
    }

    void endsWithItsInput_data()
    {
        QTest::addColumn<bool>("terminate");
        QTest::newRow("end of input") << false;
        QTest::newRow("SIGTERM") << true;
    }
    void endsWithItsInput()
    {
        QFETCH(bool, terminate);
        StubServer server;
        HostProcess host(server.port());
        // A fill waiting for its answer does not keep the host, and neither does the
        // connection opened ahead for the next request.
        host.send(fillRequest(1, QStringLiteral("https://a.pl/")));
        QTRY_COMPARE(server.used().size(), 1);
        QTRY_COMPARE(server.connections.size(), size_t(2));
        if (terminate)
            host.process.terminate();
        else
            host.process.closeWriteChannel();
        QVERIFY(host.ends());
        QCOMPARE(host.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.process.exitCode(), 0);
        QTRY_VERIFY(server.allClosed());
    }

    void install_data()
    {
        QTest::addColumn<QString>("browser");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("givenDir");
        QTest::newRow("chromium") << QStringLiteral("chromium") << QStringLiteral("config/chromium/NativeMessagingHosts") << false;
        QTest::newRow("chrome") << QStringLiteral("chrome") << QStringLiteral("config/google-chrome/NativeMessagingHosts") << false;
        QTest::newRow("firefox") << QStringLiteral("firefox") << QStringLiteral("home/.mozilla/native-messaging-hosts") << false;
        QTest::newRow("chromium, --dir") << QStringLiteral("chromium") << QStringLiteral("profile/NativeMessagingHosts") << true;
        QTest::newRow("firefox, --dir") << QStringLiteral("firefox") << QStringLiteral("elsewhere") << true;
    }
    void install()
    {
        QFETCH(QString, browser);
        QFETCH(QString, folder);
        QFETCH(bool, givenDir);
        QTemporaryDir root;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        env.remove(QStringLiteral("CHROME_CONFIG_HOME"));
        auto run = [&](const QStringList& arguments, QByteArray* out = nullptr) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(LINK_HOST), arguments);
            p.waitForFinished(10000);
            if (out)
                *out = p.readAllStandardOutput();
            return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        };
        QStringList dirArguments;
        if (givenDir)
            dirArguments << QStringLiteral("--dir") << root.filePath(folder);
        const QString path = root.filePath(folder + QStringLiteral("/org.torvane.link.json"));

        QByteArray printed;
        QCOMPARE(run(QStringList{QStringLiteral("--install"), browser} + dirArguments, &printed), 0);
        QVERIFY(printed.contains(path.toUtf8()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject manifest = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        QCOMPARE(manifest.value(QStringLiteral("name")), QJsonValue(QStringLiteral("org.torvane.link")));
        QCOMPARE(manifest.value(QStringLiteral("type")), QJsonValue(QStringLiteral("stdio")));
        QCOMPARE(manifest.value(QStringLiteral("path")).toString(), QFileInfo(QStringLiteral(LINK_HOST)).canonicalFilePath());
        if (browser == u"firefox") {
            QCOMPARE(manifest.value(QStringLiteral("allowed_extensions")), QJsonValue(QJsonArray{QStringLiteral("link@torvane.org")}));
            QVERIFY(!manifest.contains(QStringLiteral("allowed_origins")));
        } else {
            QCOMPARE(manifest.value(QStringLiteral("allowed_origins")),
                     QJsonValue(QJsonArray{QStringLiteral("chrome-extension://hcejojlaejehheddoolkdjcnmkfhcepi/")}));
            QVERIFY(!manifest.contains(QStringLiteral("allowed_extensions")));
        }

        QCOMPARE(run(QStringList{QStringLiteral("--uninstall"), browser} + dirArguments, &printed), 0);
        QVERIFY(printed.contains(path.toUtf8()));
        QVERIFY(!QFile::exists(path));
    }

    void badCommandLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no browser") << QStringList{QStringLiteral("--install")};
        QTest::newRow("unknown browser") << QStringList{QStringLiteral("--install"), QStringLiteral("opera")};
        QTest::newRow("--dir without a folder") << QStringList{QStringLiteral("--install"), QStringLiteral("firefox"), QStringLiteral("--dir")};
        QTest::newRow("both") << QStringList{QStringLiteral("--install"), QStringLiteral("firefox"), QStringLiteral("--uninstall")};
    }
    void badCommandLines()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(LINK_HOST), arguments);
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardError().contains("Usage:"));
        // Nothing was written anywhere.
        QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // Whoever starts the host: the browsers for our add-on get the entry, anyone else one
    // message that says no, and the host ends before it reaches Torvane.
    void theHostServesOurAddOnOnly_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("served");
        const QString ours = QStringLiteral("chrome-extension://hcejojlaejehheddoolkdjcnmkfhcepi/");
        const QString manifest = QStringLiteral("/home/anna/.mozilla/native-messaging-hosts/org.torvane.link.json");
        const QString gecko = QStringLiteral("link@torvane.org");
        QTest::newRow("Chromium, our add-on") << QStringList{ours} << true;
        QTest::newRow("Chromium on Windows, our add-on") << QStringList{ours, QStringLiteral("--parent-window=0")} << true;
        QTest::newRow("Firefox, our add-on") << QStringList{manifest, gecko} << true;
        QTest::newRow("Firefox, the manifest for all users")
            << QStringList{QStringLiteral("/usr/lib/mozilla/native-messaging-hosts/org.torvane.link.json"), gecko} << true;
        QTest::newRow("no arguments") << QStringList{} << false;
        QTest::newRow("Chromium, another add-on")
            << QStringList{QStringLiteral("chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/")} << false;
        QTest::newRow("our id without the /")
            << QStringList{QStringLiteral("chrome-extension://hcejojlaejehheddoolkdjcnmkfhcepi")} << false;
        QTest::newRow("our id with more after it")
            << QStringList{QStringLiteral("chrome-extension://hcejojlaejehheddoolkdjcnmkfhcepix/")} << false;
        QTest::newRow("our id with a path")
            << QStringList{QStringLiteral("chrome-extension://hcejojlaejehheddoolkdjcnmkfhcepi/popup.html")} << false;
        QTest::newRow("our id in upper case")
            << QStringList{QStringLiteral("chrome-extension://HCEJOJLAEJEHHEDDOOLKDJCNMKFHCEPI/")} << false;
        QTest::newRow("a web page's origin") << QStringList{QStringLiteral("https://evil.test/")} << false;
        QTest::newRow("our origin second") << QStringList{QStringLiteral("chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/"), ours} << false;
        QTest::newRow("Firefox, another add-on") << QStringList{manifest, QStringLiteral("evil@example.org")} << false;
        QTest::newRow("Firefox, our id alone") << QStringList{gecko} << false;
        QTest::newRow("Firefox, another manifest")
            << QStringList{QStringLiteral("/home/anna/.mozilla/native-messaging-hosts/org.evil.json"), gecko} << false;
        QTest::newRow("Firefox, a manifest path that is not absolute")
            << QStringList{QStringLiteral("org.torvane.link.json"), gecko} << false;
        QTest::newRow("Firefox's arguments the other way round") << QStringList{gecko, manifest} << false;
    }
    void theHostServesOurAddOnOnly()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, served);
        StubServer server;
        QVERIFY(server.listening);
        server.answers.insert("URL:https://a.pl/", "EL:user=anna\r\nEP:pass=tajne\r\nE1:\r\nE2:\r\n");
        HostProcess host(server.port(), arguments, false);
        QVERIFY(host.started);
        host.send(fillRequest(1, QStringLiteral("https://a.pl/")));
        if (served) {
            QCOMPARE(host.reply(), filledReply(1, QStringLiteral("user=anna"), QStringLiteral("pass=tajne")));
            return;
        }
        QCOMPARE(host.reply(), (QJsonObject{{QStringLiteral("id"), QJsonValue::Null},
                                            {QStringLiteral("status"), QStringLiteral("error")},
                                            {QStringLiteral("error"), QStringLiteral("torvane-link-host serves the Torvane add-on only")}}));
        QVERIFY(host.ends());
        QCOMPARE(host.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.process.exitCode(), 1);
        QVERIFY(host.replies.isEmpty());
        // Torvane never heard of it.
        QCOMPARE(server.connections.size(), size_t(0));
    }

    void theAddOnIsTheOneTheHostAllows()
    {
        QFile file(QStringLiteral(EXTENSION_DIR "/manifest.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject manifest = QJsonDocument::fromJson(file.readAll()).object();
        // Chromium's id: SHA-256 of the public key, its first 32 hex digits written a to p.
        const QByteArray key = QByteArray::fromBase64(manifest.value(QStringLiteral("key")).toString().toLatin1());
        QVERIFY(!key.isEmpty());
        QByteArray id = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
        for (char& c : id)
            c = char('a' + (c <= '9' ? c - '0' : c - 'a' + 10));
        QCOMPARE(id, QByteArray(BrowserIds::ChromiumExtensionId));
        QCOMPARE(manifest.value(QStringLiteral("browser_specific_settings"))[QStringLiteral("gecko")][QStringLiteral("id")],
                 QJsonValue(QString::fromLatin1(BrowserIds::GeckoId)));
        QVERIFY(manifest.value(QStringLiteral("permissions")).toArray().contains(QStringLiteral("nativeMessaging")));
    }
};

int main(int argc, char** argv)
{
    TorvaneApplication app(argc, argv);
    TestLinkHost test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_linkhost.moc"
