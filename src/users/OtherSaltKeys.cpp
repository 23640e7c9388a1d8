#include "users/OtherSaltKeys.h"

#include "store/SealedFile.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

bool fits(const MasterKeyPtr& key, const SealedHeader& header)
{
    return key && key->salt() == header.salt && key->parameters() == header.parameters;
}

} // namespace

struct OtherSaltKeys::Derivation
{
    QByteArray salt;
    KdfParameters parameters;
    std::atomic<bool> done{false};
    MasterKeyPtr key;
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

void OtherSaltKeys::deriveMissing(const QString& password, const QList<QByteArray>& files,
                                  const QList<MasterKeyPtr>& held)
{
    std::vector<std::shared_ptr<Derivation>> waitFor;
    for (const QByteArray& bytes : files) {
        if (!looksSealed(bytes) || find(bytes))
            continue;
        const ResultOf<SealedHeader> header = readSealedHeader(bytes);
        if (!header || !header->parameters.withinBounds())
            continue;
        if (std::any_of(held.begin(), held.end(), [&](const MasterKeyPtr& key) { return fits(key, *header); }))
            continue;
        std::shared_ptr<Derivation> same;
        for (const std::shared_ptr<Derivation>& running : m_running) {
            if (running->salt == header->salt && running->parameters == header->parameters)
                same = running;
        }
        for (const std::shared_ptr<Derivation>& waiting : waitFor) {
            if (waiting->salt == header->salt && waiting->parameters == header->parameters)
                same = waiting;
        }
        if (!same) {
            same = std::make_shared<Derivation>();
            same->salt = header->salt;
            same->parameters = header->parameters;
            m_running.push_back(same);
            std::thread([same, password] {
                ResultOf<MasterKeyPtr> key = MasterKey::derive(password, same->parameters, same->salt);
                if (key)
                    same->key = *key;
                same->done.store(true);
                // Wakes the waiting loop; it is there until `done` is seen.
                if (QCoreApplication* app = QCoreApplication::instance())
                    QMetaObject::invokeMethod(app, [] {}, Qt::QueuedConnection);
            }).detach();
        }
        if (std::find(waitFor.begin(), waitFor.end(), same) == waitFor.end())
            waitFor.push_back(same);
    }
    const int generation = m_generation;
    for (const std::shared_ptr<Derivation>& derivation : waitFor) {
        while (!derivation->done.load()) {
            if (QCoreApplication::instance())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            else
                std::this_thread::yield();
        }
    }
    if (generation != m_generation)
        return;
    for (const std::shared_ptr<Derivation>& derivation : waitFor) {
        std::erase(m_running, derivation);
        const bool kept = std::any_of(m_keys.begin(), m_keys.end(), [&](const MasterKeyPtr& key) {
            return key->salt() == derivation->salt && key->parameters() == derivation->parameters;
        });
        if (derivation->key && !kept)
            m_keys.push_back(derivation->key);
    }
}
