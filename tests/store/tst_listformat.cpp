#include "store/CredentialList.h"
#include "store/ListFormat.h"
#include "store/VigenereCipher.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTest>

Q_DECLARE_METATYPE(CredentialEntry)

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

CredentialEntry entryOf(std::initializer_list<QString> cells)
{
    CredentialEntry e;
    int i = 0;
    for (const QString& c : cells)
        e[i++] = c;
    return e;
}

std::vector<CredentialEntry> rowsOf(const CredentialList& list)
{
    std::vector<CredentialEntry> out;
    for (int i = 0; i < list.count(); ++i)
        out.push_back(list.entry(i));
    return out;
}

CredentialList& load(CredentialList& list, const QByteArray& bytes, qint64 position = 0)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    buffer.seek(position);
    loadListFromStream(list, buffer);
    return list;
}

QByteArray save(const CredentialList& list, const QByteArray& header = {})
{
    QByteArray data = header;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadWrite);
    buffer.seek(header.size());
    if (!saveListToStream(list, buffer))
        qFatal("the list does not fit its layout");
    Q_ASSERT(buffer.pos() == data.size());
    return data;
}

// Random text from a mix of scripts, including characters outside the BMP.
QString randomText(QRandomGenerator& rng)
{
    static const QString alphabet =
        QStringLiteral("abcXYZ019 =?/.:ąęłńóśźżĄĘŁŃÓŚŹŻ€ßüöäčřžшщ中文😀🔑\"';\t\uFEFF");
    QString out;
    const int length = rng.bounded(0, 40);
    for (int i = 0; i < length; ++i) {
        const qsizetype at = rng.bounded(int(alphabet.size()));
        if (alphabet[at].isLowSurrogate())
            out += alphabet.mid(at - 1, 2);
        else if (alphabet[at].isHighSurrogate())
            out += alphabet.mid(at, 2);
        else
            out += alphabet[at];
    }
    return out;
}

const QByteArray kMailEntry = hex("0700" "00" "010050" "04004D61696C" "0000" "0500757365723D"
                                  "050070617373 3D" "0000" "0000");

} // namespace

class TestListFormat : public QObject
{
    Q_OBJECT

private slots:
    void emptyListIsElevenBytes()
    {
        CredentialList list;
        QCOMPARE(save(list), QByteArray("LISTVIEW01\0", 11));
        list.addEntry(QStringLiteral("x"), {}, {}, {}, {}, {});
        QCOMPARE(load(list, QByteArray("LISTVIEW01\0", 11)).count(), 0);
    }

    void rowLayouts_data()
    {
        QTest::addColumn<CredentialEntry>("entry");
        QTest::addColumn<QByteArray>("rowBytes");
        QTest::addColumn<int>("rowSize");
        QTest::newRow("all empty") << CredentialEntry{} << hex("0700 00 0000 0000 0000 0000 0000 0000 0000") << 17;
        QTest::newRow("Mail")
            << entryOf({QStringLiteral("P"), QStringLiteral("Mail"), {}, QStringLiteral("user="),
                        QStringLiteral("pass=")})
            << kMailEntry << 32;
        QTest::newRow("Łódź as UTF-8")
            << entryOf({QStringLiteral("P"), QStringLiteral("Łódź")})
            << hex("0700 00 010050 0700C581C3B364C5BA 0000 0000 0000 0000 0000") << 25;
        QTest::newRow("outside the BMP: four bytes")
            << entryOf({QStringLiteral("P"), QStringLiteral("🔑")})
            << hex("0700 00 010050 0400F09F9491 0000 0000 0000 0000 0000") << 22;
        CredentialEntry keyed = entryOf({QStringLiteral("P"), QStringLiteral("Mail")});
        keyed.codeKey = QStringLiteral("otpauth://totp/?secret=JBSWY3DP");
        // Only a row with a code key has the eighth cell; every other row stays as it was.
        QTest::newRow("a code key: an eighth cell")
            << keyed
            << hex("0800 00 010050 04004D61696C 0000 0000 0000 0000 0000 "
                   "2500 40746f74703d6f7470617574683a2f2f746f74702f3f7365637265743d4a42535759334450")
            << 61;
    }

