// The sealed reader: bytes open only when they are exactly what was sealed under the key, and
// then they give exactly the payload that was sealed; anything else is refused (a header it
// cannot use, or a check that fails), never read as some payload. A list the program seals opens
// to the same rows.

#include "FuzzCheck.h"
#include "ListRows.h"

#include "store/CredentialList.h"
#include "store/ListFormat.h"
#include "store/MasterKey.h"
#include "store/SealedFile.h"
#include "store/UserDatabase.h"

#include <QtEndian>

namespace {

// One key for the whole run: a derivation per input would leave no time for the inputs.
const MasterKey& theKey()
{
    static const MasterKeyPtr key = [] {
        FUZZ_CHECK(initialiseSodium().ok());
        return MasterKey::derive(QStringLiteral("fuzz-hasło"), KdfParameters::smallest(),
                                 QByteArray(MasterKey::kSaltBytes, '\x5A'))
            .value();
    }();
    return *key;
}

void checkHeaderReading(QByteArrayView bytes)
{
    const ResultOf<SealedHeader> header = readSealedHeader(bytes);
    if (!header)
        return;
    FUZZ_CHECK(looksSealed(bytes));
    FUZZ_CHECK(bytes.size() >= kSealedHeaderBytes + kSealedTagBytes);
    FUZZ_CHECK(header->parameters.withinBounds());
    FUZZ_CHECK(header->salt == bytes.sliced(18, 16));
    FUZZ_CHECK(header->nonce == bytes.sliced(34, 24));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const quint8 mode = input.byte();
    const MasterKey& key = theKey();

    switch (mode & 3) {
    case 0: { // any bytes: never opened, for nobody but the key's holder can seal
        const QByteArray bytes = input.rest();
        checkHeaderReading(bytes);
        const SealedOpen opened = openSealed(key, bytes);
        FUZZ_CHECK(opened.outcome != SealedOpen::Outcome::Opened);
        FUZZ_CHECK(opened.payload.isEmpty());
        FUZZ_CHECK(!opened.reason.isEmpty());
        return 0;
    }
    case 1: { // sealed, then changed at one place or cut: opens only when nothing changed
        const quint16 at = quint16(input.byte() | (input.byte() << 8));
        const quint8 mask = input.byte();
        const bool cut = mode & 4;
        const QByteArray payload = input.rest();
        const QByteArray sealed = seal(key, payload);
        QByteArray changed = sealed;
        if (cut)
            changed.truncate(at % (sealed.size() + 1));
        else
            changed[at % sealed.size()] = char(changed[at % sealed.size()] ^ mask);
        checkHeaderReading(changed);
        const SealedOpen opened = openSealed(key, changed);
        if (changed == sealed) {
            FUZZ_CHECK(opened.outcome == SealedOpen::Outcome::Opened);
            FUZZ_CHECK(opened.payload == payload);
        } else {
            FUZZ_CHECK(opened.outcome != SealedOpen::Outcome::Opened);
        }
        return 0;
    }
    case 2: { // a list the program seals opens to the same rows
        CredentialList made;
        loadListFromBytes(made, input.rest());
        const ResultOf<QByteArray> sealed = sealedUserFileBytes(made, key);
        if (!sealed)
            return 0; // a cell too long for the layout is refused before anything is sealed
        const SealedOpen opened = openSealed(key, *sealed);
        FUZZ_CHECK(opened.outcome == SealedOpen::Outcome::Opened);
        const ResultOf<PayloadParts> parts = payloadParts(opened.payload);
        FUZZ_CHECK(parts.ok());
        CredentialList back;
        FUZZ_CHECK(loadWellFormedList(back, opened.payload.sliced(parts->layoutFrom, parts->layoutSize)).isEmpty());
        FUZZ_CHECK(rowsOf(back) == rowsOf(made));
        return 0;
    }
    default: { // any payload: its parts, when it has them, lie inside it and frame it whole
        const QByteArray payload = input.rest();
        const ResultOf<PayloadParts> parts = payloadParts(payload);
        if (!parts)
            return 0;
        FUZZ_CHECK(parts->layoutFrom == 4);
        FUZZ_CHECK(parts->layoutSize == qsizetype(qFromLittleEndian<quint32>(payload.constData())));
        qsizetype at = parts->layoutFrom + parts->layoutSize;
        FUZZ_CHECK(at <= payload.size());
        while (at < payload.size()) {
            FUZZ_CHECK(payload.size() - at >= 8);
            at += 8 + qsizetype(qFromLittleEndian<quint32>(payload.constData() + at + 4));
        }
        FUZZ_CHECK(at == payload.size());
        return 0;
    }
    }
}
