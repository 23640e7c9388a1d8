// The settings file itself: what QSettings writes reads back through our reader and the other
// way round, damaged and unreadable files, write failures and the modes of folder and file.

#include "../TestFiles.h"
#include "platform/SettingsFile.h"
#include "platform/SettingsStore.h"
#include "TestHome.h"
#include "platform/AnsiCodePage.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened gives "(no file)", which a failed comparison then shows and which
// cannot be taken for an empty file.
QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
}

// How the store keeps a string with U+0000: "@Utf16:" and the UTF-16LE bytes.
QByteArray utf16Form(const QString& text)
{
    QByteArray bytes("@Utf16:");
    // Goes by UTF-16 code units, low byte first: "Ł" (U+0141) gives 41 01, U+0000 gives 00 00, and
    // a character above the BMP gives its two surrogates, four bytes in all.
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

struct TextCase
{
    const char* tag;
    QString name;
    QString text;
    // Qt's reader drops a leading U+FEFF, even from a file it wrote itself.
    bool qtReadsIt = true;
};

// The rows for both directions of the exchange with QSettings. manyValuesBothWays() also puts all
// of them into one file, so the names must stay distinct, and it counts on the LastUser row being
// there.
QList<TextCase> textCases()
{
    QByteArray everyByte;
    // The counter is an int because a char cannot reach 256 and the loop would not end.
    for (int b = 0; b < 256; ++b)
        everyByte.append(char(b));
    return {
        {"plain", QStringLiteral("LastUser"), QStringLiteral("Anna")},
        {"Polish letters", QStringLiteral("Łukasz_MasterPassword"), QStringLiteral("Zażółć gęślą jaźń ŁÓDŹ")},
        {"semicolons", QStringLiteral("a;b"), QStringLiteral("x; y ;")},
        {"equals signs", QStringLiteral("k=v"), QStringLiteral("=1=2=")},
        {"quotes", QStringLiteral("say \"hi\""), QStringLiteral("\"quoted\" and \"")},
        {"backslashes", QStringLiteral("C:\\dir\\"), QStringLiteral("C:\\Users\\anna\\")},
        {"leading @", QStringLiteral("@name"), QStringLiteral("@Variant(\\0\\0\\0\\x7f)")},
        {"leading @@", QStringLiteral("@@"), QStringLiteral("@@x")},
        {"looks like bytes", QStringLiteral("bytes"), QStringLiteral("@ByteArray(abc)")},
        {"comma", QStringLiteral("comma"), QStringLiteral("Anna, Łódź")},
        {"blanks around", QStringLiteral("Language"), QStringLiteral("  two blanks  ")},
        {"tab and line ends", QStringLiteral("lines"), QStringLiteral("a\tb\nc\r")},
        {"control characters", QStringLiteral("control"), QString::fromUtf8("\x01" "1a\x7f" "f\x1b")},
        {"empty", QStringLiteral("empty"), QString()},
        {"above the BMP", QStringLiteral("emoji"), QStringLiteral("😀 ok")},
        {"percent", QStringLiteral("100%_x"), QStringLiteral("%41%U0041")},
        {"U+FEFF first", QStringLiteral("bom"), QChar(0xFEFF) + QStringLiteral("x"), false},
        {"in a group", QStringLiteral("Group/Key"), QStringLiteral("v")},
        {"in a group named General", QStringLiteral("General/Key"), QStringLiteral("g")},
        {"record with every code-page character", QStringLiteral("Anna_MasterPassword"),
         AnsiCodePage::toUnicode(everyByte)},
        {"record of U+0000 alone", QStringLiteral("Nul_MasterPassword"), QString(QChar(0))},
    };
}

// What the file holds for a text: the text itself, or the UTF-16 form when it has U+0000.
QVariant storedForm(const QString& text)
{
    // The UTF-16 form goes in as a QByteArray, so QSettings writes it as @ByteArray(...) and gives
    // a QByteArray back. Tests therefore compare what Qt read with storedForm(text), and what the
    // store read with the text itself.
    return text.contains(QChar(0)) ? QVariant(utf16Form(text)) : QVariant(text);
}

QStringList texts(std::initializer_list<const char*> list)
{
    QStringList result;
    for (const char* text : list)
        result.append(QString::fromUtf8(text));
    return result;
}

} // namespace

