#include "store/AddressScan.h"
#include "store/CredentialList.h"
#include "store/ListFormat.h"

#include "../fuzz/ReferenceReader.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <functional>

using ListChange = std::function<void(CredentialList&)>;
Q_DECLARE_METATYPE(ListChange)

namespace {

CredentialEntry makeEntry(const QString& pass, const QString& name, const QString& www = {})
{
    CredentialEntry e;
    e[CredentialEntry::Pass] = pass;
    e[CredentialEntry::Name] = name;
    e[CredentialEntry::WWW] = www;
    return e;
}

QStringList names(const CredentialList& list)
{
    QStringList out;
    for (int i = 0; i < list.count(); ++i)
        out << list.cell(i, CredentialEntry::Name);
    return out;
}

// The three cuts done the plain way, to hold the one-pass version against.
QString referenceNormalize(const QString& s)
{
    return reference::threeCuts(s);
}

// A list in the current layout whose WWW cells hold exactly these bytes, which need not be
// UTF-8 (a file may hold anything).
QByteArray layoutWithAddresses(const QList<QByteArray>& addresses)
{
    QByteArray out("LISTVIEW01\0", 11);
    auto cell = [&](const QByteArray& bytes) {
        out.append(char(bytes.size() & 0xFF)).append(char(bytes.size() >> 8)).append(bytes);
    };
    for (const QByteArray& www : addresses) {
        out.append("\x07\x00\x00", 3);
        cell("P");
        cell("n");
        cell(www);
        for (int c = CredentialEntry::Login; c < CredentialEntry::CellCount; ++c)
            cell({});
    }
    return out;
}

// The plain definition: the first entry whose normalised address equals the normalised request.
int plainFind(const QStringList& addresses, const QString& request)
{
    for (int row = 0; row < addresses.size(); ++row) {
        if (normalizeUrl(addresses[row]) == ::normalizeUrl(request))
            return row;
    }
    return -1;
}

// Stored addresses and requests where a shortcut could part from the plain definition: queries,
// fragments, no "/" or one at the cut, letter case, empty cells, the cuts and pieces of them, a
// request that is a prefix of an address and the other way round, characters beyond ASCII.
QList<QByteArray> addressTable()
{
    return {
        "https://poczta.example.pl/login",
        "https://poczta.example.pl/login?next=/inbox",
        "https://poczta.example.pl/login#top",
        "https://poczta.example.pl/login#top?x=1",
        "https://poczta.example.pl/",
        "https://poczta.example.pl",
        "https://poczta.example.pl?x",
        "https://poczta.example.pl/?x",
        "HTTPS://POCZTA.EXAMPLE.PL/",
        "https://poczta.example.pl/index.php",
        "https://poczta.example.pl/index.php?id=3",
        "https://poczta.example.pl/index.html",
        "https://poczta.example.pl/index.htm?a",
        "https://poczta.example.pl/Index.php?a",
        "https://poczta.example.pl/index.ph",
        "https://poczta.example.pl/index.phpx",
        "https://poczta.example.pl/index",
        "https://poczta.example.pl/x/index.php/y",
        "https://poczta.example.pl/index.htm/index.php",
        "https://poczta.example.pl/?p=index.php",
        "https://poczta.example.pl/log",
        "https://poczta.example.pl/loginx",
        "",
        "?",
        "?q=1",
        "index.php",
        "index.htm?x",
        "/",
        "i",
        "https://bank.example.com/auth/signin?continue=https%3A%2F%2Fbank.example.com%2F",
        "https://bank.example.com/auth/signin",
        "https://poczty.example.pl/login",                  // one letter apart, early on
        "http://poczta.example.pl/login",
        "https://poczta.example.pl/login/a/very/long/path/that/goes/on",
        "https://pocz\xC5\x82ta.pl/",
        "https://xn--dd-ija.pl/",
        "https://\xC5\x82\xC3\xB3" "d\xC5\xBA.pl/",         // łódź
        "https://\xC5\x82\xC3\xB3" "d\xC5\xBA.pl/index.php?a", // łódź, with a cut
        "https://poczta.example.pl/\xC5\x81?x",             // Ł before the query
        "https://poczta.example.pl/\xF0\x9F\x94\x91",        // a key, outside the BMP
        "\xEF\xBB\xBFhttps://poczta.example.pl/",            // begins with U+FEFF
        "https://poczta.example.pl/\xEF\xBB\xBF",
        "https://poczta.example.pl/\xFF",                    // not UTF-8: U+FFFD
        "https://poczta.example.pl/\xC3",                    // cut short: U+FFFD
        "https://poczta.example.pl/\xE2\x82?x",
        "https://poczta.example.pl/\xC3index.php",
        "\xFF",
    };
}

// A list of the same rows, made afresh: it has never been written, so writing it encodes every
// cell from its text.
void copyRows(const CredentialList& from, CredentialList& to)
{
    std::vector<CredentialEntry> rows;
    for (int i = 0; i < from.count(); ++i)
        rows.push_back(from.entry(i));
    to.replaceAll(std::move(rows));
}

QByteArray freshBytes(const CredentialList& list)
{
    CredentialList fresh;
    copyRows(list, fresh);
    return listToBytes(fresh).value();
}

} // namespace

