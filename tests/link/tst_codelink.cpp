// The two-factor code line over a real connection to the real program (offscreen): what it is
// answered with, byte for byte where the answer does not hang on the clock; only a code of the
// page's own site, never the key; and the levels as at a fill.
#include "gui/TorvaneApplication.h"
#include "link/SiteReply.h"
#include "store/OneTimeCode.h"
#include "LineTestClient.h"
#include "LinkUsers.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

const QString kKeyText = QStringLiteral("otpauth://totp/Poczta:anna?secret=JBSWY3DPEHPK3PXP&issuer=Poczta");

OneTimeCodeKey theKey()
{
    return std::get<OneTimeCodeKey>(readOneTimeCodeKey(kKeyText));
}

// Nothing of the key in what was sent: neither its text, nor its secret's bytes, raw or in hex.
bool holdsNoKey(const QByteArray& sent)
{
    const QByteArray secret = theKey().secret;
    return !sent.contains("JBSWY3DPEHPK3PXP") && !sent.toUpper().contains("JBSWY3DP") &&
           !sent.contains(secret) && !sent.toLower().contains(secret.toHex());
}

} // namespace

class TestCodeLink : public LinkUsersTest
{
    Q_OBJECT

    // The answer is the key's code at some moment between the asking and the answer, with
    // the seconds it had left then, and more of them than a page needs to send it.
    static void verifyCodeLine(const QByteArray& answer, qint64 asked, qint64 answered)
    {
        static const QRegularExpression form(QStringLiteral("^CODE:(\\d{6}) (\\d+)\r\n$"));
        const QRegularExpressionMatch m = form.match(QString::fromLatin1(answer));
        QVERIFY2(m.hasMatch(), answer.constData());
        const int seconds = m.captured(2).toInt();
        QVERIFY(seconds > SiteReply::kCodeLeastSeconds);
        bool found = false;
        for (qint64 t = asked; t <= answered && !found; ++t)
            found = oneTimeCodeAt(theKey(), t) == m.captured(1) && secondsOfCodeLeft(theKey(), t) == seconds;
        QVERIFY2(found, answer.constData());
    }

private slots:
    void init() { f = std::make_unique<ProgramFixture>(); }
    void cleanup() { f.reset(); }

