#include "store/CredentialList.h"
#include "store/HistorySection.h"
#include "store/ListCommands.h"
#include "store/ListFormat.h"
#include "store/ListMerge.h"

#include <QTest>

#include <algorithm>
#include <map>
#include <optional>

Q_DECLARE_METATYPE(ListState)
Q_DECLARE_METATYPE(std::optional<ListState>)

namespace {

constexpr qint64 kDay = 24 * 60 * 60 * 1000;
// "Now" for the merges: far enough from 0 that records can be older than 90 days.
constexpr qint64 kNow = 1000 * kDay;

EntryId id(int n)
{
    EntryId out{};
    out[0] = quint8(n);
    out[15] = quint8(0xA0 + n);
    return out;
}

CredentialEntry login(const QString& site, const QString& password)
{
    CredentialEntry e;
    e.cells = {QStringLiteral("P"), site, QStringLiteral("https://") + site + QStringLiteral(".example/"),
               QStringLiteral("user=me"), QStringLiteral("pass=") + password, {}, {}};
    return e;
}

// Times in the tables count from a day before "now"; 0 stays "unknown".
constexpr qint64 kStart = kNow - kDay;

StampedEntry at(int n, const QString& site, const QString& password, qint64 time)
{
    return {login(site, password), {id(n), time == 0 ? 0 : kStart + time}};
}

DeletionRecord deleted(int n, qint64 time)
{
    return {id(n), kStart + time};
}

// The version a merge splits off: the earlier of two, under its own id.
StampedEntry forkOf(const StampedEntry& earlier)
{
    StampedEntry fork = earlier;
    fork.stamp.id = forkedEntryId(earlier.stamp.id, earlier.stamp.changedAt, entryCellBytes(earlier.entry));
    return fork;
}

ListState state(std::vector<StampedEntry> entries, std::vector<DeletionRecord> deletions = {})
{
    return {std::move(entries), std::move(deletions), true};
}

ListState oldForm(std::vector<StampedEntry> entries)
{
    return {std::move(entries), {}, false};
}

QString describe(const StampedEntry& e)
{
    return QStringLiteral("%1/%2:%3@%4")
        .arg(e.stamp.id[0])
        .arg(e.stamp.id[1])
        .arg(e.entry[CredentialEntry::Name] + u'=' + e.entry[CredentialEntry::Password] +
             (e.entry.codeKey.isEmpty() ? QString() : u'+' + e.entry.codeKey))
        .arg(e.stamp.changedAt);
}

QStringList describe(const std::vector<StampedEntry>& entries)
{
    QStringList out;
    for (const StampedEntry& e : entries)
        out << describe(e);
    return out;
}

QStringList describe(const std::vector<DeletionRecord>& records)
{
    QStringList out;
    for (const DeletionRecord& r : records)
        out << QStringLiteral("%1@%2").arg(r.id[0]).arg(r.deletedAt);
    return out;
}

std::vector<StampedEntry> byId(std::vector<StampedEntry> entries)
{
    std::sort(entries.begin(), entries.end(),
              [](const StampedEntry& a, const StampedEntry& b) { return a.stamp.id < b.stamp.id; });
    return entries;
}

void addAll(CredentialList& list, const QStringList& names)
{
    for (const QString& name : names)
        list.addEntry(name, name, {}, {}, {}, {});
}

} // namespace

class ListMergeTest : public QObject
{
    Q_OBJECT

private slots:
    void merge_data();
    void merge();
    void mergedListTakesTheResult();
    void stampsFollowTheirRows();
    void loadedRowsFindTheirHistory();
    void aSortChangesNoEntry();
    void sectionLayout();
    void sectionRoundTrip();
    void damagedSection_data();
    void damagedSection();
};

