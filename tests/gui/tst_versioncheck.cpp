// The version check against a real HTTP server on the loopback, started by the test.
#include "gui/DesktopAlert.h"
#include "ProgramFixture.h"
#include "gui/TorvaneApplication.h"
#include "app/VersionReply.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// A tiny HTTP server: it records each request and answers what the test set.
class HttpStub : public QObject
{
public:
    struct Request
    {
        QByteArray head;
        QByteArray body;
    };
    QList<Request> requests;
    // Status line and headers per path; an empty answer stalls.
    QHash<QByteArray, QByteArray> answers;
    std::function<void()> onRequest;

    HttpStub()
    {
        server.listen(QHostAddress(QHostAddress::LocalHost));
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                auto* buffer = new QByteArray;
                connect(s, &QObject::destroyed, [buffer] { delete buffer; });
                connect(s, &QTcpSocket::readyRead, this, [this, s, buffer] {
                    buffer->append(s->readAll());
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QByteArray head = buffer->left(end);
                    const qsizetype lengthAt = head.toLower().indexOf("content-length:");
                    const int length = lengthAt < 0 ? 0 : head.mid(lengthAt + 15).split('\r').first().trimmed().toInt();
                    if (buffer->size() < end + 4 + length)
                        return;
                    requests.append({head, buffer->mid(end + 4, length)});
                    buffer->clear();
                    if (onRequest)
                        onRequest();
                    const QByteArray path = head.split(' ').value(1);
                    const QByteArray answer = answers.value(path);
                    if (answer.isEmpty())
                        return; // stall
                    s->write(answer);
                    s->disconnectFromHost();
                });
            }
        });
    }
    static QByteArray ok(const QByteArray& body, const QByteArray& status = "200 OK")
    {
        return "HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(server.serverPort()); }

    QTcpServer server;
};

} // namespace

class TestVersionCheck : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ProgramFixture> f;
    QList<QUrl> m_opened;
    MainWindow* form() const { return f->form(); }
    QStringList memo() const
    {
        const QString text = control<QPlainTextEdit>(form(), "MLU")->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(u'\n');
    }

public slots:
    void openUrl(const QUrl& url) { m_opened << url; }

