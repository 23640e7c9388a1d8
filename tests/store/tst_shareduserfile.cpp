#include "platform/SafeFile.h"
#include "store/CredentialList.h"
#include "store/HistorySection.h"
#include "store/ListFormat.h"
#include "store/SharedUserFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <mutex>
#include <thread>

namespace {

// The user file's form in these tests: a 4-byte key, then the layout's length, the layout and
// the history section, as a sealed payload holds them. A file with another key is one that
// this key does not open.
UserFileCodec codecFor(const QByteArray& key)
{
    UserFileCodec codec;
    codec.open = [key](const QByteArray& bytes) {
        UserFileCodec::Opened opened;
        if (!bytes.startsWith(key)) {
            opened.outcome = UserFileCodec::Opened::Outcome::NotOpened;
            return opened;
        }
        const qsizetype size = qFromLittleEndian<quint32>(bytes.constData() + 4);
        const QByteArray layout = bytes.mid(8, size);
        std::optional<QByteArray> history;
        if (bytes.size() > 8 + size)
            history = bytes.mid(8 + size + 8);
        const ResultOf<ListState> state = stateOfLayout(layout, history);
        if (!state) {
            opened.reason = state.text();
            return opened;
        }
        opened.outcome = UserFileCodec::Opened::Outcome::Opened;
        opened.state = *state;
        return opened;
    };
    codec.bytesOf = [key](const CredentialList& list) -> ResultOf<QByteArray> {
        const ResultOf<QByteArray> layout = listToBytes(list);
        if (!layout)
            return layout.result();
        QByteArray out = key;
        const quint32 size = qToLittleEndian(quint32(layout->size()));
        out.append(reinterpret_cast<const char*>(&size), 4);
        return QByteArray(out + *layout + historySection(list.history()));
    };
    return codec;
}

const QByteArray kKey = "KEY1";

QStringList namesIn(const CredentialList& list)
{
    QStringList names;
    for (int row = 0; row < list.count(); ++row)
        names << list.cell(row, CredentialEntry::Name);
    names.sort();
    return names;
}

// The names in a user file as a fresh program would read them.
QStringList namesOnDisk(const QString& path, const QByteArray& key = kKey)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no file>")};
    const UserFileCodec::Opened opened = codecFor(key).open(file.readAll());
    if (opened.outcome != UserFileCodec::Opened::Outcome::Opened)
        return {QStringLiteral("<not opened>")};
    QStringList names;
    for (const StampedEntry& e : opened.state.entries)
        names << e.entry[CredentialEntry::Name];
    names.sort();
    return names;
}

void add(CredentialList& list, const QString& name)
{
    list.addEntry(name, QStringLiteral("https://") + name + QStringLiteral(".example/"),
                  QStringLiteral("user=me"), QStringLiteral("pass=") + name, {}, {});
}

// One program with the user open: its list and what it agreed on with the file.
struct Program
{
    CredentialList list;
    SharedUserFile file;
    UserFileCodec codec = codecFor(kKey);

    // Opens the user as a start or a log-in does.
    void open(const QString& dataDir, const QString& user)
    {
        const QString path = dataDir + QStringLiteral("Users/") + user + QStringLiteral(".apm");
        QFile disk(path);
        if (!disk.open(QIODevice::ReadOnly)) {
            list.clear();
            file.agree(dataDir, user, {}, false, true);
            return;
        }
        const QByteArray bytes = disk.readAll();
        const UserFileCodec::Opened opened = codec.open(bytes);
        QVERIFY(opened.outcome == UserFileCodec::Opened::Outcome::Opened);
        takeMerged(list, opened.state);
        file.agree(dataDir, user, bytes, true, opened.state.identified);
    }
    SharedUserFile::Outcome capture(const QString& name)
    {
        add(list, name);
        return file.save(list, codec);
    }
};

using Kind = SharedUserFile::Outcome::Kind;

} // namespace

class SharedUserFileTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void conflictCopyNames_data();
    void conflictCopyNames();
    void fileReplacedByRenameIsMergedBeforeTheSave();
    void idleRefreshMergesWithoutWriting();
    void aDeletionElsewhereStaysDeleted();
    void twoWritersAtOnceLoseNothing();
    void conflictCopiesAreMergedAndRemoved();
    void aFileRemovedUnderUsIsNotWrittenBlindly();
    void aFileTheKeyNoLongerOpensIsNeverWrittenOver();
    void aDamagedHistoryIsNotGuessedAt();
    void aMergeWritesOnlyWhatTheFileLacks_data();
    void aMergeWritesOnlyWhatTheFileLacks();
    void twoMachinesCrossingEndAtTheFirstCopy_data();
    void twoMachinesCrossingEndAtTheFirstCopy();
    void aSideWaitingForTheOtherWritesInTheEnd();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_data;
    QString userPath(const QString& user = QStringLiteral("ala")) const
    {
        return m_data + QStringLiteral("Users/") + user + QStringLiteral(".apm");
    }
};

void SharedUserFileTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_data = m_dir->path() + QStringLiteral("/Torvane/");
    QVERIFY(QDir().mkpath(m_data + QStringLiteral("Users")));
}

void SharedUserFileTest::conflictCopyNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("copy");
    QTest::addColumn<bool>("copyOfAla");
    QTest::newRow("a user") << QStringLiteral("ala.apm") << false << false;
    QTest::newRow("Syncthing's copy") << QStringLiteral("ala.sync-conflict-20261231-203700-ABCDEFG.apm") << true
                                      << true;
    QTest::newRow("a copy of another user") << QStringLiteral("alan.sync-conflict-20261231-203700-ABCDEFG.apm")
                                            << true << false;
    QTest::newRow("a copy of a copy")
        << QStringLiteral("ala.sync-conflict-20261231-203700-ABCDEFG.sync-conflict-20261231-203701-XYZ.apm")
        << true << true;
    QTest::newRow("the mark anywhere") << QStringLiteral("x.sync-conflict-.apm") << true << false;
    QTest::newRow("a copy of something else") << QStringLiteral("ala.sync-conflict-20261231-203700-ABCDEFG.txt")
                                              << true << false;
}

void SharedUserFileTest::conflictCopyNames()
{
    QFETCH(QString, name);
    QFETCH(bool, copy);
    QFETCH(bool, copyOfAla);
    QCOMPARE(isConflictCopyName(name), copy);
    QVERIFY(writeFileSafely(m_data + QStringLiteral("Users/") + name, "x").ok());
    QCOMPARE(conflictCopiesOf(m_data, QStringLiteral("ala")).size(), copyOfAla ? 1 : 0);
}

void SharedUserFileTest::fileReplacedByRenameIsMergedBeforeTheSave()
{
    Program here;
    here.open(m_data, QStringLiteral("ala"));
    QCOMPARE(here.capture(QStringLiteral("mail")).kind, Kind::Written);

    // Another machine's copy arrives: it read the file, added an entry, and its file was
    // renamed over ours (a sync does just that).
    Program there;
    there.open(m_data, QStringLiteral("ala"));
    add(there.list, QStringLiteral("bank"));
    QVERIFY(writeFileSafely(userPath(), *there.codec.bytesOf(there.list)).ok());

    const SharedUserFile::Outcome saved = here.capture(QStringLiteral("shop"));
    QCOMPARE(saved.kind, Kind::Written);
    QVERIFY(saved.listChanged);
    const QStringList all = {QStringLiteral("bank"), QStringLiteral("mail"), QStringLiteral("shop")};
    QCOMPARE(namesIn(here.list), all);
    QCOMPARE(namesOnDisk(userPath()), all);

    // The same bytes written again (a touch, a copy back) are no change.
    QVERIFY(writeFileSafely(userPath(), here.file.agreedBytes()).ok());
    QCOMPARE(here.file.refresh(here.list, here.codec).kind, Kind::Unchanged);
}

void SharedUserFileTest::idleRefreshMergesWithoutWriting()
{
    Program here;
    here.open(m_data, QStringLiteral("ala"));
    QCOMPARE(here.capture(QStringLiteral("mail")).kind, Kind::Written);
    Program there;
    there.open(m_data, QStringLiteral("ala"));
    QCOMPARE(there.capture(QStringLiteral("bank")).kind, Kind::Written);
    const QByteArray theirs = there.file.agreedBytes();

    const SharedUserFile::Outcome seen = here.file.refresh(here.list, here.codec);
    QCOMPARE(seen.kind, Kind::Merged);
    QVERIFY(seen.listChanged);
    QCOMPARE(namesIn(here.list), (QStringList{QStringLiteral("bank"), QStringLiteral("mail")}));
    // The file held everything already: it is left exactly as the other side wrote it, so two
    // programs watching one file do not answer each other's writes.
    QFile disk(userPath());
    QVERIFY(disk.open(QIODevice::ReadOnly));
    QCOMPARE(disk.readAll(), theirs);
    QCOMPARE(here.file.refresh(here.list, here.codec).kind, Kind::Unchanged);
    QCOMPARE(there.file.refresh(there.list, there.codec).kind, Kind::Unchanged);
}

