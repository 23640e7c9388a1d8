/*
 * Checks writeFileSafely on real files (the content, the mode of a new file and of a replaced one)
 * and then safeWriteTargetOf, which gives the target that a temporary file's name belongs to, or
 * nullopt for other names. The cases share one temporary directory and write under fixed names
 * such as a.csv; cleanup() empties it after each row, so each row starts without files.
 */
#include "platform/SafeFile.h"
#include "../TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <sys/stat.h>

namespace {

} // namespace

class TestSafeFile : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.path() + u'/' + name; }

private slots:
    // QTest calls this after each data row. Without it the second row of newFileIsPrivate() would
    // find a.csv from the first and test the mode of a replaced file instead of a new one.
    void cleanup()
    {
        QDir dir(m_dir.path());
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
            QVERIFY(dir.remove(name));
    }

    // What we write holds secrets: a new file is its owner's only, whatever the umask.
    void newFileIsPrivate_data()
    {
        QTest::addColumn<int>("mask");
        QTest::newRow("000") << 0;
        QTest::newRow("022") << 022;
        QTest::newRow("077") << 077;
        // This mask takes the owner's write bit too: 0600 asked for at creation alone would come
        // out as 0600 & ~0277 = 0400.
        QTest::newRow("277") << 0277;
    }
    void newFileIsPrivate()
    {
        QFETCH(int, mask);
        {
            const Umask umaskSet(static_cast<mode_t>(mask));
            QVERIFY(writeFileSafely(path(QStringLiteral("a.csv")), QByteArrayView("\"P\";\"x\"\r\n")).ok());
        }
        QCOMPARE(fileMode(path(QStringLiteral("a.csv"))), 0600);
        QCOMPARE(readAll(path(QStringLiteral("a.csv"))), QByteArray("\"P\";\"x\"\r\n"));
    }

    void existingFileKeepsItsMode()
    {
        const Umask mask(022);
        const QString file = path(QStringLiteral("b.apm"));
        QVERIFY(writeFileSafely(file, QByteArrayView("old")).ok());
        // chmod() ignores the umask, so the file really has 0644. That differs from the 0600 of a
        // new file, so a write that did not carry the old mode over would show.
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0644), 0);
        QVERIFY(writeFileSafely(file, QByteArrayView("new")).ok());
        QCOMPARE(fileMode(file), 0644);
        QCOMPARE(readAll(file), QByteArray("new"));
        // The mode asked for applies to new files only.
        QVERIFY(writeFileSafely(file, QByteArrayView("newer"), QFileDevice::ReadOwner).ok());
        QCOMPARE(fileMode(file), 0644);
        QVERIFY(writeFileSafely(path(QStringLiteral("c")), QByteArrayView("c"), QFileDevice::ReadOwner).ok());
        QCOMPARE(fileMode(path(QStringLiteral("c"))), 0400);
    }

    // The name Qt gives the temporary file of a target, as it makes it, is recognised.
    void temporaryNamesOfRealFiles_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("user file") << QStringLiteral("Anna.apm");
        QTest::newRow("Polish, spaces") << QStringLiteral("Zażółć gęślą.apm");
        QTest::newRow("hidden") << QStringLiteral(".x.apm");
        // Qt fills in a run of at least six X, so after five it still appends its own letters.
        QTest::newRow("five X") << QStringLiteral("XXXXX.apm");
        QTest::newRow("no extension") << QStringLiteral("a");
    }
    void temporaryNamesOfRealFiles()
    {
        QFETCH(QString, target);
        // QSaveFile takes its target's path as the temporary file's template, as this does.
        QTemporaryFile temporary(path(target));
        // The name is chosen on open(), so fileName() is asked afterwards. For Anna.apm it is
        // Anna.apm, a dot and six letters.
        QVERIFY(temporary.open());
        const QString name = QFileInfo(temporary.fileName()).fileName();
        QCOMPARE(safeWriteTargetOf(name), std::optional<QString>(target));
    }

    void otherNamesAreNoTemporaryFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("user file") << QStringLiteral("Anna.apm");
        QTest::newRow("five letters") << QStringLiteral("Anna.apm.abcde");
        QTest::newRow("seven letters") << QStringLiteral("Anna.apm.abcdefg");
        QTest::newRow("a digit") << QStringLiteral("Anna.apm.abc1ef");
        QTest::newRow("a Polish letter") << QStringLiteral("Anna.apm.abcdeż");
        QTest::newRow("no dot") << QStringLiteral("Anna.apmabcdef");
        QTest::newRow("nothing before") << QStringLiteral(".abcdef");
        QTest::newRow("kept copy") << QStringLiteral("Anna.apm.damaged-20261231-091422");
        // Qt fills in a run of six X in the target's name instead of adding letters.
        QTest::newRow("six X in the target") << QStringLiteral("XXXXXX.apm.abcdef");
        QTest::newRow("a folder") << QStringLiteral("Users/Anna.apm.abcdef");
    }
    void otherNamesAreNoTemporaryFiles()
    {
        QFETCH(QString, name);
        QCOMPARE(safeWriteTargetOf(name), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestSafeFile)
#include "tst_safefile.moc"
