// The lookup by site: the table of addresses that are and are not one site, on rows decoded and
// on rows still in a list's bytes, and the keys of the scan kept in step with the list.
#include "store/CredentialList.h"
#include "store/ListFormat.h"
#include "store/SiteLookup.h"

#include <QTest>

using Match = SiteLookup::Match;
using Candidates = std::vector<SiteLookup::Candidate>;

namespace {

void addAt(CredentialList& list, const QString& www, const QString& login = QStringLiteral("login=a"))
{
    list.addEntry(QStringLiteral("Strona"), www, login, QStringLiteral("password=x"), {}, {});
}

// The same rows as a load leaves them: still in the list's bytes.
void reload(const CredentialList& from, CredentialList& to)
{
    const ResultOf<QByteArray> bytes = listToBytes(from);
    QVERIFY(bytes.ok());
    loadListFromBytes(to, bytes.value());
    QCOMPARE(to.count(), from.count());
    QVERIFY(to.stored().isStored(0));
}

QString kindName(const Candidates& found)
{
    if (found.empty())
        return QStringLiteral("none");
    switch (found.front().match) {
    case Match::Address:
        return QStringLiteral("address");
    case Match::Host:
        return QStringLiteral("host");
    case Match::Domain:
        return QStringLiteral("domain");
    }
    return {};
}

} // namespace

