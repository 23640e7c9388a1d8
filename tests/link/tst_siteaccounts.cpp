// A site's several logins as captures meet them, and the save offer through merges of what
// another session wrote: the browser link over a real user's list and file in a temporary
// home, with a front end that saves the list as the window does.
#include "TestHome.h"

#include "link/BrowserLink.h"
#include "link/SiteReply.h"
#include "store/CredentialList.h"
#include "store/MasterKey.h"
#include "store/UserDatabase.h"
#include "users/Session.h"
#include "users/UserDirectory.h"

#include <QDir>
#include <QTest>

#include <memory>

namespace {

const QString kUser = QStringLiteral("Anna");
const QString kPassword = QStringLiteral("haslo-anny");

MasterRecord::Fields neverAsked()
{
    return MasterRecord::Fields{true, false, true, false, kPassword};
}

// A user's open list as one session holds it.
struct OpenUser
{
    Session session;
    CredentialList list;
    std::unique_ptr<UserDirectory> users;

    explicit OpenUser(const QString& dataDir)
        : users(std::make_unique<UserDirectory>(session, list, UserStorage{dataDir}, KdfParameters::smallest()))
    {
    }
    bool open()
    {
        session.open(kUser);
        return users->openListWith(kPassword, true).outcome == UserDirectory::Opening::Outcome::Opened;
    }
    int rowNamed(const QString& name) const
    {
        for (int row = 0; row < list.count(); ++row) {
            if (list.cell(row, CredentialEntry::Name) == name)
                return row;
        }
        return -1;
    }
};

struct SavingFrontEnd : LinkFrontEnd
{
    BrowserLink* link = nullptr;
    UserDirectory* users = nullptr;
    QStringList offeredLogins;
    QList<Notice> told;
    int withdrawals = 0;
    int saves = 0;
    void tell(Notice notice) override { told.append(notice); }
    void offerUpdate(const QString& login) override { offeredLogins.append(login); }
    void tellCapturesNotTaken(int) override { QFAIL("no capture comes while an offer waits here"); }
    void withdrawOffer() override
    {
        ++withdrawals;
        link->offerClosed();
    }
    bool saveList() override
    {
        ++saves;
        return users->saveList().ok();
    }
};

} // namespace

class TestSiteAccounts : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    QString m_dataDir;
    std::unique_ptr<OpenUser> m_here;
    SavingFrontEnd m_frontEnd;
    std::unique_ptr<BrowserLink> m_link;

    CredentialList& list() const { return m_here->list; }
    void capture(const QString& www, const QString& login, const QString& password)
    {
        m_link->setCapture({QStringLiteral("Strona"), www, login, password, QString(), QString()});
        m_link->handleCapture();
    }
    // The user's file as the next session would read it.
    std::vector<CredentialEntry> onDisk() const
    {
        CredentialList read;
        if (loadUserFile(read, m_dataDir, kUser, kPassword).outcome != UserFileLoad::Outcome::Loaded)
            return {};
        std::vector<CredentialEntry> entries;
        for (int row = 0; row < read.count(); ++row)
            entries.push_back(read.entry(row));
        return entries;
    }
    std::vector<CredentialEntry> entries() const
    {
        std::vector<CredentialEntry> all;
        for (int row = 0; row < list().count(); ++row)
            all.push_back(list().entry(row));
        return all;
    }