void SharedUserFileTest::aDeletionElsewhereStaysDeleted()
{
    Program here;
    here.open(m_data, QStringLiteral("ala"));
    QCOMPARE(here.capture(QStringLiteral("mail")).kind, Kind::Written);
    QCOMPARE(here.capture(QStringLiteral("bank")).kind, Kind::Written);
    Program there;
    there.open(m_data, QStringLiteral("ala"));
    there.list.deleteAt(0);
    QCOMPARE(there.file.save(there.list, there.codec).kind, Kind::Written);
    const QStringList left = namesIn(there.list);
    QCOMPARE(left.size(), 1);

    // This side never saw the deletion; its next capture must not bring the entry back.
    QCOMPARE(here.capture(QStringLiteral("shop")).kind, Kind::Written);
    QCOMPARE(namesOnDisk(userPath()), QStringList({left[0], QStringLiteral("shop")}));
    QCOMPARE(namesIn(here.list), QStringList({left[0], QStringLiteral("shop")}));
}

void SharedUserFileTest::twoWritersAtOnceLoseNothing()
{
    // Two programs on one data folder, each capturing as fast as it can: the lock keeps every
    // read, merge and write whole, so each save starts from what the other wrote last.
    constexpr int kEach = 40;
    Program first;
    Program second;
    first.open(m_data, QStringLiteral("ala"));
    second.open(m_data, QStringLiteral("ala"));
    QStringList failures;
    std::mutex failuresLock;
    const auto run = [&](Program& program, const QString& prefix) {
        for (int n = 0; n < kEach; ++n) {
            const SharedUserFile::Outcome saved = program.capture(prefix + QString::number(n));
            if (saved.kind != Kind::Written) {
                const std::lock_guard<std::mutex> hold(failuresLock);
                failures << prefix + QString::number(n) + u':' + saved.reason;
            }
        }
    };
    std::thread a([&] { run(first, QStringLiteral("a")); });
    std::thread b([&] { run(second, QStringLiteral("b")); });
    a.join();
    b.join();
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));

    QStringList expected;
    for (int n = 0; n < kEach; ++n)
        expected << QStringLiteral("a") + QString::number(n) << QStringLiteral("b") + QString::number(n);
    expected.sort();
    QCOMPARE(namesOnDisk(userPath()), expected);
    // Each program's list holds everything it wrote and everything it read.
    QCOMPARE(first.file.refresh(first.list, first.codec).kind == Kind::Failed, false);
    QCOMPARE(second.file.refresh(second.list, second.codec).kind == Kind::Failed, false);
    QCOMPARE(namesIn(first.list), expected);
    QCOMPARE(namesIn(second.list), expected);
}

void SharedUserFileTest::conflictCopiesAreMergedAndRemoved()
{
    Program here;
    here.open(m_data, QStringLiteral("ala"));
    QCOMPARE(here.capture(QStringLiteral("mail")).kind, Kind::Written);
    Program there;
    there.open(m_data, QStringLiteral("ala"));
    add(there.list, QStringLiteral("bank"));
    there.list.setCell(0, CredentialEntry::Password, QStringLiteral("pass=changed"));
    // Changed here too, apart from there: two changes of one entry, neither made from the other.
    here.list.setCell(0, CredentialEntry::Password, QStringLiteral("pass=here"));
    QCOMPARE(here.file.save(here.list, here.codec).kind, Kind::Written);
    const QString copy = m_data + QStringLiteral("Users/ala.sync-conflict-20261231-203700-ABCDEFG.apm");
    QVERIFY(writeFileSafely(copy, *there.codec.bytesOf(there.list)).ok());
    const QString foreign = m_data + QStringLiteral("Users/ala.sync-conflict-20261231-203800-ABCDEFG.apm");
    Program stranger;
    stranger.codec = codecFor("KEY2");
    add(stranger.list, QStringLiteral("secret"));
    QVERIFY(writeFileSafely(foreign, *stranger.codec.bytesOf(stranger.list)).ok());

    const SharedUserFile::Outcome seen = here.file.refresh(here.list, here.codec);
    QCOMPARE(seen.kind, Kind::Merged);
    QCOMPARE(seen.mergedCopies, QStringList{copy});
    QCOMPARE(seen.unopenedCopies, QStringList{foreign});
    // Both versions of the changed entry stay: no password stored on either side is lost.
    const QStringList all = {QStringLiteral("bank"), QStringLiteral("mail"), QStringLiteral("mail")};
    QCOMPARE(namesIn(here.list), all);
    QStringList passwords;
    for (int row = 0; row < here.list.count(); ++row)
        passwords << here.list.cell(row, CredentialEntry::Password);
    passwords.sort();
    QCOMPARE(passwords, (QStringList{QStringLiteral("pass=bank"), QStringLiteral("pass=changed"),
                                     QStringLiteral("pass=here")}));
    QCOMPARE(namesOnDisk(userPath()), all);
    QVERIFY(!QFile::exists(copy));
    QVERIFY(QFile::exists(foreign));
}