void ListMergeTest::merge_data()
{
    QTest::addColumn<std::optional<ListState>>("base");
    QTest::addColumn<ListState>("ours");
    QTest::addColumn<ListState>("theirs");
    QTest::addColumn<ListState>("expected");

    const StampedEntry a = at(1, QStringLiteral("mail"), QStringLiteral("a"), 10);
    const StampedEntry b = at(2, QStringLiteral("bank"), QStringLiteral("b"), 10);
    const std::optional<ListState> agreed = state({a});

    QTest::newRow("added on ours") << agreed << state({a, at(3, QStringLiteral("shop"), QStringLiteral("s"), 20)})
                                   << state({a})
                                   << state({a, at(3, QStringLiteral("shop"), QStringLiteral("s"), 20)});
    QTest::newRow("added on theirs") << agreed << state({a})
                                     << state({at(3, QStringLiteral("shop"), QStringLiteral("s"), 20), a})
                                     << state({a, at(3, QStringLiteral("shop"), QStringLiteral("s"), 20)});
    QTest::newRow("added on both, different entries")
        << agreed << state({at(3, QStringLiteral("shop"), QStringLiteral("s"), 20), a})
        << state({a, at(4, QStringLiteral("news"), QStringLiteral("n"), 25)})
        << state({at(3, QStringLiteral("shop"), QStringLiteral("s"), 20), a,
                  at(4, QStringLiteral("news"), QStringLiteral("n"), 25)});
    QTest::newRow("the same entry added on both sides")
        << agreed << state({a, at(5, QStringLiteral("shop"), QStringLiteral("s"), 20)})
        << state({a, at(3, QStringLiteral("shop"), QStringLiteral("s"), 30)})
        << state({a, at(3, QStringLiteral("shop"), QStringLiteral("s"), 30)});
    QTest::newRow("deleted on ours after theirs' change")
        << agreed << state({}, {deleted(1, 50)}) << state({at(1, QStringLiteral("mail"), QStringLiteral("new"), 40)})
        << state({}, {deleted(1, 50)});
    QTest::newRow("deleted on ours before theirs' change")
        << agreed << state({}, {deleted(1, 30)}) << state({at(1, QStringLiteral("mail"), QStringLiteral("new"), 40)})
        << state({at(1, QStringLiteral("mail"), QStringLiteral("new"), 40)}, {deleted(1, 30)});
    QTest::newRow("deleted on ours, unchanged on theirs")
        << agreed << state({}, {deleted(1, 30)}) << state({a}) << state({}, {deleted(1, 30)});
    QTest::newRow("deleted with no base, changed on the other side at the same time")
        << std::optional<ListState>() << state({}, {deleted(1, 40)})
        << state({at(1, QStringLiteral("mail"), QStringLiteral("new"), 40)}) << state({}, {deleted(1, 40)});
    QTest::newRow("changed on ours only")
        << agreed << state({at(1, QStringLiteral("mail"), QStringLiteral("x"), 20)}) << state({a})
        << state({at(1, QStringLiteral("mail"), QStringLiteral("x"), 20)});
    QTest::newRow("changed on theirs only")
        << agreed << state({a}) << state({at(1, QStringLiteral("mail"), QStringLiteral("y"), 20)})
        << state({at(1, QStringLiteral("mail"), QStringLiteral("y"), 20)});
    // A version older than the base's that differs from it comes from a copy that never saw the
    // base (two machines wrote at once): both stay.
    QTest::newRow("an older version from a copy that never saw the base")
        << std::optional<ListState>(state({at(1, QStringLiteral("mail"), QStringLiteral("a"), 50)}))
        << state({at(1, QStringLiteral("mail"), QStringLiteral("a"), 50)})
        << state({at(1, QStringLiteral("mail"), QStringLiteral("y"), 20)})
        << state({at(1, QStringLiteral("mail"), QStringLiteral("a"), 50),
                  forkOf(at(1, QStringLiteral("mail"), QStringLiteral("y"), 20))});
    QTest::newRow("changed on both, to the same cells")
        << agreed << state({at(1, QStringLiteral("mail"), QStringLiteral("x"), 20)})
        << state({at(1, QStringLiteral("mail"), QStringLiteral("x"), 30)})
        << state({at(1, QStringLiteral("mail"), QStringLiteral("x"), 30)});
    {
        const StampedEntry ours = at(1, QStringLiteral("mail"), QStringLiteral("x"), 20);
        const StampedEntry theirs = at(1, QStringLiteral("mail"), QStringLiteral("y"), 30);
        QTest::newRow("changed on both") << agreed << state({ours, b}) << state({b, theirs})
                                         << state({theirs, forkOf(ours), b});
        // Made from exactly the version the other side holds: a plain change, whatever the base.
        StampedEntry madeFromOurs = theirs;
        madeFromOurs.stamp.previousAt = ours.stamp.changedAt;
        QTest::newRow("changed on theirs from ours' very version, no base")
            << std::optional<ListState>() << state({ours}) << state({madeFromOurs}) << state({madeFromOurs});
        QTest::newRow("changed on theirs from ours' very version, ours the base")
            << std::optional<ListState>(state({ours})) << state({ours}) << state({madeFromOurs})
            << state({madeFromOurs});
        // The code key is a cell like the others: a key added is a change, two keys a conflict.
        StampedEntry keyed = at(1, QStringLiteral("mail"), QStringLiteral("a"), 20);
        keyed.entry.codeKey = QStringLiteral("otpauth://totp/?secret=JBSWY3DP");
        StampedEntry otherKey = at(1, QStringLiteral("mail"), QStringLiteral("a"), 30);
        otherKey.entry.codeKey = QStringLiteral("otpauth://totp/?secret=MFRGGZDF");
        QTest::newRow("a code key added on theirs only")
            << agreed << state({a}) << state({keyed}) << state({keyed});
        QTest::newRow("different code keys added on both")
            << agreed << state({keyed}) << state({otherKey}) << state({otherKey, forkOf(keyed)});
        // Copies without ids pair equal entries: a login with another key is another entry.
        StampedEntry oldKeyed = at(1, QStringLiteral("mail"), QStringLiteral("a"), 0);
        oldKeyed.entry.codeKey = keyed.entry.codeKey;
        StampedEntry oldOtherKey = at(2, QStringLiteral("mail"), QStringLiteral("a"), 0);
        oldOtherKey.entry.codeKey = otherKey.entry.codeKey;
        QTest::newRow("the same login with other keys, copies without ids")
            << std::optional<ListState>() << oldForm({oldKeyed}) << oldForm({oldOtherKey})
            << state({oldKeyed, oldOtherKey});
        QTest::newRow("different with no base (a conflict copy)")
            << std::optional<ListState>() << state({ours}) << state({theirs}) << state({theirs, forkOf(ours)});
        // Two machines that split one entry apart agree on the split-off version's id, so a
        // later merge of the two results makes it once.
        QTest::newRow("a version split off before is not made again")
            << std::optional<ListState>() << state({theirs, forkOf(ours)}) << state({ours})
            << state({theirs, forkOf(ours)});
        QTest::newRow("a version split off and deleted since stays deleted")
            << std::optional<ListState>() << state({theirs}, {{forkOf(ours).stamp.id, kStart + 40}}) << state({ours})
            << state({theirs}, {{forkOf(ours).stamp.id, kStart + 40}});
    }
    QTest::newRow("changed on ours, deleted on theirs before")
        << agreed << state({at(1, QStringLiteral("mail"), QStringLiteral("x"), 60)}) << state({}, {deleted(1, 40)})
        << state({at(1, QStringLiteral("mail"), QStringLiteral("x"), 60)}, {deleted(1, 40)});
    QTest::newRow("changed on ours, deleted on theirs after")
        << agreed << state({at(1, QStringLiteral("mail"), QStringLiteral("x"), 20)}) << state({}, {deleted(1, 40)})
        << state({}, {deleted(1, 40)});
    // Only a record says an entry was deleted: a copy that lacks one may simply never have seen
    // it (written at the same time as the base on another machine).
    QTest::newRow("gone from theirs with no record, unchanged here")
        << std::optional<ListState>(state({a, b})) << state({a, b}) << state({a}) << state({a, b});
    QTest::newRow("gone from theirs with no record, changed here")
        << std::optional<ListState>(state({a, b})) << state({a, at(2, QStringLiteral("bank"), QStringLiteral("c"), 20)})
        << state({a}) << state({a, at(2, QStringLiteral("bank"), QStringLiteral("c"), 20)});
    QTest::newRow("gone from theirs with no record and no base") << std::optional<ListState>() << state({a, b})
                                                                 << state({a}) << state({a, b});
    // A file without ids: its rows merge by their cells alone, so a deletion there is not seen.
    QTest::newRow("old form")
        << std::optional<ListState>(state({a, b})) << state({a, b})
        << oldForm({at(7, QStringLiteral("mail"), QStringLiteral("a"), 0),
                    at(8, QStringLiteral("news"), QStringLiteral("n"), 0)})
        << state({a, b, at(8, QStringLiteral("news"), QStringLiteral("n"), 0)});
    QTest::newRow("old form, a row twice on one side")
        << std::optional<ListState>() << state({a, at(3, QStringLiteral("mail"), QStringLiteral("a"), 10)})
        << oldForm({at(7, QStringLiteral("mail"), QStringLiteral("a"), 0)})
        << state({a, at(3, QStringLiteral("mail"), QStringLiteral("a"), 10)});
    QTest::newRow("old form on both sides")
        << std::optional<ListState>() << oldForm({at(9, QStringLiteral("mail"), QStringLiteral("a"), 0), b})
        << oldForm({at(7, QStringLiteral("mail"), QStringLiteral("a"), 0)})
        << state({at(7, QStringLiteral("mail"), QStringLiteral("a"), 0), b});
    QTest::newRow("deletion records: both sides', the later time, none past 90 days")
        << agreed << state({a}, {{id(5), kNow - kDay}, {id(6), kNow - 91 * kDay}, {id(4), kNow - 3 * kDay}})
        << state({a}, {{id(5), kNow - 2 * kDay}, {id(9), kNow - 10 * kDay}, {id(4), kNow - kDay}})
        << state({a}, {{id(4), kNow - kDay}, {id(5), kNow - kDay}, {id(9), kNow - 10 * kDay}});
}

