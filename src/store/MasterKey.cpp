#include "store/MasterKey.h"

#include <sodium.h>

#include <cstring>

KdfParameters KdfParameters::moderate()
{
    return {quint32(crypto_pwhash_argon2id_OPSLIMIT_MODERATE),
            quint32(crypto_pwhash_argon2id_MEMLIMIT_MODERATE / 1024)};
}

KdfParameters KdfParameters::smallest()
{
    return {quint32(crypto_pwhash_argon2id_OPSLIMIT_MIN),
            quint32(crypto_pwhash_argon2id_MEMLIMIT_MIN / 1024)};
}

bool KdfParameters::withinBounds() const
{
    return opsLimit >= kMinOps && opsLimit <= kMaxOps && memLimitKiB >= kMinMemKiB &&
           memLimitKiB <= kMaxMemKiB;
}

static_assert(KdfParameters::kMinOps >= crypto_pwhash_argon2id_OPSLIMIT_MIN);
static_assert(KdfParameters::kMinMemKiB * 1024ull >= crypto_pwhash_argon2id_MEMLIMIT_MIN);
static_assert(MasterKey::kSaltBytes == crypto_pwhash_argon2id_SALTBYTES);
static_assert(MasterKey::kKeyBytes == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

Result initialiseSodium()
{
    if (sodium_init() < 0)
        return Result::failure(QStringLiteral("The cryptography library (libsodium) cannot start."));
    return {};
}

ResultOf<MasterKeyPtr> MasterKey::derive(const QString& password, const KdfParameters& parameters,
                                         QByteArrayView salt)
{
    if (!parameters.withinBounds())
        return Result::failure(QStringLiteral("The key parameters (%1 passes, %2 KiB) are outside "
                                              "the bounds this program accepts.")
                                   .arg(parameters.opsLimit)
                                   .arg(parameters.memLimitKiB));
    if (salt.size() != kSaltBytes)
        return Result::failure(QStringLiteral("The salt of a key has %1 bytes, not %2.")
                                   .arg(salt.size())
                                   .arg(kSaltBytes));

    // The password's UTF-8 goes into guarded memory too, and is wiped as soon as it is used.
    QByteArray utf8 = password.toUtf8();
    const size_t length = size_t(utf8.size());
    auto* secret = static_cast<char*>(sodium_malloc(length + 1));
    if (!secret)
        return Result::failure(QStringLiteral("There is no memory for the key."));
    std::memcpy(secret, utf8.constData(), length);
    // The copy toUtf8 made is ours alone: wiped in place.
    sodium_memzero(utf8.data(), length);

    void* key = sodium_malloc(kKeyBytes);
    if (!key) {
        sodium_free(secret);
        return Result::failure(QStringLiteral("There is no memory for the key."));
    }
    const int derived = crypto_pwhash(static_cast<unsigned char*>(key), kKeyBytes, secret, length,
                                      reinterpret_cast<const unsigned char*>(salt.data()),
                                      parameters.opsLimit, size_t(parameters.memLimitKiB) * 1024,
                                      crypto_pwhash_ALG_ARGON2ID13);
    sodium_free(secret);
    if (derived != 0) {
        sodium_free(key);
        return Result::failure(QStringLiteral("The key cannot be derived: there is not enough "
                                              "memory for %1 MiB.")
                                   .arg(parameters.memLimitKiB / 1024));
    }
    sodium_mprotect_noaccess(key);
    return MasterKeyPtr(new MasterKey(key, parameters, QByteArray(salt.data(), salt.size())));
}

ResultOf<MasterKeyPtr> MasterKey::deriveFresh(const QString& password, const KdfParameters& parameters)
{
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    randombytes_buf(salt.data(), size_t(salt.size()));
    return derive(password, parameters, salt);
}

MasterKey::MasterKey(void* key, const KdfParameters& parameters, QByteArray salt)
    : m_key(key), m_parameters(parameters), m_salt(std::move(salt))
{
}

MasterKey::~MasterKey()
{
    // sodium_free wipes the bytes before it gives the pages back; they must be writable.
    sodium_mprotect_readwrite(m_key);
    sodium_free(m_key);
}

MasterKey::Access::Access(void* key) : m_key(key)
{
    sodium_mprotect_readonly(m_key);
}

MasterKey::Access::~Access()
{
    sodium_mprotect_noaccess(m_key);
}