void SharedUserFileTest::aFileRemovedUnderUsIsNotWrittenBlindly()
{
    Program here;
    here.open(m_data, QStringLiteral("ala"));
    QCOMPARE(here.capture(QStringLiteral("mail")).kind, Kind::Written);
    QVERIFY(QFile::remove(userPath()));
    QCOMPARE(here.capture(QStringLiteral("bank")).kind, Kind::Removed);
    QVERIFY(!QFile::exists(userPath()));
    // Asked, the person keeps the list: it is written again.
    QCOMPARE(here.file.save(here.list, here.codec, true).kind, Kind::Written);
    QCOMPARE(namesOnDisk(userPath()), (QStringList{QStringLiteral("bank"), QStringLiteral("mail")}));
}

void SharedUserFileTest::aFileTheKeyNoLongerOpensIsNeverWrittenOver()
{
    Program here;
    here.open(m_data, QStringLiteral("ala"));
    QCOMPARE(here.capture(QStringLiteral("mail")).kind, Kind::Written);
    // The password was changed on another machine.
    Program there;
    there.codec = codecFor("KEY2");
    add(there.list, QStringLiteral("bank"));
    const QByteArray theirs = *there.codec.bytesOf(there.list);
    QVERIFY(writeFileSafely(userPath(), theirs).ok());

    QCOMPARE(here.capture(QStringLiteral("shop")).kind, Kind::NotOpened);
    QCOMPARE(here.file.refresh(here.list, here.codec).kind, Kind::NotOpened);
    QFile disk(userPath());
    QVERIFY(disk.open(QIODevice::ReadOnly));
    QCOMPARE(disk.readAll(), theirs);
}

void SharedUserFileTest::aDamagedHistoryIsNotGuessedAt()
{
    Program here;
    here.open(m_data, QStringLiteral("ala"));
    QCOMPARE(here.capture(QStringLiteral("mail")).kind, Kind::Written);
    QByteArray damaged = here.file.agreedBytes();
    damaged.chop(1);
    QVERIFY(writeFileSafely(userPath(), damaged).ok());
    const SharedUserFile::Outcome saved = here.capture(QStringLiteral("shop"));
    QCOMPARE(saved.kind, Kind::Damaged);
    QVERIFY2(saved.reason.contains(QStringLiteral("history is damaged")), qPrintable(saved.reason));
    QFile disk(userPath());
    QVERIFY(disk.open(QIODevice::ReadOnly));
    QCOMPARE(disk.readAll(), damaged);
}

namespace {

QByteArray bytesIn(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QString kCopyName = QStringLiteral("ala.sync-conflict-20270105-044200-ABCDEFG.apm");

// A list as a merge compares them: the same entries, ids, times and deletion records.
ListState sortedState(const CredentialList& list)
{
    ListState state = stateOf(list, true);
    std::sort(state.entries.begin(), state.entries.end(),
              [](const StampedEntry& a, const StampedEntry& b) { return a.stamp.id < b.stamp.id; });
    return state;
}

} // namespace

// A merge that leaves the list as the file on disk holds it writes nothing (neither the bytes
// nor the file itself change); one that gives the file something it lacks writes.
void SharedUserFileTest::aMergeWritesOnlyWhatTheFileLacks_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("written");
    QTest::newRow("a copy the file holds already") << QStringLiteral("older copy") << false;
    QTest::newRow("the other machine's merge in its order, ours as a copy") << QStringLiteral("crossed merge") << false;
    QTest::newRow("a copy with an entry the file lacks") << QStringLiteral("copy adds") << true;
    QTest::newRow("the file replaced by one without our entry") << QStringLiteral("file lacks") << true;
}

