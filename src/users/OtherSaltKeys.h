#pragma once

#include "store/MasterKey.h"
#include "users/OffThread.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// Keys of the open user's password for salts that other machines sealed its file with (the same
// password set, or an older file sealed, on two machines at once): each is derived once, off
// the GUI thread, and kept for the files and conflict copies that name its salt.
class OtherSaltKeys
{
public:
    void clear();
    // The key derived for the salt and parameters that the header of `bytes` names; null when
    // there is none (or the bytes are not sealed).
    MasterKeyPtr find(QByteArrayView bytes) const;
    // Derives the keys of `password` for the sealed files among `files` (their bytes, or their
    // first bytes: only the header is read) that none of `held` and none of the keys kept here
    // fit, off the GUI thread; `then` runs from the event loop once they are kept (at once when
    // there is nothing to derive), never when `context` is gone by then. A call made while
    // another waits for the same salt waits for that one rather than deriving again.
    void deriveMissing(const QString& password, const QList<QByteArray>& files, const QList<MasterKeyPtr>& held,
                       QObject* context, std::function<void()> then);
    // The same, waiting for the derivations in a nested event loop, so that the windows and
    // the browser link are served meanwhile.
    void deriveMissing(const QString& password, const QList<QByteArray>& files,
                       const QList<MasterKeyPtr>& held);

private:
    struct Derivation;
    using Derivations = std::vector<std::shared_ptr<Derivation>>;
    // The derivations that the files need, started or joined.
    Derivations startMissing(const QString& password, const QList<QByteArray>& files,
                             const QList<MasterKeyPtr>& held);
    // Their keys kept, unless the user changed while they ran.
    void keep(const Derivations& derived, int generation);

    std::vector<MasterKeyPtr> m_keys;
    Derivations m_running;
    // Bumped by clear(): a derivation of an earlier user's password is not kept.
    int m_generation = 0;
    OffThreadJobs m_waits;
};
