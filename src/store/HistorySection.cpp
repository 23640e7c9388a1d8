#include "store/HistorySection.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

void appendU32(QByteArray& out, quint32 value)
{
    const quint32 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&le), sizeof(le));
}

void appendRecord(QByteArray& out, const EntryId& id, qint64 time)
{
    out.append(reinterpret_cast<const char*>(id.data()), qsizetype(id.size()));
    const qint64 le = qToLittleEndian(time);
    out.append(reinterpret_cast<const char*>(&le), sizeof(le));
}

quint32 u32At(QByteArrayView bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.data() + at);
}

// One record at `at`: its id and time.
std::pair<EntryId, qint64> recordAt(QByteArrayView bytes, qsizetype at)
{
    EntryId id;
    std::memcpy(id.data(), bytes.data() + at, id.size());
    return {id, qFromLittleEndian<qint64>(bytes.data() + at + qsizetype(id.size()))};
}

bool hasDuplicate(std::vector<EntryId> ids)
{
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) != ids.end();
}

} // namespace

QByteArray historySectionBody(const ListHistory& history)
{
    QByteArray out;
    out.reserve(8 + kHistoryEntryBytes * qsizetype(history.stamps.size()) +
                kHistoryRecordBytes * qsizetype(history.deletions.size()));
    appendU32(out, quint32(history.stamps.size()));
    for (const EntryStamp& stamp : history.stamps) {
        appendRecord(out, stamp.id, stamp.changedAt);
        const qint64 previous = qToLittleEndian(stamp.previousAt);
        out.append(reinterpret_cast<const char*>(&previous), sizeof(previous));
    }
    appendU32(out, quint32(history.deletions.size()));
    for (const DeletionRecord& record : history.deletions)
        appendRecord(out, record.id, record.deletedAt);
    return out;
}

QByteArray historySection(const ListHistory& history)
{
    const QByteArray body = historySectionBody(history);
    QByteArray out(kHistoryTag.data(), kHistoryTag.size());
    appendU32(out, quint32(body.size()));
    return out + body;
}

ResultOf<ListHistory> readHistorySection(QByteArrayView body, qsizetype rowCount)
{
    const auto damaged = [](const QString& why) {
        return Result::failure(QStringLiteral("The entries' history is damaged: %1.").arg(why));
    };
    if (body.size() < 4)
        return damaged(QStringLiteral("it is cut short"));
    const qint64 rows = u32At(body, 0);
    if (rows != rowCount)
        return damaged(QStringLiteral("it is for %1 entries, the list holds %2").arg(rows).arg(rowCount));
    const qint64 deletionsAt = 4 + kHistoryEntryBytes * rows;
    if (body.size() < deletionsAt + 4)
        return damaged(QStringLiteral("it is cut short"));
    const qint64 deletions = u32At(body, deletionsAt);
    const qint64 size = deletionsAt + 4 + kHistoryRecordBytes * deletions;
    if (body.size() < size)
        return damaged(QStringLiteral("it is cut short"));
    if (body.size() > size)
        return damaged(QStringLiteral("it runs on past its records"));

    ListHistory history;
    history.stamps.reserve(size_t(rows));
    for (qint64 i = 0; i < rows; ++i) {
        const qsizetype at = 4 + kHistoryEntryBytes * i;
        const auto [id, time] = recordAt(body, at);
        const qint64 previous = qFromLittleEndian<qint64>(body.data() + at + kHistoryRecordBytes);
        if (time < 0 || previous < 0)
            return damaged(QStringLiteral("an entry's time is before 1970"));
        history.stamps.push_back({id, time, previous});
    }
    history.deletions.reserve(size_t(deletions));
    for (qint64 i = 0; i < deletions; ++i) {
        const auto [id, time] = recordAt(body, deletionsAt + 4 + kHistoryRecordBytes * i);
        if (time < 0)
            return damaged(QStringLiteral("a deletion's time is before 1970"));
        history.deletions.push_back({id, time});
    }
    std::vector<EntryId> ids;
    ids.reserve(history.stamps.size());
    for (const EntryStamp& stamp : history.stamps)
        ids.push_back(stamp.id);
    if (hasDuplicate(std::move(ids)))
        return damaged(QStringLiteral("two entries have one id"));
    ids.clear();
    for (const DeletionRecord& record : history.deletions)
        ids.push_back(record.id);
    if (hasDuplicate(std::move(ids)))
        return damaged(QStringLiteral("one id is deleted twice"));
    return history;
}
