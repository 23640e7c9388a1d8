// The host's commands for a site's entries and a changed password, against the real Torvane
// (offscreen, in this process) and against a line server of the test's that answers as told.
#include "gui/DesktopAlert.h"
#include "gui/TorvaneApplication.h"
#include "link/SiteReply.h"
#include "store/OneTimeCode.h"
#include "HostFixture.h"
#include "ProgramFixture.h"

#include <QDateTime>
#include <QJsonArray>

class TestHostSite : public QObject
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

    void aSitesEntriesThroughTorvane()
    {
        startTorvane(QStringLiteral("Anna"), QStringLiteral("1000haslo1"));
        list().addEntry(QStringLiteral("Poczta"), QStringLiteral("https://poczta.pl/login"), QStringLiteral("user=anna"),
                        QStringLiteral("pass=tajne"), {}, {});
        list().addEntry(QStringLiteral("Poczta firmowa"), QStringLiteral("https://poczta.pl/firma"),
                        QStringLiteral("user=biuro"), QStringLiteral("pass=Łódź"), {}, {});
        list().addEntry(QStringLiteral("Bank"), QStringLiteral("https://bank.pl/"), QStringLiteral("id=7"),
                        QStringLiteral("pin=1"), {}, {});
        auto id = [this](int row) { return SiteReply::idText(list().stamp(row).id); };
        HostProcess host(torvanePort());
        host.send(candidatesRequest(1, QStringLiteral("https://poczta.pl/session")));
        const QJsonArray both{QJsonObject{{QStringLiteral("entry"), id(0)}, {QStringLiteral("match"), QStringLiteral("host")},
                                          {QStringLiteral("name"), QStringLiteral("Poczta")}, {QStringLiteral("login"), QStringLiteral("anna")}},
                              QJsonObject{{QStringLiteral("entry"), id(1)}, {QStringLiteral("match"), QStringLiteral("host")},
                                          {QStringLiteral("name"), QStringLiteral("Poczta firmowa")},
                                          {QStringLiteral("login"), QStringLiteral("biuro")}}};
        QCOMPARE(host.reply(), (QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("status"), QStringLiteral("candidates")},
                                            {QStringLiteral("fill"), false}, {QStringLiteral("candidates"), both}}));
        host.send(candidatesRequest(2, QStringLiteral("https://nikt.pl/")));
        QCOMPARE(host.reply(), (QJsonObject{{QStringLiteral("id"), 2}, {QStringLiteral("status"), QStringLiteral("candidates")},
                                            {QStringLiteral("fill"), false}, {QStringLiteral("candidates"), QJsonArray()}}));
        // The one picked is filled; another site's entry is not this page's to have.
        host.send(fillEntryRequest(3, id(1), QStringLiteral("https://poczta.pl/session")));
        QCOMPARE(host.reply(), filledReply(3, QStringLiteral("user=biuro"), QStringLiteral("pass=Łódź")));
        host.send(fillEntryRequest(4, id(2), QStringLiteral("https://poczta.pl/session")));
        QCOMPARE(host.reply(), statusReply(4, "no-entry"));

        // A password changed on the site's form: offered for the entry that holds the current one.
        host.send(passwordChangeRequest(5, QStringLiteral("https://poczta.pl/ustawienia"), QStringLiteral("login=anna"),
                                        QStringLiteral("tajne"), QStringLiteral("nowe=Nowe-2")));
        QCOMPARE(host.reply(), statusReply(5, "sent"));
        QTRY_VERIFY(f->link().offerOpen());
        QCOMPARE(f->link().offerEntry(), 0);
        noticeOf(f->form())->button(0)->click();
        QCOMPARE(list().cell(0, CredentialEntry::Password), QStringLiteral("pass=Nowe-2"));
    }

    void aSitesEntriesWhileLoggedOut()
    {
        startTorvane(QStringLiteral("Ewa"), QStringLiteral("0010ewa-12"));
        QVERIFY(!f->form()->isLoggedIn());
        list().addEntry(QStringLiteral("Poczta"), QStringLiteral("https://poczta.pl/"), QStringLiteral("user=ewa"),
                        QStringLiteral("pass=1"), {}, {});
        HostProcess host(torvanePort());
        host.send(candidatesRequest(1, QStringLiteral("https://poczta.pl/x")));
        QCOMPARE(host.reply(), statusReply(1, "logged-out"));
        host.send(fillEntryRequest(2, SiteReply::idText(list().stamp(0).id), QStringLiteral("https://poczta.pl/x")));
        QCOMPARE(host.reply(), statusReply(2, "logged-out"));
    }

    void aCodeThroughTorvane()
    {
        // Only codes go through the host: the key stays in Torvane.
        startTorvane(QStringLiteral("Anna"), QStringLiteral("1000haslo1"));
        list().addEntry(QStringLiteral("Poczta"), QStringLiteral("https://poczta.pl/login"), QStringLiteral("user=anna"),
                        QStringLiteral("pass=tajne"), {}, {});
        list().addEntry(QStringLiteral("Bank"), QStringLiteral("https://bank.pl/"), QStringLiteral("id=7"),
                        QStringLiteral("pin=1"), {}, {});
        const QString keyText = QStringLiteral("JBSWY3DPEHPK3PXP");
        list().setCodeKey(0, keyText);
        const OneTimeCodeKey key = std::get<OneTimeCodeKey>(readOneTimeCodeKey(keyText));
        auto id = [this](int row) { return SiteReply::idText(list().stamp(row).id); };
        HostProcess host(torvanePort());
        const qint64 asked = QDateTime::currentSecsSinceEpoch();
        host.send(codeRequest(1, id(0), QStringLiteral("https://poczta.pl/2fa")));
        const QJsonObject reply = host.reply();
        const qint64 answered = QDateTime::currentSecsSinceEpoch();
        QCOMPARE(reply.keys(), (QStringList{QStringLiteral("code"), QStringLiteral("id"), QStringLiteral("seconds"),
                                            QStringLiteral("status")}));
        QCOMPARE(reply.value(QStringLiteral("status")).toString(), QStringLiteral("code"));
        bool found = false;
        for (qint64 t = asked; t <= answered && !found; ++t)
            found = oneTimeCodeAt(key, t) == reply.value(QStringLiteral("code")).toString() &&
                    secondsOfCodeLeft(key, t) == reply.value(QStringLiteral("seconds")).toInt();
        QVERIFY2(found, qPrintable(reply.value(QStringLiteral("code")).toString()));
        QVERIFY(reply.value(QStringLiteral("seconds")).toInt() > SiteReply::kCodeLeastSeconds);

        host.send(codeRequest(2, id(0), QStringLiteral("https://bank.pl/")));
        QCOMPARE(host.reply(), statusReply(2, "no-entry"));
        host.send(codeRequest(3, id(1), QStringLiteral("https://bank.pl/")));
        QCOMPARE(host.reply(), statusReply(3, "no-key"));
    }

    // What the host makes of each answer to the new lines, from a server of the test's.
    void answersToTheSitesLines_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QJsonObject>("reply");
        const QString id = QStringLiteral("0123456789abcdef0123456789ABCDEF");
        const QJsonObject site = candidatesRequest(1, QStringLiteral("https://a.pl/"));
        const QJsonObject pick = fillEntryRequest(1, id, QStringLiteral("https://a.pl/"));
        auto candidates = [](bool fill, const QJsonArray& list) {
            return QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("status"), QStringLiteral("candidates")},
                               {QStringLiteral("fill"), fill}, {QStringLiteral("candidates"), list}};
        };
        auto error = [](const char* text) {
            return QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("status"), QStringLiteral("error")},
                               {QStringLiteral("error"), QString::fromLatin1(text)}};
        };
        QTest::newRow("one to fill") << site << QByteArray("SITE:https://a.pl/")
                                     << QByteArray("SITE:1 FILL\r\nSI:ab host\r\nSN:Bank \xA3\xF3\x64\x9F\r\nSL:ola\r\n")
                                     << candidates(true, {QJsonObject{{QStringLiteral("entry"), QStringLiteral("ab")},
                                                                      {QStringLiteral("match"), QStringLiteral("host")},
                                                                      {QStringLiteral("name"), QStringLiteral("Bank Łódź")},
                                                                      {QStringLiteral("login"), QStringLiteral("ola")}}});
        QTest::newRow("none") << site << QByteArray("SITE:https://a.pl/") << QByteArray("SITE:0\r\n") << candidates(false, {});
        QTest::newRow("logged out") << site << QByteArray("SITE:https://a.pl/") << QByteArray("SITE:LOCKED\r\n")
                                    << statusReply(1, "logged-out");
        QTest::newRow("a count that is none") << site << QByteArray("SITE:https://a.pl/") << QByteArray("SITE:x\r\n")
                                              << error("Torvane's answer could not be read");
        QTest::newRow("lines out of order") << site << QByteArray("SITE:https://a.pl/")
                                            << QByteArray("SITE:1\r\nSN:x\r\nSI:ab host\r\nSL:y\r\n")
                                            << error("Torvane's answer could not be read");
        QTest::newRow("picked") << pick << "PICK:" + id.toLatin1() + " https://a.pl/"
                                << QByteArray("EL:u=1\r\nEP:p=2\r\nE1:\r\nE2:\r\n")
                                << filledReply(1, QStringLiteral("u=1"), QStringLiteral("p=2"));
        QTest::newRow("pick refused") << pick << "PICK:" + id.toLatin1() + " https://a.pl/" << QByteArray("PICK:REFUSED\r\n")
                                      << statusReply(1, "refused");
        QTest::newRow("pick of none") << pick << "PICK:" + id.toLatin1() + " https://a.pl/" << QByteArray("PICK:UNKNOWN\r\n")
                                      << statusReply(1, "no-entry");
        QTest::newRow("pick locked") << pick << "PICK:" + id.toLatin1() + " https://a.pl/" << QByteArray("PICK:LOCKED\r\n")
                                     << statusReply(1, "logged-out");
        QTest::newRow("pick malformed") << pick << "PICK:" + id.toLatin1() + " https://a.pl/" << QByteArray("PICK:MALFORMED\r\n")
                                        << error("Torvane refused the request");
        const QJsonObject code = codeRequest(1, id, QStringLiteral("https://a.pl/"));
        const QByteArray codeLine = "CODE:" + id.toLatin1() + " https://a.pl/";
        QTest::newRow("a code") << code << codeLine << QByteArray("CODE:012345 17\r\n")
                                << QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("status"), QStringLiteral("code")},
                                               {QStringLiteral("code"), QStringLiteral("012345")}, {QStringLiteral("seconds"), 17}};
        QTest::newRow("a code of 8") << code << codeLine << QByteArray("CODE:01234567 300\r\n")
                                     << QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("status"), QStringLiteral("code")},
                                                    {QStringLiteral("code"), QStringLiteral("01234567")}, {QStringLiteral("seconds"), 300}};
        QTest::newRow("code locked") << code << codeLine << QByteArray("CODE:LOCKED\r\n") << statusReply(1, "logged-out");
        QTest::newRow("code refused") << code << codeLine << QByteArray("CODE:REFUSED\r\n") << statusReply(1, "refused");
        QTest::newRow("code of none") << code << codeLine << QByteArray("CODE:UNKNOWN\r\n") << statusReply(1, "no-entry");
        QTest::newRow("no key") << code << codeLine << QByteArray("CODE:NONE\r\n") << statusReply(1, "no-key");
        QTest::newRow("code malformed") << code << codeLine << QByteArray("CODE:MALFORMED\r\n")
                                        << error("Torvane refused the request");
        QTest::newRow("a code too short") << code << codeLine << QByteArray("CODE:12345 17\r\n")
                                          << error("Torvane's answer could not be read");
        QTest::newRow("a code without seconds") << code << codeLine << QByteArray("CODE:123456\r\n")
                                                << error("Torvane's answer could not be read");
        QTest::newRow("a fill for a code") << code << codeLine << QByteArray("EL:u=1\r\nEP:p=2\r\nE1:\r\nE2:\r\n")
                                           << error("Torvane's answer could not be read");
        QTest::newRow("a change") << passwordChangeRequest(1, QStringLiteral("https://a.pl/\r\nSITE:x"), QString(),
                                                           QStringLiteral("stare"), QStringLiteral("n=nowe"))
                                  << QByteArray("CNew:n=nowe") << QByteArray() << statusReply(1, "sent");
    }
    void answersToTheSitesLines()
    {
        QFETCH(QJsonObject, request);
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, answer);
        QFETCH(QJsonObject, reply);
        StubServer server;
        server.answers.insert(line, answer);
        HostProcess host(server.port());
        host.send(request);
        QCOMPARE(host.reply(), reply);
    }
};

int main(int argc, char** argv)
{
    TorvaneApplication app(argc, argv);
    TestHostSite test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_hostsite.moc"