void SharedUserFileTest::aMergeWritesOnlyWhatTheFileLacks()
{
    QFETCH(QString, what);
    QFETCH(bool, written);
    const QString copy = m_data + QStringLiteral("Users/") + kCopyName;
    Program here;
    here.open(m_data, QStringLiteral("ala"));
    QCOMPARE(here.capture(QStringLiteral("mail")).kind, Kind::Written);
    const QByteArray withMail = here.file.agreedBytes();
    QCOMPARE(here.capture(QStringLiteral("bank")).kind, Kind::Written);
    Program there;
    there.open(m_data, QStringLiteral("ala"));
    if (what == u"older copy") {
        QVERIFY(writeFileSafely(copy, withMail).ok());
    } else if (what == u"crossed merge") {
        // Both merged the same copy and wrote; the sync kept the other's file and made ours a
        // copy. The other's list has the same entries in another order.
        QVERIFY(writeFileSafely(copy, here.file.agreedBytes()).ok());
        there.list.swapRows(0, 1);
        QVERIFY(writeFileSafely(userPath(), *there.codec.bytesOf(there.list)).ok());
        QVERIFY(bytesIn(userPath()) != here.file.agreedBytes());
    } else if (what == u"copy adds") {
        add(there.list, QStringLiteral("shop"));
        QVERIFY(writeFileSafely(copy, *there.codec.bytesOf(there.list)).ok());
    } else {
        QVERIFY(writeFileSafely(userPath(), withMail).ok());
    }
    const QByteArray before = bytesIn(userPath());
    const FileIdentity identity = fileIdentity(userPath());

    const SharedUserFile::Outcome seen = here.file.refresh(here.list, here.codec);
    QCOMPARE(seen.kind, Kind::Merged);
    QCOMPARE(bytesIn(userPath()) != before, written);
    QCOMPARE(!(fileIdentity(userPath()) == identity), written);
    // A merged copy is gone either way: what it held is in the file.
    QVERIFY(!QFile::exists(copy));
    const QStringList expected = what == u"copy adds"
                                     ? QStringList{QStringLiteral("bank"), QStringLiteral("mail"), QStringLiteral("shop")}
                                     : QStringList{QStringLiteral("bank"), QStringLiteral("mail")};
    QCOMPARE(namesIn(here.list), expected);
    QCOMPARE(namesOnDisk(userPath()), expected);
    // The list and the file agree: nothing more to do.
    const FileIdentity settled = fileIdentity(userPath());
    QCOMPARE(here.file.refresh(here.list, here.codec).kind, Kind::Unchanged);
    QVERIFY(fileIdentity(userPath()) == settled);
}

// Two machines, each with a data folder of its own, store a page each at once. The sync keeps
// one machine's file and turns the other's write into a conflict copy, on both machines: the
// machine whose file stands merges the copy and writes once, the other waits for that write
// instead of writing the same list again, and both end with one list and no copy.
void SharedUserFileTest::twoMachinesCrossingEndAtTheFirstCopy_data()
{
    QTest::addColumn<bool>("copyGoneFirst");
    QTest::newRow("the merge arrives with the copy's removal") << false;
    QTest::newRow("the copy's removal arrives first") << true;
}

