// The browser link's fill and capture rules and the session's lock, without any window: a
// real list and session, a prompt that answers as the test says, and a front end that keeps
// what the link told and asked for.
#include "link/BrowserLink.h"
#include "link/SiteReply.h"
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
    QStringList offeredLogins;
    int withdrawals = 0;
    int saves = 0;
    bool saveWorks = true;
    QList<int> notTaken;
    void tell(Notice notice) override { told.append(notice); }
    void offerUpdate(const QString& login) override
    {
        ++offers;
        offeredLogins.append(login);
    }
    void withdrawOffer() override
    {
        ++withdrawals;
        // As the notice window does: closing the offer runs its close handling.
        link->offerClosed();
    }
    void tellCapturesNotTaken(int count) override { notTaken.append(count); }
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
    void changePassword(const QString& www, const QString& login, const QString& current, const QString& next)
    {
        link->setPasswordChange({QStringLiteral("Zmiana hasła"), www, login, current, next});
        link->handlePasswordChange();
    }
    QString id(int row) const { return SiteReply::idText(list.stamp(row).id); }
    // A second account on the mail site, at another page of its host.
    void addSecondAccount()
    {
        list.addEntry(QStringLiteral("Poczta firmowa"), QStringLiteral("https://poczta.example/konto"),
                      QStringLiteral("login=biuro"), QStringLiteral("password=firma"), QString(), QString());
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

    void fillsGoOnWhileAnOfferWaitsAndCapturesAreKept()
    {
        session->logIn();
        session->accept();
        list.addEntry(QStringLiteral("Bank"), QStringLiteral("https://bank.example/"), QStringLiteral("id=1"),
                      QStringLiteral("pin=2"), QString(), QString());
        capture(QStringLiteral("https://poczta.example/login"), QStringLiteral("login=ola"),
                QStringLiteral("password=nowe"));
        QVERIFY(link->offerOpen());
        QCOMPARE(link->offerEntry(), 0);
        QCOMPARE(frontEnd.offers, 1);
        // The offered page gets its entry as stored, another page its own.
        QCOMPARE(link->fillReplyFor(QStringLiteral("https://poczta.example/login")),
                 QStringLiteral("EL:login=ola\r\nEP:password=tajne\r\nE1:\r\nE2:"));
        QCOMPARE(link->fillReplyFor(QStringLiteral("https://bank.example/")),
                 QStringLiteral("EL:id=1\r\nEP:pin=2\r\nE1:\r\nE2:"));
        QVERIFY(link->offerOpen());
        // Two captures come meanwhile: kept, in order, the list untouched.
        capture(QStringLiteral("https://new.example/"), QStringLiteral("login=x"), QStringLiteral("password=y"));
        capture(QStringLiteral("https://bank.example/"), QStringLiteral("id=1"), QStringLiteral("pin=3"));
        QCOMPARE(list.count(), 2);
        QCOMPARE(link->keptCount(), 2);

        // Accepting stores what was offered, not what came later.
        link->acceptOffer();
        QVERIFY(!link->offerOpen());
        QCOMPARE(list.cell(0, CredentialEntry::Password), QStringLiteral("password=nowe"));
        QCOMPARE(frontEnd.saves, 1);
        // Then the kept ones are taken: the new page stored, the bank's change offered, which
        // waits for its own answer.
        QTRY_COMPARE(list.count(), 3);
        QCOMPARE(list.cell(2, CredentialEntry::WWW), QStringLiteral("https://new.example/"));
        QVERIFY(link->offerOpen());
        QCOMPARE(link->offerEntry(), 1);
        QCOMPARE(frontEnd.offers, 2);
        QCOMPARE(link->keptCount(), 0);
    }

    void keptCapturesWaitForTheirUser()
    {
        session->logIn();
        session->open(QStringLiteral("Ola"));
        capture(QStringLiteral("https://poczta.example/login"), QStringLiteral("login=ola"),
                QStringLiteral("password=nowe"));
        QVERIFY(link->offerOpen());
        capture(QStringLiteral("https://new.example/"), QStringLiteral("login=x"), QStringLiteral("password=y"));
        QCOMPARE(link->keptCount(), 1);
        // Another user is opened before the offer goes: the capture was not for this list.
        session->open(QStringLiteral("Ewa"));
        link->declineOffer();
        QTRY_COMPARE(frontEnd.notTaken, QList<int>{1});
        QCOMPARE(link->keptCount(), 0);
        QCOMPARE(list.count(), 1);
        // A capture while logged out is not kept at all.
        capture(QStringLiteral("https://poczta.example/login"), QStringLiteral("login=ola"),
                QStringLiteral("password=znowu"));
        QVERIFY(link->offerOpen());
        session->logOut();
        capture(QStringLiteral("https://new.example/"), QStringLiteral("login=x"), QStringLiteral("password=y"));
        QCOMPARE(link->keptCount(), 0);
    }

    void capturesBeyondTheKeptOnesAreCountedAndTold()
    {
        session->logIn();
        capture(QStringLiteral("https://poczta.example/login"), QStringLiteral("login=ola"),
                QStringLiteral("password=nowe"));
        QVERIFY(link->offerOpen());
        const int sent = BrowserLink::kMaxKept + 3;
        for (int i = 0; i < sent; ++i)
            capture(QStringLiteral("https://strona%1.example/").arg(i), QStringLiteral("login=x"),
                    QStringLiteral("password=y"));
        QCOMPARE(link->keptCount(), BrowserLink::kMaxKept);
        // Nothing is said while the offer is on screen: a notice would close it.
        QVERIFY(frontEnd.notTaken.isEmpty());
        link->declineOffer();
        // The kept ones are stored in the order they came, then the rest is told, once.
        QTRY_COMPARE(frontEnd.notTaken, QList<int>{3});
        QCOMPARE(list.count(), 1 + BrowserLink::kMaxKept);
        QCOMPARE(list.cell(1, CredentialEntry::WWW), QStringLiteral("https://strona0.example/"));
        QCOMPARE(list.cell(BrowserLink::kMaxKept, CredentialEntry::WWW),
                 QStringLiteral("https://strona%1.example/").arg(BrowserLink::kMaxKept - 1));
        QCOMPARE(frontEnd.told.last(), LinkFrontEnd::Notice::EntryAdded);

        // A kept change that opens an offer of its own: the count waits until that one closes.
        capture(QStringLiteral("https://poczta.example/login"), QStringLiteral("login=ola"),
                QStringLiteral("password=znowu"));
        QVERIFY(link->offerOpen());
        capture(QStringLiteral("https://strona0.example/"), QStringLiteral("login=x"), QStringLiteral("password=z"));
        for (int i = 0; i < BrowserLink::kMaxKept; ++i)
            capture(QStringLiteral("https://inna%1.example/").arg(i), QStringLiteral("login=x"),
                    QStringLiteral("password=y"));
        link->declineOffer();
        QTRY_VERIFY(link->offerOpen());
        QCOMPARE(link->offerEntry(), 1);
        QCOMPARE(frontEnd.notTaken, QList<int>{3});
        link->declineOffer();
        QTRY_COMPARE(frontEnd.notTaken, (QList<int>{3, 1}));
        QCOMPARE(link->keptCount(), 0);
    }

    void theSiteListNamesEntriesWithoutPasswordsAndAsksNothing()
    {
        addSecondAccount();
        list.addEntry(QStringLiteral("Konto"), QStringLiteral("https://id.example/"), QStringLiteral("login=x"),
                      QStringLiteral("password=y"), QString(), QString());
        const QString page = QStringLiteral("https://poczta.example/session");
        QCOMPARE(link->siteReplyFor(page), SiteReply::kLocked);
        QCOMPARE(frontEnd.told, QList{LinkFrontEnd::Notice::LoggedOutAtFill});
        session->setLevel(SecurityLevel::High);
        session->logIn();
        const QString reply = link->siteReplyFor(page);
        QCOMPARE(reply, QStringLiteral("SITE:2\r\nSI:") + id(0) + QStringLiteral(" host\r\nSN:Poczta\r\nSL:ola\r\nSI:") +
                            id(1) + QStringLiteral(" host\r\nSN:Poczta firmowa\r\nSL:biuro"));
        QVERIFY(!reply.contains(u"tajne") && !reply.contains(u"firma\r"));
        QCOMPARE(prompt.asked, 0);
        QVERIFY(session->isLoggedIn());
        // One by address: filled at once, the site's other one after it.
        QCOMPARE(link->siteReplyFor(QStringLiteral("https://poczta.example/konto?x=1")),
                 QStringLiteral("SITE:2 FILL\r\nSI:") + id(1) + QStringLiteral(" address\r\nSN:Poczta firmowa\r\nSL:biuro\r\nSI:") +
                     id(0) + QStringLiteral(" host\r\nSN:Poczta\r\nSL:ola"));
        QCOMPARE(link->siteReplyFor(QStringLiteral("https://www.id.example/")),
                 QStringLiteral("SITE:1\r\nSI:") + id(2) + QStringLiteral(" domain\r\nSN:Konto\r\nSL:x"));
        QCOMPARE(link->siteReplyFor(QStringLiteral("https://nowhere.example/")), QStringLiteral("SITE:0"));
        // A name that would end the line keeps to its one line.
        list.setCell(0, CredentialEntry::Name, QStringLiteral("Po\r\nczta"));
        QVERIFY(link->siteReplyFor(page).contains(u"SN:Po??czta\r\n"));
    }

    void aPickedEntryIsFilledAsAFillIs_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("neverAsk");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<int>("asked");
        QTest::addColumn<bool>("filled");
        QTest::addColumn<bool>("loggedInAfter");
        QTest::newRow("never ask") << int(SecurityLevel::NeverAsk) << true << false << 0 << true << true;
        QTest::newRow("medium, typed right") << int(SecurityLevel::Medium) << false << true << 1 << true << true;
        QTest::newRow("medium, cancelled") << int(SecurityLevel::Medium) << false << false << 1 << false << true;
        QTest::newRow("high, typed right") << int(SecurityLevel::High) << false << true << 1 << true << false;
        QTest::newRow("high, cancelled") << int(SecurityLevel::High) << false << false << 1 << false << false;
    }
    void aPickedEntryIsFilledAsAFillIs()
    {
        QFETCH(int, level);
        QFETCH(bool, neverAsk);
        QFETCH(bool, answer);
        QFETCH(bool, filled);
        addSecondAccount();
        session->setLevel(SecurityLevel(level));
        session->setNeverAsk(neverAsk);
        session->logIn();
        prompt.answer = answer;
        QSignalSpy shown(link.get(), &BrowserLink::entryFilled);
        const QString reply = link->pickReplyFor(id(1) + QStringLiteral(" https://poczta.example/session"));
        QTEST(prompt.asked, "asked");
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).at(0).toInt(), 1);
        QCOMPARE(reply, filled ? QStringLiteral("EL:login=biuro\r\nEP:password=firma\r\nE1:\r\nE2:") : SiteReply::kPickRefused);
        QTEST(session->isLoggedIn(), "loggedInAfter");
    }

    void aPickOutsideThePagesSiteFillsNothing()
    {
        list.addEntry(QStringLiteral("Bank"), QStringLiteral("https://bank.example/"), QStringLiteral("id=1"),
                      QStringLiteral("pin=2"), QString(), QString());
        session->setNeverAsk(true);
        // Logged out: told, nothing filled.
        QCOMPARE(link->pickReplyFor(id(1) + QStringLiteral(" https://bank.example/")), SiteReply::kPickLocked);
        QCOMPARE(frontEnd.told.size(), 1);
        session->logIn();
        QSignalSpy shown(link.get(), &BrowserLink::entryFilled);
        // The bank's id on the mail page, an https entry on an http page, an id of no entry.
        QCOMPARE(link->pickReplyFor(id(1) + QStringLiteral(" https://poczta.example/")), SiteReply::kPickUnknown);
        QCOMPARE(link->pickReplyFor(id(0) + QStringLiteral(" http://poczta.example/login")), SiteReply::kPickUnknown);
        QCOMPARE(link->pickReplyFor(QString(32, u'0') + QStringLiteral(" https://poczta.example/login")),
                 SiteReply::kPickUnknown);
        QCOMPARE(shown.size(), 0);
        // The entry deleted while the person typed the password: nothing.
        session->setNeverAsk(false);
        prompt.whileAsking = [this] { list.deleteAt(0); };
        QCOMPARE(link->pickReplyFor(id(0) + QStringLiteral(" https://poczta.example/")), SiteReply::kPickUnknown);
    }

    void aPageWithOneEntryOnItsHostIsFilledByTheOldCommand()
    {
        session->logIn();
        session->accept();
        const QString reply = QStringLiteral("EL:login=ola\r\nEP:password=tajne\r\nE1:\r\nE2:");
        QCOMPARE(link->fillReplyFor(QStringLiteral("https://poczta.example/session")), reply);
        QCOMPARE(link->fillReplyFor(QStringLiteral("https://POCZTA.example./")), reply);
        // Never an https entry on an http page, nor a domain's entry without a choice.
        QCOMPARE(link->fillReplyFor(QStringLiteral("http://poczta.example/login")), kNothing);
        QCOMPARE(link->fillReplyFor(QStringLiteral("https://www.poczta.example/login")), kNothing);
        // Two on the host: the old command cannot say which, so it fills neither.
        addSecondAccount();
        QCOMPARE(link->fillReplyFor(QStringLiteral("https://poczta.example/session")), kNothing);
        // By address, the first as ever.
        QCOMPARE(link->fillReplyFor(QStringLiteral("https://poczta.example/login")), reply);
    }

    void aChangedPasswordIsOfferedForTheEntryThatHoldsTheCurrentOne_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::addColumn<int>("offer"); // -2 none, -1 a new entry, else the entry updated
        const QString page = QStringLiteral("https://poczta.example/ustawienia/haslo?krok=2");
        QTest::newRow("the current one, no login shown") << page << QString() << "tajne" << "new=nowe" << 0;
        QTest::newRow("the current one and its login") << page << "user=ola" << "tajne" << "new=nowe" << 0;
        QTest::newRow("the second account's") << page << QString() << "firma" << "new=nowe" << 1;
        QTest::newRow("another login") << page << "user=ewa" << "tajne" << "new=nowe" << -1;
        QTest::newRow("no entry holds it") << page << QString() << "inne" << "new=nowe" << -1;
        QTest::newRow("another site") << "https://bank.example/haslo" << QString() << "tajne" << "new=nowe" << -1;
        QTest::newRow("stored already") << page << QString() << "stare" << "new=tajne" << -2;
        QTest::newRow("no current password") << page << QString() << "" << "new=nowe" << -2;
        QTest::newRow("no new password") << page << QString() << "tajne" << "new=" << -2;
        QTest::newRow("the same again") << page << QString() << "tajne" << "new=tajne" << -2;
    }
    void aChangedPasswordIsOfferedForTheEntryThatHoldsTheCurrentOne()
    {
        QFETCH(QString, page);
        QFETCH(QString, login);
        QFETCH(QString, current);
        QFETCH(QString, next);
        QFETCH(int, offer);
        addSecondAccount();
        session->logIn();
        changePassword(page, login, current, next);
        QCOMPARE(link->offerOpen(), offer > -2);
        QCOMPARE(frontEnd.offers, offer > -2 ? 1 : 0);
        if (offer < -1)
            return;
        QCOMPARE(link->offerAddsEntry(), offer == -1);
        QCOMPARE(link->offerEntry(), offer);
        // The offer names the login it changes, or the one it would store.
        const QString named = offer >= 0 ? list.cell(offer, CredentialEntry::Login) : login;
        QCOMPARE(frontEnd.offeredLogins, QStringList{fieldValue(named)});
        const CredentialEntry before = offer >= 0 ? list.entry(offer) : CredentialEntry();
        link->acceptOffer();
        QCOMPARE(frontEnd.saves, 1);
        if (offer >= 0) {
            // Only the password's value changes; its field name is the login page's.
            CredentialEntry expected = before;
            expected[CredentialEntry::Password] = QStringLiteral("password=nowe");
            QCOMPARE(list.entry(offer), expected);
            QCOMPARE(list.count(), 2);
        } else {
            QCOMPARE(list.count(), 3);
            const CredentialEntry& added = list.entry(2);
            QCOMPARE(added[CredentialEntry::Name], QStringLiteral("Zmiana hasła"));
            QCOMPARE(added[CredentialEntry::WWW], normalizeUrl(page));
            QCOMPARE(added[CredentialEntry::Login], login);
            QCOMPARE(added[CredentialEntry::Password], next);
            QCOMPARE(frontEnd.told, QList{LinkFrontEnd::Notice::EntryAdded});
        }
    }

    void aChangedPasswordIsLetBeWhereACaptureWouldBe()
    {
        // Logged out, and capturing nothing: no offer.
        changePassword(QStringLiteral("https://poczta.example/haslo"), QString(), QStringLiteral("tajne"),
                       QStringLiteral("p=nowe"));
        session->logIn();
        link->setCaptureMode(int(BrowserLink::CaptureMode::FillOnly));
        changePassword(QStringLiteral("https://poczta.example/haslo"), QString(), QStringLiteral("tajne"),
                       QStringLiteral("p=nowe"));
        QVERIFY(!link->offerOpen());
        // Declined: nothing stored. An offer on screen keeps a change for after it.
        link->setCaptureMode(int(BrowserLink::CaptureMode::LoginForms));
        changePassword(QStringLiteral("https://poczta.example/haslo"), QString(), QStringLiteral("tajne"),
                       QStringLiteral("p=nowe"));
        QVERIFY(link->offerOpen());
        changePassword(QStringLiteral("https://other.example/haslo"), QString(), QStringLiteral("a"),
                       QStringLiteral("p=b"));
        QCOMPARE(link->keptCount(), 1);
        link->declineOffer();
        QCOMPARE(list.cell(0, CredentialEntry::Password), QStringLiteral("password=tajne"));
        QTRY_VERIFY(link->offerOpen());
        QVERIFY(link->offerAddsEntry());
    }

    void aListChangeWithdrawsTheOffer()
    {
        session->logIn();
        capture(QStringLiteral("https://poczta.example/login"), QStringLiteral("login=ola"),
                QStringLiteral("password=inne"));
        QVERIFY(link->offerOpen());
        list.setCell(0, CredentialEntry::Name, QStringLiteral("Renamed"));
        QCOMPARE(frontEnd.withdrawals, 1);
        QVERIFY(!link->offerOpen());
        QCOMPARE(link->offerEntry(), -1);
        link->acceptOffer();
        QCOMPARE(list.cell(0, CredentialEntry::Password), QStringLiteral("password=tajne"));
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
