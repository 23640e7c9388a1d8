#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <mutex>

// The Argon2id parameters of a key: passes and memory. A file names the ones its key was
// derived with; the reader refuses any outside the fixed bounds below, so that a hostile file
// cannot make us allocate gigabytes or spin for minutes.
struct KdfParameters
{
    quint32 opsLimit = 3;
    quint32 memLimitKiB = 256 * 1024;

    // libsodium's MODERATE level (3 passes, 256 MiB): what every new key is derived with.
    static KdfParameters moderate();
    // libsodium's smallest (1 pass, 8 KiB): only for tests, which hand it to the object that
    // writes; nothing reads it from the environment or a setting.
    static KdfParameters smallest();

    static constexpr quint32 kMinOps = 1;
    static constexpr quint32 kMaxOps = 10;
    static constexpr quint32 kMinMemKiB = 8;
    static constexpr quint32 kMaxMemKiB = 1024 * 1024; // 1 GiB, libsodium's SENSITIVE level
    bool withinBounds() const;

    bool operator==(const KdfParameters&) const = default;
};

// Calls sodium_init(); once at the start of the program (and of each test), before any key is
// made. Safe to call again.
Result initialiseSodium();

// A key for the sealed files: Argon2id13 of the master password in UTF-8 with the salt, 32
// bytes in libsodium's guarded memory (guard pages, kept out of swap, no access while idle,
// wiped when the key goes). It carries the salt and parameters it was derived with, which
// every file sealed with it names in its header.
class MasterKey
{
public:
    static constexpr int kKeyBytes = 32;
    static constexpr int kSaltBytes = 16;

    // The slow step (a fraction of a second and opsLimit x memLimit of work): run it off the
    // GUI thread. Fails only when the memory cannot be had or the parameters are out of bounds.
    static ResultOf<std::shared_ptr<const MasterKey>> derive(const QString& password,
                                                             const KdfParameters& parameters,
                                                             QByteArrayView salt);
    // The same with a fresh random salt: a new user, a change of password, a backup.
    static ResultOf<std::shared_ptr<const MasterKey>> deriveFresh(const QString& password,
                                                                  const KdfParameters& parameters);

    ~MasterKey();
    MasterKey(const MasterKey&) = delete;
    MasterKey& operator=(const MasterKey&) = delete;

    const KdfParameters& parameters() const { return m_parameters; }
    const QByteArray& salt() const { return m_salt; }

    // Lends the key bytes for the length of `use`, read-only; no access before and after. One
    // use at a time, so that two threads never race over the page's protection.
    template <class Use>
    auto withKey(Use&& use) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Access access(m_key);
        return use(static_cast<const unsigned char*>(m_key));
    }

private:
    MasterKey(void* key, const KdfParameters& parameters, QByteArray salt);

    class Access
    {
    public:
        explicit Access(void* key);
        ~Access();

    private:
        void* m_key;
    };

    void* m_key;
    KdfParameters m_parameters;
    QByteArray m_salt;
    mutable std::mutex m_mutex;
};

using MasterKeyPtr = std::shared_ptr<const MasterKey>;
