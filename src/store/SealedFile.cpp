#include "store/SealedFile.h"

#include "store/HistorySection.h"

#include <QtEndian>

#include <sodium.h>

#include <cstring>

static_assert(kSealedNonceBytes == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(kSealedTagBytes == crypto_aead_xchacha20poly1305_ietf_ABYTES);
static_assert(kSealedHeaderBytes == 8 + 1 + 1 + 4 + 4 + MasterKey::kSaltBytes + kSealedNonceBytes);

namespace {

constexpr qsizetype kVersionAt = 8;
constexpr qsizetype kKdfAt = 9;
constexpr qsizetype kOpsAt = 10;
constexpr qsizetype kMemAt = 14;
constexpr qsizetype kSaltAt = 18;
constexpr qsizetype kNonceAt = kSaltAt + MasterKey::kSaltBytes;

quint32 u32At(QByteArrayView bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.data() + at);
}

void appendU32(QByteArray& bytes, quint32 value)
{
    char le[4];
    qToLittleEndian(value, le);
    bytes.append(le, 4);
}

QByteArray headerBytes(const KdfParameters& parameters, QByteArrayView salt, QByteArrayView nonce)
{
    QByteArray header;
    header.reserve(kSealedHeaderBytes);
    header.append(kSealedMagic.data(), kSealedMagic.size());
    header.append(char(kSealedVersion));
    header.append(char(kKdfArgon2id13));
    appendU32(header, parameters.opsLimit);
    appendU32(header, parameters.memLimitKiB);
    header.append(salt.data(), salt.size());
    header.append(nonce.data(), nonce.size());
    return header;
}

} // namespace

bool looksSealed(QByteArrayView bytes)
{
    return bytes.startsWith(kSealedMagic);
}

ResultOf<SealedHeader> readSealedHeader(QByteArrayView bytes)
{
    if (!looksSealed(bytes))
        return Result::failure(QStringLiteral("it does not begin as a sealed file"));
    if (bytes.size() < kSealedHeaderBytes + kSealedTagBytes)
        return Result::failure(QStringLiteral("it is cut short: %1 bytes, less than a sealed file's "
                                              "header and check (%2 bytes)")
                                   .arg(bytes.size())
                                   .arg(kSealedHeaderBytes + kSealedTagBytes));
    SealedHeader header;
    header.version = quint8(bytes[kVersionAt]);
    if (header.version != kSealedVersion)
        return Result::failure(QStringLiteral("it is of format version %1, which this program does "
                                              "not know (it reads version %2)")
                                   .arg(header.version)
                                   .arg(kSealedVersion));
    header.kdf = quint8(bytes[kKdfAt]);
    if (header.kdf != kKdfArgon2id13)
        return Result::failure(
            QStringLiteral("its key derivation %1 is not one this program knows").arg(header.kdf));
    header.parameters = {u32At(bytes, kOpsAt), u32At(bytes, kMemAt)};
    if (!header.parameters.withinBounds())
        return Result::failure(QStringLiteral("it asks for a key of %1 passes over %2 KiB, outside "
                                              "the bounds this program accepts (%3 to %4 passes, "
                                              "%5 KiB to %6 KiB)")
                                   .arg(header.parameters.opsLimit)
                                   .arg(header.parameters.memLimitKiB)
                                   .arg(KdfParameters::kMinOps)
                                   .arg(KdfParameters::kMaxOps)
                                   .arg(KdfParameters::kMinMemKiB)
                                   .arg(KdfParameters::kMaxMemKiB));
    header.salt = bytes.sliced(kSaltAt, MasterKey::kSaltBytes).toByteArray();
    header.nonce = bytes.sliced(kNonceAt, kSealedNonceBytes).toByteArray();
    return header;
}

QByteArray listPayload(QByteArrayView layout, QByteArrayView sections)
{
    QByteArray payload;
    payload.reserve(4 + layout.size() + sections.size());
    appendU32(payload, quint32(layout.size()));
    payload.append(layout.data(), layout.size());
    payload.append(sections.data(), sections.size());
    return payload;
}

ResultOf<PayloadParts> payloadParts(QByteArrayView payload)
{
    if (payload.size() < 4)
        return Result::failure(QStringLiteral("its contents are cut short"));
    const quint32 layoutSize = u32At(payload, 0);
    if (layoutSize > quint64(payload.size() - 4))
        return Result::failure(QStringLiteral("its list runs past the end of its contents"));
    qsizetype at = 4 + qsizetype(layoutSize);
    PayloadParts parts{4, qsizetype(layoutSize)};
    while (at < payload.size()) {
        if (payload.size() - at < 8)
            return Result::failure(QStringLiteral("a section after its list is cut short"));
        const quint32 sectionSize = u32At(payload, at + 4);
        if (sectionSize > quint64(payload.size() - at - 8))
            return Result::failure(QStringLiteral("a section after its list runs past the end"));
        if (payload.sliced(at, 4) == kHistoryTag) {
            if (parts.historyFrom >= 0)
                return Result::failure(QStringLiteral("it holds two histories of its entries"));
            parts.historyFrom = at + 8;
            parts.historySize = qsizetype(sectionSize);
        }
        at += 8 + qsizetype(sectionSize);
    }
    return parts;
}