void ListMergeTest::merge()
{
    QFETCH(std::optional<ListState>, base);
    QFETCH(ListState, ours);
    QFETCH(ListState, theirs);
    QFETCH(ListState, expected);

    const ListState merged = mergeLists(base, ours, theirs, kNow);
    QCOMPARE(describe(merged.entries), describe(expected.entries));
    QCOMPARE(describe(merged.deletions), describe(expected.deletions));

    // The other order: the same entries with the same ids, only in theirs' order.
    const ListState swapped = mergeLists(base, theirs, ours, kNow);
    QCOMPARE(describe(byId(swapped.entries)), describe(byId(merged.entries)));
    QVERIFY(byId(swapped.entries) == byId(merged.entries));
    QCOMPARE(describe(swapped.deletions), describe(merged.deletions));

    // A side that has not changed since takes the result as it is, so the two agree from then
    // on.
    for (const ListState* side : {&ours, &theirs}) {
        const ListState again = mergeLists(*side, *side, merged, kNow);
        QCOMPARE(describe(byId(again.entries)), describe(byId(merged.entries)));
    }
}

void ListMergeTest::mergedListTakesTheResult()
{
    const StampedEntry ours = at(1, QStringLiteral("mail"), QStringLiteral("x"), 20);
    const StampedEntry theirs = at(1, QStringLiteral("mail"), QStringLiteral("y"), 30);
    CredentialList list;
    // The list keeps the deletion records of the last 90 days as the clock has it.
    const qint64 now = currentTimeMs();
    takeMerged(list, mergeLists(std::nullopt, state({ours}), state({theirs}, {{id(4), now}}), now));
    QCOMPARE(list.count(), 2);
    QCOMPARE(list.cell(0, CredentialEntry::Password), QStringLiteral("pass=y"));
    QCOMPARE(list.cell(1, CredentialEntry::Password), QStringLiteral("pass=x"));
    const ListState back = stateOf(list, true);
    QCOMPARE(describe(back.entries), describe(std::vector<StampedEntry>{theirs, forkOf(ours)}));
    QCOMPARE(describe(back.deletions), describe(std::vector<DeletionRecord>{{id(4), now}}));
}

