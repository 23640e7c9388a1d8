/*
 * Derives master keys from one password for salts and parameters other than those of the keys
 * already held. startMissing reads each sealed header, drops what is already covered, and starts a
 * detached thread or joins a running one; a waiting job then blocks on the shared futures, and
 * keep stores the results for find. The key list, the running list and the generation are touched
 * without a lock, so they belong to the calling thread; the derivation threads reach only their
 * own promise and copied arguments.
 */
#include "users/OtherSaltKeys.h"

#include "store/SealedFile.h"

#include <algorithm>
#include <future>
#include <thread>

namespace {

// Salt and parameters must both match, since the same password gives another key when either
// differs. A null key fits nothing.
bool fits(const MasterKeyPtr& key, const SealedHeader& header)
{
    return key && key->salt() == header.salt && key->parameters() == header.parameters;
}

} // namespace

struct OtherSaltKeys::Derivation
{
    QByteArray salt;
    KdfParameters parameters;
    // Set by the deriving thread; null when the derivation failed.
    std::shared_future<MasterKeyPtr> key;
};

void OtherSaltKeys::clear()
{
    m_keys.clear();
    m_running.clear();
    ++m_generation;
}

MasterKeyPtr OtherSaltKeys::find(QByteArrayView bytes) const
{
    if (!looksSealed(bytes))
        return nullptr;
    const ResultOf<SealedHeader> header = readSealedHeader(bytes);
    if (!header)
        return nullptr;
    for (const MasterKeyPtr& key : m_keys) {
        if (fits(key, *header))
            return key;
    }
    return nullptr;
}

OtherSaltKeys::Derivations OtherSaltKeys::startMissing(const QString& password, const QList<QByteArray>& files,
                                                       const QList<MasterKeyPtr>& held)
{
    Derivations needed;
    for (const QByteArray& bytes : files) {
        if (!looksSealed(bytes) || find(bytes))
            continue;
        const ResultOf<SealedHeader> header = readSealedHeader(bytes);
        // The file names its own derivation parameters, so they are checked against the bounds
        // before any thread is started with them.
        if (!header || !header->parameters.withinBounds())
            continue;
        if (std::any_of(held.begin(), held.end(), [&](const MasterKeyPtr& key) { return fits(key, *header); }))
            continue;
        const auto same = [&](const std::shared_ptr<Derivation>& other) {
            return other->salt == header->salt && other->parameters == header->parameters;
        };
        // Each salt and parameter pair is waited for once: files naming salts A, A and B give two
        // entries, not three.
        if (std::any_of(needed.begin(), needed.end(), same))
            continue;
        const auto running = std::find_if(m_running.begin(), m_running.end(), same);
        if (running != m_running.end()) {
            needed.push_back(*running);
            continue;
        }
        auto derivation = std::make_shared<Derivation>();
        derivation->salt = header->salt;
        derivation->parameters = header->parameters;
        std::promise<MasterKeyPtr> promise;
        derivation->key = promise.get_future().share();
        // Detached: a derivation nobody waits for any more (another user opened) just ends.
        std::thread([promise = std::move(promise), password, salt = header->salt,
                     parameters = header->parameters]() mutable {
            // Works on copies alone, so clear() or the end of this object cannot pull the password
            // or salt away from the thread.
            ResultOf<MasterKeyPtr> key = MasterKey::derive(password, parameters, salt);
            promise.set_value(key ? *key : MasterKeyPtr());
        }).detach();
        m_running.push_back(derivation);
        needed.push_back(derivation);
    }
    return needed;
}

void OtherSaltKeys::keep(const Derivations& derived, int generation)
{
    if (generation != m_generation)
        return;
    for (const std::shared_ptr<Derivation>& derivation : derived) {
        // Two calls may have joined the same derivation; the second finds nothing to erase here,
        // and the check below stops a duplicate key. A failed derivation leaves the running list
        // too, so a later call tries again.
        std::erase(m_running, derivation);
        const MasterKeyPtr key = derivation->key.get();
        const bool kept = std::any_of(m_keys.begin(), m_keys.end(), [&](const MasterKeyPtr& held) {
            return held->salt() == derivation->salt && held->parameters() == derivation->parameters;
        });
        if (key && !kept)
            m_keys.push_back(key);
    }
}

void OtherSaltKeys::deriveMissing(const QString& password, const QList<QByteArray>& files,
                                  const QList<MasterKeyPtr>& held, QObject* context, std::function<void()> then)
{
    Derivations needed = startMissing(password, files, held);
    if (needed.empty())
        return then();
    // Taken before the wait: if clear() moves the generation from 3 to 4 meanwhile, keep is handed
    // 3 and stores nothing.
    const int generation = m_generation;
    m_waits.run(
        context,
        [needed] {
            for (const std::shared_ptr<Derivation>& derivation : needed)
                derivation->key.wait();
            return 0;
        },
        [this, needed, generation, then](int) {
            keep(needed, generation);
            then();
        });
}

void OtherSaltKeys::deriveMissing(const QString& password, const QList<QByteArray>& files,
                                  const QList<MasterKeyPtr>& held)
{
    waitForAnswer<int>([&](QObject* context, std::function<void(int)> done) {
        deriveMissing(password, files, held, context, [done] { done(0); });
    });
}