namespace {

// Seals in place the payload that follows the header's room at the front of `out`, then appends
// the tag: libsodium encrypts in place.
void sealInPlace(const MasterKey& key, QByteArray& out)
{
    QByteArray nonce(kSealedNonceBytes, Qt::Uninitialized);
    randombytes_buf(nonce.data(), size_t(nonce.size()));
    const QByteArray header = headerBytes(key.parameters(), key.salt(), nonce);
    std::memcpy(out.data(), header.constData(), size_t(kSealedHeaderBytes));
    const qsizetype payloadSize = out.size() - kSealedHeaderBytes;
    out.resize(out.size() + kSealedTagBytes);
    auto* text = reinterpret_cast<unsigned char*>(out.data() + kSealedHeaderBytes);
    unsigned long long written = 0;
    key.withKey([&](const unsigned char* k) {
        crypto_aead_xchacha20poly1305_ietf_encrypt(
            text, &written, text, size_t(payloadSize), reinterpret_cast<const unsigned char*>(out.constData()),
            kSealedHeaderBytes, nullptr, reinterpret_cast<const unsigned char*>(nonce.constData()), k);
        return 0;
    });
    Q_ASSERT(qsizetype(written) == payloadSize + kSealedTagBytes);
}

} // namespace

QByteArray seal(const MasterKey& key, QByteArrayView payload)
{
    QByteArray out;
    out.reserve(kSealedHeaderBytes + payload.size() + kSealedTagBytes);
    out.resize(kSealedHeaderBytes);
    out.append(payload.data(), payload.size());
    sealInPlace(key, out);
    return out;
}

QByteArray sealListLayout(const MasterKey& key, QByteArrayView layout, QByteArrayView sections)
{
    QByteArray out;
    out.reserve(kSealedHeaderBytes + 4 + layout.size() + sections.size() + kSealedTagBytes);
    out.resize(kSealedHeaderBytes);
    appendU32(out, quint32(layout.size()));
    out.append(layout.data(), layout.size());
    out.append(sections.data(), sections.size());
    sealInPlace(key, out);
    return out;
}

ResultOf<qsizetype> takeLayout(QByteArray& payload, std::optional<QByteArray>* history)
{
    const ResultOf<PayloadParts> parts = payloadParts(payload);
    if (!parts)
        return parts.result();
    if (history) {
        if (parts->historyFrom >= 0)
            *history = payload.mid(parts->historyFrom, parts->historySize);
        else
            history->reset();
    }
    // Shrinking keeps the buffer: nothing is copied.
    payload.truncate(parts->layoutFrom + parts->layoutSize);
    return parts->layoutFrom;
}

SealedOpen openSealed(const MasterKey& key, QByteArrayView bytes)
{
    SealedOpen result;
    const ResultOf<SealedHeader> header = readSealedHeader(bytes);
    if (!header) {
        result.reason = header.text();
        return result;
    }
    result.outcome = SealedOpen::Outcome::NotAuthentic;
    result.reason = QStringLiteral("the password does not open it, or it was changed");
    if (header->salt != key.salt() || !(header->parameters == key.parameters()))
        return result;
    const qsizetype cipherSize = bytes.size() - kSealedHeaderBytes;
    QByteArray payload(cipherSize - kSealedTagBytes, Qt::Uninitialized);
    unsigned long long length = 0;
    const int opened = key.withKey([&](const unsigned char* k) {
        return crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(payload.data()), &length, nullptr,
            reinterpret_cast<const unsigned char*>(bytes.data() + kSealedHeaderBytes),
            size_t(cipherSize), reinterpret_cast<const unsigned char*>(bytes.data()),
            kSealedHeaderBytes, reinterpret_cast<const unsigned char*>(header->nonce.constData()), k);
    });
    if (opened != 0)
        return result;
    result.outcome = SealedOpen::Outcome::Opened;
    result.reason.clear();
    result.payload = std::move(payload);
    return result;
}

SealedOpen openSealedWithPassword(const QString& password, QByteArrayView bytes,
                                  MasterKeyPtr* derived)
{
    SealedOpen result;
    const ResultOf<SealedHeader> header = readSealedHeader(bytes);
    if (!header) {
        result.reason = header.text();
        return result;
    }
    const ResultOf<MasterKeyPtr> key = MasterKey::derive(password, header->parameters, header->salt);
    if (!key) {
        result.reason = key.text();
        return result;
    }
    result = openSealed(**key, bytes);
    if (result.outcome == SealedOpen::Outcome::Opened && derived)
        *derived = *key;
    return result;
}
