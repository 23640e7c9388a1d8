#include "store/EntryHistory.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QtEndian>

#include <sodium.h>

#include <cstring>

std::vector<EntryId> newEntryIds(size_t count)
{
    std::vector<EntryId> ids(count);
    if (count > 0) {
        // An id only has to be unlike every other; libsodium's generator is the one we use.
        if (sodium_init() < 0)
            qFatal("libsodium cannot be initialised");
        randombytes_buf(ids.data(), count * sizeof(EntryId));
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
