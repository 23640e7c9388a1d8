#pragma once

#include "platform/Result.h"
#include "store/MasterKey.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The sealed form of a user file and of a backup. A header in the clear, then the payload
// sealed with XChaCha20-Poly1305 (IETF) under the MasterKey, the whole header as associated
// data, so that no byte of either can change unnoticed.
//
// Header, 58 bytes, integers little-endian:
//   0   8  magic 0x3C 0xE0 0xE0 0xE0 0xE0 0xE0 0xE0 0xE0 (kSealedMagic; no file of the older,
//          enciphered form can start with it: see below)
//   8   1  format version, 1
//   9   1  key derivation: 1 = Argon2id v1.3 (crypto_pwhash_ALG_ARGON2ID13)
//  10   4  passes (opsLimit), within KdfParameters' bounds
//  14   4  memory in KiB (memLimit / 1024), within KdfParameters' bounds
//  18  16  salt
//  34  24  nonce, fresh at every write
//  58   …  the sealed payload: its bytes, then the 16-byte tag
//
// Payload:
//   0   4  N, the length of the list layout
//   4   N  the list layout of today, "LISTVIEW01" and the rows (ListFormat.h); for a backup,
//          the rows of the list it was made of
//   4+N …  sections to the end, each a 4-byte ASCII tag, a 4-byte length and that many bytes.
//          A user file has one, "HIST": each entry's id and change time and the deletion
//          records (HistorySection.h); a reader skips the ones it does not know. A section that
//          runs past the end is damage, and so is a tag that comes twice.
//
// Why the magic cannot begin an older file. An older file is the plain bytes minus the key
// bytes (VigenereCipher), the key being the master password in the 8-bit code page, whose
// bytes are never control characters (0x00-0x1F, 0x7F and the five unassigned bytes, which
// stand for C1 controls): a password is text someone typed.
//  - A user file's plain bytes begin with "LISTVIEW": its first byte would be 'L' - k0, so
//    0x3C means k0 = 0x10, a control character.
//  - A backup's plain bytes are L, the L key bytes, then "LISTVIEW": byte i (1 <= i <= 7)
//    would be k(i-1) - k(i mod L). With seven times 0xE0 the key bytes would climb by 0x20
//    from k0: for L >= 8, k0 .. k7 are k0 + 0x20 * i, and one of eight steps of 0x20 always
//    lands in 0x00-0x1F; for L < 8 the climb must come back to k0 after L steps, which takes
//    eight. tst_sealedfile works this out for every key length from 0 to 255.
//  The signature-less layout of older lists was never written by this program; such a list
//  is read, but only a user file in today's layout or a backup is ever enciphered by it.

inline constexpr char kSealedMagicBytes[8] = {'\x3C', '\xE0', '\xE0', '\xE0',
                                               '\xE0', '\xE0', '\xE0', '\xE0'};
inline constexpr QByteArrayView kSealedMagic(kSealedMagicBytes, 8);
inline constexpr quint8 kSealedVersion = 1;
inline constexpr quint8 kKdfArgon2id13 = 1;
inline constexpr qsizetype kSealedHeaderBytes = 58;
inline constexpr qsizetype kSealedTagBytes = 16;
inline constexpr qsizetype kSealedNonceBytes = 24;

// Whether the bytes claim to be sealed (they begin with the magic). Bytes that do not are read
// in the older form.
bool looksSealed(QByteArrayView bytes);

struct SealedHeader
{
    quint8 version = kSealedVersion;
    quint8 kdf = kKdfArgon2id13;
    KdfParameters parameters;
    QByteArray salt;
    QByteArray nonce;
};

// The header of bytes that begin with the magic, or why it cannot be used: cut short, an
// unknown version or key derivation, parameters out of bounds.
ResultOf<SealedHeader> readSealedHeader(QByteArrayView bytes);

// The payload of a list layout, then `sections` as they are (each tagged whole).
QByteArray listPayload(QByteArrayView layout, QByteArrayView sections = {});
// Where the list layout lies in a payload, and the body of its history section, or why the
// payload is malformed.
struct PayloadParts
{
    qsizetype layoutFrom = 0;
    qsizetype layoutSize = 0;
    qsizetype historyFrom = -1; // -1: no history section (a file of an earlier version)
    qsizetype historySize = 0;
};
ResultOf<PayloadParts> payloadParts(QByteArrayView payload);

// The payload sealed under the key, with a fresh random nonce.
QByteArray seal(const MasterKey& key, QByteArrayView payload);
// The same for the payload of a list layout (listPayload), built and sealed in one buffer: a
// save of a large list makes no copy of it beyond the one it seals in place.
QByteArray sealListLayout(const MasterKey& key, QByteArrayView layout, QByteArrayView sections = {});

// What opening sealed bytes gave.
struct SealedOpen
{
    enum class Outcome {
        Opened,       // payload holds the bytes that were sealed
        Unusable,     // not a header this program can use, or no key could be made; reason says why
        NotAuthentic, // the key does not open it: another password, or a changed byte
    };
    Outcome outcome = Outcome::Unusable;
    QString reason;
    QByteArray payload;
};

// The list layout of an opened payload, without copying it: `payload` cut to the layout's end,
// which starts at `layoutFrom`; or why the payload is malformed.
// `history` receives the body of the history section, or nothing when there is none.
ResultOf<qsizetype> takeLayout(QByteArray& payload, std::optional<QByteArray>* history = nullptr);

// Opens bytes sealed under `key`, which must have been derived with the header's salt and
// parameters (otherwise the outcome is NotAuthentic).
SealedOpen openSealed(const MasterKey& key, QByteArrayView bytes);
// Derives the key that the header asks for from the password, then opens; `derived` receives
// the key when it opens the bytes (it is kept for later saves).
SealedOpen openSealedWithPassword(const QString& password, QByteArrayView bytes,
                                  MasterKeyPtr* derived = nullptr);
