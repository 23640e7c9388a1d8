#include "store/ListMerge.h"

#include "store/CredentialList.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

namespace {

struct IdHash
{
    size_t operator()(const EntryId& id) const
    {
        // The ids are random: any eight of their bytes spread as well as a hash would.
        size_t h;
        std::memcpy(&h, id.data(), sizeof(h));
        return h;
    }
};

using IdIndex = std::unordered_map<EntryId, size_t, IdHash>;

IdIndex indexOf(const ListState& state)
{
    IdIndex index;
    index.reserve(state.entries.size());
    for (size_t i = 0; i < state.entries.size(); ++i)
        index.emplace(state.entries[i].stamp.id, i);
    return index;
}

std::unordered_map<EntryId, qint64, IdHash> deletionsOf(const ListState& state)
{
    std::unordered_map<EntryId, qint64, IdHash> deleted;
    for (const DeletionRecord& record : state.deletions) {
        qint64& at = deleted[record.id];
        at = std::max(at, record.deletedAt);
    }
    return deleted;
}

// Of two different versions of one entry, whether `a` is the later: the later time, and for
// equal times the one whose cells sort after, so that both orders of a merge choose alike.
bool isLater(const StampedEntry& a, const StampedEntry& b)
{
    if (a.stamp.changedAt != b.stamp.changedAt)
        return a.stamp.changedAt > b.stamp.changedAt;
    return entryCellBytes(a.entry) > entryCellBytes(b.entry);
}

// One side of the merge with what the other side and the base say about its entries.
struct Side
{
    const ListState& state;
    const IdIndex index;
    const std::unordered_map<EntryId, qint64, IdHash> deleted;
};

} // namespace

QByteArray entryCellBytes(const CredentialEntry& entry)
{
    // Each cell as its UTF-16 length and code units: no two different entries give one text.
    QByteArray out;
    for (const QString& cell : entry.cells) {
        const quint32 size = quint32(cell.size());
        out.append(reinterpret_cast<const char*>(&size), sizeof(size));
        out.append(reinterpret_cast<const char*>(cell.utf16()), cell.size() * qsizetype(sizeof(char16_t)));
    }
    // The key as one more cell, only when there is one: an entry without it gives the bytes
    // (and earlier versions the ids) it always gave.
    if (!entry.codeKey.isEmpty()) {
        const quint32 size = quint32(entry.codeKey.size());
        out.append(reinterpret_cast<const char*>(&size), sizeof(size));
        out.append(reinterpret_cast<const char*>(entry.codeKey.utf16()),
                   entry.codeKey.size() * qsizetype(sizeof(char16_t)));
    }
    return out;
}

