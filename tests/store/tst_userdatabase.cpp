#include "platform/TorvaneError.h"
#include "store/CredentialList.h"
#include "store/ListFormat.h"
#include "store/UserDatabase.h"
#include "store/VigenereCipher.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

int fileMode(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

void fillList(CredentialList& list, int entries)
{
    list.clear();
    for (int i = 0; i < entries; ++i)
        list.AddEntry(QStringLiteral("Bank %1").arg(i), QStringLiteral("https://bank%1.pl/").arg(i),
                      QStringLiteral("user=anna"), QStringLiteral("pass=tajne%1").arg(i), {}, {});
}

} // namespace

class TestUserDatabase : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir* m_home = nullptr;
    QString m_dataDir;

    QString annaFile() const { return m_dataDir + QStringLiteral("Users/Anna.apm"); }

private slots:
    void init()
    {
        m_home = new QTemporaryDir;
        QVERIFY(m_home->isValid());
        m_dataDir = m_home->path() + u'/';
        QVERIFY(QDir().mkpath(m_dataDir + QStringLiteral("Users")));
    }
    void cleanup()
    {
        delete m_home;
        m_home = nullptr;
    }

    void emptyListFile()
    {
        CredentialList list;
        ZapiszBaze(list, m_dataDir, QStringLiteral("Anna"), QStringLiteral("haslo"));
        const QByteArray bytes = readAll(annaFile());
        QCOMPARE(bytes.size(), 11);
        // Byte i is the plain byte minus key byte i mod k.
        QCOMPARE(bytes, EncipherText(QByteArrayView("haslo"), QByteArrayView("LISTVIEW01\0", 11)));
        QCOMPARE(fileMode(annaFile()), 0600);

        fillList(list, 3);
        WczytajBaze(list, m_dataDir, QStringLiteral("Anna"), QStringLiteral("haslo"));
        QCOMPARE(list.count(), 0);
    }

    void saveAndLoadBack()
    {
        CredentialList list;
        fillList(list, 5);
        list.setCell(2, CredentialEntry::Name, QStringLiteral("Łódź 😀"));
        ZapiszBaze(list, m_dataDir, QStringLiteral("Anna"), QStringLiteral("Zażółć"));
        const QByteArray first = readAll(annaFile());
        QCOMPARE(first, userFileBytes(list, QStringLiteral("Zażółć")));
        // The key is the password in the code page: "ż" is one byte there.
        QByteArray plain = first;
        decipherBytes(QByteArrayView("Za\xBF\xF3\xB3\xE6"), plain.data(), plain.size());
        QCOMPARE(plain, listToBytes(list));

        // A second save of the same list writes the same bytes.
        ZapiszBaze(list, m_dataDir, QStringLiteral("Anna"), QStringLiteral("Zażółć"));
        QCOMPARE(readAll(annaFile()), first);

        CredentialList back;
        WczytajBaze(back, m_dataDir, QStringLiteral("Anna"), QStringLiteral("Zażółć"));
        QCOMPARE(back.count(), 5);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(back.entry(i), list.entry(i));
    }

    void changeOfPassword()
    {
        CredentialList list;
        fillList(list, 4);
        ZapiszBaze(list, m_dataDir, QStringLiteral("Anna"), QStringLiteral("stare1"));
        const QByteArray before = readAll(annaFile());
        ZapiszBaze(list, m_dataDir, QStringLiteral("Anna"), QStringLiteral("nowe-haslo"));
        const QByteArray after = readAll(annaFile());
        QCOMPARE(after.size(), before.size());
        QVERIFY(after != before);

        CredentialList back;
        WczytajBaze(back, m_dataDir, QStringLiteral("Anna"), QStringLiteral("nowe-haslo"));
        QCOMPARE(back.count(), 4);
        QCOMPARE(back.entry(3), list.entry(3));

        // The old key gives other bytes, read as the older layout; it never raises.
        WczytajBaze(back, m_dataDir, QStringLiteral("Anna"), QStringLiteral("stare1"));
        QVERIFY(back.count() != 4 || back.entry(3) != list.entry(3));
        WczytajBaze(back, m_dataDir, QStringLiteral("Anna"), QString());
        WczytajBaze(back, m_dataDir, QStringLiteral("Anna"), QString(300, u'ż'));
    }

    void missingFileEmptiesTheList()
    {
        CredentialList list;
        fillList(list, 3);
        list.setCurrentRow(1);
        WczytajBaze(list, m_dataDir, QStringLiteral("Nobody"), QStringLiteral("x"));
        QCOMPARE(list.count(), 0);
        QCOMPARE(list.currentRow(), -1);
    }

    void userNamesThatAreNoFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("dot") << QStringLiteral(".");
        QTest::newRow("dot dot") << QStringLiteral("..");
        QTest::newRow("slash") << QStringLiteral("../escape");
        QTest::newRow("absolute") << QStringLiteral("/tmp/x");
        QTest::newRow("nul") << QStringLiteral("an") + QChar(0) + QStringLiteral("na");
    }
    void userNamesThatAreNoFileName()
    {
        QFETCH(QString, name);
        QVERIFY(!IsUsableUserName(name));
        CredentialList list;
        fillList(list, 2);
        QVERIFY_THROWS_EXCEPTION(TorvaneError, ZapiszBaze(list, m_dataDir, name, QStringLiteral("p")));
        // Nothing reached the file system, inside the folder or above it.
        QCOMPARE(QDir(m_dataDir + QStringLiteral("Users")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        QCOMPARE(QDir(m_dataDir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{QStringLiteral("Users")});
        WczytajBaze(list, m_dataDir, name, QStringLiteral("p"));
        QCOMPARE(list.count(), 0);
    }

    void fileNameIsTheUserName()
    {
        QVERIFY(IsUsableUserName(QStringLiteral("Anna Maria.old")));
        QCOMPARE(UserFilePath(QStringLiteral("/d/"), QStringLiteral("Anna")), QStringLiteral("/d/Users/Anna.apm"));
        CredentialList list;
        ZapiszBaze(list, m_dataDir, QStringLiteral("żaneta KOWALSKA"), QStringLiteral("p"));
        QVERIFY(QFile::exists(m_dataDir + QStringLiteral("Users/żaneta KOWALSKA.apm")));
    }

    void missingFolderIsAnError()
    {
        QVERIFY(QDir(m_dataDir + QStringLiteral("Users")).removeRecursively());
        CredentialList list;
        QVERIFY_THROWS_EXCEPTION(TorvaneError, ZapiszBaze(list, m_dataDir, QStringLiteral("Anna"), QStringLiteral("p")));
        QVERIFY(!QFileInfo::exists(m_dataDir + QStringLiteral("Users")));
    }

    void existingFileKeepsItsPermissions()
    {
        CredentialList list;
        ZapiszBaze(list, m_dataDir, QStringLiteral("Anna"), QStringLiteral("p"));
        QCOMPARE(::chmod(QFile::encodeName(annaFile()).constData(), 0640), 0);
        fillList(list, 1);
        ZapiszBaze(list, m_dataDir, QStringLiteral("Anna"), QStringLiteral("p"));
        QCOMPARE(fileMode(annaFile()), 0640);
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
        fillList(previous, 3);
        ZapiszBaze(previous, m_dataDir, QStringLiteral("Anna"), QStringLiteral("haslo1"));
        const QByteArray before = readAll(annaFile());

        QProcess child;
        child.start(QStringLiteral(SAVE_UNDER_LIMIT),
                    {m_dataDir, QStringLiteral("Anna"), QStringLiteral("haslo1"), QString::number(entries),
                     QString::number(cellChars), QString::number(limit)});
        QVERIFY(child.waitForFinished(60000));
        const QString output = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(QDir(m_dataDir + QStringLiteral("Users")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("Anna.apm")});

        CredentialList back;
        WczytajBaze(back, m_dataDir, QStringLiteral("Anna"), QStringLiteral("haslo1"));
        if (saved) {
            QCOMPARE(child.exitCode(), 0);
            QCOMPARE(output, QStringLiteral("saved"));
            QCOMPARE(back.count(), entries);
        } else {
            QCOMPARE(child.exitCode(), 1);
            QVERIFY2(output.contains(QStringLiteral("Anna.apm")), qPrintable(output));
            QCOMPARE(readAll(annaFile()), before);
            QCOMPARE(back.count(), 3);
        }
    }
};

QTEST_GUILESS_MAIN(TestUserDatabase)
#include "tst_userdatabase.moc"
