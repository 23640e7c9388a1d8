#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <vector>

// What a merge of two copies of one list needs to know of each entry beside its cells: which
// entry it is and when it last changed. An entry's id is random and never changes; the time is
// milliseconds since the epoch (UTC), 0 when unknown (a list read from a file that had none).
using EntryId = std::array<quint8, 16>;

struct EntryStamp
{
    EntryId id{};
    qint64 changedAt = 0;
    // The change time of the version this one was made from (0: none known): a copy that still
    // holds exactly that version holds an older state of this entry, not a change of its own.
    qint64 previousAt = 0;
    bool operator==(const EntryStamp&) const = default;
};

// An entry that was deleted: kept so that a copy which still holds it does not bring it back.
struct DeletionRecord
{
    EntryId id{};
    qint64 deletedAt = 0;
    bool operator==(const DeletionRecord&) const = default;
};

// The ids and change times of a list's entries, in row order, and its deletion records.
struct ListHistory
{
    std::vector<EntryStamp> stamps;
    std::vector<DeletionRecord> deletions;
    bool operator==(const ListHistory&) const = default;
};

// How long a deletion is remembered. A copy that has been away longer than this may bring a
// deleted entry back; that loses nothing.
inline constexpr qint64 kDeletionKeptMs = qint64(90) * 24 * 60 * 60 * 1000;

// A fresh random id: the one place ids come from.
EntryId newEntryId();
// Fresh random ids for `count` entries at once (a list being loaded).
std::vector<EntryId> newEntryIds(size_t count);
// The id of the earlier of two versions of one entry when a merge keeps both: the same on every
// machine that makes that merge, so that two of them doing it apart agree afterwards.
EntryId forkedEntryId(const EntryId& id, qint64 changedAt, const QByteArray& cellBytes);

// Now, in milliseconds since the epoch (UTC).
qint64 currentTimeMs();