ListState mergeLists(const std::optional<ListState>& base, const ListState& ours,
                     const ListState& theirs, qint64 now)
{
    // Ids made up at reading say nothing about which entry is which.
    const bool useBase = base && base->identified && ours.identified && theirs.identified;
    const IdIndex baseIndex = useBase ? indexOf(*base) : IdIndex();
    const Side a{ours, indexOf(ours), deletionsOf(ours)};
    const Side b{theirs, indexOf(theirs), deletionsOf(theirs)};

    const auto baseVersion = [&](const EntryId& id) -> const StampedEntry* {
        const auto at = baseIndex.find(id);
        return at == baseIndex.end() ? nullptr : &base->entries[at->second];
    };
    const auto changedSinceBase = [&](const StampedEntry& version) {
        const StampedEntry* was = baseVersion(version.stamp.id);
        return !was || !(*was == version);
    };
    // Whether an entry that only `side` holds stays: `other` lacks it. Only a deletion record
    // says it was deleted there. The base cannot: it is what this program last read or wrote,
    // and a sync engine may bring a copy that never saw it (two machines writing at once), which
    // lacks the entries added here since for no other reason.
    const auto keptAgainst = [&](const StampedEntry& version, const Side& other) {
        const auto record = other.deleted.find(version.stamp.id);
        if (record != other.deleted.end())
            return record->second < version.stamp.changedAt;
        return true;
    };

    // An earlier version split off by a merge of these copies before is there already (or was
    // deleted since): it is not made again.
    const auto forkKnown = [&](const StampedEntry& fork) {
        const EntryId& id = fork.stamp.id;
        if (a.index.count(id) || b.index.count(id) || baseIndex.count(id))
            return true;
        for (const Side* side : {&a, &b}) {
            const auto record = side->deleted.find(id);
            if (record != side->deleted.end() && record->second >= fork.stamp.changedAt)
                return true;
        }
        return false;
    };

    // The merged entries in order; `onlyA`/`onlyB` hold the positions of kept entries that only
    // one side has, for pairing equal ones afterwards.
    std::vector<StampedEntry> merged;
    std::vector<size_t> onlyA;
    std::vector<size_t> onlyB;

    const auto mergeBoth = [&](const StampedEntry& x, const StampedEntry& y) {
        if (x.entry == y.entry) {
            StampedEntry one = x;
            one.stamp.changedAt = std::max(x.stamp.changedAt, y.stamp.changedAt);
            merged.push_back(one);
            return;
        }
        // One version made from exactly the other: a plain change.
        if (x.stamp.previousAt == y.stamp.changedAt && x.stamp.changedAt > y.stamp.changedAt) {
            merged.push_back(x);
            return;
        }
        if (y.stamp.previousAt == x.stamp.changedAt && y.stamp.changedAt > x.stamp.changedAt) {
            merged.push_back(y);
            return;
        }
        // One side changed it since the base, later than the other side's version: a plain
        // change, which that side's version carries. A version older than the unchanged one
        // comes from a copy that never saw the base; it is kept below like any other conflict.
        const bool xChanged = !useBase || changedSinceBase(x);
        const bool yChanged = !useBase || changedSinceBase(y);
        if (xChanged != yChanged) {
            const StampedEntry& changed = xChanged ? x : y;
            const StampedEntry& unchanged = xChanged ? y : x;
            if (changed.stamp.changedAt > unchanged.stamp.changedAt) {
                merged.push_back(changed);
                return;
            }
        }
        const StampedEntry& later = isLater(x, y) ? x : y;
        const StampedEntry& earlier = &later == &x ? y : x;
        merged.push_back(later);
        StampedEntry fork = earlier;
        fork.stamp.id = forkedEntryId(earlier.stamp.id, earlier.stamp.changedAt,
                                      entryCellBytes(earlier.entry));
        if (!forkKnown(fork))
            merged.push_back(fork);
    };

    for (const StampedEntry& x : ours.entries) {
        const auto there = b.index.find(x.stamp.id);
        if (there != b.index.end()) {
            mergeBoth(x, theirs.entries[there->second]);
        } else if (keptAgainst(x, b)) {
            onlyA.push_back(merged.size());
            merged.push_back(x);
        }
    }
    for (const StampedEntry& y : theirs.entries) {
        if (a.index.count(y.stamp.id) == 0 && keptAgainst(y, a)) {
            onlyB.push_back(merged.size());
            merged.push_back(y);
        }
    }

    // The same entry added on both sides (or any row of a copy without ids): one entry. Each
    // one-side entry pairs with at most one of the other side, in order, so that either order
    // of the merge makes the same pairs.
    std::vector<bool> dropped(merged.size(), false);
    std::map<QByteArray, std::vector<size_t>> unpairedA;
    for (auto at = onlyA.rbegin(); at != onlyA.rend(); ++at)
        unpairedA[entryCellBytes(merged[*at].entry)].push_back(*at); // the first at the back
    for (size_t at : onlyB) {
        const auto match = unpairedA.find(entryCellBytes(merged[at].entry));
        if (match == unpairedA.end() || match->second.empty())
            continue;
        StampedEntry& kept = merged[match->second.back()];
        match->second.pop_back();
        kept.stamp.id = std::min(kept.stamp.id, merged[at].stamp.id);
        kept.stamp.changedAt = std::max(kept.stamp.changedAt, merged[at].stamp.changedAt);
        dropped[at] = true;
    }

    ListState result;
    result.entries.reserve(merged.size());
    for (size_t i = 0; i < merged.size(); ++i) {
        if (!dropped[i])
            result.entries.push_back(std::move(merged[i]));
    }

    std::map<EntryId, qint64> deletions;
    for (const auto* side : {&a, &b}) {
        for (const auto& [id, at] : side->deleted) {
            if (now - at > kDeletionKeptMs)
                continue;
            qint64& kept = deletions[id];
            kept = std::max(kept, at);
        }
    }
    for (const auto& [id, at] : deletions)
        result.deletions.push_back({id, at});
    return result;
}

ListState stateOf(const CredentialList& list, bool identified)
{
    ListState state;
    state.identified = identified;
    ListHistory history = list.history();
    state.entries.reserve(size_t(list.count()));
    for (int row = 0; row < list.count(); ++row)
        state.entries.push_back({list.entry(row), history.stamps[size_t(row)]});
    state.deletions = std::move(history.deletions);
    return state;
}

void takeMerged(CredentialList& list, ListState merged)
{
    std::vector<CredentialEntry> rows;
    ListHistory history;
    rows.reserve(merged.entries.size());
    history.stamps.reserve(merged.entries.size());
    for (StampedEntry& entry : merged.entries) {
        rows.push_back(std::move(entry.entry));
        history.stamps.push_back(entry.stamp);
    }
    history.deletions = std::move(merged.deletions);
    list.takeMerge(std::move(rows), std::move(history));
}
