// The lines of a site's entries and of a changed password over a real connection to the real
// program (offscreen): what each line is answered with, byte for byte (with and without
// two-factor keys in the entries), and the levels at a pick; and what the save offer's notice
// says.
#include "gui/DesktopAlert.h"
#include "gui/TorvaneApplication.h"
#include "link/SiteReply.h"
#include "LineTestClient.h"
#include "LinkUsers.h"

class TestSiteLink : public LinkUsersTest
{
    Q_OBJECT

private slots:
    void init() { f = std::make_unique<ProgramFixture>(); }
    void cleanup() { f.reset(); }

    // The site's lines over a real connection: what each well-formed and malformed line is
    // answered with, byte for byte ({0} and {1} stand for the ids of the two entries).
    void siteLines_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer");
        const QByteArray poczta = "SI:{0} host\r\nSN:Poczta\r\nSL:anna\r\n";
        QTest::newRow("the host's one entry") << QByteArray("SITE:https://poczta.pl/session\r\n")
                                              << "SITE:1 FILL\r\n" + poczta;
        QTest::newRow("by address") << QByteArray("SITE:https://bank.pl/login?next=1\r\n")
                                    << QByteArray("SITE:1 FILL\r\nSI:{1} address\r\nSN:Bank\r\nSL:7\r\n");
        QTest::newRow("by domain: a choice") << QByteArray("SITE:https://www.poczta.pl/\r\n")
                                             << QByteArray("SITE:1\r\nSI:{0} domain\r\nSN:Poczta\r\nSL:anna\r\n");
        QTest::newRow("nothing there") << QByteArray("SITE:https://nowhere.pl/\r\n") << QByteArray("SITE:0\r\n");
        QTest::newRow("no address") << QByteArray("SITE:\r\n") << QByteArray("SITE:0\r\n");
        QTest::newRow("picked") << QByteArray("PICK:{0} https://poczta.pl/session\r\n") << fill("user=anna", "pass=tajne");
        QTest::newRow("picked, id in capitals") << QByteArray("PICK:{0U} https://poczta.pl/\r\n") << fill("user=anna", "pass=tajne");
        QTest::newRow("another site's id") << QByteArray("PICK:{1} https://poczta.pl/\r\n") << QByteArray("PICK:UNKNOWN\r\n");
        QTest::newRow("an id of no entry") << QByteArray("PICK:00000000000000000000000000000000 https://poczta.pl/\r\n")
                                           << QByteArray("PICK:UNKNOWN\r\n");
        QTest::newRow("no id") << QByteArray("PICK:\r\n") << QByteArray("PICK:MALFORMED\r\n");
        QTest::newRow("no address") << QByteArray("PICK:{0}\r\n") << QByteArray("PICK:MALFORMED\r\n");
        QTest::newRow("a short id") << QByteArray("PICK:{0S} https://poczta.pl/\r\n") << QByteArray("PICK:MALFORMED\r\n");
        QTest::newRow("not hexadecimal") << QByteArray("PICK:zz{0S} https://poczta.pl/\r\n") << QByteArray("PICK:MALFORMED\r\n");
        QTest::newRow("two blanks") << QByteArray("PICK:{0}  https://poczta.pl/\r\n") << QByteArray("PICK:UNKNOWN\r\n");
        QTest::newRow("lower case") << QByteArray("site:https://poczta.pl/\r\npick:{0} https://poczta.pl/\r\n") << QByteArray();
        QTest::newRow("a blank first") << QByteArray(" SITE:https://poczta.pl/\r\n") << QByteArray();
        QTest::newRow("a change report") << QByteArray("CName:x\r\nCWWW:https://poczta.pl/\r\nCLogin:\r\nCOld:tajne\r\nCNew:p=1\r\n")
                                         << QByteArray();
    }
    void siteLines()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        startNeverAsked();
        auto ids = [this](QByteArray text) {
            const QByteArray id0 = SiteReply::idText(list().stamp(0).id).toLatin1();
            return text.replace("{0U}", id0.toUpper()).replace("{0S}", id0.left(30))
                .replace("{0}", id0).replace("{1}", SiteReply::idText(list().stamp(1).id).toLatin1());
        };
        // Then again with a two-factor key in each entry: the answers are the same bytes, as
        // the key never leaves the program.
        for (const bool keyed : {false, true}) {
            if (keyed) {
                for (int row = 0; row < list().count(); ++row)
                    list().setCodeKey(row, QStringLiteral("otpauth://totp/?secret=JBSWY3DPEHPK3PXP"));
            }
            Client client;
            QVERIFY(client.open(port()));
            client.send(ids(request));
            if (answer.isEmpty()) {
                QVERIFY(client.silent());
            } else {
                QCOMPARE(client.answer(ids(answer).size()), ids(answer));
                QVERIFY(client.silent(100));
            }
            QCOMPARE(client.socket.state(), QAbstractSocket::ConnectedState);
        }
    }

    void sitePicksHoldTheLevels()
    {
        // Ewa is asked, at level High: logged out, the list says so and a pick fills nothing;
        // logged in, the list leaves her in, and a pick fills and logs her out after.
        startAsked(QStringLiteral("0100"));
        list().addEntry(QStringLiteral("Poczta 2"), QStringLiteral("https://poczta.pl/firma"), QStringLiteral("user=biuro"),
                        QStringLiteral("pass=2"), {}, {});
        const QByteArray id = SiteReply::idText(list().stamp(2).id).toLatin1();
        Client client;
        QVERIFY(client.open(port()));
        client.send("SITE:https://poczta.pl/x\r\nPICK:" + id + " https://poczta.pl/x\r\n");
        QCOMPARE(client.answer(32), QByteArray("SITE:LOCKED\r\nPICK:LOCKED\r\n"));
        logInWithPrompt();
        client.received = kBanner;
        client.send("SITE:https://poczta.pl/x\r\n");
        QVERIFY(client.answer(10).startsWith("SITE:2\r\n"));
        QVERIFY(form()->isLoggedIn());
        client.received = kBanner;
        ProgramFixture::answerPrompt(f->prompt(), QStringLiteral("ewa-12"));
        client.send("PICK:" + id + " https://poczta.pl/x\r\n");
        QCOMPARE(client.answer(fill("user=biuro", "pass=2").size(), 10000), fill("user=biuro", "pass=2"));
        QTRY_VERIFY(!form()->isLoggedIn());
    }

    void aChangedPasswordOverTheLink()
    {
        startNeverAsked();
        Client client;
        QVERIFY(client.open(port()));
        DesktopAlert* alert = noticeOf(form());
        client.send("CName:Zmiana\r\nCWWW:https://poczta.pl/konto/haslo\r\nCLogin:login=anna\r\nCOld:tajne\r\n"
                    "CNew:nowe_haslo=Nowe1!\r\n");
        QTRY_VERIFY(f->link().offerOpen());
        QCOMPARE(alert->message(), f->program->core().messages.text(6) + QStringLiteral("\nDotyczy loginu: anna"));
        QCOMPARE(f->link().offerEntry(), 0);
        alert->button(0)->click();
        QCOMPARE(list().cell(0, CredentialEntry::Password), QStringLiteral("pass=Nowe1!"));
        // The login page now fills the new one.
        client.send("URL:https://poczta.pl/\r\n");
        QCOMPARE(client.answer(fill("user=anna", "pass=Nowe1!").size()), fill("user=anna", "pass=Nowe1!"));
    }

    void capturesBeyondWhatAnOfferKeepsAreTold()
    {
        startNeverAsked();
        Client client;
        QVERIFY(client.open(port()));
        DesktopAlert* alert = noticeOf(form());
        client.send("EName:Poczta\r\nEWWW:https://poczta.pl/\r\nELogin:user=anna\r\nEPass:pass=inne\r\nE1:\r\nE2:\r\n");
        QTRY_VERIFY(f->link().offerOpen());
        QByteArray burst;
        for (int i = 0; i < BrowserLink::kMaxKept + 2; ++i)
            burst += "EName:N\r\nEWWW:https://s" + QByteArray::number(i) +
                     ".pl/\r\nELogin:login=a\r\nEPass:password=b\r\nE1:\r\nE2:\r\n";
        client.send(burst);
        // Every line read: the last capture is the record's.
        QTRY_COMPARE(f->link().capture().WWW, QStringLiteral("https://s%1.pl/").arg(BrowserLink::kMaxKept + 1));
        QCOMPARE(f->link().keptCount(), BrowserLink::kMaxKept);
        QCOMPARE(alert->message(), f->program->core().messages.text(6) + QStringLiteral("\nDotyczy loginu: anna"));
        alert->button(1)->click();
        QTRY_COMPARE(alert->message(), f->program->core().messages.text(Message::CapturesNotTaken).arg(2));
        QCOMPARE(alert->message(), QStringLiteral("\nNie zapisano przechwyconych logowań: 2.\nPrzyszły, gdy czekała oferta zapisu."));
        QCOMPARE(list().count(), 2 + BrowserLink::kMaxKept);
    }
};

int main(int argc, char** argv)
{
    TorvaneApplication app(argc, argv);
    TestSiteLink test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_sitelink.moc"
