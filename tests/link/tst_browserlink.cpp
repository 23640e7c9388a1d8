// The browser link's fill and capture rules and the session's lock, without any window: a
// real list and session, a prompt that answers as the test says, and a front end that keeps
// what the link told and asked for.
#include "link/BrowserLink.h"
#include "store/CredentialList.h"
#include "users/PasswordPrompt.h"
#include "users/Session.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

const QString kNothing = QStringLiteral("NIE");

struct ScriptedPrompt : PasswordPrompt
{
    int asked = 0;
    bool answer = true;
    std::function<void()> whileAsking;
    bool askMasterPassword() override
    {
        ++asked;
        if (whileAsking)
            whileAsking();
        return answer;
    }
};

struct RecordingFrontEnd : LinkFrontEnd
{
    BrowserLink* link = nullptr;
    QList<Notice> told;
    int offers = 0;
    int withdrawals = 0;
    int saves = 0;
    bool saveWorks = true;
    void tell(Notice notice) override { told.append(notice); }
    void offerUpdate() override { ++offers; }
    void withdrawOffer() override
    {
        ++withdrawals;
        // As the notice window does: closing the offer runs its close handling.
        link->offerClosed();
    }
    bool saveList() override
    {
        ++saves;
        return saveWorks;
    }
};

} // namespace

class TestBrowserLink : public QObject
{
    Q_OBJECT

    CredentialList list;
    // A fresh session for every test: nothing one test leaves (the last locked address)
    // reaches the next.
    std::unique_ptr<Session> session;
    ScriptedPrompt prompt;
    RecordingFrontEnd frontEnd;
    std::unique_ptr<BrowserLink> link;

    void capture(const QString& www, const QString& login, const QString& password)
    {
        link->setCapture({QStringLiteral("Name"), www, login, password, QString(), QString()});
        link->handleCapture();
    }

private slots:
    void init()
    {
        list.clear();
        list.addEntry(QStringLiteral("Poczta"), QStringLiteral("https://poczta.example/login"),
                      QStringLiteral("login=ola"), QStringLiteral("password=tajne"), QString(), QString());
        link.reset();
        session = std::make_unique<Session>();
        session->setPrompt(&prompt);
        session->setLevel(SecurityLevel::Medium);
        session->setNeverAsk(false);
        prompt = ScriptedPrompt();
        frontEnd = RecordingFrontEnd();
        link = std::make_unique<BrowserLink>(list, *session);
        frontEnd.link = link.get();
        link->setFrontEnd(&frontEnd);
    }

    void loggedOutFillsNothingAndTellsOncePerAddress()
    {
        const QString page = QStringLiteral("https://poczta.example/login");
        QCOMPARE(link->fillReplyFor(page), kNothing);
        QCOMPARE(link->fillReplyFor(page), kNothing);
        QCOMPARE(frontEnd.told, QList{LinkFrontEnd::Notice::LoggedOutAtFill});
        QCOMPARE(link->fillReplyFor(QStringLiteral("https://other.example/")), kNothing);
        QCOMPARE(frontEnd.told.size(), 2);
        QCOMPARE(prompt.asked, 0);
        // Logging in forgets the address, so the next locked fill is told again.
        QVERIFY(session->logInAsking());
        session->logOut();
        QCOMPARE(link->fillReplyFor(page), kNothing);
        QCOMPARE(frontEnd.told.size(), 3);
    }

    void whenTheSessionAsksForThePassword_data()
    {
        QTest::addColumn<bool>("neverAsk");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<int>("asked");
        QTest::addColumn<bool>("filled");
        QTest::newRow("never ask") << true << false << false << 0 << true;
        QTest::newRow("accepted before") << false << true << false << 0 << true;
        QTest::newRow("typed right") << false << false << true << 1 << true;
        QTest::newRow("cancelled") << false << false << false << 1 << false;
    }

    void whenTheSessionAsksForThePassword()
    {
        QFETCH(bool, neverAsk);
        QFETCH(bool, accepted);
        QFETCH(bool, answer);
        session->logIn();
        session->setNeverAsk(neverAsk);
        if (accepted)
            session->accept();
        else
            session->withdrawAcceptance();
        prompt.answer = answer;
        QSignalSpy shown(link.get(), &BrowserLink::entryFilled);
        const QString reply = link->fillReplyFor(QStringLiteral("https://poczta.example/login?next=1"));
        QTEST(prompt.asked, "asked");
        QCOMPARE(shown.size(), 1);
        QFETCH(bool, filled);
        QCOMPARE(reply, filled ? QStringLiteral("EL:login=ola\r\nEP:password=tajne\r\nE1:\r\nE2:") : kNothing);
        QVERIFY(session->isLoggedIn());
    }

