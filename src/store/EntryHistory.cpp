#include "store/EntryHistory.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QtEndian>

#include <cstring>

std::vector<EntryId> newEntryIds(size_t count)
{
    std::vector<EntryId> ids(count);
    if (count > 0) {
        // The system's random source; an id only has to be unlike every other.
        std::vector<quint32> words(count * sizeof(EntryId) / sizeof(quint32));
        QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
        std::memcpy(ids.data(), words.data(), count * sizeof(EntryId));
    }
    return ids;
}

EntryId newEntryId()
{
    return newEntryIds(1).front();
}

EntryId forkedEntryId(const EntryId& id, qint64 changedAt, const QByteArray& cellBytes)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView("torvane entry fork"));
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(id.data()), qsizetype(id.size())));
    const qint64 time = qToLittleEndian(changedAt);
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(&time), sizeof(time)));
    hash.addData(cellBytes);
    const QByteArray digest = hash.result();
    EntryId forked;
    std::memcpy(forked.data(), digest.constData(), forked.size());
    return forked;
}

qint64 currentTimeMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}