void SharedUserFileTest::twoMachinesCrossingEndAtTheFirstCopy()
{
    QFETCH(bool, copyGoneFirst);
    QTemporaryDir otherMachine;
    const QString dataA = m_data;
    const QString dataB = otherMachine.path() + QStringLiteral("/Torvane/");
    QVERIFY(QDir().mkpath(dataB + QStringLiteral("Users")));
    const auto file = [](const QString& data) -> QString { return data + QStringLiteral("Users/ala.apm"); };
    const auto copyIn = [](const QString& data) -> QString { return data + QStringLiteral("Users/") + kCopyName; };

    Program a;
    a.open(dataA, QStringLiteral("ala"));
    QCOMPARE(a.capture(QStringLiteral("mail")).kind, Kind::Written);
    QVERIFY(QFile::copy(file(dataA), file(dataB)));
    Program b;
    b.open(dataB, QStringLiteral("ala"));

    // A page each, before either sees the other's.
    QCOMPARE(a.capture(QStringLiteral("page-a")).kind, Kind::Written);
    QCOMPARE(b.capture(QStringLiteral("page-b")).kind, Kind::Written);
    // The sync keeps b's file: on a, a's write becomes the copy and b's file takes its place;
    // the copy reaches b.
    QVERIFY(QFile::rename(file(dataA), copyIn(dataA)));
    QVERIFY(QFile::copy(file(dataB), file(dataA)));
    QVERIFY(QFile::copy(copyIn(dataA), copyIn(dataB)));
    const QStringList all = {QStringLiteral("mail"), QStringLiteral("page-a"), QStringLiteral("page-b")};

    // a's list is all in b's file and the copy: it shows all of it and leaves the writing to b.
    const FileIdentity onA = fileIdentity(file(dataA));
    SharedUserFile::Outcome seen = a.file.refresh(a.list, a.codec);
    QCOMPARE(seen.kind, Kind::Waiting);
    QVERIFY(seen.askAgainInMs > 0 && seen.askAgainInMs <= kConflictCopyWaitMs);
    QCOMPARE(namesIn(a.list), all);
    QVERIFY(fileIdentity(file(dataA)) == onA);
    QVERIFY(QFile::exists(copyIn(dataA)));

    // b's file stands: b merges the copy, writes once and removes it.
    seen = b.file.refresh(b.list, b.codec);
    QCOMPARE(seen.kind, Kind::Merged);
    QCOMPARE(seen.mergedCopies, QStringList{copyIn(dataB)});
    QVERIFY(!QFile::exists(copyIn(dataB)));
    QCOMPARE(namesOnDisk(file(dataB)), all);

    // The sync brings b's write and the copy's removal to a, in either order.
    const auto bringWrite = [&] {
        QVERIFY(writeFileSafely(file(dataA), bytesIn(file(dataB))).ok());
    };
    if (copyGoneFirst) {
        QVERIFY(QFile::remove(copyIn(dataA)));
        QCOMPARE(a.file.refresh(a.list, a.codec).kind, Kind::Waiting);
        QVERIFY(fileIdentity(file(dataA)) == onA);
        bringWrite();
    } else {
        bringWrite();
        QVERIFY(QFile::remove(copyIn(dataA)));
    }
    const FileIdentity brought = fileIdentity(file(dataA));
    QCOMPARE(a.file.refresh(a.list, a.codec).kind, Kind::Merged);
    // a writes nothing back: nothing for the sync to cross.
    QVERIFY(fileIdentity(file(dataA)) == brought);
    QCOMPARE(bytesIn(file(dataA)), bytesIn(file(dataB)));
    QCOMPARE(a.file.refresh(a.list, a.codec).kind, Kind::Unchanged);
    QCOMPARE(b.file.refresh(b.list, b.codec).kind, Kind::Unchanged);
    QVERIFY(sortedState(a.list).entries == sortedState(b.list).entries);
    QCOMPARE(namesIn(b.list), all);
    QVERIFY(conflictCopiesOf(dataA, QStringLiteral("ala")).isEmpty());
    QVERIFY(conflictCopiesOf(dataB, QStringLiteral("ala")).isEmpty());
}

// The machine whose file stands may not be running: after the wait, the side that waited
// merges and writes itself, so that its entries do not stay in the copy alone.
void SharedUserFileTest::aSideWaitingForTheOtherWritesInTheEnd()
{
    const QString copy = m_data + QStringLiteral("Users/") + kCopyName;
    Program here;
    here.open(m_data, QStringLiteral("ala"));
    QCOMPARE(here.capture(QStringLiteral("mail")).kind, Kind::Written);
    Program there;
    there.open(m_data, QStringLiteral("ala"));
    add(there.list, QStringLiteral("bank"));
    QCOMPARE(here.capture(QStringLiteral("shop")).kind, Kind::Written);
    QVERIFY(QFile::rename(userPath(), copy));
    QVERIFY(writeFileSafely(userPath(), *there.codec.bytesOf(there.list)).ok());

    QCOMPARE(here.file.refresh(here.list, here.codec).kind, Kind::Waiting);
    QCOMPARE(namesOnDisk(userPath()), (QStringList{QStringLiteral("bank"), QStringLiteral("mail")}));
    here.file.setConflictCopyWait(0);
    QCOMPARE(here.file.refresh(here.list, here.codec).kind, Kind::Merged);
    const QStringList all = {QStringLiteral("bank"), QStringLiteral("mail"), QStringLiteral("shop")};
    QCOMPARE(namesOnDisk(userPath()), all);
    QCOMPARE(namesIn(here.list), all);
    QVERIFY(!QFile::exists(copy));
}

QTEST_GUILESS_MAIN(SharedUserFileTest)
#include "tst_shareduserfile.moc"