void ListMergeTest::stampsFollowTheirRows()
{
    const qint64 before = currentTimeMs();
    CredentialList list;
    addAll(list, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    QVERIFY(list.stamp(0).id != list.stamp(1).id && list.stamp(1).id != list.stamp(2).id &&
            list.stamp(0).id != list.stamp(2).id);
    for (int row = 0; row < 3; ++row)
        QVERIFY(list.stamp(row).changedAt >= before);
    const EntryStamp a = list.stamp(0), b = list.stamp(1), c = list.stamp(2);

    // The same text again is no change.
    list.setCell(1, CredentialEntry::Name, QStringLiteral("b"));
    QCOMPARE(list.stamp(1), b);
    list.setCell(1, CredentialEntry::Name, QStringLiteral("b2"));
    QCOMPARE(list.stamp(1).id, b.id);
    QVERIFY(list.stamp(1).changedAt > b.changedAt);
    const EntryStamp b2 = list.stamp(1);
    list.setFormCells(1, {}, {}, {}, {});
    QCOMPARE(list.stamp(1), b2);
    list.setFormCells(1, QStringLiteral("user=me"), {}, {}, {});
    QVERIFY(list.stamp(1).changedAt > b2.changedAt);

    // Rows exchanged and re-sorted carry their ids along.
    list.swapRows(0, 2);
    QCOMPARE(list.cell(0, CredentialEntry::Name), QStringLiteral("c"));
    QCOMPARE(list.stamp(0), c);
    QCOMPARE(list.stamp(2), a);
    list.setCell(0, CredentialEntry::Pass, QStringLiteral("Z")); // sorts after the "P" rows
    QCOMPARE(list.cell(2, CredentialEntry::Name), QStringLiteral("c"));
    QCOMPARE(list.stamp(2).id, c.id);
    QCOMPARE(list.stamp(1), a);

    // A deleted row leaves its id, no earlier than its last change.
    const EntryStamp gone = list.stamp(0);
    list.deleteAt(0);
    QCOMPARE(list.count(), 2);
    QCOMPARE(list.deletions().size(), size_t(1));
    QCOMPARE(list.deletions()[0].id, gone.id);
    QVERIFY(list.deletions()[0].deletedAt >= gone.changedAt);
    QCOMPARE(list.history().deletions, list.deletions());
    QCOMPARE(list.history().stamps, (std::vector<EntryStamp>{list.stamp(0), list.stamp(1)}));
}

void ListMergeTest::loadedRowsFindTheirHistory()
{
    // Rows read from bytes get fresh ids and no known time; a file's history then finds its
    // rows by their place in the file, even where the list puts them in another order. The
    // file here holds a, b, c with a's Pass "Q", so the list holds b, c, a.
    std::vector<CredentialEntry> rows;
    for (const QString& name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
        rows.push_back(login(name, name));
    rows[0][CredentialEntry::Pass] = QStringLiteral("Q");
    QByteArray layout = kListSignature.toByteArray() + QByteArray(1, '\0');
    for (const CredentialEntry& e : rows) {
        layout += QByteArray("\x07\x00\x00", 3);
        for (const QString& cell : e.cells) {
            const QByteArray utf8 = cell.toUtf8();
            layout += char(utf8.size()) + QByteArray(1, '\0') + utf8;
        }
    }
    ListHistory fileHistory;
    for (int n = 1; n <= 3; ++n)
        fileHistory.stamps.push_back({id(n), 100 * n});
    fileHistory.deletions.push_back({id(9), 77});

    for (const bool fromBytes : {false, true}) {
        CredentialList list;
        if (fromBytes)
            loadListFromBytes(list, layout);
        else
            list.replaceAll(rows);
        QCOMPARE(list.count(), 3);
        QCOMPARE(list.cell(2, CredentialEntry::Pass), QStringLiteral("Q"));
        for (int row = 0; row < 3; ++row)
            QCOMPARE(list.stamp(row).changedAt, 0);
        QVERIFY(list.deletions().empty());
        QVERIFY(list.setHistory(fileHistory));
        QCOMPARE(list.cell(0, CredentialEntry::Name), QStringLiteral("b"));
        QCOMPARE(list.stamp(0), (EntryStamp{id(2), 200}));
        QCOMPARE(list.stamp(1), (EntryStamp{id(3), 300}));
        QCOMPARE(list.stamp(2), (EntryStamp{id(1), 100}));
        QCOMPARE(list.deletions(), fileHistory.deletions);
    }
    // A history for another number of rows changes nothing.
    CredentialList list;
    list.replaceAll(rows);
    const EntryStamp fresh = list.stamp(0);
    fileHistory.stamps.pop_back();
    QVERIFY(!list.setHistory(fileHistory));
    QCOMPARE(list.stamp(0), fresh);
}

void ListMergeTest::aSortChangesNoEntry()
{
    CredentialList list;
    addAll(list, {QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")});
    std::map<QString, EntryStamp> before;
    for (int row = 0; row < list.count(); ++row)
        before[list.cell(row, CredentialEntry::Name)] = list.stamp(row);
    sortEntries(list, CredentialEntry::Name);
    QCOMPARE(list.cell(0, CredentialEntry::Name), QStringLiteral("a"));
    QCOMPARE(list.cell(2, CredentialEntry::Name), QStringLiteral("c"));
    for (int row = 0; row < list.count(); ++row)
        QCOMPARE(list.stamp(row), before[list.cell(row, CredentialEntry::Name)]);
}

void ListMergeTest::sectionLayout()
{
    ListHistory history;
    history.stamps.push_back({id(1), 0x0102030405, 0x0a0b});
    history.deletions.push_back({id(2), 7});
    const QByteArray expected = QByteArray::fromHex(
        "48495354" "40000000"                                   // "HIST", 64 bytes
        "01000000"                                              // one entry
        "01" "0000000000000000000000000000" "a1" "0504030201000000" "0b0a000000000000" // id, times
        "01000000"                                              // one deletion
        "02" "0000000000000000000000000000" "a2" "0700000000000000");
    QCOMPARE(historySection(history).toHex(), expected.toHex());
    QCOMPARE(historySection(ListHistory{}).toHex(), QByteArray("48495354080000000000000000000000"));
}

void ListMergeTest::sectionRoundTrip()
{
    ListHistory history;
    for (int n = 0; n < 50; ++n)
        history.stamps.push_back({newEntryId(), currentTimeMs() + n});
    for (int n = 0; n < 7; ++n)
        history.deletions.push_back({newEntryId(), n});
    const QByteArray body = historySectionBody(history);
    const ResultOf<ListHistory> read = readHistorySection(body, 50);
    QVERIFY2(read.ok(), qPrintable(read.text()));
    QVERIFY(*read == history);
    QVERIFY(readHistorySection(historySectionBody({}), 0).ok());
}

void ListMergeTest::damagedSection_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("reason");

    ListHistory two;
    two.stamps = {{id(1), 5}, {id(2), 6}};
    two.deletions = {deleted(3, 7)};
    const QByteArray good = historySectionBody(two);
    QVERIFY(readHistorySection(good, 2).ok());

    QTest::newRow("empty") << QByteArray() << 0 << QStringLiteral("cut short");
    QTest::newRow("for fewer rows than the list") << good << 3 << QStringLiteral("for 2 entries, the list holds 3");
    QTest::newRow("for more rows than the list") << good << 1 << QStringLiteral("for 2 entries, the list holds 1");
    QTest::newRow("cut inside the rows") << good.left(30) << 2 << QStringLiteral("cut short");
    QTest::newRow("cut before the deletion count") << good.left(4 + 64 + 2) << 2 << QStringLiteral("cut short");
    QTest::newRow("cut inside the deletions") << good.chopped(1) << 2 << QStringLiteral("cut short");
    QTest::newRow("a byte more") << good + '\0' << 2 << QStringLiteral("runs on past");
    QByteArray huge = good;
    huge.replace(0, 4, QByteArray("\xff\xff\xff\xff", 4));
    QTest::newRow("a huge count") << huge << 2 << QStringLiteral("for 4294967295 entries");
    QByteArray hugeDeletions = good;
    hugeDeletions.replace(4 + 64, 4, QByteArray("\xff\xff\xff\x7f", 4));
    QTest::newRow("a huge deletion count") << hugeDeletions << 2 << QStringLiteral("cut short");

    ListHistory bad = two;
    bad.stamps[1].changedAt = -1;
    QTest::newRow("a time before 1970") << historySectionBody(bad) << 2 << QStringLiteral("before 1970");
    bad = two;
    bad.stamps[0].previousAt = -2;
    QTest::newRow("a previous time before 1970") << historySectionBody(bad) << 2 << QStringLiteral("before 1970");
    bad = two;
    bad.deletions[0].deletedAt = -5;
    QTest::newRow("a deletion before 1970") << historySectionBody(bad) << 2 << QStringLiteral("before 1970");
    bad = two;
    bad.stamps[1].id = id(1);
    QTest::newRow("two rows with one id") << historySectionBody(bad) << 2 << QStringLiteral("two entries have one id");
    bad = two;
    bad.deletions.push_back({id(3), 9});
    QTest::newRow("one id deleted twice") << historySectionBody(bad) << 2 << QStringLiteral("deleted twice");
}

void ListMergeTest::damagedSection()
{
    QFETCH(QByteArray, body);
    QFETCH(int, rows);
    QFETCH(QString, reason);
    const ResultOf<ListHistory> read = readHistorySection(body, rows);
    QVERIFY(!read.ok());
    QVERIFY2(read.text().contains(reason), qPrintable(read.text()));
}

QTEST_GUILESS_MAIN(ListMergeTest)
#include "tst_listmerge.moc"
