/*
 * Checks the two text rules behind a user's record: the byte-wise stored form of the master
 * record, and which user names and passwords are accepted. The stored form is pinned once against
 * a worked value, then converted there and back over awkward inputs. The tests share no state, so
 * they can run in any order.
 */
#include "users/AccountRules.h"
#include "users/MasterRecord.h"

#include <QTest>

class TestMasterRecord : public QObject
{
    Q_OBJECT

private slots:
    void storedForm()
    {
        // Each plain byte minus its key byte, one character per byte.
        // "0010" less "Qzeb" is DF B6 CC CE, which the code page shows as "ß¶ĚÎ".
        QCOMPARE(MasterRecord::toStored(QStringLiteral("0010"), QStringLiteral("Qzeb")),
                 QStringLiteral("ß¶ĚÎ"));
        // The way back adds the key byte and keeps the low eight bits: DF + 51 is 130, so 30, "0".
        QCOMPARE(MasterRecord::fromStored(QStringLiteral("ß¶ĚÎ"), QStringLiteral("Qzeb")),
                 QStringLiteral("0010"));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::newRow("medium") << QStringLiteral("0010haslo1");
        // "u" under the default key's fifth letter "u": a NUL in the stored text.
        QTest::newRow("nul") << QStringLiteral("1000uuuuu");
        QTest::newRow("above 0x7F") << QStringLiteral("0100Zażółć gęślą jaźń€");
        QTest::newRow("short") << QStringLiteral("1");
        // 304 characters against an 11-letter key, so the key has to start over 27 times.
        QTest::newRow("long") << QStringLiteral("0001") + QString(300, u'x');
    }
    void roundTrip()
    {
        QFETCH(QString, plain);
        const QString key = QStringLiteral("Qzeburnifta");
        const QString stored = MasterRecord::toStored(plain, key);
        // Holds for the Polish row only if each letter becomes one code page byte; UTF-8 would
        // make it longer.
        QCOMPARE(stored.size(), plain.size());
        QCOMPARE(MasterRecord::fromStored(stored, key), plain);
    }

    void accountRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("plain") << QStringLiteral("Anna") << true;
        QTest::newRow("blanks and dots") << QStringLiteral(" Anna Maria. ") << true;
        QTest::newRow("slash") << QStringLiteral("a/b") << false;
        QTest::newRow("dot dot") << QStringLiteral("..") << false;
        QTest::newRow("tab") << QStringLiteral("an\tna") << false;
        QTest::newRow("nul") << QStringLiteral("ann") + QChar(0) << false;
        QTest::newRow("251 bytes with .apm") << QString(251, u'a') << true;
        QTest::newRow("252 bytes with .apm") << QString(252, u'a') << false;
        // 126 letters of two UTF-8 bytes are 252, and ".apm" makes 256, one over the 255 that
        // still pass.
        QTest::newRow("two-byte letters counted as bytes") << QString(126, u'ł') << false;
    }
    void accountRules()
    {
        QFETCH(QString, name);
        QFETCH(bool, allowed);
        QCOMPARE(AccountRules::isFileNameForUser(name), allowed);
    }

    void storablePasswords()
    {
        QVERIFY(AccountRules::isStorablePassword(QStringLiteral("Zażółć")));
        QVERIFY(AccountRules::isStorablePassword(QString(255, u'x')));
        QVERIFY(!AccountRules::isStorablePassword(QString(256, u'x')));
        QVERIFY(!AccountRules::isStorablePassword(QStringLiteral("hasło中")));
    }
};

QTEST_GUILESS_MAIN(TestMasterRecord)
#include "tst_masterrecord.moc"