class TestSiteLookup : public QObject
{
    Q_OBJECT

private slots:
    void oneEntryAndOnePage_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("match");
        auto row = [](const char* name, const char* stored, const char* page, const char* match) {
            QTest::newRow(name) << QString::fromUtf8(stored) << QString::fromUtf8(page) << QString::fromUtf8(match);
        };
        row("exact, a query cut", "https://shop.example/login", "https://shop.example/login?next=%2F", "address");
        row("other path", "https://shop.example/login", "https://shop.example/session", "host");
        row("the host's root", "https://shop.example/login", "https://shop.example/", "host");
        row("stored as the host only", "https://shop.example", "https://shop.example/a/b?c", "host");
        row("the address rule keeps its case", "https://SHOP.example/login", "https://shop.example/login", "host");
        row("upper-case page", "https://shop.example/login", "HTTPS://Shop.EXAMPLE/x", "host");
        row("a trailing dot", "https://shop.example./login", "https://shop.example/x", "host");
        row("a login in the address", "https://anna@shop.example/", "https://shop.example/x", "host");
        row("another host of the domain", "https://accounts.shop.example/login", "https://www.shop.example/", "domain");
        row("the domain itself", "https://shop.example/login", "https://www.shop.example/", "domain");
        row("two companies under co.uk", "https://alpha.co.uk/login", "https://beta.co.uk/", "none");
        row("one company under co.uk", "https://login.alpha.co.uk/", "https://www.alpha.co.uk/", "domain");
        row("two sites on github.io", "https://anna.github.io/login", "https://ewa.github.io/", "none");
        row("one site on github.io", "https://anna.github.io/a", "https://anna.github.io/b", "host");
        row("two companies under com.pl", "https://www.bank.com.pl/", "https://www.sklep.com.pl/", "none");
        row("one company under com.pl", "https://www.bank.com.pl/", "https://konto.bank.com.pl/", "domain");
        row("a public suffix below the domain", "https://bucket.s3.amazonaws.com/", "https://www.amazonaws.com/", "none");
        row("the same port", "https://shop.example:8443/login", "https://shop.example:8443/x", "host");
        row("another port", "https://shop.example:8443/login", "https://shop.example/x", "domain");
        row("the scheme's own port", "https://shop.example:443/login", "https://shop.example/x", "host");
        row("an http entry on an https page", "http://shop.example/login", "https://shop.example/x", "host");
        row("an https entry on an http page", "https://shop.example/login", "http://shop.example/x", "none");
        row("http to https, another host", "http://a.shop.example/", "https://b.shop.example/", "domain");
        row("https to http, another host", "https://a.shop.example/", "http://b.shop.example/", "none");
        row("an IP address", "http://192.168.1.10/login", "http://192.168.1.10/admin", "host");
        row("an IP address, another port", "http://192.168.1.10:8080/", "http://192.168.1.10/", "none");
        row("IP addresses that end alike", "http://10.0.1.10/", "http://192.168.1.10/", "none");
        row("IPv6", "http://[::1]:8080/login", "http://[::1]:8080/x", "host");
        row("localhost", "http://localhost:3000/login", "http://localhost:3000/x", "host");
        row("localhost, another port", "http://localhost:3000/login", "http://localhost:8080/", "none");
        row("two hosts under localhost", "http://app.localhost/", "http://api.localhost/", "none");
        row("another scheme", "ftp://shop.example/", "https://shop.example/", "none");
        row("no scheme stored", "shop.example/login", "https://shop.example/", "none");
        row("a port that is none", "https://shop.example:99999/", "https://shop.example/", "none");
        row("another site", "https://shop.example/login", "https://other.example/login", "none");
        // No host is another's look-alike, whatever stands around the stored one.
        row("index.php after the host", "http://portal.test", "http://portal.testindex.php.evil.test/", "none");
        row("index.html after the host", "http://portal.test", "http://portal.testindex.html.evil.test/", "none");
        row("index.php after a host with a path", "http://portal.test/", "http://portal.test/index.php.evil.test/", "address");
        row("index.php in the user part", "http://portal.test", "http://portal.testindex.php@evil.test/", "none");
        row("the host as the user part", "http://portal.test/", "http://portal.test@evil.test/", "none");
        row("the host as a first label", "http://portal.test/", "http://portal.test.evil.test/", "none");
        row("the host with a prefix", "http://portal.test/", "http://myportal.test/", "none");
        row("the host hyphenated", "http://portal.test/", "http://portal-test.evil.test/", "none");
        row("a label hyphenated", "http://my.portal.test/", "http://my-portal.test/", "none");
        row("a look-alike letter", "https://paypal.test/", "https://xn--pypal-4ve.test/", "none");
        row("a look-alike letter stored", "https://pаypal.test/", "https://paypal.test/", "none");
        row("a look-alike letter, both in Unicode", "https://pаypal.test/login", "https://pаypal.test/x", "host");
        row("a trailing dot on the page", "http://portal.test/", "http://portal.test./x", "host");
        row("two trailing dots", "http://portal.test/", "http://portal.test../x", "none");
        row("index.php in the path, rightly equal", "http://portal.test/", "http://portal.test/index.php?id=3", "address");
    }
    void oneEntryAndOnePage()
    {
        QFETCH(QString, stored);
        QFETCH(QString, page);
        QFETCH(QString, match);
        CredentialList decoded;
        addAt(decoded, stored);
        CredentialList loaded;
        reload(decoded, loaded);
        for (const CredentialList* list : {&decoded, &loaded}) {
            SiteLookup lookup(*list);
            const Candidates found = lookup.candidatesFor(page);
            QCOMPARE(kindName(found), match);
            QVERIFY(found.size() <= 1);
        }
    }

    void theOrderAndWhatFillsAtOnce_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<int>("atOnce");
        const QStringList site = {QStringLiteral("https://id.shop.example/"),       // 0: domain
                                  QStringLiteral("https://shop.example/login"),     // 1: host
                                  QStringLiteral("https://other.example/login"),    // 2: another site
                                  QStringLiteral("https://shop.example/session"),   // 3: host
                                  QStringLiteral("https://shop.example/login")};    // 4: the address
        QTest::newRow("two by address, the host's others after")
            << site << QStringLiteral("https://shop.example/login") << QList<int>{1, 4, 3, 0} << -1;
        QTest::newRow("one by address") << QStringList{site[0], site[1], site[3]}
                                        << QStringLiteral("https://shop.example/login") << QList<int>{1, 2, 0} << 1;
        QTest::newRow("one by host") << QStringList{site[0], site[1], site[2]}
                                     << QStringLiteral("https://shop.example/") << QList<int>{1, 0} << 1;
        QTest::newRow("two by host") << QStringList{site[1], site[3]} << QStringLiteral("https://shop.example/")
                                     << QList<int>{0, 1} << -1;
        QTest::newRow("by domain only") << QStringList{site[0], site[2]} << QStringLiteral("https://shop.example/")
                                        << QList<int>{0} << -1;
        QTest::newRow("nothing") << QStringList{site[2]} << QStringLiteral("https://shop.example/") << QList<int>{} << -1;
        QTest::newRow("by address, another scheme")
            << QStringList{QStringLiteral("file:///home/a/x.html"), site[1]}
            << QStringLiteral("file:///home/a/x.html?q") << QList<int>{0} << 0;
    }
    void theOrderAndWhatFillsAtOnce()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, page);
        QFETCH(QList<int>, rows);
        QFETCH(int, atOnce);
        CredentialList list;
        for (const QString& www : stored)
            addAt(list, www);
        SiteLookup lookup(list);
        const Candidates found = lookup.candidatesFor(page);
        QList<int> got;
        for (const SiteLookup::Candidate& c : found)
            got << c.row;
        QCOMPARE(got, rows);
        QCOMPARE(SiteLookup::fillsAtOnce(found), atOnce);
    }

    // The scan compares a stored host where it lies, in the case it was written, and reads
    // the page's address by itself: hosts in other cases, in Unicode, long ones, on the
    // candidates and on the fill, which stops at the host.
    void theFillStopsAtTheHost_data()
    {
        oneEntryAndOnePage_data();
        auto row = [](const char* name, const char* stored, const char* page, const char* match) {
            QTest::newRow(name) << QString::fromUtf8(stored) << QString::fromUtf8(page) << QString::fromUtf8(match);
        };
        const QByteArray longHost = QByteArray(300, 'a') + ".example";
        const QByteArray longStored = "https://" + longHost + "/login";
        const QByteArray longPage = "https://" + longHost.toUpper() + "/x";
        row("a long host", longStored.constData(), longPage.constData(), "host");
        row("a long host, another one", longStored.constData(), "https://aaa.example/x", "none");
        row("a page in Unicode", "https://xn--za-6ja4f8n1l.example/login", "https://zażółć.example/x", "host");
        row("an entry in Unicode", "https://ZAŻÓŁĆ.example/login", "https://xn--za-6ja4f8n1l.example/x", "host");
        row("an upper-case host of the domain", "https://LOGIN.Alpha.CO.UK/", "https://www.alpha.co.uk/", "domain");
        row("an upper-case host, another port", "https://SHOP.example:8443/", "https://shop.example/", "domain");
        row("an upper-case localhost", "http://LOCALHOST:3000/login", "http://localhost:3000/x", "host");
        row("an upper-case public suffix", "https://Bucket.S3.AmazonAWS.com/", "https://www.amazonaws.com/", "none");
        row("a host that only ends like the domain", "https://notshop.example/", "https://www.shop.example/", "none");
        row("a login in the page", "https://shop.example/", "https://anna@shop.example/x", "host");
        row("a login and its password", "https://anna:tajne@shop.example/", "https://shop.example/x", "host");
        row("a login, then a port", "https://anna:tajne@shop.example:8443/", "https://shop.example:8443/x", "host");
        row("a login, then another port", "https://anna:tajne@shop.example:8443/", "https://shop.example/x", "domain");
        row("an upper-case http entry", "HTTP://SHOP.EXAMPLE/", "https://shop.example/x", "host");
        row("an upper-case https entry on http", "HTTPS://SHOP.EXAMPLE/", "http://shop.example/x", "none");
    }
    void theFillStopsAtTheHost()
    {
        QFETCH(QString, stored);
        QFETCH(QString, page);
        QFETCH(QString, match);
        CredentialList decoded;
        addAt(decoded, stored);
        CredentialList loaded;
        reload(decoded, loaded);
        for (const CredentialList* list : {&decoded, &loaded}) {
            SiteLookup lookup(*list);
            QCOMPARE(kindName(lookup.candidatesFor(page)), match);
            // What a fill gives: the address, else the host's one entry, never the domain's.
            const int byAddress = list->findByUrl(page);
            const int filled = byAddress >= 0 ? byAddress : lookup.onlyRowOfHost(page);
            QCOMPARE(filled, match == u"address" || match == u"host" ? 0 : -1);
        }
    }

    // The fill's lookup, on lists of several rows: the one entry of the host, or nothing where
    // the host has several, as the candidates without the address say.
    void theFillAgreesWithTheCandidates_data() { theOrderAndWhatFillsAtOnce_data(); }
    void theFillAgreesWithTheCandidates()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, page);
        CredentialList decoded;
        for (const QString& www : stored)
            addAt(decoded, www);
        CredentialList loaded;
        reload(decoded, loaded);
        for (const CredentialList* list : {&decoded, &loaded}) {
            SiteLookup lookup(*list);
            QCOMPARE(lookup.onlyRowOfHost(page), SiteLookup::fillsAtOnce(lookup.candidatesFor(page, -1)));
        }
    }

    // The lookup keeps what it learnt of the last page's host: pages asked in turn, and the
    // fill's lookup between them, get what a lookup made afresh gives.
    void thePagesInTurn()
    {
        CredentialList decoded;
        for (const char* www : {"https://www.shop.example/login", "https://id.shop.example/", "https://www.bank.com.pl/",
                                "https://konto.bank.com.pl/", "https://www.sklep.com.pl/", "http://localhost:3000/",
                                "https://anna.github.io/", "https://ewa.github.io/a"})
            addAt(decoded, QString::fromUtf8(www));
        CredentialList loaded;
        reload(decoded, loaded);
        const QStringList pages = {QStringLiteral("https://www.shop.example/x"), QStringLiteral("https://www.bank.com.pl/x"),
                                   QStringLiteral("https://www.shop.example/y"), QStringLiteral("https://sklep.com.pl/"),
                                   QStringLiteral("https://www.sklep.com.pl/a"), QStringLiteral("http://localhost:3000/b"),
                                   QStringLiteral("https://anna.github.io/c"), QStringLiteral("https://www.shop.example/x"),
                                   QStringLiteral("https://konto.bank.com.pl/login")};
        for (const CredentialList* list : {&decoded, &loaded}) {
            SiteLookup lookup(*list);
            for (int turn = 0; turn < 2; ++turn) {
                for (const QString& page : pages) {
                    SiteLookup afresh(*list);
                    QCOMPARE(lookup.onlyRowOfHost(page), afresh.onlyRowOfHost(page));
                    QVERIFY(lookup.candidatesFor(page) == SiteLookup(*list).candidatesFor(page));
                    QVERIFY(lookup.candidatesFor(page) == afresh.candidatesFor(page));
                }
            }
        }
        SiteLookup lookup(loaded);
        QCOMPARE(lookup.candidatesFor(QStringLiteral("https://konto.bank.com.pl/login")).size(), size_t(2));
        QCOMPARE(lookup.candidatesFor(QStringLiteral("https://www.shop.example/x")).size(), size_t(2));
        QCOMPARE(lookup.onlyRowOfHost(QStringLiteral("https://www.shop.example/x")), 0);
        QCOMPARE(lookup.candidatesFor(QStringLiteral("https://sklep.com.pl/")).size(), size_t(1));
    }

    // The key scan goes through many rows at a time: the host's rows wherever they lie in a
    // longer list, at the edges of its blocks and in the rows after the last whole block.
    void theScanFindsEveryRow()
    {
        const QList<int> shopRows = {0, 15, 16, 63, 64, 127, 128, 191, 200, 206};
        for (const int only : {0, 63, 64, 128, 200, 206}) {
            CredentialList decoded;
            for (int row = 0; row < 207; ++row) {
                const bool shop = row == only;
                addAt(decoded, shop ? QStringLiteral("https://www.shop.example/") + QString::number(row)
                                    : QStringLiteral("https://www.site%1.example/login").arg(row));
            }
            CredentialList loaded;
            reload(decoded, loaded);
            for (const CredentialList* list : {&decoded, &loaded}) {
                SiteLookup lookup(*list);
                QCOMPARE(lookup.onlyRowOfHost(QStringLiteral("https://www.shop.example/x")), only);
                const Candidates found = lookup.candidatesFor(QStringLiteral("https://www.shop.example/x"));
                QCOMPARE(found.size(), size_t(1));
                QCOMPARE(found.front().row, only);
            }
        }
        CredentialList list;
        for (int row = 0; row < 207; ++row)
            addAt(list, shopRows.contains(row) ? QStringLiteral("https://www.shop.example/") + QString::number(row)
                                               : QStringLiteral("https://www.site%1.example/login").arg(row));
        SiteLookup lookup(list);
        QList<int> got;
        for (const SiteLookup::Candidate& c : lookup.candidatesFor(QStringLiteral("https://www.shop.example/x")))
            got << c.row;
        QCOMPARE(got, shopRows);
        QCOMPARE(lookup.onlyRowOfHost(QStringLiteral("https://www.shop.example/x")), -1);
    }

    void theKeysFollowTheList()
    {
        CredentialList decoded;
        addAt(decoded, QStringLiteral("https://other.example/"));
        addAt(decoded, QStringLiteral("https://shop.example/login"));
        CredentialList list;
        reload(decoded, list);
        SiteLookup lookup(list);
        const QString page = QStringLiteral("https://shop.example/x");
        auto rows = [&] {
            QList<int> got;
            for (const SiteLookup::Candidate& c : lookup.candidatesFor(page))
                got << c.row;
            return got;
        };
        QCOMPARE(rows(), QList<int>{1});
        // A changed address, an entry added before the others' keys, one removed, a swap.
        list.setCell(0, CredentialEntry::WWW, QStringLiteral("https://www.shop.example/"));
        QCOMPARE(rows(), (QList<int>{1, 0}));
        list.setCell(1, CredentialEntry::WWW, QStringLiteral("https://elsewhere.example/"));
        QCOMPARE(rows(), QList<int>{0});
        list.addEntry(QStringLiteral("Nowa"), QStringLiteral("https://shop.example/"), {}, {}, {}, {});
        QCOMPARE(rows(), (QList<int>{2, 0}));
        list.deleteAt(0);
        QCOMPARE(rows(), QList<int>{1});
        list.swapRows(0, 1);
        QCOMPARE(rows(), QList<int>{0});
        list.replaceAll({});
        QCOMPARE(rows(), QList<int>{});
        addAt(list, QStringLiteral("http://shop.example/"));
        QCOMPARE(rows(), QList<int>{0});
    }
};

QTEST_GUILESS_MAIN(TestSiteLookup)
#include "tst_sitelookup.moc"