    void highLevelLogsOutAfterEveryFoundEntry()
    {
        session->setLevel(SecurityLevel::High);
        session->logIn();
        QVERIFY(link->fillReplyFor(QStringLiteral("https://poczta.example/login")) != kNothing);
        QVERIFY(!session->isLoggedIn());
        // An address without an entry does not log out.
        session->logIn();
        QCOMPARE(link->fillReplyFor(QStringLiteral("https://nowhere.example/")), kNothing);
        QVERIFY(session->isLoggedIn());
    }

    void theReplyIsTheListAsItStandsAfterThePrompt()
    {
        session->logIn();
        prompt.whileAsking = [this] { list.deleteAt(0); };
        QCOMPARE(link->fillReplyFor(QStringLiteral("https://poczta.example/login")), kNothing);
    }

    void anOpenOfferStopsFillsAndCaptures()
    {
        session->logIn();
        session->accept();
        capture(QStringLiteral("https://poczta.example/login"), QStringLiteral("login=ola"),
                QStringLiteral("password=nowe"));
        QVERIFY(link->offerOpen());
        QCOMPARE(link->offerEntry(), 0);
        QCOMPARE(frontEnd.offers, 1);
        QCOMPARE(link->fillReplyFor(QStringLiteral("https://poczta.example/login")), kNothing);
        capture(QStringLiteral("https://new.example/"), QStringLiteral("login=x"), QStringLiteral("password=y"));
        QCOMPARE(list.count(), 1);

        // Accepting stores what was offered, not what came later.
        CaptureRecord later = link->capture();
        later.Password = QStringLiteral("password=later");
        link->setCapture(later);
        link->acceptOffer();
        QVERIFY(!link->offerOpen());
        QCOMPARE(list.cell(0, CredentialEntry::Password), QStringLiteral("password=nowe"));
        QCOMPARE(frontEnd.saves, 1);
    }

    void aListChangeWithdrawsTheOffer()
    {
        session->logIn();
        capture(QStringLiteral("https://poczta.example/login"), QStringLiteral("login=inny"),
                QStringLiteral("password=tajne"));
        QVERIFY(link->offerOpen());
        list.setCell(0, CredentialEntry::Name, QStringLiteral("Renamed"));
        QCOMPARE(frontEnd.withdrawals, 1);
        QVERIFY(!link->offerOpen());
        QCOMPARE(link->offerEntry(), -1);
        link->acceptOffer();
        QCOMPARE(list.cell(0, CredentialEntry::Login), QStringLiteral("login=ola"));
    }

    void newLoginsAreStoredByCaptureMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("stored");
        QTest::newRow("all, any fields") << 1 << "q=kot" << "page=2" << true;
        QTest::newRow("login forms, a search") << 2 << "q=kot" << "page=2" << false;
        QTest::newRow("login forms, a login") << 2 << "login=ola" << "password=x" << true;
        QTest::newRow("fill only") << 3 << "login=ola" << "password=x" << false;
    }

    void newLoginsAreStoredByCaptureMode()
    {
        QFETCH(int, mode);
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(bool, stored);
        session->logIn();
        link->setCaptureMode(mode);
        capture(QStringLiteral("https://new.example/login?x=1"), login, password);
        QCOMPARE(list.count(), stored ? 2 : 1);
        QCOMPARE(frontEnd.saves, stored ? 1 : 0);
        QCOMPARE(frontEnd.told.contains(LinkFrontEnd::Notice::EntryAdded), stored);
        if (stored)
            QCOMPARE(list.cell(1, CredentialEntry::WWW), QStringLiteral("https://new.example/login"));
    }

    void aFailedSaveIsNotToldAsStored()
    {
        session->logIn();
        frontEnd.saveWorks = false;
        capture(QStringLiteral("https://new.example/"), QStringLiteral("login=ola"), QStringLiteral("password=x"));
        QCOMPARE(list.count(), 2); // the entry waits in the list for the next save
        QVERIFY(frontEnd.told.isEmpty());
    }

    void theTimeOutLogsOutAndAsksAgain()
    {
        session->logIn();
        session->accept();
        QVERIFY(session->timeOut().arm(QStringLiteral("5")));
        QVERIFY(session->timeOut().timer().isActive());
        QCOMPARE(session->timeOut().timer().interval(), 5 * 60000);
        session->timeOut().fire();
        QVERIFY(!session->isLoggedIn());
        QVERIFY(!session->passwordAccepted());
        // Minutes no timer can hold, and no number, leave the time-out off.
        for (const char* text : {"35792", "-1", "pięć"}) {
            QVERIFY2(!session->timeOut().arm(QString::fromUtf8(text)), text);
            QVERIFY(!session->timeOut().isOn() && !session->timeOut().timer().isActive());
        }
        QVERIFY(session->timeOut().arm(QStringLiteral("0")));
        QVERIFY(session->timeOut().isOn() && !session->timeOut().timer().isActive());
    }
};

QTEST_GUILESS_MAIN(TestBrowserLink)
#include "tst_browserlink.moc"