    // The key stays through every way a list is written again: a save after a save (rows then
    // lie in the bytes written before), a change of another row, a row of the same list read
    // back. The file is a well-formed list for the reader of every Torvane before keys, which
    // reads such a row's seven cells and leaves the eighth.
    void codeKeyStaysThroughSaves()
    {
        CredentialList list;
        list.addEntry(QStringLiteral("Mail"), QStringLiteral("https://mail.pl/"), QStringLiteral("user=a"),
                      QStringLiteral("pass=b"), {}, {});
        list.addEntry(QStringLiteral("Bank"), QStringLiteral("https://bank.pl/"), QStringLiteral("id=1"),
                      QStringLiteral("pin=2"), {}, {});
        const QByteArray withoutKey = save(list);
        const QString uri = QStringLiteral("otpauth://totp/Bank:ja?secret=JBSWY3DPEHPK3PXP&issuer=Bank&digits=8");
        list.setCodeKey(1, uri);
        const QByteArray first = save(list);
        QVERIFY(first.endsWith((kCodeKeyRoleCell + uri).toUtf8()));
        QCOMPARE(save(list), first);
        list.setCell(0, CredentialEntry::Name, QStringLiteral("Poczta"));
        const QByteArray changed = save(list);
        QCOMPARE(list.codeKeyOf(1), uri);
        QVERIFY(changed.endsWith((kCodeKeyRoleCell + uri).toUtf8()));
        QCOMPARE(listLayoutProblem(changed), QString());

        CredentialList back;
        QCOMPARE(loadWellFormedList(back, changed), QString());
        QCOMPARE(back.codeKeyOf(1), uri);
        QVERIFY(back.codeKeyOf(0).isEmpty());
        QCOMPARE(save(back), changed);
        // The key removed, the file is byte for byte the one without it.
        back.setCodeKey(1, QString());
        back.setCell(0, CredentialEntry::Name, QStringLiteral("Mail"));
        QCOMPARE(save(back), withoutKey);
    }

    void rowLayouts()
    {
        QFETCH(CredentialEntry, entry);
        QFETCH(QByteArray, rowBytes);
        QFETCH(int, rowSize);
        QCOMPARE(rowBytes.size(), rowSize);
        CredentialList list;
        list.replaceAll({entry});
        const QByteArray stream = save(list);
        QCOMPARE(stream, QByteArray("LISTVIEW01\0", 11) + rowBytes);

        CredentialList back;
        load(back, stream);
        QCOMPARE(back.count(), 1);
        QCOMPARE(back.entry(0), entry);
    }

    void mailStreamIs43Bytes()
    {
        QCOMPARE(kMailEntry.size(), 32);
        CredentialList list;
        list.addEntry(QStringLiteral("Mail"), {}, QStringLiteral("user="), QStringLiteral("pass="), {}, {});
        QCOMPARE(save(list).size(), 43);
    }

    void roundTripOfGeneratedLists()
    {
        QRandomGenerator rng(2024);
        for (int round = 0; round < 200; ++round) {
            std::vector<CredentialEntry> rows(rng.bounded(0, 25));
            for (auto& row : rows) {
                for (int c = 1; c < CredentialEntry::CellCount; ++c)
                    row[c] = randomText(rng);
                // Mostly "P", the way the program writes it, sometimes other markers.
                row[CredentialEntry::Pass] = rng.bounded(4) ? QStringLiteral("P") : randomText(rng);
            }
            CredentialList list;
            list.replaceAll(rows);
            CredentialList back;
            load(back, save(list));
            QCOMPARE(rowsOf(back), rowsOf(list));
        }
    }

