/*
 * Checks how a user's list is saved to and loaded from an enciphered file, Users/NAME.apm, in a
 * temporary data folder made anew for every test run. Tests write a file with saveUserFile, or put
 * chosen bytes there themselves, then call loadUserFile and compare its outcome, the rows left in
 * the list and the bytes and permissions on disk. A load ends as Loaded, Missing, NotAList or
 * Unreadable, and saveAllowed() tells whether the file may be written over afterwards. Content
 * that does not decipher to a list is first copied beside the original. Other tests cover the
 * names of those copies, the removal of leftover temporary files, and a save that fails midway in
 * a child process.
 */
#include "platform/SafeFile.h"
#include "../TestFiles.h"
#include "store/CredentialList.h"
#include "store/ListFormat.h"
#include "platform/SafeFile.h"
#include "store/UserDatabase.h"
#include "store/VigenereCipher.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using Outcome = UserFileLoad::Outcome;
Q_DECLARE_METATYPE(UserFileLoad::Outcome)

namespace {

// The && keeps write() from running on a file that did not open. The QFile closes when it goes out
// of scope, so callers can read the bytes as soon as this returns.
bool writeRaw(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A failed QCOMPARE returns from this helper only: the test is marked as failed, but the calling
// test function runs on.
void setMode(const QString& path, int mode)
{
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

// Permissions do not stop root: when the tests run as root, this runs as nobody for its
// lifetime, so that a file without read permission really cannot be read.
class WithoutRoot
{
public:
    WithoutRoot()
    {
        if (::geteuid() != 0)
            return;
        // The group goes first, because a process that has given up user 0 may no longer change
        // its group. Only the effective ids change; the real user id stays 0, which lets the
        // destructor switch back.
        m_switched = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
    }
    ~WithoutRoot()
    {
        if (m_switched) {
            // The reverse order of the constructor: the user becomes root again first, since the
            // group change needs that right.
            [[maybe_unused]] const int u = ::seteuid(0);
            [[maybe_unused]] const int g = ::setegid(0);
        }
    }
    // False only when the process is still root after a failed switch. A process that was not root
    // from the start needs no switch and passes too.
    bool ok() const { return m_switched || ::geteuid() != 0; }

private:
    bool m_switched = false;
};

// Sorted by name, with dot files, and with links whose target is gone, so a comparison with an
// exact list also catches leftovers that a plain listing would hide.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Leaves exactly `entries` rows whatever the list held before; 0 leaves it empty. The row number
// is part of the name, address and password, so rows that change places do not compare equal.
void fillList(CredentialList& list, int entries)
{
    list.clear();
    for (int i = 0; i < entries; ++i)
        list.addEntry(QStringLiteral("Bank %1").arg(i), QStringLiteral("https://bank%1.pl/").arg(i),
                      QStringLiteral("user=anna"), QStringLiteral("pass=tajne%1").arg(i), {}, {});
}

} // namespace

// Qt Test runs each private slot as a test, with init() before it and cleanup() after it. A slot
// named like a test plus _data only fills that test's table, and the test then runs once per row,
// each time in a fresh folder.
class TestUserDatabase : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir* m_home = nullptr;
    // Ends with a slash, because file and folder names are appended to it directly.
    QString m_dataDir;

    // Spelled out here instead of taken from userFilePath(), so the tests also notice when the
    // place of the file changes.
    QString annaFile() const { return m_dataDir + QStringLiteral("Users/Anna.apm"); }

private slots:
    void init()
    {
        m_home = new QTemporaryDir;
        QVERIFY(m_home->isValid());
        m_dataDir = m_home->path() + u'/';
        // Users exists before each test; a test about its absence has to remove it first.
        QVERIFY(QDir().mkpath(m_dataDir + QStringLiteral("Users")));
    }
    void cleanup()
    {
        // Deleting the QTemporaryDir removes the folder with all its content. This runs after a
        // failed test as well.
        delete m_home;
        m_home = nullptr;
    }

    void emptyListFile()
    {
        CredentialList list;
        QVERIFY(saveUserFile(list, m_dataDir, QStringLiteral("Anna"), QStringLiteral("haslo")).ok());
        const QByteArray bytes = readAll(annaFile());
        // Ten signature characters and one further byte, here zero. The size 11 is passed
        // explicitly below because the zero would otherwise end the text. With the five-byte key,
        // byte 0 is 'L' - 'h' = 0x4C - 0x68 = 0xE4, and byte 10 uses 'h' again (10 mod 5 = 0):
        // 0x00 - 0x68 = 0x98.
        QCOMPARE(bytes.size(), 11);
        // Byte i is the plain byte minus key byte i mod k.
        QCOMPARE(bytes, encipherText(QByteArrayView("haslo"), QByteArrayView("LISTVIEW01\0", 11)));
        QCOMPARE(fileMode(annaFile()), 0600);

        // Rows put in beforehand show that loading an empty list really clears the old ones:
        // without them a count of 0 would prove nothing.
        fillList(list, 3);
        const UserFileLoad load = loadUserFile(list, m_dataDir, QStringLiteral("Anna"), QStringLiteral("haslo"));
        QCOMPARE(load.outcome, Outcome::Loaded);
        QVERIFY(load.saveAllowed());
        QCOMPARE(list.count(), 0);
    }

    void saveAndLoadBack()
    {
        CredentialList list;
        fillList(list, 5);
        // Letters beyond ASCII, and an emoji that takes two UTF-16 units, must come back
        // unchanged.
        list.setCell(2, CredentialEntry::Name, QStringLiteral("Łódź 😀"));
        // A password that begins with a byte-order mark keeps it.
        list.setCell(3, CredentialEntry::Password, QStringLiteral("pass=\uFEFFtajne"));
        list.setCell(4, CredentialEntry::Password, QStringLiteral("\uFEFF\uFEFF"));
        QVERIFY(saveUserFile(list, m_dataDir, QStringLiteral("Anna"), QStringLiteral("Zażółć")).ok());
        const QByteArray first = readAll(annaFile());
        QCOMPARE(first, userFileBytes(list, QStringLiteral("Zażółć")).value());
        // The key is the password in the code page: "ż" is one byte there.
        QByteArray plain = first;
        // Deciphers in place. `plain` shares its bytes with `first` until data() detaches it, so
        // `first` stays enciphered for the comparison after the second save. The key is six bytes
        // here; as UTF-8 the same password would be ten and give other file bytes.
        decipherBytes(QByteArrayView("Za\xBF\xF3\xB3\xE6"), plain.data(), plain.size());
        QCOMPARE(plain, listToBytes(list).value());

        // A second save of the same list writes the same bytes.
        QVERIFY(saveUserFile(list, m_dataDir, QStringLiteral("Anna"), QStringLiteral("Zażółć")).ok());
        QCOMPARE(readAll(annaFile()), first);

        CredentialList back;
        QCOMPARE(loadUserFile(back, m_dataDir, QStringLiteral("Anna"), QStringLiteral("Zażółć")).outcome,
                 Outcome::Loaded);
        QCOMPARE(back.count(), 5);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(back.entry(i), list.entry(i));
    }

    void changeOfPassword()
    {
        CredentialList list;
        fillList(list, 4);
        QVERIFY(saveUserFile(list, m_dataDir, QStringLiteral("Anna"), QStringLiteral("stare1")).ok());
        const QByteArray before = readAll(annaFile());
        QVERIFY(saveUserFile(list, m_dataDir, QStringLiteral("Anna"), QStringLiteral("nowe-haslo")).ok());
        const QByteArray after = readAll(annaFile());
        // The cipher turns each byte into one byte, so the size does not depend on the password,
        // here six characters against ten.
        QCOMPARE(after.size(), before.size());
        QVERIFY(after != before);

        CredentialList back;
        loadUserFile(back, m_dataDir, QStringLiteral("Anna"), QStringLiteral("nowe-haslo"));
        QCOMPARE(back.count(), 4);
        QCOMPARE(back.entry(3), list.entry(3));

        // The old key gives other bytes, which are no list; it never raises.
        for (const QString& key : {QStringLiteral("stare1"), QString(), QString(300, u'ż')}) {
            // Refilled on each turn, so that the zero rows below are the work of this load and not
            // of the one before. The empty key is a case of its own: it leaves the bytes as they
            // are, and the enciphered file itself is then tried as a list.
            fillList(back, 2);
            QCOMPARE(loadUserFile(back, m_dataDir, QStringLiteral("Anna"), key).outcome, Outcome::NotAList);
            QCOMPARE(back.count(), 0);
        }
        QCOMPARE(readAll(annaFile()), after);
    }

    void missingFileEmptiesTheList()
    {
        CredentialList list;
        fillList(list, 3);
        // A row is selected so that the -1 below shows the selection going away together with the
        // rows.
        list.setCurrentRow(1);
        const UserFileLoad load = loadUserFile(list, m_dataDir, QStringLiteral("Nobody"), QStringLiteral("x"));
        QCOMPARE(load.outcome, Outcome::Missing);
        // With no file there is nothing a save could destroy, so saving stays allowed.
        QVERIFY(load.saveAllowed());
        QCOMPARE(list.count(), 0);
        QCOMPARE(list.currentRow(), -1);

        // Also when the Users folder itself is not there yet.
        QVERIFY(QDir(m_dataDir + QStringLiteral("Users")).removeRecursively());
        fillList(list, 1);
        QCOMPARE(loadUserFile(list, m_dataDir, QStringLiteral("Anna"), QStringLiteral("x")).outcome, Outcome::Missing);
        QCOMPARE(list.count(), 0);
    }

    void userNamesThatAreNoFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("dot") << QStringLiteral(".");
        QTest::newRow("dot dot") << QStringLiteral("..");
        // Taken literally this would become Users/../escape.apm, a file in the data folder itself,
        // which is why the test lists that folder as well as Users.
        QTest::newRow("slash") << QStringLiteral("../escape");
        QTest::newRow("absolute") << QStringLiteral("/tmp/x");
        // A zero character ends a path in system calls, so such a name would be cut to "an" and
        // could meet another user's file.
        QTest::newRow("nul") << QStringLiteral("an") + QChar(0) + QStringLiteral("na");
    }
    void userNamesThatAreNoFileName()
    {
        QFETCH(QString, name);
        QVERIFY(!isUsableUserName(name));
        CredentialList list;
        fillList(list, 2);
        const Result refused = saveUserFile(list, m_dataDir, name, QStringLiteral("p"));
        QVERIFY(!refused);
        QVERIFY2(refused.text().contains(QStringLiteral("cannot be used as a user name")), qPrintable(refused.text()));
        // Nothing reached the file system, inside the folder or above it.
        QCOMPARE(QDir(m_dataDir + QStringLiteral("Users")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        QCOMPARE(QDir(m_dataDir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{QStringLiteral("Users")});
        // Loading treats such a name as a user without a file: no error, but the two rows are
        // dropped all the same.
        QCOMPARE(loadUserFile(list, m_dataDir, name, QStringLiteral("p")).outcome, Outcome::Missing);
        QCOMPARE(list.count(), 0);
    }

    void fileNameIsTheUserName()
    {
        QVERIFY(isUsableUserName(QStringLiteral("Anna Maria.old")));
        // The ending is appended to the name as it stands, so a dot in the name is no extension:
        // "Anna Maria.old" is stored as "Anna Maria.old.apm". The folder is expected to end with
        // its slash.
        QCOMPARE(userFilePath(QStringLiteral("/d/"), QStringLiteral("Anna")), QStringLiteral("/d/Users/Anna.apm"));
        CredentialList list;
        QVERIFY(saveUserFile(list, m_dataDir, QStringLiteral("żaneta KOWALSKA"), QStringLiteral("p")).ok());
        QVERIFY(QFile::exists(m_dataDir + QStringLiteral("Users/żaneta KOWALSKA.apm")));
    }

    // A data folder without Users gets it at the first save, private whatever the umask.
    void missingUsersFolderIsCreated_data()
    {
        QTest::addColumn<int>("mask");
        QTest::newRow("022") << 022;
        QTest::newRow("000") << 0;
        // This mask takes away the owner's write permission too: a folder created with 0700 would
        // come out as 0500 and a file created with 0600 as 0400. The exact modes the test expects
        // therefore cannot come from the creation mode alone.
        QTest::newRow("277") << 0277;
    }
    void missingUsersFolderIsCreated()
    {
        QFETCH(int, mask);
        const QString users = m_dataDir + QStringLiteral("Users");
        QVERIFY(QDir(users).removeRecursively());
        CredentialList list;
        fillList(list, 2);
        {
            const Umask umaskSet(static_cast<mode_t>(mask));
            QVERIFY(saveUserFile(list, m_dataDir, QStringLiteral("Anna"), QStringLiteral("p")).ok());
        }
        QCOMPARE(fileMode(users), 0700);
        QCOMPARE(fileMode(annaFile()), 0600);
        QCOMPARE(readAll(annaFile()), userFileBytes(list, QStringLiteral("p")).value());
        QCOMPARE(QDir(m_dataDir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{QStringLiteral("Users")});
    }

    // Only Users is created: a data folder that is not there is an error, and nothing is made.
    void missingDataFolderIsAnError()
    {
        const QString absent = m_home->path() + QStringLiteral("/absent/");
        CredentialList list;
        const Result saved = saveUserFile(list, absent, QStringLiteral("Anna"), QStringLiteral("p"));
        QVERIFY2(!saved, "the save went through");
        // The message has to name the folder that could not be made, so that the user can see
        // which path is wrong.
        QVERIFY2(saved.text().contains(QStringLiteral("absent/Users")), qPrintable(saved.text()));
        QVERIFY(!QFileInfo::exists(absent));
    }

    void existingFileKeepsItsPermissions()
    {
        CredentialList list;
        QVERIFY(saveUserFile(list, m_dataDir, QStringLiteral("Anna"), QStringLiteral("p")).ok());
        // 0640 differs from the 0600 of a first save, so the check below can tell a mode that was
        // kept from a default that was set again.
        QCOMPARE(::chmod(QFile::encodeName(annaFile()).constData(), 0640), 0);
        fillList(list, 1);
        QVERIFY(saveUserFile(list, m_dataDir, QStringLiteral("Anna"), QStringLiteral("p")).ok());
        QCOMPARE(fileMode(annaFile()), 0640);
    }

    // A file read with another password than it was written with is never taken for a list:
    // an exact copy is kept beside it, and loading it again reuses that copy.
    void wrongPasswordIsNotAList_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<QString>("key");
        // 17 characters; an empty list's file is 11 bytes, one entry's 72.
        const QString right = QStringLiteral("Zażółć-gęślą-jaźń");
        for (int entries : {0, 1, 12}) {
            auto row = [&](const char* what, const QString& key) {
                QTest::addRow("%d entries, %s", entries, what) << entries << key;
            };
            row("empty key", QString());
            row("one character", QStringLiteral("x"));
            row("other, same length", QStringLiteral("Zazolc-gesla-jazn"));
            row("long", QString(255, u'k'));
            // A shorter key that the right one begins with deciphers the first bytes right;
            // from 11 characters on, the signature and the option byte too.
            for (int length : {1, 4, 6, 9, 10, 11, 12, 16}) {
                // An empty list's 11 bytes then all come out right: it is the same list.
                if (entries == 0 && length >= 11)
                    continue;
                // Example for an empty list and length 10: bytes 0 to 9 give the whole signature,
                // but byte 10 is deciphered with 'Z' (0x5A) where 'l' (0x6C) was used, so it comes
                // out as 0x00 - 0x6C + 0x5A = 0xEE instead of 0. That one byte is all that rejects
                // the file, so a check of the signature alone would not do.
                QTest::addRow("%d entries, prefix of %d", entries, length) << entries << right.left(length);
            }
            if (entries == 0)
                continue; // the next keys agree with the right one on its first 11 bytes
            // With 18 key characters the first 17 bytes still come out right; byte 17 is the first
            // to go wrong, as it gets '!' where 'Z' was used, and from there the two keys run out
            // of step.
            row("right one and more", right + u'!');
            // One character off changes every 17th byte only. In one entry those all fall on
            // cell text, which no layout rule can tell from other text.
            if (entries > 1)
                row("last character changed", right.chopped(1) + u'ó');
        }
    }
    void wrongPasswordIsNotAList()
    {
        QFETCH(int, entries);
        QFETCH(QString, key);
        CredentialList list;
        fillList(list, entries);
        QVERIFY(saveUserFile(list, m_dataDir, QStringLiteral("Anna"), QStringLiteral("Zażółć-gęślą-jaźń")).ok());
        const QByteArray stored = readAll(annaFile());

        CredentialList back;
        // Three rows that the failed load has to drop: a wrong password must not leave another
        // list on show.
        fillList(back, 3);
        const UserFileLoad load = loadUserFile(back, m_dataDir, QStringLiteral("Anna"), key);
        QCOMPARE(load.outcome, Outcome::NotAList);
        QVERIFY(!load.reason.isEmpty());
        QCOMPARE(back.count(), 0);
        QCOMPARE(readAll(annaFile()), stored);

        // The copy: the file's bytes, private, named so that it is neither a user nor a
        // temporary file.
        QVERIFY(load.saveAllowed());
        QVERIFY(load.copyError.isEmpty());
        const QFileInfo copy(load.keptCopy);
        QCOMPARE(copy.absolutePath(), QFileInfo(annaFile()).absolutePath());
        // The folder is new, so the first copy carries no number after the time.
        QVERIFY2(QRegularExpression(QStringLiteral("^Anna\\.apm\\.damaged-[0-9]{8}-[0-9]{6}$"))
                     .match(copy.fileName()).hasMatch(), qPrintable(copy.fileName()));
        QVERIFY(!safeWriteTargetOf(copy.fileName()));
        QCOMPARE(readAll(load.keptCopy), stored);
        QCOMPARE(fileMode(load.keptCopy), 0600);
        // The clean-up of leftover temporary files must pass the copy by, since it may be the last
        // good state of the user's data.
        QCOMPARE(removeStaleSaveFiles(m_dataDir), 0);

        // Loading it again does not pile up copies.
        const UserFileLoad again = loadUserFile(back, m_dataDir, QStringLiteral("Anna"), key);
        QCOMPARE(again.outcome, Outcome::NotAList);
        // A second copy made within the same second would get the ending -2, as copyNames() shows,
        // so an equal path means the first copy was found and used again.
        QCOMPARE(again.keptCopy, load.keptCopy);
        QCOMPARE(filesIn(m_dataDir + QStringLiteral("Users")),
                 (QStringList{QStringLiteral("Anna.apm"), copy.fileName()}));

        // The right password still opens it.
        QCOMPARE(loadUserFile(back, m_dataDir, QStringLiteral("Anna"), QStringLiteral("Zażółć-gęślą-jaźń")).outcome,
                 Outcome::Loaded);
        QCOMPARE(back.count(), entries);
    }

    // Bytes that no save of ours made, with or without the signature.
    void randomBytesAreNotAList_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The fixed seed gives the same bytes on every run, so a failing row can be repeated.
        QRandomGenerator rng(1031);
        auto randomBytes = [&](int size) {
            QByteArray out(size, Qt::Uninitialized);
            for (char& c : out)
                c = char(rng.bounded(256));
            return out;
        };
        for (int size : {16, 100, 4096, 300000}) {
            QTest::addRow("%d random bytes", size) << randomBytes(size);
            // With the signature in front, the rest of the layout has to be what rejects the
            // bytes.
            QTest::addRow("signature and %d random bytes", size) << QByteArray("LISTVIEW01\0", 11) + randomBytes(size);
        }
        // A good file cut short, or with one byte more.
        CredentialList list;
        fillList(list, 4);
        const QByteArray good = listToBytes(list).value();
        QTest::newRow("cut in the last cell") << good.chopped(3);
        // The whole list is still there, so this is refused only if the reader insists on ending
        // exactly at the last byte.
        QTest::newRow("one byte more") << good + '\0';
    }
    void randomBytesAreNotAList()
    {
        QFETCH(QByteArray, bytes);
        const QByteArray key("haslo1");
        // Enciphered first, so that the loader, deciphering with the same key, sees exactly the
        // bytes of the row. The key is plain ASCII and so has the same bytes in the password's
        // code page.
        QVERIFY(writeRaw(annaFile(), encipherText(key, bytes)));
        CredentialList back;
        fillList(back, 2);
        const UserFileLoad load = loadUserFile(back, m_dataDir, QStringLiteral("Anna"), QString::fromLatin1(key));
        QCOMPARE(load.outcome, Outcome::NotAList);
        QCOMPARE(back.count(), 0);
        // The copy holds the bytes as they were in the file, still enciphered, not the deciphered
        // text.
        QCOMPARE(readAll(load.keptCopy), encipherText(key, bytes));
    }

    // A file that cannot be read: the system's reason, no rows, no copy, no save.
    void unreadableFile()
    {
        CredentialList list;
        fillList(list, 5);
        QVERIFY(saveUserFile(list, m_dataDir, QStringLiteral("Anna"), QStringLiteral("haslo1")).ok());
        const QByteArray stored = readAll(annaFile());
        // QTemporaryDir makes its folder accessible to the owner only. Without this and the next
        // step the other user would already be stopped at a folder, and the test would not reach
        // the file's own permissions.
        QCOMPARE(::chmod(QFile::encodeName(m_home->path()).constData(), 0755), 0);
        setMode(m_dataDir + QStringLiteral("Users"), 0755);
        setMode(annaFile(), 0);

        CredentialList back;
        fillList(back, 2);
        UserFileLoad load;
        {
            // Lives only for the load: the checks and the change of permissions after the block
            // run as the original user again.
            const WithoutRoot notRoot;
            QVERIFY(notRoot.ok());
            load = loadUserFile(back, m_dataDir, QStringLiteral("Anna"), QStringLiteral("haslo1"));
        }
        QCOMPARE(load.outcome, Outcome::Unreadable);
        QVERIFY2(load.reason.contains(qt_error_string(EACCES)), qPrintable(load.reason));
        // Nobody has seen what the file holds and there is no copy of it, so a save would destroy
        // unknown content.
        QVERIFY(!load.saveAllowed());
        QVERIFY(load.keptCopy.isEmpty());
        QCOMPARE(back.count(), 0);
        QCOMPARE(filesIn(m_dataDir + QStringLiteral("Users")), QStringList{QStringLiteral("Anna.apm")});

        // Readable again, it loads.
        setMode(annaFile(), 0600);
        QCOMPARE(loadUserFile(back, m_dataDir, QStringLiteral("Anna"), QStringLiteral("haslo1")).outcome, Outcome::Loaded);
        QCOMPARE(back.count(), 5);
        QCOMPARE(readAll(annaFile()), stored);
    }

    void notARegularFile()
    {
        // mkpath() creates a folder under the name of the user's file, which stands for anything
        // there that is not a regular file.
        QVERIFY(QDir().mkpath(annaFile()));
        CredentialList back;
        fillList(back, 2);
        const UserFileLoad load = loadUserFile(back, m_dataDir, QStringLiteral("Anna"), QStringLiteral("p"));
        QCOMPARE(load.outcome, Outcome::Unreadable);
        QVERIFY(!load.reason.isEmpty());
        QVERIFY(!load.saveAllowed());
        QCOMPARE(back.count(), 0);

        const QByteArray fifo = QFile::encodeName(m_dataDir + QStringLiteral("Users/Ewa.apm"));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        // Would block for ever if it were opened.
        QCOMPARE(loadUserFile(back, m_dataDir, QStringLiteral("Ewa"), QStringLiteral("p")).outcome, Outcome::Unreadable);
    }

    // No place for the copy: the outcome says so, and the file must not be saved over.
    void copyCannotBeWritten()
    {
        CredentialList list;
        fillList(list, 3);
        QVERIFY(saveUserFile(list, m_dataDir, QStringLiteral("Anna"), QStringLiteral("haslo1")).ok());
        QCOMPARE(::chmod(QFile::encodeName(m_home->path()).constData(), 0755), 0);
        setMode(annaFile(), 0644);
        // Reading and listing stay possible but no new file can be made, so the load gets as far
        // as finding the content wrong and fails only at the copy.
        setMode(m_dataDir + QStringLiteral("Users"), 0555);

        CredentialList back;
        UserFileLoad load;
        {
            const WithoutRoot notRoot;
            QVERIFY(notRoot.ok());
            load = loadUserFile(back, m_dataDir, QStringLiteral("Anna"), QStringLiteral("inne-haslo"));
        }
        // Given back before the checks, so that a failed check still leaves a folder cleanup() can
        // empty.
        setMode(m_dataDir + QStringLiteral("Users"), 0700);
        QCOMPARE(load.outcome, Outcome::NotAList);
        QVERIFY(load.keptCopy.isEmpty());
        QVERIFY2(load.copyError.contains(qt_error_string(EACCES)), qPrintable(load.copyError));
        // NotAList allows a save only when the copy exists: in wrongPasswordIsNotAList() the same
        // outcome with a copy permits it, here the file is the only one left.
        QVERIFY(!load.saveAllowed());
        QCOMPARE(filesIn(m_dataDir + QStringLiteral("Users")), QStringList{QStringLiteral("Anna.apm")});
    }

    void copyNames()
    {
        const QString users = m_dataDir + QStringLiteral("Users/");
        const QDateTime when(QDate(2026, 12, 31), QTime(9, 14, 22));
        QCOMPARE(damagedCopyPath(annaFile(), when), users + QStringLiteral("Anna.apm.damaged-20261231-091422"));
        QVERIFY(writeRaw(users + QStringLiteral("Anna.apm.damaged-20261231-091422"), "a"));
        QCOMPARE(damagedCopyPath(annaFile(), when), users + QStringLiteral("Anna.apm.damaged-20261231-091422-2"));
        // A link to a target that does not exist. An ordinary existence test follows the link and
        // reports nothing there, yet the name is taken, so the number must go on to 3.
        QVERIFY(QFile::link(users + QStringLiteral("nowhere"), users + QStringLiteral("Anna.apm.damaged-20261231-091422-2")));
        QCOMPARE(damagedCopyPath(annaFile(), when), users + QStringLiteral("Anna.apm.damaged-20261231-091422-3"));
    }

    // Only the temporary files of our own saves go, only in Users.
    void staleSaveFilesAreRemoved()
    {
        const QString users = m_dataDir + QStringLiteral("Users/");
        // What these share: a user name, .apm, perhaps the ending of a damaged copy with its
        // optional number, then a dot and six ASCII letters. The last two are what an interrupted
        // write of a copy leaves.
        const QStringList stale{
            QStringLiteral("Anna.apm.AbCdEf"),
            QStringLiteral("Zażółć Kowalska.apm.qwerty"),
            QStringLiteral(".ukryta.apm.ZZZZZZ"),
            QStringLiteral("a.b.apm.abcdef"),
            QStringLiteral("Anna.apm.damaged-20261231-091422.XyZabc"),
            QStringLiteral("Anna.apm.damaged-20261231-091422-2.UvWxYz"),
        };
        // Each name misses the pattern in one way, such as five or seven letters, digits, a letter
        // beyond ASCII, another separator, no user name before .apm, or an incomplete time. In the
        // name with XXXXXX Qt would put its random letters in that place instead of appending
        // them, so it cannot be such a temporary file.
        const QStringList kept{
            QStringLiteral("Anna.apm"),
            QStringLiteral("x.apm"),
            QStringLiteral("x.apm.bak"),
            QStringLiteral("x.apm.abcde"),
            QStringLiteral("x.apm.abcdefg"),
            QStringLiteral("x.apm.abc123"),
            QStringLiteral("x.apm.ąbcdef"),
            QStringLiteral("x.apmabcdef"),
            QStringLiteral("x.apm-abcdef"),
            QStringLiteral("x.txt.abcdef"),
            QStringLiteral("x.abcdef"),
            QStringLiteral(".apm.abcdef"),
            QStringLiteral("aXXXXXXb.apm.abcdef"),
            QStringLiteral("Anna.apm.damaged-20261231-091422"),
            QStringLiteral("Anna.apm.damaged-20261231-091422-2"),
            QStringLiteral("Anna.apm.damaged-2026.abcdef"),
            QStringLiteral("Anna.apm.damaged-20261231-091422.apm"),
        };
        for (const QString& name : stale + kept)
            QVERIFY(writeRaw(users + name, "bytes"));
        QVERIFY(QDir().mkpath(users + QStringLiteral("folder.apm.abcdef")));
        QVERIFY(QDir().mkpath(users + QStringLiteral("sub")));
        QVERIFY(writeRaw(users + QStringLiteral("sub/Anna.apm.AbCdEf"), "x"));
        QVERIFY(writeRaw(m_dataDir + QStringLiteral("Anna.apm.AbCdEf"), "x"));
        // A link with a matching name is no file that a save made, so it has to stay, as does the
        // folder above.
        QVERIFY(QFile::link(users + QStringLiteral("Anna.apm"), users + QStringLiteral("link.apm.abcdef")));

        QCOMPARE(removeStaleSaveFiles(m_dataDir), stale.size());
        QStringList left = kept + QStringList{QStringLiteral("link.apm.abcdef")};
        left.sort();
        QCOMPARE(filesIn(users), left);
        QVERIFY(QFileInfo(users + QStringLiteral("folder.apm.abcdef")).isDir());
        QVERIFY(QFile::exists(users + QStringLiteral("sub/Anna.apm.AbCdEf")));
        QVERIFY(QFile::exists(m_dataDir + QStringLiteral("Anna.apm.AbCdEf")));
        QCOMPARE(removeStaleSaveFiles(m_dataDir), 0);

        QVERIFY(QDir(users).removeRecursively());
        // No Users folder simply means nothing to remove.
        QCOMPARE(removeStaleSaveFiles(m_dataDir), 0);
    }

    // A temporary file named the way Qt names it, left behind on purpose, is found.
    void temporaryFileOfARealSave()
    {
        const QString users = m_dataDir + QStringLiteral("Users/");
        for (const QString& user : {QStringLiteral("Anna"), QStringLiteral("Zażółć gęślą"), QStringLiteral(".x")}) {
            // The template has no XXXXXX, so Qt appends a dot and six letters of its own, giving a
            // name like Anna.apm.AbCdEf.
            QTemporaryFile temporary(users + user + QStringLiteral(".apm"));
            // Keeps the file when the object is destroyed at the end of the turn, as if the
            // program had died during a save.
            temporary.setAutoRemove(false);
            QVERIFY(temporary.open());
            QCOMPARE(QFileInfo(temporary.fileName()).absolutePath() + u'/', users);
        }
        QCOMPARE(filesIn(users).size(), 3);
        QCOMPARE(removeStaleSaveFiles(m_dataDir), 3);
        QCOMPARE(filesIn(users), QStringList());
    }

    // A save that cannot finish leaves the previous file whole and nothing else behind.
    void saveOnAFullDisk_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("cellChars");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("saved");
        QTest::newRow("fits") << 20 << 10 << 65536 << true;
        // Small enough to sit in the write buffer until the final flush.
        QTest::newRow("fails at the final flush") << 40 << 60 << 4096 << false;
        // Written straight through in one large write that is cut short.
        QTest::newRow("fails in a large write") << 400 << 300 << 65536 << false;
    }
    void saveOnAFullDisk()
    {
        QFETCH(int, entries);
        QFETCH(int, cellChars);
        QFETCH(int, limit);
        QFETCH(bool, saved);

        CredentialList previous;
        // Three rows, unlike the entry count of any row in the table, so the count after the child
        // has run tells which list is on disk.
        fillList(previous, 3);
        QVERIFY(saveUserFile(previous, m_dataDir, QStringLiteral("Anna"), QStringLiteral("haslo1")).ok());
        const QByteArray before = readAll(annaFile());

        QProcess child;
        child.start(QStringLiteral(SAVE_UNDER_LIMIT),
                    {m_dataDir, QStringLiteral("Anna"), QStringLiteral("haslo1"), QString::number(entries),
                     QString::number(cellChars), QString::number(limit)});
        // False as well when the child could not be started or takes longer than a minute.
        QVERIFY(child.waitForFinished(60000));
        const QString output = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
        // A child ended by a signal would be a CrashExit: the failed write has to come back as an
        // error that the program can report.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // Holds for the good save and the failed ones alike: no temporary file may remain, hidden
        // or not.
        QCOMPARE(QDir(m_dataDir + QStringLiteral("Users")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("Anna.apm")});

        CredentialList back;
        loadUserFile(back, m_dataDir, QStringLiteral("Anna"), QStringLiteral("haslo1"));
        if (saved) {
            QCOMPARE(child.exitCode(), 0);
            QCOMPARE(output, QStringLiteral("saved"));
            QCOMPARE(back.count(), entries);
        } else {
            QCOMPARE(child.exitCode(), 1);
            QVERIFY2(output.contains(QStringLiteral("Anna.apm")), qPrintable(output));
            // The old file must match byte for byte; the row count below adds that it still opens
            // with its password.
            QCOMPARE(readAll(annaFile()), before);
            QCOMPARE(back.count(), 3);
        }
    }
};

QTEST_GUILESS_MAIN(TestUserDatabase)
#include "tst_userdatabase.moc"