private slots:
    void init() { f = std::make_unique<ProgramFixture>(); }
    void cleanup() { f.reset(); }

    void replyGrammar_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("hasVersion");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("message");
        QTest::newRow("hello and 2.3") << QStringLiteral("Kom=Hello#Ver=2.3#") << true << QStringLiteral("2.3") << QStringLiteral("Hello");
        QTest::newRow("2.4") << QStringLiteral("Kom=Hello#Ver=2.4#") << true << QStringLiteral("2.4") << QStringLiteral("Hello");
        QTest::newRow("version only") << QStringLiteral("Ver=2.2#") << true << QStringLiteral("2.2") << QString();
        QTest::newRow("trailing blank") << QStringLiteral("Kom=#Ver=2.3 #") << true << QStringLiteral("2.3 ") << QString();
        QTest::newRow("no Ver") << QStringLiteral("Kom=x#") << false << QString() << QStringLiteral("x");
        QTest::newRow("empty") << QString() << false << QString() << QString();
        // The lengths count from the start of the text, so a byte before "Kom=" shifts them.
        QTest::newRow("a byte before Kom") << QStringLiteral("xKom=ab#Ver=2.3#") << true << QStringLiteral("2.3") << QStringLiteral("ab#");
    }
    void replyGrammar()
    {
        QFETCH(QString, reply);
        QFETCH(bool, hasVersion);
        QFETCH(QString, version);
        QFETCH(QString, message);
        const VersionReply r = VersionReply::parse(reply);
        QCOMPARE(r.hasVersion, hasVersion);
        QCOMPARE(r.version, version);
        QCOMPARE(r.message, message);
    }

    void checks_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("notice");
        const QString current = QStringLiteral("Masz aktualną wersję programu!");
        QTest::newRow("current, with a message") << HttpStub::ok("Kom=Hello#Ver=2.3#")
                                                 << QStringList{current, QString(), QStringLiteral("Server Messages:"), QStringLiteral("Hello")} << false;
        QTest::newRow("newer") << HttpStub::ok("Kom=Hello#Ver=2.4#") << QStringList{QStringLiteral("Jest Nowa Wersja  V2.4")} << true;
        QTest::newRow("older counts as new") << HttpStub::ok("Ver=2.2#") << QStringList{QStringLiteral("Jest Nowa Wersja  V2.2")} << true;
        QTest::newRow("trailing blank counts as new") << HttpStub::ok("Kom=#Ver=2.3 #") << QStringList{QStringLiteral("Jest Nowa Wersja  V2.3 ")} << true;
        QTest::newRow("no Kom") << HttpStub::ok("Ver=2.3#") << QStringList{current, QString(), QStringLiteral("Server Messages:"), QString()} << false;
        QTest::newRow("no Ver") << HttpStub::ok("Kom=x#") << QStringList{} << false;
        QTest::newRow("error status") << HttpStub::ok("Kom=a#Ver=2.4#", "500 Internal Server Error") << QStringList{} << false;
    }
    void checks()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, lines);
        QFETCH(bool, notice);
        f->start();
        HttpStub stub;
        stub.answers["/Torvane/check.php"] = answer;
        f->state().VersionServer = stub.host();
        QSignalSpy alerts(noticeOf(form()), &DesktopAlert::noticeShown);
        control<QPlainTextEdit>(form(), "MLU")->setPlainText(QStringLiteral("old result"));
        control<QPushButton>(form(), "BLUCheck")->click();
        QCOMPARE(memo(), lines);
        QCOMPARE(alerts.size(), notice ? 1 : 0);
        if (notice)
            QCOMPARE(alerts.at(0).at(0).toString(), u'\n' + lines.first());
        QVERIFY(control<QPushButton>(form(), "BLUCheck")->isEnabled());

        QCOMPARE(stub.requests.size(), 1);
        const QByteArray head = stub.requests.first().head;
        QVERIFY2(head.startsWith("POST /Torvane/check.php HTTP/1."), head.constData());
        QVERIFY(head.contains("Content-Type: application/x-www-form-urlencoded"));
        QVERIFY(head.contains("User-Agent: Mozilla/4.0 (compatible; ICS)"));
        QVERIFY(head.contains("image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*"));
        QCOMPARE(stub.requests.first().body, QByteArray("program=PASSWORD"));
    }

    void redirectIsFollowed()
    {
        f->start();
        HttpStub stub;
        stub.answers["/Torvane/check.php"] = "HTTP/1.1 307 Temporary Redirect\r\nLocation: /Torvane/moved.php\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        stub.answers["/Torvane/moved.php"] = HttpStub::ok("Kom=Moved#Ver=2.3#");
        f->state().VersionServer = stub.host();
        control<QPushButton>(form(), "BLUCheck")->click();
        QCOMPARE(memo().value(3), QStringLiteral("Moved"));
        QCOMPARE(stub.requests.size(), 2);
    }

    void stalledServerTimesOut()
    {
        f->start();
        HttpStub stub; // answers nothing
        f->state().VersionServer = stub.host();
        f->program->core().versionCheck.setTimeoutMs(300);
        control<QPushButton>(form(), "BLUCheck")->click();
        QCOMPARE(memo(), QStringList());
        QVERIFY(control<QPushButton>(form(), "BLUCheck")->isEnabled());
    }

    void oneCheckAtATime()
    {
        f->start();
        HttpStub stub;
        stub.answers["/Torvane/check.php"] = HttpStub::ok("Ver=2.3#");
        f->state().VersionServer = stub.host();
        bool disabledDuringCheck = false;
        stub.onRequest = [&] {
            disabledDuringCheck = !control<QPushButton>(form(), "BLUCheck")->isEnabled() &&
                                  !control<QTimer>(form(), "TimerCheckVersion")->isActive();
            control<QPushButton>(form(), "BLUCheck")->click(); // a second press while the first waits
        };
        control<QTimer>(form(), "TimerCheckVersion")->start();
        control<QPushButton>(form(), "BLUCheck")->click();
        QVERIFY(disabledDuringCheck);
        QCOMPARE(stub.requests.size(), 1);
        // The automatic check runs once per switching-on.
        QVERIFY(!control<QTimer>(form(), "TimerCheckVersion")->isActive());
        // Unchecking the box switches the timer off; checking it on again.
        control<QCheckBox>(form(), "CLUAutoUpdate")->setChecked(false);
        control<QCheckBox>(form(), "CLUAutoUpdate")->setChecked(true);
        QVERIFY(control<QTimer>(form(), "TimerCheckVersion")->isActive());
    }

    void closeAbortsTheCheck()
    {
        f->start();
        HttpStub stub; // would keep the check waiting for 30 s
        f->state().VersionServer = stub.host();
        stub.onRequest = [&] { QTimer::singleShot(50, form(), [this] { form()->close(); }); };
        QElapsedTimer clock;
        clock.start();
        control<QPushButton>(form(), "BLUCheck")->click();
        QVERIFY(clock.elapsed() < 20000);
        QCOMPARE(memo(), QStringList());
        QVERIFY(control<QPushButton>(form(), "BLUCheck")->isEnabled());
    }

    void downloadPage()
    {
        f->start();
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
        control<QPushButton>(form(), "BLUDownload")->click(); // nothing configured: nothing opened
        f->state().DownloadPage = QStringLiteral("torvane.example.org");
        control<QPushButton>(form(), "BLUDownload")->click();
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QCOMPARE(m_opened, QList<QUrl>{QUrl(QStringLiteral("http://torvane.example.org/download"))});
    }

    void noServerConfigured()
    {
        f->start();
        QVERIFY(f->state().VersionServer.isEmpty());
        control<QPushButton>(form(), "BLUCheck")->click();
        QCOMPARE(memo(), QStringList());
        QVERIFY(control<QPushButton>(form(), "BLUCheck")->isEnabled());
    }
};

int main(int argc, char** argv)
{
    TorvaneApplication app(argc, argv);
    TestVersionCheck test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_versioncheck.moc"