    // Long lists are read in parts from guessed row starts; cells that look like the start of
    // a row must not mislead the reading, and every row comes back.
    void longListsReadBack_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("lookalikes");
        QTest::addColumn<int>("firstPassBytes"); // 0: "P"
        QTest::newRow("4,000 rows") << 4000 << false << 0;
        QTest::newRow("4,000 rows whose cells look like rows") << 4000 << true << 0;
        QTest::newRow("40,000 rows whose cells look like rows") << 40000 << true << 0;
        // Deciphering that first row reaches into the second part before the parts are cut.
        QTest::newRow("300 rows, the first with a Pass of 32,000 bytes") << 300 << false << 32000;
    }
    void longListsReadBack()
    {
        QFETCH(int, rows);
        QFETCH(bool, lookalikes);
        QFETCH(int, firstPassBytes);
        QRandomGenerator rng(99);
        // A whole row of seven cells as text: its bytes are those of a row.
        QString rowLike = QString::fromUtf16(u"\u0007\u0000\u0000\u0001\u0000P");
        rowLike += QString(12, QChar(0));
        std::vector<CredentialEntry> entries(static_cast<size_t>(rows));
        for (auto& entry : entries) {
            entry[CredentialEntry::Pass] = QStringLiteral("P");
            for (int c = 1; c < CredentialEntry::CellCount; ++c) {
                entry[c] = randomText(rng);
                if (lookalikes && rng.bounded(3) == 0)
                    entry[c] += rowLike.repeated(rng.bounded(1, 6));
            }
        }
        if (firstPassBytes > 0)
            entries[0][CredentialEntry::Pass] = QString(firstPassBytes, u'A');
        CredentialList list;
        list.replaceAll(entries);
        const QByteArray bytes = save(list);
        QVERIFY(bytes.size() > 4 * 65536 || rows < 10000);
        CredentialList back;
        load(back, bytes);
        QCOMPARE(rowsOf(back), rowsOf(list));
        QCOMPARE(listLayoutProblem(bytes), QString());

        // Enciphered, each part is deciphered as its walk gets to it: every byte must be
        // deciphered once, with the key byte of its place, whatever the key's length.
        for (const QByteArray& key : {QByteArray("k"), QByteArray("Za\xBF\xF3\xB3\xE6"),
                                      QByteArray(QByteArray(4093, 'x') + "yz")}) {
            QByteArray enciphered = bytes;
            encipherBytes(key, enciphered.data(), enciphered.size());
            CredentialList deciphered;
            QCOMPARE(loadEncipheredList(deciphered, enciphered, key), QString());
            QCOMPARE(rowsOf(deciphered), rowsOf(list));
        }

        // A negative length in the middle of a long list is found too.
        list.setCell(rows / 2, CredentialEntry::Name, QStringLiteral("MARKER"));
        QByteArray negative = save(list);
        const qsizetype marker = negative.indexOf("MARKER");
        QVERIFY(marker > 2);
        negative[marker - 2] = '\xFF';
        negative[marker - 1] = '\xFF';
        CredentialList refused;
        QVERIFY(!loadWellFormedList(refused, negative).isEmpty());
        QCOMPARE(refused.count(), 0);
        // Refused when enciphered too, and then its bytes are left deciphered whole.
        const QByteArray key("Za\xBF\xF3\xB3\xE6");
        QByteArray enciphered = negative;
        encipherBytes(key, enciphered.data(), enciphered.size());
        QVERIFY(!loadEncipheredList(refused, enciphered, key).isEmpty());
        QCOMPARE(refused.count(), 0);
        QCOMPARE(enciphered, negative);

        // One byte too many at the end, or one too few, and the whole is no list.
        QVERIFY(!listLayoutProblem(QByteArray(bytes + QByteArray(1, '\0'))).isEmpty());
        QVERIFY(!listLayoutProblem(bytes.chopped(1)).isEmpty());
        CredentialList untouched;
        untouched.addEntry(QStringLiteral("kept"), {}, {}, {}, {}, {});
        QVERIFY(!loadWellFormedList(untouched, bytes.chopped(1)).isEmpty());
        QCOMPARE(untouched.count(), 1);
    }

    // Rows not yet read are written as the bytes they were read from only where decoding and
    // encoding gives the same bytes; elsewhere as the decoded text is written.
    void writingRowsNotYetRead_data()
    {
        QTest::addColumn<QByteArray>("cell");
        QTest::addColumn<bool>("sameBytes"); // well-formed UTF-8 comes back as it was
        QTest::newRow("ASCII") << QByteArray("https://a.pl/login") << true;
        QTest::newRow("Polish") << QByteArray("\xC5\x81\xC3\xB3" "d\xC5\xBA") << true;
        QTest::newRow("BOM first") << QByteArray("\xEF\xBB\xBFtajne") << true;
        QTest::newRow("outside the BMP") << QByteArray("\xF0\x9F\x94\x91") << true;
        QTest::newRow("noncharacter") << QByteArray("\xEF\xBF\xBF") << true;
        QTest::newRow("not UTF-8") << QByteArray("a\xFF" "b") << false;
        QTest::newRow("cut short") << QByteArray("ab\xC5") << false;
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << false;
        QTest::newRow("surrogate as UTF-8") << QByteArray("\xED\xA0\x80") << false;
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
    }
    void writingRowsNotYetRead()
    {
        QFETCH(QByteArray, cell);
        QFETCH(bool, sameBytes);
        QByteArray bytes = QByteArray("LISTVIEW01\0", 11);
        for (int row = 0; row < 3; ++row) {
            bytes += hex("0700 00 010050");
            for (int c = 1; c < CredentialEntry::CellCount; ++c) {
                const QByteArray text = c == CredentialEntry::Password ? cell : QByteArray("x");
                bytes += char(text.size()) + QByteArray(1, '\0') + text;
            }
        }
        CredentialList notRead;
        loadListFromBytes(notRead, bytes);
        const QByteArray written = listToBytes(notRead).value();
        CredentialList read;
        loadListFromBytes(read, bytes);
        for (int row = 0; row < read.count(); ++row)
            read.entry(row);
        QCOMPARE(written, listToBytes(read).value());
        QCOMPARE(written == bytes, sameBytes);
    }

    // A length of -1 read as 65535 would step over exactly that many bytes: here they are
    // followed by whole rows to the end, so only the sign tells that this is no list.
    void negativeLengthBeforeWholeRows()
    {
        auto row = [](const QByteArray& lastCell, bool negative) -> QByteArray {
            QByteArray r = hex("0700 00 010050 0100 4E 0000 0000 0000 0000");
            if (negative)
                return r + hex("FFFF") + lastCell;
            return r + char(lastCell.size()) + QByteArray(1, '\0') + lastCell;
        };
        QByteArray bytes = QByteArray("LISTVIEW01\0", 11);
        bytes += row("a", false);
        bytes += row(QByteArray(65535, 'x'), true);
        while (bytes.size() < 600000)
            bytes += row("b", false);
        QVERIFY(!listLayoutProblem(bytes).isEmpty());
        CredentialList list;
        list.addEntry(QStringLiteral("kept"), {}, {}, {}, {}, {});
        QVERIFY(!loadWellFormedList(list, bytes).isEmpty());
        QCOMPARE(list.count(), 1);
    }

    void writesBehindAHeaderAndReadsFromPosition()
    {
        CredentialList list;
        list.addEntry(QStringLiteral("Mail"), {}, QStringLiteral("user="), QStringLiteral("pass="), {}, {});
        const QByteArray stream = save(list, QByteArray("\x04" "abcd"));
        QCOMPARE(stream.size(), 5 + 43);
        QCOMPARE(stream.left(5), QByteArray("\x04" "abcd"));

        CredentialList back;
        QCOMPARE(load(back, stream, 5).count(), 1);
        QCOMPARE(back.entry(0), list.entry(0));

        // Only the signature and the option byte after a 5-byte header: an empty list.
        QCOMPARE(load(back, QByteArray("hhhhhLISTVIEW01\0", 16), 5).count(), 0);
    }

    void tooLongCellIsRefused()
    {
        CredentialList list;
        list.addEntry(QStringLiteral("ok"), QString(kMaxCellBytes, u'a'), {}, {}, {}, {});
        CredentialList back;
        load(back, save(list));
        QCOMPARE(back.cell(0, CredentialEntry::WWW).size(), kMaxCellBytes);

        // 16384 "ł" take 32768 bytes of UTF-8: one byte too many.
        list.addEntry(QStringLiteral("too long"), {}, {}, QStringLiteral("p=") + QString(16383, u'ł'), {}, {});
        QByteArray data("untouched");
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadWrite);
        buffer.seek(data.size());
        const Result refused = saveListToStream(list, buffer);
        QVERIFY(!refused);
        QVERIFY2(refused.text().startsWith(QStringLiteral("Entry 2 (\"too long\") has a cell of 32768 bytes")),
                 qPrintable(refused.text()));
        QCOMPARE(data, QByteArray("untouched"));
    }

    void legacyLayout_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::newRow("two rows") << QByteArrayLiteral("Ta\0b\1Fc\1")
                                  << QList<QStringList>{{QStringLiteral("a"), QStringLiteral("b")},
                                                        {QStringLiteral("c")}};
        QTest::newRow("trailing text dropped") << QByteArrayLiteral("Ta\1Fb\0tail")
                                               << QList<QStringList>{{QStringLiteral("a")},
                                                                     {QStringLiteral("b")}};
        QTest::newRow("empty first cell") << QByteArrayLiteral("\0x\1")
                                          << QList<QStringList>{{QString(), QStringLiteral("x")}};
        QTest::newRow("code page 1250") << QByteArrayLiteral("T\xA3\xF3\x64\x9F\0\xB9\1")
                                        << QList<QStringList>{{QStringLiteral("Łódź"), QStringLiteral("ą")}};
        QTest::newRow("short of the signature") << QByteArray("LISTVIEW0") << QList<QStringList>{};
        QTest::newRow("empty stream") << QByteArray() << QList<QStringList>{};
        QTest::newRow("more than seven cells cut")
            << QByteArrayLiteral("Pa\0" "1\0" "2\0" "3\0" "4\0" "5\0" "6\0" "7\1")
            << QList<QStringList>{{QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("2"),
                                   QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"),
                                   QStringLiteral("6")}};
    }
    void legacyLayout()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<QStringList>, rows);
        CredentialList list;
        list.addEntry(QStringLiteral("old"), {}, {}, {}, {}, {});
        load(list, bytes);
        QCOMPARE(list.count(), rows.size());
        for (int r = 0; r < rows.size(); ++r) {
            for (int c = 0; c < CredentialEntry::CellCount; ++c)
                QCOMPARE(list.cell(r, c), c < rows[r].size() ? rows[r][c] : QString());
        }
    }

    // Every text a cell can hold comes back exactly, and the bytes read as a well-formed list.
    void cellTextsSurvive_data()
    {
        QTest::addColumn<QString>("text");
        const QChar bom(0xFEFF);
        QTest::newRow("empty") << QString();
        QTest::newRow("BOM at the start") << bom + QStringLiteral("tajne");
        QTest::newRow("BOM in the middle") << QStringLiteral("taj") + bom + QStringLiteral("ne");
        QTest::newRow("BOM at the end") << QStringLiteral("tajne") + bom;
        QTest::newRow("BOM alone") << QString(bom);
        QTest::newRow("BOM twice") << QString(2, bom);
        QTest::newRow("BOM twice, then text") << QString(2, bom) + QStringLiteral("x");
        QTest::newRow("reversed BOM") << QStringLiteral("\uFFFEx");
        QTest::newRow("noncharacter U+FFFF") << QStringLiteral("\uFFFF");
        QTest::newRow("replacement character") << QStringLiteral("\uFFFDa");
        QTest::newRow("NUL alone") << QString(QChar(0));
        QTest::newRow("NUL inside") << QStringLiteral("a") + QChar(0) + QStringLiteral("b");
        QTest::newRow("control characters") << QStringLiteral("\x01\x02\t\r\n\x1F\x7F");
        QTest::newRow("two-byte edges") << QStringLiteral("\u0080\u07FF");
        QTest::newRow("three-byte edges") << QStringLiteral("\u0800\uD7FF\uE000");
        QTest::newRow("U+10000 and U+10FFFF") << QString::fromUcs4(U"\U00010000\U0010FFFF");
        QTest::newRow("emoji after BOM") << bom + QStringLiteral("😀");
        QTest::newRow("Polish") << QStringLiteral("Zażółć gęślą jaźń");
        QTest::newRow("longest cell") << QString(kMaxCellBytes, u'a');
        QTest::newRow("longest cell, BOM first") << bom + QString(kMaxCellBytes - 3, u'a');
    }
    void cellTextsSurvive()
    {
        QFETCH(QString, text);
        CredentialList list;
        std::vector<CredentialEntry> rows(2);
        for (int c = 0; c < CredentialEntry::CellCount; ++c)
            rows[0][c] = text;
        rows[1][CredentialEntry::Password] = text;
        list.replaceAll(rows);
        const QByteArray bytes = save(list);
        QCOMPARE(listLayoutProblem(bytes), QString());
        CredentialList back;
        load(back, bytes);
        QCOMPARE(rowsOf(back), rowsOf(list));
    }

    // What the program writes, and any list in the older layout as it was written, is a list.
    void wellFormedLists_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray sig("LISTVIEW01", 10);
        CredentialList list;
        QTest::newRow("empty list") << listToBytes(list).value();
        list.addEntry(QStringLiteral("Mail"), {}, QStringLiteral("user="), QStringLiteral("pass="), {}, {});
        list.addEntry(QStringLiteral("Łódź"), QStringLiteral("https://x.pl/"), {}, {}, {}, QString(300, u'ż'));
        QTest::newRow("two entries") << listToBytes(list).value();
        QTest::newRow("signature only") << sig;
        QTest::newRow("with check boxes") << sig + hex("80 0100 80 010050 0100 81 0000");
        QTest::newRow("count 0 row") << sig + hex("00 0000") + kMailEntry;
        QTest::newRow("two cells") << sig + hex("00 0200 00 010050 01004D");
        QTest::newRow("eight cells") << sig + hex("00 0800 00 0100 50 0000 0000 0000 0000 0000 0000 0100 58");
        QTest::newRow("checked row") << sig + hex("00 0100 01 0000");
        QTest::newRow("legacy, empty") << QByteArray();
        QTest::newRow("legacy, two rows")
            << QByteArrayLiteral("TMail\0w\0user=a\0pass=b\0\0\0\1F\xA3\xF3\x64\x9F\0\0\0\0\0\0\1");
        QTest::newRow("legacy, tab and code page") << QByteArrayLiteral("Fa\tb\0\x80\x9F\xFF\0\0\0\0\0\1");
    }
    void wellFormedLists()
    {
        QFETCH(QByteArray, bytes);
        QCOMPARE(listLayoutProblem(bytes), QString());
    }

    // Everything else is not, whatever the plain reader makes of it.
    void malformedLists_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray sig("LISTVIEW01", 10);
        QTest::newRow("option byte bits") << sig + hex("01");
        QTest::newRow("ends inside a count") << sig + hex("00 07");
        QTest::newRow("negative count") << sig + hex("00 FFFF");
        QTest::newRow("ends before the flag") << sig + hex("00 0700");
        QTest::newRow("flag bits 1 to 6") << sig + hex("00 0100 02 0000");
        QTest::newRow("flag bit 7 without check boxes") << sig + hex("00 0100 80 0000");
        QTest::newRow("check boxes, flag without bit 7") << sig + hex("80 0100 00 0000");
        QTest::newRow("ends inside a length") << sig + hex("00 0700 00 010050 04");
        QTest::newRow("negative length") << sig + hex("00 0100 00 FFFF");
        QTest::newRow("cell past the end") << sig + hex("00 0700 00 010050 04004D61");
        QTest::newRow("fewer cells than counted") << sig + hex("00 0700 00 010050");
        QTest::newRow("a byte after the last row") << sig + hex("00") + kMailEntry + hex("00");
        QTest::newRow("legacy, no row end") << QByteArrayLiteral("Ta\0\0\0\0\0\0\1Fb\0");
        QTest::newRow("legacy, trailing text") << QByteArrayLiteral("Ta\0\0\0\0\0\0\1tail");
        QTest::newRow("legacy, a line feed") << QByteArrayLiteral("Ta\nb\0\0\0\0\0\0\1");
        QTest::newRow("legacy, DEL") << QByteArrayLiteral("Ta\x7F\0\0\0\0\0\0\1");
        QTest::newRow("legacy, unassigned byte") << QByteArrayLiteral("Ta\x98\0\0\0\0\0\0\1");
        QTest::newRow("legacy, six cells") << QByteArrayLiteral("Ta\0\0\0\0\0\1");
        QTest::newRow("legacy, eight cells") << QByteArrayLiteral("Ta\0\0\0\0\0\0\0\1");
        QTest::newRow("legacy, short of the signature") << QByteArray("LISTVIEW0");
    }
    void malformedLists()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!listLayoutProblem(bytes).isEmpty());
    }

    void currentLayoutOddData_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<QStringList>>("rows");
        const QByteArray sig("LISTVIEW01", 10);
        QTest::newRow("signature only, no option byte") << sig << QList<QStringList>{};
        QTest::newRow("count 0 row stays empty") << sig + hex("00 0000") << QList<QStringList>{{}};
        QTest::newRow("negative count row stays empty")
            << sig + hex("00 FFFF 0700 00 010041") << QList<QStringList>{{}, {QStringLiteral("A")}};
        QTest::newRow("negative length is an empty cell")
            << sig + hex("00 0300 00 0100 50 00 80 0100 42") << QList<QStringList>{{QStringLiteral("P"), QString(), QStringLiteral("B")}};
        QTest::newRow("fewer than seven cells") << sig + hex("00 0200 00 010050 01004D")
                                                << QList<QStringList>{{QStringLiteral("P"), QStringLiteral("M")}};
        QTest::newRow("eight cells: the last dropped")
            << sig + hex("00 0800 00 0100 50 0000 0000 0000 0000 0000 0000 0100 58")
            << QList<QStringList>{{QStringLiteral("P")}};
        QTest::newRow("ends inside a count") << sig + hex("00 07") << QList<QStringList>{};
        QTest::newRow("ends before the flag") << sig + hex("00 0700") << QList<QStringList>{{}};
        QTest::newRow("ends inside a length") << sig + hex("00 0700 00 010050 04")
                                              << QList<QStringList>{{QStringLiteral("P")}};
        QTest::newRow("ends inside a cell's text")
            << sig + hex("00 0700 00 010050 04004D61") << QList<QStringList>{{QStringLiteral("P")}};
        QTest::newRow("malformed UTF-8 replaced")
            << sig + hex("00 0100 00 0300 41FF42") << QList<QStringList>{{QStringLiteral("A\uFFFDB")}};
    }
    void currentLayoutOddData()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<QStringList>, rows);
        CredentialList list;
        load(list, bytes);
        QCOMPARE(list.count(), rows.size());
        for (int r = 0; r < rows.size(); ++r) {
            for (int c = 0; c < CredentialEntry::CellCount; ++c)
                QCOMPARE(list.cell(r, c), c < rows[r].size() ? rows[r][c] : QString());
        }
    }
};

QTEST_GUILESS_MAIN(TestListFormat)
#include "tst_listformat.moc"