    // {0} and {1} stand for the ids of Poczta (with the key) and Bank (without one).
    void codeLines_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer"); // "code": a code line of Poczta's key
        QTest::newRow("the site's own entry") << QByteArray("CODE:{0} https://poczta.pl/2fa\r\n") << QByteArray("code");
        QTest::newRow("id in capitals") << QByteArray("CODE:{0U} https://poczta.pl/\r\n") << QByteArray("code");
        QTest::newRow("by domain") << QByteArray("CODE:{0} https://www.poczta.pl/\r\n") << QByteArray("code");
        QTest::newRow("another site's id") << QByteArray("CODE:{0} https://bank.pl/login\r\n") << QByteArray("CODE:UNKNOWN\r\n");
        QTest::newRow("another site asks for it") << QByteArray("CODE:{0} https://poczta.pl.evil.example/\r\n")
                                                  << QByteArray("CODE:UNKNOWN\r\n");
        QTest::newRow("an id of no entry") << QByteArray("CODE:00000000000000000000000000000000 https://poczta.pl/\r\n")
                                           << QByteArray("CODE:UNKNOWN\r\n");
        QTest::newRow("an entry without a key") << QByteArray("CODE:{1} https://bank.pl/login\r\n") << QByteArray("CODE:NONE\r\n");
        QTest::newRow("no id") << QByteArray("CODE:\r\n") << QByteArray("CODE:MALFORMED\r\n");
        QTest::newRow("no address") << QByteArray("CODE:{0}\r\n") << QByteArray("CODE:MALFORMED\r\n");
        QTest::newRow("a short id") << QByteArray("CODE:{0S} https://poczta.pl/\r\n") << QByteArray("CODE:MALFORMED\r\n");
        QTest::newRow("lower case") << QByteArray("code:{0} https://poczta.pl/\r\n") << QByteArray();
    }
    void codeLines()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        startNeverAsked();
        list().setCodeKey(0, kKeyText);
        const QByteArray id0 = SiteReply::idText(list().stamp(0).id).toLatin1();
        request.replace("{0U}", id0.toUpper()).replace("{0S}", id0.left(30)).replace("{0}", id0)
            .replace("{1}", SiteReply::idText(list().stamp(1).id).toLatin1());
        Client client;
        QVERIFY(client.open(port()));
        const qint64 asked = QDateTime::currentSecsSinceEpoch();
        client.send(request);
        if (answer.isEmpty()) {
            QVERIFY(client.silent());
        } else if (answer == "code") {
            // A code about to be replaced waits for the next one: a few seconds at most.
            QTRY_VERIFY_WITH_TIMEOUT(client.answer().endsWith("\r\n"), 6000);
            verifyCodeLine(client.answer(), asked, QDateTime::currentSecsSinceEpoch());
            QVERIFY(client.silent(100));
        } else {
            QCOMPARE(client.answer(answer.size()), answer);
            QVERIFY(client.silent(100));
        }
        QVERIFY(holdsNoKey(client.received));
        QCOMPARE(client.socket.state(), QAbstractSocket::ConnectedState);
    }

    void aCodeNearlyOverIsNotSent()
    {
        // Asked within the last seconds of a code: the answer is the next code, and it comes
        // only once that one holds.
        startNeverAsked();
        list().setCodeKey(0, kKeyText);
        const QByteArray line = "CODE:" + SiteReply::idText(list().stamp(0).id).toLatin1() + " https://poczta.pl/\r\n";
        Client client;
        QVERIFY(client.open(port()));
        QTRY_VERIFY_WITH_TIMEOUT(secondsOfCodeLeft(theKey(), QDateTime::currentSecsSinceEpoch()) <= 2, 31000);
        const qint64 asked = QDateTime::currentSecsSinceEpoch();
        const qint64 next = asked + secondsOfCodeLeft(theKey(), asked);
        client.send(line);
        QTRY_VERIFY_WITH_TIMEOUT(client.answer().endsWith("\r\n"), 6000);
        QVERIFY(QDateTime::currentSecsSinceEpoch() >= next);
        verifyCodeLine(client.answer(), next, QDateTime::currentSecsSinceEpoch());
    }

    void codesHoldTheLevels()
    {
        // Ewa is asked, at level High: logged out, a code is not given; logged in, the
        // password is asked first, the code comes and she is logged out; not given, refused.
        startAsked(QStringLiteral("0100"));
        list().setCodeKey(0, kKeyText);
        const QByteArray line = "CODE:" + SiteReply::idText(list().stamp(0).id).toLatin1() + " https://poczta.pl/x\r\n";
        Client client;
        QVERIFY(client.open(port()));
        client.send(line);
        QCOMPARE(client.answer(13), QByteArray("CODE:LOCKED\r\n"));

        logInWithPrompt();
        client.received = kBanner;
        ProgramFixture::answerPrompt(f->prompt(), QStringLiteral("ewa-12"));
        const qint64 asked = QDateTime::currentSecsSinceEpoch();
        client.send(line);
        QTRY_VERIFY_WITH_TIMEOUT(client.answer().endsWith("\r\n"), 10000);
        verifyCodeLine(client.answer(), asked, QDateTime::currentSecsSinceEpoch());
        QTRY_VERIFY(!form()->isLoggedIn());

        logInWithPrompt();
        client.received = kBanner;
        ProgramFixture::whenPromptShows(f->prompt(), [this] {
            control<QPushButton>(f->prompt(), "BCancel")->click();
        });
        client.send(line);
        QCOMPARE(client.answer(14, 10000), QByteArray("CODE:REFUSED\r\n"));
        QTRY_VERIFY(!form()->isLoggedIn());
        QVERIFY(holdsNoKey(client.received));
    }
};

int main(int argc, char** argv)
{
    TorvaneApplication app(argc, argv);
    TestCodeLink test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_codelink.moc"
