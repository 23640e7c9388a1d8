#pragma once

#include "store/CredentialEntry.h"
#include "store/EntryHistory.h"

#include <optional>
#include <vector>

// One copy of a list as a merge sees it: entries with their ids and change times, in the
// copy's order, and its deletion records. `identified` is false for a list read from a file
// that carried no ids (the ids it has were made up at reading, and all its times are 0).
struct StampedEntry
{
    CredentialEntry entry;
    EntryStamp stamp;
    bool operator==(const StampedEntry&) const = default;
};

struct ListState
{
    std::vector<StampedEntry> entries;
    std::vector<DeletionRecord> deletions;
    bool identified = true;
};

// Merges two copies of a list so that no entry stored on either is lost; pure, and the same
// set of entries (with the same ids) in either order of `ours` and `theirs`. `base` is the
// state both last agreed on (the bytes this program last read or wrote), when there is one;
// it is not used when either copy is unidentified. `now` only ages out deletion records.
//
//  - An id on both sides: equal cells are one entry with the later time. A version made from
//    exactly the other side's (its previousAt is that one's time) replaces it. Otherwise, when only
//    one side changed it since `base`, and later than the other side's version, that side's
//    version. Else (both changed, no base, or the changed one is the older) the later change
//    keeps the id and the earlier version stays, as an entry of its own with the same cells
//    and a new id (the same id on every machine doing this merge).
//  - An id on one side only is kept, unless the other side's deletion record is no earlier
//    than its last change. The base does not count as a record: a sync may bring a copy that
//    never saw it.
//  - Entries on one side only with equal cells on the other side only (the same login added
//    on both, or any row of a copy without ids) are one entry, paired in order, the smaller
//    id kept.
//  - Deletion records: both sides', the later time per id, none older than 90 days.
//  - Order: ours' order (an earlier version right behind the entry it split from), then
//    what only theirs has, in theirs' order.
ListState mergeLists(const std::optional<ListState>& base, const ListState& ours,
                     const ListState& theirs, qint64 now);

// The bytes that stand for an entry's cells in a merge (and in the id of an earlier version).
QByteArray entryCellBytes(const CredentialEntry& entry);

class CredentialList;
// The list as a merge sees it (its cells decoded), and the list made to hold a merge's result.
ListState stateOf(const CredentialList& list, bool identified);
void takeMerged(CredentialList& list, ListState merged);
