#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>
#include <variant>

// The key of a site's two-factor codes (time-based one-time passwords), as sites hand it out:
// an otpauth://totp URI, or the bare base32 secret (spaces and letter case aside), which means
// SHA-1, 6 digits and 30 seconds.
struct OneTimeCodeKey
{
    enum class Algorithm { Sha1, Sha256, Sha512 };

    QByteArray secret; // the secret's bytes, base32-decoded
    Algorithm algorithm = Algorithm::Sha1;
    int digits = 6;
    int period = 30; // seconds
    QString label;   // the URI's label and issuer, as the site named the account
    QString issuer;

    bool operator==(const OneTimeCodeKey&) const = default;
};

// Why a text is no key; nothing of it is kept.
enum class CodeKeyProblem {
    Empty,
    NotTotpUri,       // a URI, but not otpauth://totp/…
    NoSecret,         // an otpauth URI without its secret
    SecretNotBase32,  // the secret (or the bare text) is not base32
    UnknownAlgorithm, // neither SHA1, SHA256 nor SHA512
    DigitsOutOfRange, // not 6, 7 or 8
    PeriodOutOfRange, // 0, over kMaxCodePeriod, or not a number
};

inline constexpr int kMinCodeDigits = 6;
inline constexpr int kMaxCodeDigits = 8;
inline constexpr int kMaxCodePeriod = 300;
// Far longer than any secret a site gives (they are 10 to 64 bytes); a longer text is refused
// before it is decoded.
inline constexpr qsizetype kMaxCodeKeyText = 4096;

std::variant<OneTimeCodeKey, CodeKeyProblem> readOneTimeCodeKey(QStringView text);

// The key as the otpauth URI it is stored as: the secret in base32 without padding, and only
// the parameters that differ from the defaults.
QString oneTimeCodeKeyUri(const OneTimeCodeKey& key);

// The code of the period that holds `unixSeconds` (RFC 6238, computed by liboath), or nothing
// when the library fails.
std::optional<QString> oneTimeCodeAt(const OneTimeCodeKey& key, qint64 unixSeconds);
// Seconds from `unixSeconds` until that code is replaced (1 to the period).
int secondsOfCodeLeft(const OneTimeCodeKey& key, qint64 unixSeconds);