private slots:
    void initTestCase() { QVERIFY(initialiseSodium().ok()); }

    void init()
    {
        m_link.reset();
        m_here.reset();
        m_home = std::make_unique<TestHome>();
        m_dataDir = m_home->data() + QStringLiteral("/Torvane/");
        QVERIFY(QDir().mkpath(m_dataDir));
        m_here = std::make_unique<OpenUser>(m_dataDir);
        QVERIFY(m_here->users->createUser(kUser, neverAsked()).ok());
        QVERIFY(m_here->open());
        // Two accounts of one login page, and a shop whose entry is of another of its hosts.
        list().addEntry(QStringLiteral("Poczta"), QStringLiteral("https://poczta.example/login"),
                        QStringLiteral("login=ola"), QStringLiteral("password=tajne"), {}, {});
        list().addEntry(QStringLiteral("Poczta firmowa"), QStringLiteral("https://poczta.example/login"),
                        QStringLiteral("login=biuro"), QStringLiteral("password=firma"), {}, {});
        list().addEntry(QStringLiteral("Sklep"), QStringLiteral("https://www.sklep.example/konto"),
                        QStringLiteral("user=Ala@Sklep.pl"), QStringLiteral("pass=sklep-1"),
                        QStringLiteral("remember=1"), {});
        QVERIFY(m_here->users->saveList().ok());
        m_here->session.logIn();
        m_link = std::make_unique<BrowserLink>(list(), m_here->session);
        m_frontEnd = SavingFrontEnd();
        m_frontEnd.link = m_link.get();
        m_frontEnd.users = m_here->users.get();
        m_link->setFrontEnd(&m_frontEnd);
    }

    void aCaptureIsOneOfTheSitesLogins_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        // "offer": an offer to change `row`, naming `named`; "new": a new entry; "nothing".
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("named");
        // What the offered entry holds once accepted: its login and password cells.
        QTest::addColumn<QString>("acceptedLogin");
        QTest::addColumn<QString>("acceptedPassword");
        const QString mail = QStringLiteral("https://poczta.example/login?next=%2F");
        const QString shop = QStringLiteral("https://login.sklep.example/signin");
        QTest::newRow("the same login, another password") << 2 << mail << "login=ola" << "password=nowe"
            << "offer" << 0 << "ola" << "login=ola" << "password=nowe";
        QTest::newRow("the second account's login, another password") << 2 << mail << "login=biuro"
            << "password=nowa-firma" << "offer" << 1 << "biuro" << "login=biuro" << "password=nowa-firma";
        QTest::newRow("the same login in other letters and blanks") << 2 << mail << "login= OLA " << "password=nowe"
            << "offer" << 0 << "ola" << "login=ola" << "password=nowe";
        QTest::newRow("the same login in fields renamed, another password") << 2 << mail << "email=Ola"
            << "haslo=nowe" << "offer" << 0 << "ola" << "email=ola" << "haslo=nowe";
        QTest::newRow("the same login and password") << 2 << mail << "login=ola" << "password=tajne"
            << "nothing" << -1 << "" << "" << "";
        QTest::newRow("the same login in other letters and fields, the same password") << 2 << mail
            << "user=OLA" << "pass=tajne" << "nothing" << -1 << "" << "" << "";
        QTest::newRow("the same login, no password") << 1 << mail << "login=ola" << "password="
            << "nothing" << -1 << "" << "" << "";
        QTest::newRow("another login, capturing all") << 1 << mail << "login=ewa" << "password=tajne"
            << "new" << -1 << "" << "" << "";
        QTest::newRow("another login, capturing logins") << 2 << mail << "login=ewa" << "password=ewa-1"
            << "new" << -1 << "" << "" << "";
        QTest::newRow("another login that is no login form, capturing logins") << 2 << mail << "q=ewa"
            << "page=2" << "nothing" << -1 << "" << "" << "";
        QTest::newRow("another login, capturing nothing") << 3 << mail << "login=ewa" << "password=ewa-1"
            << "nothing" << -1 << "" << "" << "";
        QTest::newRow("no login shown, a password stored") << 2 << mail << "" << "password=firma"
            << "nothing" << -1 << "" << "" << "";
        QTest::newRow("no login shown, another password") << 2 << mail << "" << "password=inne"
            << "new" << -1 << "" << "" << "";
        // Another host of the shop's registrable domain: its entry keeps its own page's fields.
        QTest::newRow("another host of the site, the same login, another password") << 2 << shop
            << "email=ala@sklep.pl" << "password=sklep-2" << "offer" << 2 << "Ala@Sklep.pl"
            << "user=Ala@Sklep.pl" << "pass=sklep-2";
        QTest::newRow("another host of the site, the same login and password") << 2 << shop
            << "email=ala@sklep.pl" << "password=sklep-1" << "nothing" << -1 << "" << "" << "";
        QTest::newRow("another host of the site, another login") << 2 << shop << "email=ewa@sklep.pl"
            << "password=sklep-1" << "new" << -1 << "" << "" << "";
        QTest::newRow("another site, the same login") << 2 << "https://sklep.example.org/" << "email=Ala@Sklep.pl"
            << "password=sklep-2" << "new" << -1 << "" << "" << "";
    }
    void aCaptureIsOneOfTheSitesLogins()
    {
        QFETCH(int, mode);
        QFETCH(QString, page);
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(QString, outcome);
        QFETCH(int, row);
        m_link->setCaptureMode(mode);
        const std::vector<CredentialEntry> before = entries();
        capture(page, login, password);

        QCOMPARE(m_link->offerOpen(), outcome == u"offer");
        if (outcome == u"nothing") {
            QCOMPARE(entries(), before);
            QCOMPARE(m_frontEnd.saves, 0);
            QVERIFY(m_frontEnd.offeredLogins.isEmpty() && m_frontEnd.told.isEmpty());
            return;
        }
        if (outcome == u"new") {
            // Appended as captured, on disk at once; the page's site now names it beside the
            // others.
            QCOMPARE(list().count(), int(before.size()) + 1);
            const CredentialEntry& added = list().entry(list().count() - 1);
            QCOMPARE(added[CredentialEntry::WWW], normalizeUrl(page));
            QCOMPARE(added[CredentialEntry::Login], login);
            QCOMPARE(added[CredentialEntry::Password], password);
            QCOMPARE(m_frontEnd.told, QList{LinkFrontEnd::Notice::EntryAdded});
            QCOMPARE(onDisk(), entries());
            const QString site = m_link->siteReplyFor(page);
            QVERIFY2(site.contains(u"\r\nSL:" + fieldValue(login).left(1000)), qPrintable(site));
            for (int r = 0; r < int(before.size()); ++r)
                QCOMPARE(list().entry(r), before[size_t(r)]);
            return;
        }
        QCOMPARE(m_link->offerEntry(), row);
        QTEST(m_frontEnd.offeredLogins.value(0), "named");
        QCOMPARE(m_frontEnd.offeredLogins.size(), 1);
        QCOMPARE(entries(), before);
        m_link->acceptOffer();
        QFETCH(QString, acceptedLogin);
        QFETCH(QString, acceptedPassword);
        std::vector<CredentialEntry> expected = before;
        expected[size_t(row)][CredentialEntry::Login] = acceptedLogin;
        expected[size_t(row)][CredentialEntry::Password] = acceptedPassword;
        QCOMPARE(entries(), expected);
        QCOMPARE(onDisk(), expected);
    }

    void anOfferStaysThroughAMergeThatLeavesItsEntry_data()
    {
        QTest::addColumn<QString>("there");
        QTest::addColumn<bool>("staysOpen");
        QTest::newRow("another entry deleted") << "delete Poczta" << true;
        QTest::newRow("another entry changed") << "change Sklep" << true;
        QTest::newRow("an entry added") << "add" << true;
        QTest::newRow("the offered entry changed") << "change Poczta firmowa" << false;
        QTest::newRow("the offered entry deleted") << "delete Poczta firmowa" << false;
    }
    void anOfferStaysThroughAMergeThatLeavesItsEntry()
    {
        QFETCH(QString, there);
        QFETCH(bool, staysOpen);
        capture(QStringLiteral("https://poczta.example/login"), QStringLiteral("login=biuro"),
                QStringLiteral("password=nowa-firma"));
        QVERIFY(m_link->offerOpen());
        QCOMPARE(m_link->offerEntry(), 1);
        const CredentialEntry offered = list().entry(1);

        // Another session of the same user changes the file meanwhile.
        OpenUser other(m_dataDir);
        QVERIFY(other.open());
        const QString what = there.section(u' ', 0, 0);
        const QString name = there.section(u' ', 1);
        if (what == u"delete") {
            other.list.deleteAt(other.rowNamed(name));
        } else if (what == u"change") {
            other.list.setCell(other.rowNamed(name), CredentialEntry::Password, QStringLiteral("pass=z-innej-sesji"));
        } else {
            other.list.addEntry(QStringLiteral("Bank"), QStringLiteral("https://bank.example/"),
                                QStringLiteral("id=1"), QStringLiteral("pin=2"), {}, {});
        }
        QVERIFY(other.users->saveList().ok());
        std::vector<CredentialEntry> theirs;
        for (int r = 0; r < other.list.count(); ++r)
            theirs.push_back(other.list.entry(r));
        QVERIFY(!m_here->users->mergeOutsideChanges());
        QCOMPARE(entries(), theirs);

        QCOMPARE(m_link->offerOpen(), staysOpen);
        QCOMPARE(m_frontEnd.withdrawals, staysOpen ? 0 : 1);
        const std::vector<CredentialEntry> merged = entries();
        m_link->acceptOffer();
        if (!staysOpen) {
            QCOMPARE(m_link->offerEntry(), -1);
            QCOMPARE(entries(), merged);
            return;
        }
        // The click changes the offered entry, wherever the merge put it, and nothing else.
        const int now = m_here->rowNamed(QStringLiteral("Poczta firmowa"));
        QVERIFY(now >= 0);
        std::vector<CredentialEntry> expected = merged;
        CredentialEntry updated = offered;
        updated[CredentialEntry::Password] = QStringLiteral("password=nowa-firma");
        expected[size_t(now)] = updated;
        QCOMPARE(entries(), expected);
        QCOMPARE(onDisk(), expected);
    }
};

QTEST_GUILESS_MAIN(TestSiteAccounts)
#include "tst_siteaccounts.moc"