class TestSettingsFile : public QObject
{
    Q_OBJECT

private:
    // Holds the home of the current row: init() makes it and cleanup() drops it, so every row
    // starts without a settings file.
    std::unique_ptr<TestHome> m_home;
    // Counts on through all cases, so scratch() does not give the same number twice. QSettings
    // caches by path, and QFile::copy() refuses a target that exists; a repeated path would upset
    // both.
    int m_scratch = 0;

    QString file() const { return m_home->settingsFile(); }
    QString folder() const { return m_home->config() + QStringLiteral("/Torvane"); }
    QString scratch() { return m_home->path() + QStringLiteral("/scratch-%1.conf").arg(++m_scratch); }

    // Puts the bytes in place as another program would, past the store. The mode is set with
    // chmod() at the end because the umask limits what creating the file can give. A failing check
    // here returns from put() alone: the row is marked as failed, but the calling test runs on.
    void put(const QByteArray& bytes, int mode = 0600)
    {
        QDir().mkpath(folder());
        QFile out(file());
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(out.write(bytes), bytes.size());
        out.close();
        QCOMPARE(::chmod(QFile::encodeName(file()).constData(), mode_t(mode)), 0);
    }

    // The copies kept of damaged files, by file name without the folder, sorted by name.
    QStringList copies() const
    {
        return QDir(folder()).entryList({QStringLiteral("Torvane.conf.damaged-*")},
                                        QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    // What plain QSettings in IniFormat writes for these values, in a file of its own.
    QByteArray qtWrites(const QList<std::pair<QString, QVariant>>& values)
    {
        const QString path = scratch();
        {
            QSettings qt(path, QSettings::IniFormat);
            for (const auto& [name, value] : values)
                qt.setValue(name, value);
            // sync() does the writing, so an error in it shows in status() only afterwards. The
            // block ends the QSettings object before the file is read.
            qt.sync();
            if (qt.status() != QSettings::NoError)
                return QByteArray("(QSettings failed)");
        }
        return contentsOf(path);
    }

    // What plain QSettings reads from the settings file, from a copy it has never seen, so that
    // nothing comes from its cache.
    QVariant qtReads(const QString& name, QSettings::Status* status = nullptr)
    {
        const QString path = scratch();
        QFile::copy(file(), path);
        QSettings qt(path, QSettings::IniFormat);
        const QVariant value = qt.value(name);
        if (status)
            *status = qt.status();
        return value;
    }

    // Both _data functions use these columns; qtFilesReadBack() has no use for the third, as there
    // our reader does the reading, and it must keep a leading U+FEFF.
    static void textRows()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("qtReadsIt");
        for (const TextCase& c : textCases())
            QTest::newRow(c.tag) << c.name << c.text << c.qtReadsIt;
    }

private slots:
    void init() { m_home = std::make_unique<TestHome>(); }
    // Ends the old home before the next init() makes one. The assignment in init() alone would
    // build the new home while the old one still existed.
    void cleanup() { m_home.reset(); }

    void qtFilesReadBack_data() { textRows(); }
    void qtFilesReadBack()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        // QSettings writes to a scratch file and its bytes are then put in as the settings file,
        // so no QSettings object has ever had the settings file's own path open.
        put(qtWrites({{name, storedForm(text)}}));
        SettingsStore store;
        QVERIFY(store.exists(name));
        QCOMPARE(store.readString(name), text);
        // nullopt means that the check has nothing to report. A value that our reader took for
        // damage would show here and as a kept copy, even if the text itself came back right.
        QCOMPARE(SettingsStore::checkAtStart(), std::nullopt);
        QVERIFY(copies().isEmpty());
    }

