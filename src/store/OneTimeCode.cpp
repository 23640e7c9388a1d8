#include "store/OneTimeCode.h"

#include <QUrl>
#include <QUrlQuery>

#include <liboath/oath.h>
#include <sodium.h>

#include <cstdlib>

namespace {

// liboath wants oath_init once before its first use; it is never undone, since a code may be
// asked for until the program ends.
bool oathReady()
{
    static const bool ready = oath_init() == OATH_OK;
    return ready;
}

// Frees what liboath allocated for a decoded or encoded secret, wiped first.
struct OathBuffer
{
    char* data = nullptr;
    size_t size = 0;
    ~OathBuffer()
    {
        if (data) {
            sodium_memzero(data, size);
            std::free(data);
        }
    }
};

std::optional<QByteArray> fromBase32(QStringView text)
{
    // Sites print secrets in groups, in either case, with or without padding.
    QByteArray compact;
    compact.reserve(text.size());
    for (QChar c : text) {
        if (c == u' ' || c == u'\t' || c == u'-' || c == u'=')
            continue;
        const char16_t u = c.toUpper().unicode();
        if (!((u >= u'A' && u <= u'Z') || (u >= u'2' && u <= u'7')))
            return std::nullopt;
        compact.append(char(u));
    }
    // Padding of its own, as the decoder wants whole blocks of eight characters.
    while (compact.size() % 8 != 0)
        compact.append('=');
    if (compact.isEmpty() || !oathReady())
        return std::nullopt;
    OathBuffer out;
    const int rc = oath_base32_decode(compact.constData(), size_t(compact.size()), &out.data, &out.size);
    sodium_memzero(compact.data(), size_t(compact.size()));
    if (rc != OATH_OK || out.size == 0)
        return std::nullopt;
    return QByteArray(out.data, qsizetype(out.size));
}

std::optional<OneTimeCodeKey::Algorithm> algorithmNamed(const QString& name)
{
    if (name.compare(u"SHA1", Qt::CaseInsensitive) == 0)
        return OneTimeCodeKey::Algorithm::Sha1;
    if (name.compare(u"SHA256", Qt::CaseInsensitive) == 0)
        return OneTimeCodeKey::Algorithm::Sha256;
    if (name.compare(u"SHA512", Qt::CaseInsensitive) == 0)
        return OneTimeCodeKey::Algorithm::Sha512;
    return std::nullopt;
}

std::optional<int> wholeNumber(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::variant<OneTimeCodeKey, CodeKeyProblem> readUri(QStringView text)
{
    const QUrl url(text.toString(), QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().compare(u"otpauth", Qt::CaseInsensitive) != 0
        || url.host().compare(u"totp", Qt::CaseInsensitive) != 0)
        return CodeKeyProblem::NotTotpUri;

    OneTimeCodeKey key;
    key.label = url.path(QUrl::FullyDecoded).mid(1);
    const QUrlQuery query(url);
    const QString secret = query.queryItemValue(QStringLiteral("secret"), QUrl::FullyDecoded);
    if (secret.isEmpty())
        return CodeKeyProblem::NoSecret;
    const auto bytes = fromBase32(secret);
    if (!bytes)
        return CodeKeyProblem::SecretNotBase32;
    key.secret = *bytes;
    key.issuer = query.queryItemValue(QStringLiteral("issuer"), QUrl::FullyDecoded);

    if (query.hasQueryItem(QStringLiteral("algorithm"))) {
        const auto algorithm = algorithmNamed(query.queryItemValue(QStringLiteral("algorithm")));
        if (!algorithm)
            return CodeKeyProblem::UnknownAlgorithm;
        key.algorithm = *algorithm;
    }
    if (query.hasQueryItem(QStringLiteral("digits"))) {
        const auto digits = wholeNumber(query.queryItemValue(QStringLiteral("digits")));
        if (!digits || *digits < kMinCodeDigits || *digits > kMaxCodeDigits)
            return CodeKeyProblem::DigitsOutOfRange;
        key.digits = *digits;
    }
    if (query.hasQueryItem(QStringLiteral("period"))) {
        const auto period = wholeNumber(query.queryItemValue(QStringLiteral("period")));
        if (!period || *period < 1 || *period > kMaxCodePeriod)
            return CodeKeyProblem::PeriodOutOfRange;
        key.period = *period;
    }
    return key;
}

} // namespace

std::variant<OneTimeCodeKey, CodeKeyProblem> readOneTimeCodeKey(QStringView text)
{
    text = text.trimmed();
    if (text.isEmpty())
        return CodeKeyProblem::Empty;
    if (text.size() > kMaxCodeKeyText)
        return CodeKeyProblem::SecretNotBase32;
    if (text.contains(u':'))
        return readUri(text);
    const auto bytes = fromBase32(text);
    if (!bytes)
        return CodeKeyProblem::SecretNotBase32;
    OneTimeCodeKey key;
    key.secret = *bytes;
    return key;
}

QString oneTimeCodeKeyUri(const OneTimeCodeKey& key)
{
    QString secret;
    if (oathReady()) {
        OathBuffer out;
        if (oath_base32_encode(key.secret.constData(), size_t(key.secret.size()), &out.data,
                               &out.size)
            == OATH_OK)
            secret = QString::fromLatin1(out.data, qsizetype(out.size));
    }
    while (secret.endsWith(u'='))
        secret.chop(1);

    QUrlQuery query;
    query.addQueryItem(QStringLiteral("secret"), secret);
    if (!key.issuer.isEmpty())
        query.addQueryItem(QStringLiteral("issuer"),
                           QString::fromUtf8(QUrl::toPercentEncoding(key.issuer)));
    if (key.algorithm == OneTimeCodeKey::Algorithm::Sha256)
        query.addQueryItem(QStringLiteral("algorithm"), QStringLiteral("SHA256"));
    else if (key.algorithm == OneTimeCodeKey::Algorithm::Sha512)
        query.addQueryItem(QStringLiteral("algorithm"), QStringLiteral("SHA512"));
    if (key.digits != 6)
        query.addQueryItem(QStringLiteral("digits"), QString::number(key.digits));
    if (key.period != 30)
        query.addQueryItem(QStringLiteral("period"), QString::number(key.period));
    return QStringLiteral("otpauth://totp/") + QString::fromUtf8(QUrl::toPercentEncoding(key.label))
           + u'?' + query.query(QUrl::FullyEncoded);
}

std::optional<QString> oneTimeCodeAt(const OneTimeCodeKey& key, qint64 unixSeconds)
{
    if (!oathReady() || key.secret.isEmpty() || key.digits < kMinCodeDigits
        || key.digits > kMaxCodeDigits || key.period < 1 || key.period > kMaxCodePeriod
        || unixSeconds < 0)
        return std::nullopt;
    int flags = 0;
    if (key.algorithm == OneTimeCodeKey::Algorithm::Sha256)
        flags = OATH_TOTP_HMAC_SHA256;
    else if (key.algorithm == OneTimeCodeKey::Algorithm::Sha512)
        flags = OATH_TOTP_HMAC_SHA512;
    char code[kMaxCodeDigits + 1] = {};
    const int rc = oath_totp_generate2(key.secret.constData(), size_t(key.secret.size()),
                                       time_t(unixSeconds), unsigned(key.period), 0,
                                       unsigned(key.digits), flags, code);
    if (rc != OATH_OK)
        return std::nullopt;
    const QString text = QString::fromLatin1(code, key.digits);
    sodium_memzero(code, sizeof code);
    return text;
}

int secondsOfCodeLeft(const OneTimeCodeKey& key, qint64 unixSeconds)
{
    const int period = key.period < 1 ? 30 : key.period;
    return period - int(unixSeconds % period);
}
