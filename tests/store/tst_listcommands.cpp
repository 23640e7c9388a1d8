#include "store/CredentialList.h"
#include "store/ListCommands.h"
#include "store/ListFormat.h"
#include "store/VigenereCipher.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

QStringList words(const QString& text)
{
    return text.split(u' ');
}

QStringList column(const CredentialList& list, int cell)
{
    QStringList out;
    for (int i = 0; i < list.count(); ++i)
        out << list.cell(i, cell);
    return out;
}

} // namespace

class TestListCommands : public QObject
{
    Q_OBJECT

private slots:
    void sortByName_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("www");
        QTest::addColumn<QStringList>("sortedNames");
        QTest::addColumn<QStringList>("sortedWww");
        QTest::newRow("case folded, last of equals first") << words(QStringLiteral("b A a")) << words(QStringLiteral("1 2 3"))
                                                           << words(QStringLiteral("a A b")) << words(QStringLiteral("3 2 1"));
        QTest::newRow("equal names give 3, 1, 2") << words(QStringLiteral("A A A")) << words(QStringLiteral("1 2 3"))
                                                  << words(QStringLiteral("A A A")) << words(QStringLiteral("3 1 2"));
        QTest::newRow("letters with diacritics after Z") << words(QStringLiteral("Zakopane Łódź Bank")) << words(QStringLiteral("z l b"))
                                                         << words(QStringLiteral("Bank Zakopane Łódź")) << words(QStringLiteral("b z l"));
        QTest::newRow("a prefix first") << words(QStringLiteral("Banking Bank")) << words(QStringLiteral("x y"))
                                        << words(QStringLiteral("Bank Banking")) << words(QStringLiteral("y x"));
        QTest::newRow("one entry") << words(QStringLiteral("x")) << words(QStringLiteral("w")) << words(QStringLiteral("x")) << words(QStringLiteral("w"));
    }
    void sortByName()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, www);
        QFETCH(QStringList, sortedNames);
        QFETCH(QStringList, sortedWww);
        CredentialList list;
        std::vector<CredentialEntry> rows;
        for (int i = 0; i < names.size(); ++i) {
            CredentialEntry e;
            e.cells = {QStringLiteral("P%1").arg(i), names[i], www[i], QStringLiteral("l=%1").arg(i), {}, {}, {}};
            rows.push_back(e);
        }
        list.replaceAll(rows);
        sortEntries(list, CredentialEntry::Name);
        QCOMPARE(column(list, CredentialEntry::Name), sortedNames);
        QCOMPARE(column(list, CredentialEntry::WWW), sortedWww);
        // Pass stays in place; the other cells travel with their entry.
        for (int i = 0; i < list.count(); ++i) {
            QCOMPARE(list.cell(i, CredentialEntry::Pass), QStringLiteral("P%1").arg(i));
            QCOMPARE(list.cell(i, CredentialEntry::Login), QStringLiteral("l=%1").arg(www.indexOf(list.cell(i, CredentialEntry::WWW))));
        }
    }

    void fieldValueEdits()
    {
        QCOMPARE(withFieldValue(QStringLiteral("user=anna"), QStringLiteral("ewa")), QStringLiteral("user=ewa"));
        QCOMPARE(withFieldValue(QStringLiteral("anna"), QStringLiteral("ewa")), QStringLiteral("ewa"));
        QCOMPARE(withFieldValue(QStringLiteral("p=a=b"), QStringLiteral("c")), QStringLiteral("p=c"));
        const QString longValue(1500, u'v');
        QCOMPARE(withFieldValue(QStringLiteral("pass="), longValue).size(), 1505);
    }

    void csv()
    {
        CredentialList list;
        QCOMPARE(csvBytes(list, u';'), QByteArray());
        list.addEntry(QStringLiteral("Mail"), {}, QStringLiteral("user="), QStringLiteral("pass="), {}, {});
        const QByteArray mail = QByteArray::fromHex("22 50 22 3B 22 4D 61 69 6C 22 3B 22 22 3B 22 75 73 65 72 3D 22 3B 22 70 61 73 73 3D 22 3B 22 22 3B 22 22 0D 0A");
        QCOMPARE(mail.size(), 37);
        QCOMPARE(csvBytes(list, u';'), mail);

        list.addEntry(QStringLiteral("a\"b"), QStringLiteral("Łódź"), {}, {}, {}, {});
        const QByteArray both = csvBytes(list, u';');
        QCOMPARE(both.mid(37), QByteArray("\"P\";\"a\"\"b\";\"\xA3\xF3\x64\x9F\";\"\";\"\";\"\";\"\"\r\n"));
    }

    // A list the code page holds is written in it, byte for byte as ever; one character it
    // lacks puts the whole file in UTF-8 behind one byte-order mark.
    void csvEncoding_data()
    {
        QTest::addColumn<QList<QStringList>>("entries");
        QTest::addColumn<QByteArray>("bytes");
        const auto cells = [](std::initializer_list<const char*> given) {
            QStringList out;
            for (const char* c : given)
                out << QString::fromUtf8(c);
            while (out.size() < CredentialEntry::CellCount)
                out << QString();
            return out;
        };
        QTest::newRow("Polish and Czech in the code page")
            << QList<QStringList>{cells({"P", "Zażółć gęślą jaźń", "https://kůň.cz/", "login=Jiří", "hasło=Łódź€"})}
            << QByteArray::fromHex("22 50 22 3b 22 5a 61 bf f3 b3 e6 20 67 ea 9c 6c b9 20 6a 61 9f f1 22 3b 22 68 74 74 70 73 3a 2f 2f 6b f9 f2 2e 63 7a 2f 22 3b 22 6c 6f 67 69 6e 3d 4a 69 f8 ed 22 3b 22 68 61 73 b3 6f 3d a3 f3 64 9f 80 22 3b 22 22 3b 22 22 0d 0a");
        QTest::newRow("German and quotes in the code page")
            << QList<QStringList>{cells({"P", "Größe \"Übung\"", "", "user=Jürgen", "pass=a;ß"})}
            << QByteArray::fromHex("22 50 22 3b 22 47 72 f6 df 65 20 22 22 dc 62 75 6e 67 22 22 22 3b 22 22 3b 22 75 73 65 72 3d 4a fc 72 67 65 6e 22 3b 22 70 61 73 73 3d 61 3b df 22 3b 22 22 3b 22 22 0d 0a");
        QTest::newRow("a letter outside it")
            << QList<QStringList>{cells({"P", "Señor Café", "", "@username=señor", "@password=contraseña€"})}
            << QByteArray::fromHex("ef bb bf 22 50 22 3b 22 53 65 c3 b1 6f 72 20 43 61 66 c3 a9 22 3b 22 22 3b 22 40 75 73 65 72 6e 61 6d 65 3d 73 65 c3 b1 6f 72 22 3b 22 40 70 61 73 73 77 6f 72 64 3d 63 6f 6e 74 72 61 73 65 c3 b1 61 e2 82 ac 22 3b 22 22 3b 22 22 0d 0a");
        QTest::newRow("one entry outside it: the whole file")
            << QList<QStringList>{cells({"P", "Łódź"}), cells({"P", "Señor"})}
            << QByteArray::fromHex("ef bb bf 22 50 22 3b 22 c5 81 c3 b3 64 c5 ba 22 3b 22 22 3b 22 22 3b 22 22 3b 22 22 3b 22 22 0d 0a 22 50 22 3b 22 53 65 c3 b1 6f 72 22 3b 22 22 3b 22 22 3b 22 22 3b 22 22 3b 22 22 0d 0a");
    }
    void csvEncoding()
    {
        QFETCH(QList<QStringList>, entries);
        QFETCH(QByteArray, bytes);
        std::vector<CredentialEntry> rows;
        for (const QStringList& c : entries) {
            CredentialEntry& e = rows.emplace_back();
            std::copy(c.begin(), c.end(), e.cells.begin());
        }
        CredentialList list;
        list.replaceAll(rows);
        QCOMPARE(csvBytes(list, u';'), bytes);
    }

    void backup()
    {
        CredentialList list;
        QByteArray bytes = backupBytes(list, QStringLiteral("hasło1")).value();
        // 1 + L + 11, L the password's bytes in the code page ("ł" is one byte).
        QCOMPARE(bytes.size(), 1 + 6 + 11);
        const QByteArray key("has\xB3o1");
        decipherBytes(key, bytes.data(), bytes.size());
        QCOMPARE(bytes, QByteArray("\x06") + key + QByteArray("LISTVIEW01\0", 11));

        list.addEntry(QStringLiteral("Mail"), QStringLiteral("w"), QStringLiteral("user=a"), {}, {}, {});
        const QByteArray made = backupBytes(list, QStringLiteral("hasło1")).value();
        CredentialList restored;
        restored.addEntry(QStringLiteral("old"), {}, {}, {}, {}, {});
        QVERIFY(!restoreBackup(restored, made, QStringLiteral("haslo1")));
        QVERIFY(!restoreBackup(restored, made.left(3), QStringLiteral("hasło1")));
        QCOMPARE(restored.cell(0, CredentialEntry::Name), QStringLiteral("old"));
        QVERIFY(restoreBackup(restored, made, QStringLiteral("hasło1")));
        QCOMPARE(restored.count(), 1);
        QCOMPARE(restored.entry(0), list.entry(0));
        // A two-factor key goes into the backup and comes back with its entry.
        list.setCodeKey(0, QStringLiteral("otpauth://totp/Mail?secret=JBSWY3DPEHPK3PXP"));
        QVERIFY(restoreBackup(restored, backupBytes(list, QStringLiteral("hasło1")).value(), QStringLiteral("hasło1")));
        QCOMPARE(restored.codeKeyOf(0), list.codeKeyOf(0));
        QVERIFY(!backupBytes(list, QString(256, u'x')));
        const QString file = QDir::temp().filePath(QStringLiteral("torvane-long-backup.apm"));
        const Result refused = saveBackup(list, QString(256, u'x'), file);
        QVERIFY(!refused);
        QVERIFY(refused.text().contains(QStringLiteral("too long for a backup (256 bytes")));
        QVERIFY(!QFile::exists(file));
    }

    // The right password over a list part that is no list: refused, and the list kept as it was.
    void damagedBackupIsRefused_data()
    {
        QTest::addColumn<int>("cut"); // bytes dropped from the end
        QTest::addColumn<QByteArray>("tail"); // bytes added at the end, in plain
        QTest::newRow("cut inside a cell") << 3 << QByteArray();
        QTest::newRow("cut inside the signature") << 36 << QByteArray();
        QTest::newRow("nothing after the header") << 40 << QByteArray();
        QTest::newRow("a byte after the last row") << 0 << QByteArray("\x01");
        QTest::newRow("a row whose cell runs past the end") << 0 << QByteArray("\x07\x00\x00\x05\x00P", 6);
    }
    void damagedBackupIsRefused()
    {
        QFETCH(int, cut);
        QFETCH(QByteArray, tail);
        CredentialList list;
        list.addEntry(QStringLiteral("Mail"), QStringLiteral("w"), QStringLiteral("user=a"), {}, {}, {});
        const QByteArray key("has\xB3o1");
        QByteArray plain = backupBytes(list, QStringLiteral("hasło1")).value();
        decipherBytes(key, plain.data(), plain.size());
        plain.chop(cut);
        plain.append(tail);
        const QByteArray damaged = encipherText(key, plain);

        CredentialList current;
        current.addEntry(QStringLiteral("old"), {}, {}, {}, {}, {});
        QVERIFY(!restoreBackup(current, damaged, QStringLiteral("hasło1")));
        QCOMPARE(current.count(), 1);
        QCOMPARE(current.cell(0, CredentialEntry::Name), QStringLiteral("old"));
    }
};

QTEST_GUILESS_MAIN(TestListCommands)
#include "tst_listcommands.moc"