    void oursReadBackByQt_data() { textRows(); }
    void oursReadBackByQt()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(bool, qtReadsIt);
        QVERIFY(SettingsStore().writeString(name, text).ok());
        // Byte for byte what QSettings writes for the same value.
        QCOMPARE(contentsOf(file()), qtWrites({{name, storedForm(text)}}));
        // Starts as an error, so that NoError below can only come from qtReads().
        QSettings::Status status = QSettings::AccessError;
        const QVariant read = qtReads(name, &status);
        // For the text with a leading U+FEFF the value is not compared, but the file must still be
        // free of format errors for Qt.
        if (qtReadsIt)
            QCOMPARE(read, storedForm(text));
        QCOMPARE(status, QSettings::NoError);
    }

    void manyValuesBothWays()
    {
        QList<std::pair<QString, QVariant>> values;
        for (const TextCase& c : textCases())
            values.append({c.name, storedForm(c.text)});
        // All values in one file: this shows that groups, the General group and escaped names do
        // not disturb their neighbours, which the files with one value cannot show.
        put(qtWrites(values));
        SettingsStore store;
        for (const TextCase& c : textCases())
            QCOMPARE(store.readString(c.name), c.text);
        QCOMPARE(SettingsStore::checkAtStart(), std::nullopt);

        // One value changed by us: QSettings reads every value back, and a clean file.
        QVERIFY(store.writeString(QStringLiteral("LastUser"), QStringLiteral("Ewa")).ok());
        for (const TextCase& c : textCases()) {
            QSettings::Status status = QSettings::AccessError;
            // The table still says "Anna" for LastUser; the write above made it "Ewa". The other
            // values must have come through the rewriting of the file unchanged.
            const QString text = c.name == QStringLiteral("LastUser") ? QStringLiteral("Ewa") : c.text;
            const QVariant read = qtReads(c.name, &status);
            if (c.qtReadsIt)
                QCOMPARE(read, storedForm(text));
            QCOMPARE(status, QSettings::NoError);
        }
    }

    void qtStringWithNulReadsBack()
    {
        // Qt writes a string with U+0000 as @String(...); it is a text like any other.
        const QString text = QStringLiteral("a") + QChar(0) + QStringLiteral("1b");
        // The text goes to QSettings as a QString here, not through storedForm(). The "1b" after
        // U+0000 is made of hex digits, which a reader that lets an escape run on would swallow.
        const QByteArray written = qtWrites({{QStringLiteral("S"), text}});
        // Makes sure that the file really has the form under test; otherwise the case could pass
        // without reading any @String(...).
        QVERIFY(written.contains("@String("));
        put(written);
        QCOMPARE(SettingsStore().readString(QStringLiteral("S")), text);
        QCOMPARE(SettingsStore::checkAtStart(), std::nullopt);
    }

    void damagedFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QStringList>("absent");
        QTest::addColumn<QList<int>>("bad");
        const QStringList none;

        QTest::newRow("line without =")
            << QByteArray("[General]\nLastUser=Anna\nx\nMScan=3\n") << texts({"LastUser", "MScan"})
            << texts({"Anna", "3"}) << texts({"x"}) << QList<int>{3};
        // A QByteArray whose length field says 2 GB.
        QTest::newRow("@Variant with a huge length")
            << QByteArray("[General]\nLastUser=Anna\nV=@Variant(\\0\\0\\0\\xc\\0\\x7f\\xff\\xff\\xf0)\n")
            << texts({"LastUser"}) << texts({"Anna"}) << texts({"V"}) << QList<int>{3};
        QTest::newRow("other typed values and a list")
            << QByteArray("[General]\nR=@Rect(1 2 3 4)\nD=@DateTime(\\0\\0)\nI=@Invalid()\nL=1, 2\n"
                          "A=@unknown\nB=@ByteArray(\xc5\x82)\nK=kept\n")
            << texts({"K"}) << texts({"kept"}) << texts({"R", "D", "I", "L", "A", "B"})
            << QList<int>{2, 3, 4, 5, 6, 7};
        QTest::newRow("section header without ]")
            << QByteArray("[General]\nA=1\n[Other\nB=2\n[General]\nC=3\n") << texts({"A", "C"})
            << texts({"1", "3"}) << texts({"B", "Other/B"}) << QList<int>{3, 4};
        QTest::newRow("text after a section header")
            << QByteArray("A=0\n[General] x\nA=1\n") << texts({"A"}) << texts({"0"}) << none
            << QList<int>{2, 3};
        QTest::newRow("quote left open")
            << QByteArray("[General]\nA=\"abc\nB=2\n") << texts({"B"}) << texts({"2"})
            << texts({"A"}) << QList<int>{2};
        QTest::newRow("bytes that are no UTF-8")
            << QByteArray("[General]\nA=\xff\xfe\nB=2\n") << texts({"B"}) << texts({"2"})
            << texts({"A"}) << QList<int>{2};
        // The length is given because the constructor would otherwise stop at the NUL, after
        // "A=x". It is 10 bytes for the header line, 6 for the line of A and 4 for that of B;
        // change it along with the text.
        QTest::newRow("raw control character")
            << QByteArray("[General]\nA=x\0y\nB=2\n", 20) << texts({"B"}) << texts({"2"})
            << texts({"A"}) << QList<int>{2};
        // The later value wins, as A reads 2, but the repeated line is still reported as bad.
        QTest::newRow("name given twice")
            << QByteArray("[General]\nA=1\nA=2\n") << texts({"A"}) << texts({"2"}) << none
            << QList<int>{3};
        QTest::newRow("empty name")
            << QByteArray("[General]\n=1\nB=2\n") << texts({"B"}) << texts({"2"}) << none
            << QList<int>{2};
    }
    void damagedFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, names);
        QFETCH(QStringList, values);
        QFETCH(QStringList, absent);
        QFETCH(QList<int>, bad);
        // Starts with 0644, so that the 0600 found below on the copy and on the file must come
        // from the code under test.
        put(content, 0644);
        QCOMPARE(SettingsFile::parse(content).badLines, bad);

        SettingsStore store;
        // Run before the start check, after it and after a write, since none of these may change
        // what can be read. A failing check inside returns from the lambda only, not from the
        // test.
        auto readable = [&] {
            for (qsizetype i = 0; i < names.size(); ++i)
                QCOMPARE(store.readString(names[i]), values[i]);
            for (const QString& name : absent)
                QVERIFY2(!store.exists(name), qPrintable(name));
        };
        readable();

        const std::optional<QString> message = SettingsStore::checkAtStart();
        QVERIFY(message);
        QVERIFY2(message->contains(QStringLiteral("\"%1\" does not read cleanly").arg(file())), qPrintable(*message));
        QVERIFY2(message->contains((bad.size() == 1 ? QStringLiteral("line %1") : QStringLiteral("lines %1")).arg(bad.first())),
                 qPrintable(*message));
        QCOMPARE(copies().size(), 1);
        const QString copy = folder() + u'/' + copies().first();
        // The plain form, date and time without a further number, is enough here because the home
        // is new and this is its first copy.
        QVERIFY2(QRegularExpression(QStringLiteral("^Torvane\\.conf\\.damaged-\\d{8}-\\d{6}$"))
                     .match(copies().first())
                     .hasMatch(),
                 qPrintable(copies().first()));
        QVERIFY2(message->contains(QStringLiteral("kept as \"%1\"").arg(copy)), qPrintable(*message));
        QCOMPARE(contentsOf(copy), content);
        QCOMPARE(fileMode(copy), 0600);
        readable();

        // Said again while the file is unchanged, with no second copy.
        QVERIFY(SettingsStore::checkAtStart());
        QCOMPARE(copies().size(), 1);

        // A write works and leaves a clean file with what could be read.
        QVERIFY(store.writeString(QStringLiteral("Language"), QStringLiteral("English")).ok());
        QCOMPARE(SettingsStore::checkAtStart(), std::nullopt);
        // The write replaces a file that was still damaged, yet adds no copy, because the start
        // check had already kept these bytes. In damagedWhileRunning() no check comes between, and
        // the write makes the copy itself.
        QCOMPARE(copies(), QStringList{QFileInfo(copy).fileName()});
        QCOMPARE(contentsOf(copy), content);
        QCOMPARE(store.readString(QStringLiteral("Language")), QStringLiteral("English"));
        readable();
        QCOMPARE(fileMode(file()), 0600);
    }

    void garbageBytes()
    {
        // The fixed seed gives the same 4096 bytes on each run, so a failure can be repeated.
        QRandomGenerator random(20240501);
        QByteArray garbage(4096, Qt::Uninitialized);
        for (char& c : garbage)
            c = char(random.bounded(256));
        // The line ends close whatever line the garbage leaves open, and the new header starts a
        // good section. Without the header, LastUser could fall under a damaged one and be
        // skipped, as in the "section header without ]" row.
        const QByteArray content = garbage + "\n\n[General]\nLastUser=Anna\n";
        put(content);

        SettingsStore store;
        QCOMPARE(store.readString(QStringLiteral("LastUser")), QStringLiteral("Anna"));
        const std::optional<QString> message = SettingsStore::checkAtStart();
        QVERIFY(message);
        QCOMPARE(copies().size(), 1);
        QCOMPARE(contentsOf(folder() + u'/' + copies().first()), content);

        // The write keeps LastUser and leaves the garbage out, so the check after it is silent.
        // The number of copies stays at one.
        QVERIFY(store.writeFlag(QStringLiteral("AutoStart"), true).ok());
        QCOMPARE(SettingsStore::checkAtStart(), std::nullopt);
        QCOMPARE(store.readString(QStringLiteral("LastUser")), QStringLiteral("Anna"));
        QCOMPARE(store.readFlag(QStringLiteral("AutoStart")), true);
        QCOMPARE(copies().size(), 1);
    }

    void damagedWhileRunning()
    {
        SettingsStore store;
        QVERIFY(store.writeString(QStringLiteral("LastUser"), QStringLiteral("Anna")).ok());
        QCOMPARE(SettingsStore::checkAtStart(), std::nullopt);

        // Something else damages the file; our next write keeps it before replacing it.
        QFile out(file());
        QVERIFY(out.open(QIODevice::Append));
        // Two bad lines, added behind the good value: one without "=" and one with a typed value
        // of a huge length.
        out.write("x\nV=@Variant(\\0\\0\\0\\xc\\0\\x7f\\xff\\xff\\xf0)\n");
        out.close();
        // Taken before the next write, which replaces the file; the copy must match these bytes
        // exactly.
        const QByteArray damaged = contentsOf(file());

        // The same store object wrote the clean file before, so this also shows that it looks at
        // the file again instead of trusting what it last wrote.
        QVERIFY(store.writeInteger(QStringLiteral("MScan"), 3).ok());
        QCOMPARE(copies().size(), 1);
        QCOMPARE(contentsOf(folder() + u'/' + copies().first()), damaged);
        QCOMPARE(SettingsStore::checkAtStart(), std::nullopt);
        QCOMPARE(store.readString(QStringLiteral("LastUser")), QStringLiteral("Anna"));
        QCOMPARE(store.readInteger(QStringLiteral("MScan")), 3);
    }

    void copiesAreNeverOverwritten()
    {
        // Within one second the names differ by a number; no copy replaces another.
        const QList<QByteArray> damaged{"[General]\nA=1\nbroken one\n", "[General]\nA=1\nbroken two\n",
                                        "[General]\nA=1\nbroken three\n"};
        SettingsStore store;
        for (const QByteArray& content : damaged) {
            // Each turn brings new damage and one write, so three turns must leave three copies.
            // If a second passes between them, the times in the names differ instead, and the case
            // holds all the same.
            put(content);
            QVERIFY(store.writeString(QStringLiteral("B"), QString::fromLatin1(content.right(4))).ok());
        }
        QCOMPARE(copies().size(), damaged.size());
        QList<QByteArray> kept;
        for (const QString& name : copies())
            kept.append(contentsOf(folder() + u'/' + name));
        // Looks for each content anywhere in the list, because the order of the names need not be
        // the order of the turns.
        for (const QByteArray& content : damaged)
            QVERIFY(kept.contains(content));
        QCOMPARE(store.readString(QStringLiteral("A")), QStringLiteral("1"));
    }

    void unreadableFile_data()
    {
        // "kind" selects what the test puts at the file's path, and "reason" is the text expected
        // both in the start message and in the refusals to write.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        // Modes do not stop root, so what stands in the file's place cannot be read by anyone.
        QTest::newRow("a folder in its place") << QStringLiteral("folder") << QStringLiteral("it is a folder");
        QTest::newRow("a FIFO in its place") << QStringLiteral("fifo") << QStringLiteral("it is not a regular file");
        QTest::newRow("larger than any settings file")
            << QStringLiteral("huge") << QStringLiteral("it is larger than 16777216 bytes");
    }
    void unreadableFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QDir().mkpath(folder());
        const QByteArray path = QFile::encodeName(file());
        if (kind == QStringLiteral("folder")) {
            QDir().mkpath(file());
            // Closed at the end of this block, so "keep" is on disk before the store runs. It
            // shows later that the folder kept its contents.
            QFile inside(file() + QStringLiteral("/inside"));
            QVERIFY(inside.open(QIODevice::WriteOnly));
            inside.write("keep");
        } else if (kind == QStringLiteral("fifo")) {
            // Opening a FIFO for reading waits for a writer, and none comes here: code that simply
            // opened the path would hang instead of giving a reason.
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        } else {
            put("[General]\nLastUser=Anna\n");
            // Makes the file longer without writing data: 17 * 1024 * 1024 = 17825792 bytes, over
            // the limit of 16777216. The good LastUser line at its start must not be read either.
            QCOMPARE(::truncate(path.constData(), 17 * 1024 * 1024), 0);
        }

        SettingsStore store;
        QVERIFY(!store.exists(QStringLiteral("LastUser")));
        QCOMPARE(store.readString(QStringLiteral("LastUser")), std::nullopt);

        const std::optional<QString> message = SettingsStore::checkAtStart();
        QVERIFY(message);
        QVERIFY2(message->startsWith(QStringLiteral("The settings file \"%1\" could not be read: %2").arg(file(), reason)),
                 qPrintable(*message));

        // The bracket stays open because the text may go on after the reason; only the beginning
        // is compared.
        const QString refusal = QStringLiteral("Cannot write the settings file \"%1\": it could not be read (%2")
                                    .arg(file(), reason);
        // Removing a name rewrites the file just as setting one does, so both must refuse.
        // Otherwise the values that could not be read would be lost.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const Result written = attempt == 0
                                       ? store.writeString(QStringLiteral("LastUser"), QStringLiteral("Ewa"))
                                       : store.remove(QStringLiteral("LastUser"));
            QVERIFY(!written);
            const QString error = written.text();
            QVERIFY2(error.startsWith(refusal), qPrintable(error));
        }

        // Nothing of it was touched.
        struct stat st {};
        QCOMPARE(::stat(path.constData(), &st), 0);
        if (kind == QStringLiteral("folder")) {
            QVERIFY(S_ISDIR(st.st_mode));
            QCOMPARE(contentsOf(file() + QStringLiteral("/inside")), QByteArray("keep"));
        } else if (kind == QStringLiteral("fifo")) {
            QVERIFY(S_ISFIFO(st.st_mode));
        } else {
            QCOMPARE(qint64(st.st_size), qint64(17 * 1024 * 1024));
        }
        // What cannot be read cannot be kept either, so neither the check nor the refused writes
        // may leave a copy.
        QVERIFY(copies().isEmpty());
    }

    void writeFailureGivesTheReason()
    {
        SettingsStore store;
        QVERIFY(store.writeString(QStringLiteral("LastUser"), QStringLiteral("Anna")).ok());
        const QByteArray before = contentsOf(file());

        // A full disk, as far as this process is concerned: writes past 4 KB fail with EFBIG.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
        // Only the soft limit goes down. A process without privileges could not raise the hard
        // limit again afterwards.
        const rlimit low{4096, old.rlim_max};
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &low), 0);
        const Result written = store.writeString(QStringLiteral("LastUser"), QString(10000, u'x'));
        // The limit and the handler are put back before the result is checked: a failing QCOMPARE
        // returns at once and would leave them in force for the cases that follow.
        const QString error = written.text();
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        QCOMPARE(error, QStringLiteral("Cannot write the settings file \"%1\": %2")
                            .arg(file(), QString::fromLocal8Bit(std::strerror(EFBIG))));
        // The failed write must leave the old file as it was, neither emptied nor cut off at 4096
        // bytes.
        QCOMPARE(contentsOf(file()), before);
        QCOMPARE(store.readString(QStringLiteral("LastUser")), QStringLiteral("Anna"));
        // No temporary file or lock is left behind.
        QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{QStringLiteral("Torvane.conf")});
    }

    void modesWhateverTheUmask_data()
    {
        QTest::addColumn<int>("mask");
        QTest::newRow("022") << 022;
        QTest::newRow("000") << 0;
        QTest::newRow("077") << 077;
        // With this mask a folder asked for as 0700 comes out as 0500 and a file asked for as 0600
        // as 0400, so modes given at creation alone are not enough.
        QTest::newRow("277, no write for the owner") << 0277;
    }
    void modesWhateverTheUmask()
    {
        QFETCH(int, mask);
        {
            const Umask scope{mode_t(mask)};
            SettingsStore store;
            QVERIFY(store.writeString(QStringLiteral("LastUser"), QStringLiteral("Anna")).ok());
            QFile out(file());
            // Under mask 277 this needs the file to have its 0600 already: with 0400 an ordinary
            // user could not open it for appending.
            QVERIFY(out.open(QIODevice::Append));
            // Damages the file so that the next write also makes a copy, still under the same
            // umask; its mode is checked below with the others.
            out.write("broken\n");
            out.close();
            QVERIFY(store.writeString(QStringLiteral("LastUser"), QStringLiteral("Ewa")).ok());
        }
        QCOMPARE(fileMode(folder()), 0700);
        QCOMPARE(fileMode(file()), 0600);
        QCOMPARE(copies().size(), 1);
        QCOMPARE(fileMode(folder() + u'/' + copies().first()), 0600);
        QCOMPARE(SettingsStore().readString(QStringLiteral("LastUser")), QStringLiteral("Ewa"));
    }

    void existingModesAreTightened_data()
    {
        QTest::addColumn<QString>("by");
        QTest::newRow("the start check") << QStringLiteral("start");
        // A write that changes no value must still set the modes, even if there is nothing new to
        // store.
        QTest::newRow("a write of the same value") << QStringLiteral("same");
        QTest::newRow("a write of another value") << QStringLiteral("other");
    }
    void existingModesAreTightened()
    {
        QFETCH(QString, by);
        const QByteArray config = QFile::encodeName(m_home->config());
        QCOMPARE(::chmod(config.constData(), 0755), 0);
        put("[General]\nLastUser=Anna\n", 0644);
        // Comes after put(), which creates the folder; before that there is nothing to change.
        QCOMPARE(::chmod(QFile::encodeName(folder()).constData(), 0755), 0);

        // The file is clean, so the check reports nothing, yet it must tighten the modes.
        if (by == QStringLiteral("start"))
            QCOMPARE(SettingsStore::checkAtStart(), std::nullopt);
        else
            QVERIFY(SettingsStore().writeString(QStringLiteral("LastUser"),
                                        by == QStringLiteral("same") ? QStringLiteral("Anna") : QStringLiteral("Ewa")).ok());
        QCOMPARE(fileMode(folder()), 0700);
        QCOMPARE(fileMode(file()), 0600);
        // The folder above is not ours.
        QCOMPARE(fileMode(m_home->config()), 0755);
    }
};

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