class TestCredentialList : public QObject
{
    Q_OBJECT

private slots:
    void normalizeUrl_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("normalized");
        QTest::newRow("plain") << QStringLiteral("https://a.pl/login") << QStringLiteral("https://a.pl/login");
        QTest::newRow("query") << QStringLiteral("https://a.pl/login?next=1") << QStringLiteral("https://a.pl/login");
        QTest::newRow("index.php") << QStringLiteral("http://a.pl/index.php") << QStringLiteral("http://a.pl/");
        QTest::newRow("index.php with query") << QStringLiteral("http://a.pl/index.php?id=3") << QStringLiteral("http://a.pl/");
        QTest::newRow("index.html and query") << QStringLiteral("http://a.pl/x/index.html?q=1") << QStringLiteral("http://a.pl/x/");
        QTest::newRow("index.htm") << QStringLiteral("http://a.pl/index.htm") << QStringLiteral("http://a.pl/");
        QTest::newRow("capital Index.php is no cut") << QStringLiteral("http://a.pl/Index.php?x") << QStringLiteral("http://a.pl/Index.php");
        QTest::newRow("marker only after ?") << QStringLiteral("http://a.pl/?p=index.php") << QStringLiteral("http://a.pl/");
        QTest::newRow("no trailing slash kept apart") << QStringLiteral("http://a.pl?x") << QStringLiteral("http://a.pl");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("only ?") << QStringLiteral("?") << QString();
        QTest::newRow("case kept") << QStringLiteral("HTTP://A.PL/") << QStringLiteral("HTTP://A.PL/");
        QTest::newRow("partial marker at end") << QStringLiteral("a/index.ph") << QStringLiteral("a/index.ph");
        QTest::newRow("htm before php") << QStringLiteral("a/index.htm/index.php") << QStringLiteral("a/");
        // The cuts are made in the path only: never in the scheme, user part, host or port.
        QTest::newRow("index.php in the host") << QStringLiteral("http://portal.testindex.php.evil.test/") << QStringLiteral("http://portal.testindex.php.evil.test/");
        QTest::newRow("index.html in the host") << QStringLiteral("https://portal.testindex.html.evil.test/login") << QStringLiteral("https://portal.testindex.html.evil.test/login");
        QTest::newRow("in the host, then the path") << QStringLiteral("http://index.php.test/index.php?x") << QStringLiteral("http://index.php.test/");
        QTest::newRow("in the user part") << QStringLiteral("http://index.php@portal.test/index.htm") << QStringLiteral("http://index.php@portal.test/");
        QTest::newRow("in the port") << QStringLiteral("http://portal.test:index.php/") << QStringLiteral("http://portal.test:index.php/");
        QTest::newRow("in the scheme") << QStringLiteral("index.php://portal.test/") << QStringLiteral("index.php://portal.test/");
        QTest::newRow("a query right after the host") << QStringLiteral("http://portal.test?index.php") << QStringLiteral("http://portal.test");
        QTest::newRow("a fragment ends the host") << QStringLiteral("http://portal.test#index.php") << QStringLiteral("http://portal.test#");
        QTest::newRow("a backslash ends the host") << QStringLiteral("http://portal.test\\index.php") << QStringLiteral("http://portal.test\\");
        QTest::newRow("backslashes after the scheme") << QStringLiteral("http:\\\\portal.testindex.php\\x") << QStringLiteral("http:\\\\portal.testindex.php\\x");
        QTest::newRow("no scheme, //") << QStringLiteral("//portal.testindex.php/index.php") << QStringLiteral("//portal.testindex.php/");
        QTest::newRow("a scheme without //") << QStringLiteral("mailto:index.php") << QStringLiteral("mailto:");
        QTest::newRow("no scheme: all path") << QStringLiteral("portal.testindex.php") << QStringLiteral("portal.test");
    }
    void normalizeUrl()
    {
        QFETCH(QString, address);
        QFETCH(QString, normalized);
        QCOMPARE(::normalizeUrl(address), normalized);
        QCOMPARE(referenceNormalize(address), normalized);
    }

    void normalizeUrlAgreesWithThreeCuts()
    {
        // Texts built from the markers' own pieces and those of a scheme and host, where a
        // one-pass scan could go wrong.
        const QStringList pieces = {QStringLiteral("index."), QStringLiteral("php"),
                                    QStringLiteral("htm"),    QStringLiteral("?"),
                                    QStringLiteral("i"),      QStringLiteral("/"),
                                    QStringLiteral("l"),      QStringLiteral("ind"),
                                    QStringLiteral("http:"),  QStringLiteral("//"),
                                    QStringLiteral("\\"),     QStringLiteral("#"),
                                    QStringLiteral("@"),      QStringLiteral("1")};
        QRandomGenerator rng(7);
        for (int n = 0; n < 20000; ++n) {
            QString s;
            const int parts = rng.bounded(8);
            for (int p = 0; p < parts; ++p)
                s += pieces[rng.bounded(int(pieces.size()))];
            QCOMPARE(::normalizeUrl(s), referenceNormalize(s));
        }
    }

    void findByUrl()
    {
        CredentialList list;
        QCOMPARE(list.findByUrl(QStringLiteral("http://a.pl/")), -1);
        QCOMPARE(list.findByUrl(QString()), -1);

        list.addEntry(QStringLiteral("first"), QStringLiteral("http://a.pl/index.php?id=1"), {}, {}, {}, {});
        list.addEntry(QStringLiteral("second"), QStringLiteral("http://a.pl/"), {}, {}, {}, {});
        list.addEntry(QStringLiteral("empty"), QString(), {}, {}, {}, {});
        list.addEntry(QStringLiteral("longer"), QStringLiteral("http://a.pl/index"), {}, {}, {}, {});
        list.addEntry(QStringLiteral("cut inside prefix"), QStringLiteral("b/index.php"), {}, {}, {}, {});

        // Same normalised address twice: the lower position wins.
        QCOMPARE(list.findByUrl(QStringLiteral("http://a.pl/?x")), 0);
        QCOMPARE(list.findByUrl(QStringLiteral("http://a.pl/index.html")), 0);
        QCOMPARE(list.findByUrl(QStringLiteral("http://a.pl")), -1);
        QCOMPARE(list.findByUrl(QStringLiteral("http://a.pl/index")), 3);
        QCOMPARE(list.findByUrl(QStringLiteral("HTTP://a.pl/")), -1);
        // The stored address is cut before the request's length: it is not a match for "b/index".
        QCOMPARE(list.findByUrl(QStringLiteral("b/index")), -1);
        QCOMPARE(list.findByUrl(QStringLiteral("b/")), 4);
        // The entry with an empty address answers exactly the requests that normalise to "".
        QCOMPARE(list.findByUrl(QString()), 2);
        QCOMPARE(list.findByUrl(QStringLiteral("?q")), 2);
        QCOMPARE(list.findByUrl(QStringLiteral("index.php")), 2);
    }

    // findByUrl against the plain definition, for every request of the table, over rows decoded
    // as strings, rows still in the list's bytes, and a mix, with the rows in several orders so
    // that every position can be the first match; in a list short enough to be walked whole and
    // one long enough to be walked in parts, as read, and as a list made afresh holds them before
    // and after it has written them.
    void findByUrlAgreesWithThePlainDefinition_data()
    {
        QTest::addColumn<int>("decodeEvery"); // 0: none decoded; 1: all; 2: every other row
        QTest::addColumn<int>("filler");      // long rows before and after the table's
        QTest::addColumn<int>("made");        // 0: read from bytes; 1: made afresh; 2: and written
        for (const int filler : {0, 200}) {
            const QByteArray how = filler ? ", walked in parts" : "";
            QTest::newRow(QByteArray("rows in the bytes" + how).constData()) << 0 << filler << 0;
            QTest::newRow(QByteArray("rows decoded" + how).constData()) << 1 << filler << 0;
            QTest::newRow(QByteArray("every other row decoded" + how).constData()) << 2 << filler << 0;
            // Every row of a list made afresh is decoded from the start.
            QTest::newRow(QByteArray("made afresh" + how).constData()) << 0 << filler << 1;
            QTest::newRow(QByteArray("made afresh and written" + how).constData()) << 0 << filler << 2;
        }
    }
    void findByUrlAgreesWithThePlainDefinition()
    {
        QFETCH(int, decodeEvery);
        QFETCH(int, filler);
        QFETCH(int, made);
        const QList<QByteArray> table = addressTable();
        QStringList requests;
        for (const QByteArray& bytes : table)
            requests << cellTextOf(bytes);
        requests << QStringLiteral("https://poczta.example.pl/login?other") << QStringLiteral("https://poczta.example.pl/\uFFFD")
                 << QStringLiteral("https://poczta.example.pl/\uFFFD?y") << QStringLiteral("https://poczta.example.pl/index.php#x")
                 << QStringLiteral("https://ł.pl/") << QStringLiteral("https://łódź.pl/") << QStringLiteral("https://łódź.pl/?q")
                 << QStringLiteral("\uFEFF") << QStringLiteral("\uFFFD") << QStringLiteral("https://poczta.example.pl/Ł")
                 << QStringLiteral("https://poczta.example.pl/\uFFFDindex.php?a") << QStringLiteral("https://poczta.example.pl/logi")
                 << QStringLiteral("https://p") << QStringLiteral("https://poczta.ex") << QStringLiteral("https://pocz")
                 << QStringLiteral("https://poczła.pl/") << QStringLiteral("https://poczta.example.pl/filler/7")
                 << QStringLiteral("https://poczta.example.pl/filler/");

        QList<QByteArray> fill;
        for (int i = 0; i < filler; ++i)
            fill << "https://poczta.example.pl/filler/" + QByteArray::number(i) + "/" + QByteArray(300, 'x');
        // The long lists take a few of the orders only: the table's rows are the same.
        for (int rotation = 0; rotation < table.size(); rotation += filler ? 7 : 1) {
            QList<QByteArray> rows = fill + table.mid(rotation) + table.mid(0, rotation);
            rows.append(table); // every address twice: the first one must win
            rows.append(fill);
            QStringList plain;
            for (const QByteArray& bytes : rows)
                plain << cellTextOf(bytes);

            CredentialList list;
            if (made > 0) {
                std::vector<CredentialEntry> entries;
                for (const QString& www : plain)
                    entries.push_back(makeEntry(QStringLiteral("P"), QStringLiteral("n"), www));
                list.replaceAll(std::move(entries));
                if (made == 2)
                    QVERIFY(listToBytes(list).ok());
            } else {
                loadListFromBytes(list, layoutWithAddresses(rows));
            }
            QCOMPARE(list.count(), rows.size());
            QCOMPARE(list.stored().rows(), made == 1 ? 0 : rows.size());
            if (decodeEvery > 0) {
                for (int row = 0; row < list.count(); row += decodeEvery)
                    QCOMPARE(list.cell(row, CredentialEntry::WWW), plain[row]);
            }
            for (const QString& request : requests)
                QCOMPARE(list.findByUrl(request), plainFind(plain, request));
        }
    }

    // The first test's scan, both forms, against its plain meaning: from `from` on, the rows it
    // steps over (four at a time) all differ, and it stops at a group of four that holds a row
    // that agrees, or where fewer than four are left.
    void theFirstTestSkipsOnlyRowsThatDiffer()
    {
        using AddressScan::FirstTest;
        QRandomGenerator rng(5);
        auto word = [&] { return rng.generate64(); };
        for (int round = 0; round < 2000; ++round) {
            // Masks as requests make them: the whole words, a part of one, nothing.
            const int maskedBytes = int(rng.bounded(17));
            FirstTest mask{};
            for (int b = 0; b < maskedBytes; ++b)
                mask[size_t(b / 8)] |= quint64(0xFF) << (8 * (b % 8));
            const FirstTest wanted{word(), word()};
            const int rows = int(rng.bounded(14));
            std::vector<FirstTest> tests;
            std::vector<bool> agrees;
            for (int r = 0; r < rows; ++r) {
                const bool agree = rng.bounded(5) == 0;
                FirstTest t{wanted[0] ^ (word() & ~mask[0]), wanted[1] ^ (word() & ~mask[1])};
                if (!agree && maskedBytes > 0) {
                    const int bit = int(rng.bounded(8 * maskedBytes));
                    t[size_t(bit / 64)] ^= quint64(1) << (bit % 64);
                }
                tests.push_back(t);
                agrees.push_back(agree || maskedBytes == 0);
            }
            for (int from = 0; from <= rows; ++from) {
                qsizetype expected = from;
                while (expected + 4 <= rows &&
                       std::none_of(agrees.begin() + expected, agrees.begin() + expected + 4, [](bool a) { return a; }))
                    expected += 4;
                QCOMPARE(AddressScan::skipDifferingNarrow(tests.data(), from, rows, wanted, mask), expected);
                if (AddressScan::hasWide())
                    QCOMPARE(AddressScan::skipDifferingWide(tests.data(), from, rows, wanted, mask), expected);
            }
        }
        if (!AddressScan::hasWide())
            qWarning("this processor has no AVX2: only the narrow scan was tested");
    }

    void findByUrlAgreesOnGeneratedAddresses()
    {
        // Addresses and requests built from the markers' own pieces and bytes beyond ASCII.
        const QList<QByteArray> pieces = {"index.", "php", "htm", "?", "i", "/", "l", "ind",
                                          "a", "\xC5\x82", "\xFF", "\xEF\xBB\xBF", "#",
                                          "http://", "https:", "\\", ":"};
        QRandomGenerator rng(11);
        auto make = [&] {
            QByteArray s;
            const int parts = rng.bounded(6);
            for (int p = 0; p < parts; ++p)
                s += pieces[rng.bounded(int(pieces.size()))];
            return s;
        };
        for (int round = 0; round < 300; ++round) {
            QList<QByteArray> rows;
            for (int i = 0; i < 12; ++i)
                rows << make();
            QStringList plain;
            for (const QByteArray& bytes : rows)
                plain << cellTextOf(bytes);
            CredentialList list;
            loadListFromBytes(list, layoutWithAddresses(rows));
            for (int i = 0; i < 12; ++i) {
                const QString request = cellTextOf(make());
                QCOMPARE(list.findByUrl(request), plainFind(plain, request));
                QCOMPARE(list.findByUrl(plain[i]), plainFind(plain, plain[i]));
            }
        }
    }

    // A text that UTF-8 cannot hold (a lone surrogate) is written as U+FFFD. Until the list is
    // read again, its entry still holds the text as it was, and a lookup must go by that.
    void aWrittenEntryIsFoundByItsOwnTextNotItsBytes()
    {
        const QString www = QStringLiteral("https://poczta.example.pl/") + QChar(0xD800) + u'x';
        CredentialList list;
        list.addEntry(QStringLiteral("a"), www, {}, {}, {}, {});
        QVERIFY(listToBytes(list).ok());
        QVERIFY(list.stored().isStored(0));
        QCOMPARE(list.findByUrl(www), 0);
        QCOMPARE(list.findByUrl(QStringLiteral("https://poczta.example.pl/\uFFFDx")), -1);
    }

    void rowsInTheBytesBehaveAsDecodedRows()
    {
        CredentialList written;
        written.addEntry(QStringLiteral("a"), QStringLiteral("https://a.pl/"), QStringLiteral("u=1"), {}, {}, {});
        written.addEntry(QStringLiteral("b"), QStringLiteral("https://b.pl/"), {}, QStringLiteral("p=2"), {}, {});
        written.addEntry(QStringLiteral("c"), QStringLiteral("https://c.pl/"), {}, {}, QStringLiteral("x=3"), {});
        CredentialList list;
        loadListFromBytes(list, listToBytes(written).value());

        // Deleting, adding and editing among rows that were never read.
        list.deleteAt(1);
        QCOMPARE(list.addEntry(QStringLiteral("d"), QStringLiteral("https://d.pl/"), {}, {}, {}, {}), 2);
        list.setFormCells(0, QStringLiteral("u=9"), {}, {}, {});
        QCOMPARE(names(list), (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d")}));
        QCOMPARE(list.cell(0, CredentialEntry::Login), QStringLiteral("u=9"));
        QCOMPARE(list.cell(1, CredentialEntry::P1), QStringLiteral("x=3"));
        QCOMPARE(list.findByUrl(QStringLiteral("https://c.pl/?q")), 1);

        // Other Pass texts in a file put the rows in Pass order, as for decoded rows.
        written.setCell(0, CredentialEntry::Pass, QStringLiteral("Z"));
        loadListFromBytes(list, listToBytes(written).value());
        QCOMPARE(names(list), (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")}));
        // And what is written back is what was read.
        QCOMPARE(listToBytes(list).value(), listToBytes(written).value());
    }

    // A written list keeps its bytes and copies the unchanged rows from them at the next write:
    // every change must show in what is written next, the same as for a list never written.
    void writingAgainAfterAChangeWritesTheChange_data()
    {
        QTest::addColumn<ListChange>("change");
        for (int column = 0; column < CredentialEntry::CellCount; ++column) {
            QTest::addRow("setCell %d", column) << ListChange([column](CredentialList& l) {
                l.setCell(1, column, QStringLiteral("łódź=") + QString::number(l.count()));
            });
        }
        QTest::newRow("setCell WWW, a long address") << ListChange([](CredentialList& l) {
            l.setCell(1, CredentialEntry::WWW, QStringLiteral("https://www.poczta-nowa.example.pl/login"));
        });
        QTest::newRow("setCell Pass, the row moves") << ListChange([](CredentialList& l) {
            l.setCell(0, CredentialEntry::Pass, QStringLiteral("Z"));
        });
        QTest::newRow("setCell, lone surrogate") << ListChange([](CredentialList& l) {
            l.setCell(2, CredentialEntry::Password, QString(QChar(0xD800)) + u"x");
        });
        QTest::newRow("SetFormCells") << ListChange([](CredentialList& l) {
            l.setFormCells(2, QStringLiteral("u=9"), QStringLiteral("p=9"), {}, QStringLiteral("x=1"));
        });
        QTest::newRow("deleteAt") << ListChange([](CredentialList& l) { l.deleteAt(1); });
        QTest::newRow("AddEntry") << ListChange([](CredentialList& l) {
            l.addEntry(QStringLiteral("nowy"), QStringLiteral("https://www.nowy-sklep.example.pl/konto"), {}, {}, {}, {});
        });
        QTest::newRow("clear, then AddEntry") << ListChange([](CredentialList& l) {
            l.clear();
            l.addEntry(QStringLiteral("sam"), QStringLiteral("https://sam.pl/"), {}, {}, {}, {});
        });
        QTest::newRow("replaceAll") << ListChange([](CredentialList& l) {
            std::vector<CredentialEntry> rows;
            rows.push_back(makeEntry(QStringLiteral("Q"), QStringLiteral("q"), QStringLiteral("https://q.pl/")));
            rows.push_back(makeEntry(QStringLiteral("P"), QStringLiteral("p")));
            l.replaceAll(std::move(rows));
        });
        QTest::newRow("read, not changed") << ListChange([](CredentialList& l) {
            for (int i = 0; i < l.count(); ++i)
                QVERIFY(!l.cell(i, CredentialEntry::Name).isEmpty());
        });
    }

    void writingAgainAfterAChangeWritesTheChange()
    {
        QFETCH(ListChange, change);
        // The lookup follows every change too, before the list is written and after.
        const QStringList requests = {
            QStringLiteral("https://a.pl/"), QStringLiteral("https://b.pl/łódź?x"), QStringLiteral("https://c.pl/"),
            QStringLiteral("https://www.poczta-nowa.example.pl/login?x=1"), QStringLiteral("https://www.poczta-nowa.example.pl/"),
            QStringLiteral("https://www.nowy-sklep.example.pl/konto"), QStringLiteral("https://sam.pl/"),
            QStringLiteral("https://q.pl/"), QStringLiteral("łódź=4"), QString()};
        auto lookupsAgree = [&requests](const CredentialList& list, const CredentialList& model) {
            QStringList addresses;
            for (int i = 0; i < model.count(); ++i)
                addresses << model.cell(i, CredentialEntry::WWW);
            for (const QString& request : requests) {
                if (list.findByUrl(request) != plainFind(addresses, request))
                    return false;
            }
            return true;
        };
        CredentialList written;
        written.addEntry(QStringLiteral("a"), QStringLiteral("https://a.pl/"), QStringLiteral("u=1"), {}, {}, {});
        written.addEntry(QStringLiteral("b"), QStringLiteral("https://b.pl/łódź"), {}, QStringLiteral("p=2"), {}, {});
        written.addEntry(QStringLiteral("c"), QStringLiteral("https://c.pl/"), {}, {}, QStringLiteral("x=3"), {});
        written.addEntry(QStringLiteral("d"), {}, {}, {}, {}, QStringLiteral("o=4"));
        const QByteArray file = listToBytes(written).value();

        // A list just read (rows in the file's bytes), a list written once, and one written
        // after it was read: each is changed twice, written after each change, and must write
        // what a list made afresh with the same rows writes, and read back to the same rows.
        for (int start = 0; start < 3; ++start) {
            CredentialList list;
            if (start == 1)
                copyRows(written, list);
            else
                loadListFromBytes(list, file);
            if (start >= 1)
                QCOMPARE(listToBytes(list).value(), file);
            CredentialList model;
            copyRows(list, model);
            for (int round = 0; round < 2; ++round) {
                change(list);
                change(model);
                QVERIFY(lookupsAgree(list, model));
                QVERIFY(lookupsAgree(model, model));
                const QByteArray bytes = listToBytes(list).value();
                QVERIFY(lookupsAgree(list, model));
                QCOMPARE(bytes, freshBytes(model));
                CredentialList reread;
                loadListFromBytes(reread, bytes);
                QCOMPARE(freshBytes(reread), bytes);
                QCOMPARE(reread.count(), model.count());
                for (int i = 0; i < model.count(); ++i)
                    QCOMPARE(list.entry(i), model.entry(i));
                // Written once more without a change: the same bytes.
                QCOMPARE(listToBytes(list).value(), bytes);
            }
        }
    }

    void fieldValueAndPrefix_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("name and value") << QStringLiteral("user=anna") << QStringLiteral("anna") << QStringLiteral("user=");
        QTest::newRow("ends with =") << QStringLiteral("pass=") << QString() << QStringLiteral("pass=");
        QTest::newRow("no =") << QStringLiteral("anna") << QStringLiteral("anna") << QString();
        QTest::newRow("two =") << QStringLiteral("q=a=b") << QStringLiteral("a=b") << QStringLiteral("q=");
        QTest::newRow("empty") << QString() << QString() << QString();
        QTest::newRow("only =") << QStringLiteral("=") << QString() << QStringLiteral("=");
    }
    void fieldValueAndPrefix()
    {
        QFETCH(QString, cell);
        QFETCH(QString, value);
        QFETCH(QString, prefix);
        QCOMPARE(fieldValue(cell), value);
        QCOMPARE(fieldPrefix(cell), prefix);
    }

    void fieldValueShowsAtMost1000Units()
    {
        const QString value(1500, u'x');
        CredentialList list;
        list.addEntry(QStringLiteral("n"), {}, {}, QStringLiteral("pw=") + value, {}, {});
        QCOMPARE(fieldValue(list.cell(0, CredentialEntry::Password)), value.left(1000));
        QCOMPARE(list.cell(0, CredentialEntry::Password).size(), 1503);
        QCOMPARE(fieldValue(value), value.left(1000));
    }

    void addEntryAndSetFormCells()
    {
        CredentialList list;
        QCOMPARE(list.addEntry(QStringLiteral("Mail"), QStringLiteral("w"), QStringLiteral("user=a"),
                               QStringLiteral("pass=b"), QStringLiteral("x=1"), QStringLiteral("y=2")),
                 0);
        QCOMPARE(list.addEntry(QStringLiteral("Bank"), {}, {}, {}, {}, {}), 1);
        const CredentialEntry expected{{QStringLiteral("P"), QStringLiteral("Mail"), QStringLiteral("w"),
                                        QStringLiteral("user=a"), QStringLiteral("pass=b"),
                                        QStringLiteral("x=1"), QStringLiteral("y=2")}};
        QCOMPARE(list.entry(0), expected);

        list.setFormCells(0, QStringLiteral("u=c"), QStringLiteral("p=d"), {}, QStringLiteral("z=3"));
        CredentialEntry updated = expected;
        updated[CredentialEntry::Login] = QStringLiteral("u=c");
        updated[CredentialEntry::Password] = QStringLiteral("p=d");
        updated[CredentialEntry::P1] = QString();
        updated[CredentialEntry::P2] = QStringLiteral("z=3");
        QCOMPARE(list.entry(0), updated);
        QCOMPARE(names(list), (QStringList{QStringLiteral("Mail"), QStringLiteral("Bank")}));
    }

    void rowsKeepPassOrder()
    {
        // Rows from a file may carry other Pass values; the list orders them stably by Pass.
        CredentialList list;
        list.replaceAll({makeEntry(QStringLiteral("Z"), QStringLiteral("z1")),
                         makeEntry(QStringLiteral("P"), QStringLiteral("p1")),
                         makeEntry(QString(), QStringLiteral("empty")),
                         makeEntry(QStringLiteral("P"), QStringLiteral("p2"))});
        QCOMPARE(names(list), (QStringList{QStringLiteral("empty"), QStringLiteral("p1"),
                                           QStringLiteral("p2"), QStringLiteral("z1")}));
        // A new entry goes behind the other "P" rows, not to the very end.
        QCOMPARE(list.addEntry(QStringLiteral("p3"), {}, {}, {}, {}, {}), 3);

        // Setting a Pass cell re-sorts and the selection follows its entry.
        list.setCurrentRow(0);
        list.setCell(0, CredentialEntry::Pass, QStringLiteral("Q"));
        QCOMPARE(names(list), (QStringList{QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3"),
                                           QStringLiteral("empty"), QStringLiteral("z1")}));
        QCOMPARE(list.currentRow(), 3);
    }

    void currentRowFollowsChanges()
    {
        CredentialList list;
        for (const char* n : {"a", "b", "c", "d"})
            list.addEntry(QString::fromLatin1(n), {}, {}, {}, {}, {});
        QSignalSpy spy(&list, &CredentialList::currentRowChanged);
        list.setCurrentRow(2);
        list.deleteAt(0);
        QCOMPARE(list.currentRow(), 1);
        list.deleteAt(1);
        QCOMPARE(list.currentRow(), -1);
        QCOMPARE(names(list), (QStringList{QStringLiteral("b"), QStringLiteral("d")}));
        list.setCurrentRow(5);
        QCOMPARE(list.currentRow(), -1);
        list.setCurrentRow(1);
        list.clear();
        QCOMPARE(list.count(), 0);
        QCOMPARE(list.currentRow(), -1);
        QCOMPARE(spy.size(), 5);
    }

    void itemModelShowsTheCells()
    {
        CredentialList list;
        list.addEntry(QStringLiteral("Mail"), QStringLiteral("w"), QStringLiteral("user="), {}, {}, {});
        QCOMPARE(list.rowCount(), 1);
        QCOMPARE(list.columnCount(), 7);
        QCOMPARE(list.data(list.index(0, CredentialEntry::Name)).toString(), QStringLiteral("Mail"));
        QCOMPARE(list.headerData(CredentialEntry::Name, Qt::Horizontal).toString(), QStringLiteral("Name"));
        QCOMPARE(list.headerData(CredentialEntry::P2, Qt::Horizontal).toString(), QStringLiteral("P2"));

        QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
        list.setCell(0, CredentialEntry::Name, QStringLiteral("Poczta"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(list.data(list.index(0, CredentialEntry::Name)).toString(), QStringLiteral("Poczta"));
    }
};

QTEST_GUILESS_MAIN(TestCredentialList)
#include "tst_credentiallist.moc"
