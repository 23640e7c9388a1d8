#pragma once

#include "platform/Result.h"
#include "store/EntryHistory.h"

#include <QByteArray>
#include <QByteArrayView>

// The section of a sealed file that carries a list's history, beside the list layout. Tagged
// as every section is (a 4-byte ASCII tag, a 4-byte length, the body); the body, integers
// little-endian:
//   0        4   N, the number of entries: the list layout's row count, exactly
//   4        32N for each row in the layout's order: its 16-byte id, its change time (8 bytes,
//                signed, ms since the epoch, UTC; 0 = unknown), then the change time of the
//                version it was made from (8 bytes, the same; 0 = none known)
//   4+32N    4   D, the number of deletion records
//   8+32N    24D for each: the deleted entry's 16-byte id, then the time of the deletion
// and nothing after. Ids are unique among the rows and among the records.
inline constexpr QByteArrayView kHistoryTag = "HIST";
inline constexpr qsizetype kHistoryEntryBytes = 32;
inline constexpr qsizetype kHistoryRecordBytes = 24;

QByteArray historySectionBody(const ListHistory& history);
// The whole section, tag and length included.
QByteArray historySection(const ListHistory& history);

// The history in a section's body for a list of `rowCount` rows, or what is wrong with it. A
// body that does not fit its list (another count, cut short, longer, a negative time, an id
// twice) is damage: nothing in it is guessed at.
ResultOf<ListHistory> readHistorySection(QByteArrayView body, qsizetype rowCount);
