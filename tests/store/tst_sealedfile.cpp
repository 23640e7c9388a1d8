#include "TestFiles.h"
#include "platform/AnsiCodePage.h"
#include "store/CredentialList.h"
#include "store/ListCommands.h"
#include "store/ListFormat.h"
#include "store/MasterKey.h"
#include "store/HistorySection.h"
#include "store/SealedFile.h"
#include "store/UserDatabase.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <optional>

using Outcome = UserFileLoad::Outcome;
using testfiles::readAll;

namespace {

void fillList(CredentialList& list, int entries)
{
    list.clear();
    for (int i = 0; i < entries; ++i)
        list.addEntry(QStringLiteral("Bank %1").arg(i), QStringLiteral("https://bank%1.pl/").arg(i),
                      QStringLiteral("user=anna"), QStringLiteral("pass=tajne%1").arg(i), {}, {});
}

bool writeRaw(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A byte that a typed password can hold: no control character in the code page.
bool isTextByte(int byte)
{
    return AnsiCodePage::toUnicode(QByteArray(1, char(byte))).at(0).category() != QChar::Other_Control;
}

// The key of `length` bytes under which an older file would begin with `start`, if there is
// one whose bytes all pass `allowed`. The older file is `plain` (the list layout of a user file,
// or a backup's length byte, key and layout) minus the key repeated (the Vigenère rule):
// start[i] = plain[i] - key[i mod length]. For a backup the plain bytes hold the key itself;
// each equation then fixes one key byte from ones fixed before it or checks one fixed already.
std::optional<QByteArray> keyBeginning(QByteArrayView start, int length, bool backup,
                                       bool (*allowed)(int))
{
    const QByteArray signature("LISTVIEW01");
    if (length == 0) {
        // No key: the bytes are the plain ones.
        const QByteArray plain = backup ? QByteArray(1, '\0') + signature : signature;
        return plain.startsWith(start) ? std::optional<QByteArray>(QByteArray()) : std::nullopt;
    }
    std::vector<int> key(size_t(length), -1);
    for (qsizetype i = 0; i < start.size(); ++i) {
        int plainByte;
        if (!backup)
            plainByte = quint8(signature[i]);
        else if (i == 0)
            plainByte = length;
        else if (i <= length)
            plainByte = key[size_t(i - 1)];
        else
            plainByte = quint8(signature[i - 1 - length]);
        if (plainByte < 0)
            return std::nullopt; // cannot happen: byte i-1 was fixed by equation i-1
        const int k = (plainByte - quint8(start[i]) + 256) % 256;
        int& slot = key[size_t(i % length)];
        if (slot >= 0 && slot != k)
            return std::nullopt;
        slot = k;
        if (!allowed(k))
            return std::nullopt;
    }
    QByteArray bytes;
    for (int k : key)
        bytes.append(char(k < 0 ? 'a' : k)); // bytes the start does not fix: any text byte
    return bytes;
}

bool anyByte(int)
{
    return true;
}

} // namespace

class TestSealedFile : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    QString m_dataDir;
    QString annaFile() const { return m_dataDir + QStringLiteral("Users/Anna.apm"); }
    QString usersFolder() const { return m_dataDir + QStringLiteral("Users"); }
    const QString m_password = QStringLiteral("Zażółć-gęślą");

private slots:
    void initTestCase() { QVERIFY(initialiseSodium().ok()); }
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        m_dataDir = m_home->path() + u'/';
        QVERIFY(QDir().mkpath(usersFolder()));
    }

    // No user file or backup of the older form begins with the magic, for any key of 0 to 255
    // bytes of typed text; with control characters allowed a key could make one, and the real
    // cipher then gives exactly those bytes: the reckoning is the cipher's.
    void magicBeginsNoOlderFile()
    {
        for (bool backup : {false, true}) {
            int reachable = 0;
            for (int length = 0; length <= 255; ++length) {
                QVERIFY2(!keyBeginning(kSealedMagic, length, backup, isTextByte),
                         qPrintable(QStringLiteral("%1, key of %2 bytes")
                                        .arg(backup ? u"backup" : u"user file").arg(length)));
                const std::optional<QByteArray> key = keyBeginning(kSealedMagic, length, backup, anyByte);
                if (!key)
                    continue;
                ++reachable;
                const QString password = AnsiCodePage::toUnicode(*key);
                CredentialList list;
                fillList(list, 2);
                const QByteArray older = backup ? backupBytes(list, password).value()
                                                : userFileBytes(list, password).value();
                QVERIFY(looksSealed(older));
            }
            QVERIFY(reachable > 0);
        }
        // And one byte less of magic would not do: a typed key reaches its first seven bytes.
        bool someReached = false;
        for (int length = 1; length <= 255; ++length)
            someReached |= keyBeginning(kSealedMagic.first(7), length, true, isTextByte).has_value();
        QVERIFY(someReached);
    }

    void headerLayout()
    {
        const KdfParameters small = KdfParameters::smallest();
        const MasterKeyPtr key = MasterKey::deriveFresh(m_password, small).value();
        CredentialList list;
        fillList(list, 3);
        QVERIFY(saveSealedUserFile(list, m_dataDir, QStringLiteral("Anna"), *key).ok());
        const QByteArray bytes = readAll(annaFile());
        QCOMPARE(testfiles::fileMode(annaFile()), 0600);
        QCOMPARE(bytes.first(8), QByteArray::fromHex("3CE0E0E0E0E0E0E0"));
        QCOMPARE(quint8(bytes[8]), quint8(1));
        QCOMPARE(quint8(bytes[9]), quint8(1));
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 10), small.opsLimit);
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 14), small.memLimitKiB);
        QCOMPARE(bytes.sliced(18, 16), key->salt());
        const QByteArray layout = listToBytes(list).value();
        // Header, the layout's length, the layout, the history section ("HIST", its length, the
        // count, three ids with their two times, no deletion), the tag: nothing else.
        QCOMPARE(bytes.size(), 58 + 4 + layout.size() + (8 + 4 + 3 * 32 + 4) + 16);
        // Nothing of the list is in the clear.
        QVERIFY(!bytes.contains("LISTVIEW01"));
        QVERIFY(!bytes.contains("tajne"));

        // Each save has a fresh nonce: the same list never gives the same bytes.
        QVERIFY(saveSealedUserFile(list, m_dataDir, QStringLiteral("Anna"), *key).ok());
        const QByteArray again = readAll(annaFile());
        QCOMPARE(again.first(34), bytes.first(34));
        QVERIFY(again.sliced(34, 24) != bytes.sliced(34, 24));
        QVERIFY(again.sliced(58) != bytes.sliced(58));

        CredentialList back;
        MasterKeyPtr derived;
        const UserFileLoad load = loadUserFile(back, m_dataDir, QStringLiteral("Anna"), m_password, &derived);
        QCOMPARE(load.outcome, Outcome::Loaded);
        QVERIFY(load.sealed);
        QVERIFY(load.identified);
        QVERIFY(load.saveAllowed());
        QCOMPARE(back.count(), 3);
        QVERIFY(back.history() == list.history());
        for (int i = 0; i < 3; ++i)
            QCOMPARE(back.entry(i), list.entry(i));
        QVERIFY(derived);
        QCOMPARE(derived->salt(), key->salt());
        // The derived key is the same key: it opens what the first one sealed without the password.
        fillList(back, 1);
        QCOMPARE(loadUserFile(back, m_dataDir, QStringLiteral("Anna"), QString(), &derived).outcome,
                 Outcome::Loaded);
        QCOMPARE(back.count(), 3);
    }

    void parameters()
    {
        const KdfParameters moderate = KdfParameters::moderate();
        QVERIFY(moderate.opsLimit >= 3);
        QVERIFY(moderate.memLimitKiB >= 256u * 1024);
        QVERIFY(moderate.withinBounds());
        QVERIFY(KdfParameters::smallest().withinBounds());
        QVERIFY(!(KdfParameters{0, 8}.withinBounds()));
        QVERIFY(!(KdfParameters{11, 8}.withinBounds()));
        QVERIFY(!(KdfParameters{1, 4}.withinBounds()));
        QVERIFY(!(KdfParameters{1, 2 * 1024 * 1024}.withinBounds()));
        QVERIFY(!MasterKey::derive(m_password, KdfParameters{1, 2u * 1024 * 1024}, QByteArray(16, 'x')).ok());
        QVERIFY(!MasterKey::derive(m_password, KdfParameters::smallest(), QByteArray(15, 'x')));
        // The same password and salt give the same key; another salt another one.
        const MasterKeyPtr a = MasterKey::derive(m_password, KdfParameters::smallest(), QByteArray(16, 'x')).value();
        const MasterKeyPtr b = MasterKey::derive(m_password, KdfParameters::smallest(), QByteArray(16, 'x')).value();
        const MasterKeyPtr c = MasterKey::derive(m_password, KdfParameters::smallest(), QByteArray(16, 'y')).value();
        const QByteArray sealed = seal(*a, "payload");
        QCOMPARE(openSealed(*b, sealed).outcome, SealedOpen::Outcome::Opened);
        QCOMPARE(openSealed(*b, sealed).payload, QByteArray("payload"));
        QCOMPARE(openSealed(*c, sealed).outcome, SealedOpen::Outcome::NotAuthentic);
        // Two fresh keys never share a salt.
        QVERIFY(MasterKey::deriveFresh(m_password, KdfParameters::smallest()).value()->salt() !=
                MasterKey::deriveFresh(m_password, KdfParameters::smallest()).value()->salt());
    }

    // A section after the list (what a later version adds) leaves the list readable; one that
    // runs past the end is damage.
    void sectionsAfterTheList()
    {
        const MasterKeyPtr key = MasterKey::deriveFresh(m_password, KdfParameters::smallest()).value();
        CredentialList list;
        fillList(list, 2);
        const QByteArray layout = listToBytes(list).value();
        QByteArray payload = listPayload(layout);
        payload += QByteArray("IDS\0", 4) + QByteArray::fromHex("03000000") + "abc";
        payload += QByteArray("TIME", 4) + QByteArray::fromHex("00000000");
        QVERIFY(writeRaw(annaFile(), seal(*key, payload)));
        CredentialList back;
        QCOMPARE(loadUserFile(back, m_dataDir, QStringLiteral("Anna"), m_password).outcome, Outcome::Loaded);
        QCOMPARE(back.count(), 2);
        QCOMPARE(back.entry(1), list.entry(1));

        for (const QByteArray& bad : {QByteArray("IDS\0\x09\0\0\0abc", 11), QByteArray("IDS", 3)}) {
            QVERIFY(writeRaw(annaFile(), seal(*key, QByteArray(listPayload(layout) + bad))));
            QCOMPARE(loadUserFile(back, m_dataDir, QStringLiteral("Anna"), m_password).outcome,
                     Outcome::Refused);
            QCOMPARE(back.count(), 0);
        }
        QByteArray longer = listPayload(layout);
        qToLittleEndian(quint32(layout.size() + 1), longer.data());
        QVERIFY(writeRaw(annaFile(), seal(*key, longer)));
        QCOMPARE(loadUserFile(back, m_dataDir, QStringLiteral("Anna"), m_password).outcome, Outcome::Refused);

        // The entries' history, which must fit its list: for another number of rows, or given
        // twice, it is damage; the file is never saved over and is kept as it is.
        ListHistory history = list.history();
        const QByteArray fits = historySection(history);
        QVERIFY(writeRaw(annaFile(), seal(*key, listPayload(layout, fits))));
        UserFileLoad load = loadUserFile(back, m_dataDir, QStringLiteral("Anna"), m_password);
        QCOMPARE(load.outcome, Outcome::Loaded);
        QVERIFY(load.identified);
        QVERIFY(back.history() == history);
        history.stamps.pop_back();
        for (const QByteArray& bad : {historySection(history), QByteArray(fits + fits)}) {
            const QByteArray sealed = seal(*key, listPayload(layout, bad));
            QVERIFY(writeRaw(annaFile(), sealed));
            load = loadUserFile(back, m_dataDir, QStringLiteral("Anna"), m_password);
            QCOMPARE(load.outcome, Outcome::Refused);
            QVERIFY2(load.reason.contains(u"histor"), qPrintable(load.reason));
            QVERIFY(!load.saveAllowed());
            QCOMPARE(back.count(), 0);
            QCOMPARE(readAll(annaFile()), sealed);
        }
    }

    void damagedFileIsRefused_data()
    {
        QTest::addColumn<int>("cutTo");      // -1: the whole file
        QTest::addColumn<int>("at");         // -1: no byte changed
        QTest::addColumn<int>("xorMask");
        QTest::addColumn<QByteArray>("put"); // bytes written over `at`, when not empty
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("reason"); // a word of the reason
        const QString right = QStringLiteral("Zażółć-gęślą");
        const int refused = int(Outcome::Refused);
        const int notOpened = int(Outcome::NotOpened);
        auto le = [](quint32 v) { QByteArray b(4, '\0'); qToLittleEndian(v, b.data()); return b; };
        // Seven bytes of magic are no sealed file: read in the older form, they are no list.
        QTest::newRow("magic cut") << 7 << -1 << 0 << QByteArray() << right << int(Outcome::NotAList) << QString();
        QTest::newRow("magic only") << 8 << -1 << 0 << QByteArray() << right << refused << u"cut short"_qs;
        QTest::newRow("header cut") << 40 << -1 << 0 << QByteArray() << right << refused << u"cut short"_qs;
        QTest::newRow("header, no tag") << 58 << -1 << 0 << QByteArray() << right << refused << u"cut short"_qs;
        QTest::newRow("tag cut") << 73 << -1 << 0 << QByteArray() << right << refused << u"cut short"_qs;
        QTest::newRow("body cut") << 100 << -1 << 0 << QByteArray() << right << notOpened << u"password"_qs;
        QTest::newRow("version") << -1 << 8 << 0x02 << QByteArray() << right << refused << u"version"_qs;
        QTest::newRow("derivation id") << -1 << 9 << 0x02 << QByteArray() << right << refused << u"derivation"_qs;
        QTest::newRow("passes, in bounds") << -1 << 10 << 0x02 << QByteArray() << right << notOpened << u"password"_qs;
        QTest::newRow("memory, in bounds") << -1 << 14 << 0x10 << QByteArray() << right << notOpened << u"password"_qs;
        QTest::newRow("salt") << -1 << 20 << 0x01 << QByteArray() << right << notOpened << u"password"_qs;
        QTest::newRow("nonce") << -1 << 40 << 0x80 << QByteArray() << right << notOpened << u"password"_qs;
        QTest::newRow("body bit") << -1 << 70 << 0x04 << QByteArray() << right << notOpened << u"password"_qs;
        QTest::newRow("tag bit") << -2 << -2 << 0x01 << QByteArray() << right << notOpened << u"password"_qs;
        QTest::newRow("wrong password") << -1 << -1 << 0 << QByteArray() << u"Zazolc-gesla"_qs << notOpened << u"password"_qs;
        QTest::newRow("no password") << -1 << -1 << 0 << QByteArray() << QString() << notOpened << u"password"_qs;
        QTest::newRow("passes 0") << -1 << 10 << 0 << le(0) << right << refused << u"bounds"_qs;
        QTest::newRow("passes 11") << -1 << 10 << 0 << le(11) << right << refused << u"bounds"_qs;
        QTest::newRow("passes 2^32-1") << -1 << 10 << 0 << le(0xFFFFFFFF) << right << refused << u"bounds"_qs;
        QTest::newRow("memory 4 KiB") << -1 << 14 << 0 << le(4) << right << refused << u"bounds"_qs;
        QTest::newRow("memory 2 GiB") << -1 << 14 << 0 << le(2 * 1024 * 1024) << right << refused << u"bounds"_qs;
        QTest::newRow("memory 4 TiB") << -1 << 14 << 0 << le(0xFFFFFFFF) << right << refused << u"bounds"_qs;
    }

    // Refused, the list empty, the file as it was, never to be saved over; a copy kept only where
    // the header itself is unusable (a password that does not open it is first of all a wrong one).
    void damagedFileIsRefused()
    {
        QFETCH(int, cutTo);
        QFETCH(int, at);
        QFETCH(int, xorMask);
        QFETCH(QByteArray, put);
        QFETCH(QString, password);
        QFETCH(int, outcome);
        QFETCH(QString, reason);

        const MasterKeyPtr key = MasterKey::deriveFresh(m_password, KdfParameters::smallest()).value();
        CredentialList list;
        fillList(list, 4);
        QByteArray bytes = sealedUserFileBytes(list, *key).value();
        if (at == -2)
            at = int(bytes.size()) - 1;
        if (at >= 0 && !put.isEmpty())
            bytes.replace(at, put.size(), put);
        else if (at >= 0)
            bytes[at] = char(bytes[at] ^ xorMask);
        if (cutTo >= 0)
            bytes.truncate(cutTo);
        QVERIFY(writeRaw(annaFile(), bytes));

        CredentialList back;
        fillList(back, 2);
        MasterKeyPtr derived;
        const UserFileLoad load = loadUserFile(back, m_dataDir, QStringLiteral("Anna"), password, &derived);
        QCOMPARE(int(load.outcome), outcome);
        QCOMPARE(back.count(), 0);
        QVERIFY(!derived);
        QCOMPARE(readAll(annaFile()), bytes);
        if (load.outcome != Outcome::NotAList) {
            QVERIFY(!load.saveAllowed());
            QVERIFY2(load.reason.contains(reason), qPrintable(load.reason));
        }
        const QStringList files = QDir(usersFolder()).entryList(QDir::Files);
        if (load.outcome == Outcome::NotOpened) {
            QCOMPARE(files, QStringList{QStringLiteral("Anna.apm")});
        } else {
            QCOMPARE(files.size(), 2);
            QCOMPARE(readAll(load.keptCopy), bytes);
        }
        // The key already held opens no changed byte either.
        if (at >= 0 || cutTo >= 0) {
            MasterKeyPtr held = key;
            QCOMPARE(loadUserFile(back, m_dataDir, QStringLiteral("Anna"), m_password, &held).outcome,
                     load.outcome);
            QCOMPARE(readAll(annaFile()), bytes);
        }
    }

    void olderFileStillOpens()
    {
        CredentialList list;
        fillList(list, 3);
        QVERIFY(saveUserFile(list, m_dataDir, QStringLiteral("Anna"), m_password).ok());
        CredentialList back;
        MasterKeyPtr derived;
        const UserFileLoad load = loadUserFile(back, m_dataDir, QStringLiteral("Anna"), m_password, &derived);
        QCOMPARE(load.outcome, Outcome::Loaded);
        QVERIFY(!load.sealed);
        QVERIFY(!derived);
        QCOMPARE(back.count(), 3);
        QCOMPARE(back.entry(2), list.entry(2));
    }

    void sealedBackup()
    {
        CredentialList list;
        fillList(list, 3);
        const MasterKeyPtr first = MasterKey::deriveFresh(m_password, KdfParameters::smallest()).value();
        const MasterKeyPtr second = MasterKey::deriveFresh(m_password, KdfParameters::smallest()).value();
        const QString file = m_home->filePath(QStringLiteral("kopia.apm"));
        QVERIFY(saveSealedBackup(list, *first, file).ok());
        const QByteArray one = readAll(file);
        const QByteArray two = sealedBackupBytes(list, *second).value();
        QVERIFY(looksSealed(one));
        // A salt of its own for each backup.
        QVERIFY(one.sliced(18, 16) != two.sliced(18, 16));
        QVERIFY(!one.contains("tajne"));

        CredentialList restored;
        fillList(restored, 1);
        QVERIFY(!restoreBackup(restored, one, QStringLiteral("Zazolc-gesla")));
        QCOMPARE(restored.count(), 1);
        QByteArray flipped = one;
        flipped[one.size() - 20] = char(flipped[one.size() - 20] ^ 1);
        QVERIFY(!restoreBackup(restored, flipped, m_password));
        QVERIFY(!restoreBackup(restored, one.left(60), m_password));
        QCOMPARE(restored.count(), 1);
        QVERIFY(restoreBackup(restored, one, m_password));
        QCOMPARE(restored.count(), 3);
        QCOMPARE(restored.entry(2), list.entry(2));

        // A sealed layout without the signature is damage, as in an older backup.
        QVERIFY(!restoreBackup(restored, seal(*first, listPayload("LISTVIEW")), m_password));
        QCOMPARE(restored.count(), 3);
        // An older backup still restores.
        fillList(restored, 1);
        QVERIFY(restoreBackup(restored, backupBytes(list, m_password).value(), m_password));
        QCOMPARE(restored.count(), 3);
    }
};

QTEST_GUILESS_MAIN(TestSealedFile)
#include "tst_sealedfile.moc"
