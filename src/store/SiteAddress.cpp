#include "store/SiteAddress.h"

#include <QByteArray>
#include <QUrl>

#include <libpsl.h>

namespace {

// The list as Debian's publicsuffix package has it when that is newer than the one built into
// libpsl; loaded once, kept for the whole run.
const psl_ctx_t* suffixList()
{
    static const psl_ctx_t* const list = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    return list;
}

} // namespace

namespace {

// Where the parts of an http or https address lie, in code units of either form of its text:
// the host (an IPv6 address with its brackets, a trailing dot left out) and the port's digits
// (none given: empty). Nothing for another scheme, no host, or a port that is no number.
struct AddressParts
{
    bool https = false;
    qsizetype hostFrom = 0, hostTo = 0, portFrom = 0, portTo = 0;
};

template <typename Char>
bool lowerIs(Char c, char ascii)
{
    const auto u = static_cast<char16_t>(c);
    return (u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u) == char16_t(ascii);
}

template <typename Char>
std::optional<AddressParts> partsOf(const Char* text, qsizetype size)
{
    AddressParts parts;
    auto startsWith = [&](const char* prefix) {
        qsizetype i = 0;
        for (; prefix[i]; ++i) {
            if (i >= size || !lowerIs(text[i], prefix[i]))
                return false;
        }
        return true;
    };
    qsizetype at = 0;
    if (startsWith("https://")) {
        parts.https = true;
        at = 8;
    } else if (startsWith("http://")) {
        at = 7;
    } else {
        return std::nullopt;
    }
    // One pass to the end of the host, noting the last '@' (a login in the address,
    // "user:secret@host", is no part of the host) and the last ':' (a port).
    qsizetype end = at;
    qsizetype lastAt = -1;
    qsizetype lastColon = -1;
    for (; end < size; ++end) {
        const Char c = text[end];
        if (c == Char('/') || c == Char('?') || c == Char('#') || c == Char('\\'))
            break;
        if (c == Char('@'))
            lastAt = end;
        else if (c == Char(':'))
            lastColon = end;
    }
    if (lastAt >= 0)
        at = lastAt + 1;
    parts.hostFrom = at;
    parts.hostTo = end;
    parts.portFrom = parts.portTo = end;
    if (at < end && text[at] == Char('[')) {
        qsizetype close = at;
        while (close < end && text[close] != Char(']'))
            ++close;
        if (close == end)
            return std::nullopt;
        parts.hostTo = close + 1;
        if (parts.hostTo < end) {
            if (text[parts.hostTo] != Char(':'))
                return std::nullopt;
            parts.portFrom = parts.hostTo + 1;
        }
    } else if (lastColon >= at) {
        parts.hostTo = lastColon;
        parts.portFrom = lastColon + 1;
    }
    for (qsizetype i = parts.portFrom; i < parts.portTo; ++i) {
        if (text[i] < Char('0') || text[i] > Char('9'))
            return std::nullopt;
    }
    if (parts.hostTo > parts.hostFrom && text[parts.hostTo - 1] == Char('.'))
        --parts.hostTo;
    if (parts.hostTo == parts.hostFrom)
        return std::nullopt;
    return parts;
}

// The port a site compares: -1 for the scheme's own; nothing for a number that is no port.
std::optional<int> portOf(QStringView digits, bool https)
{
    if (digits.isEmpty())
        return -1;
    if (digits.size() > 5)
        return std::nullopt;
    const int number = digits.toInt();
    if (number < 1 || number > 65535)
        return std::nullopt;
    return number == (https ? 443 : 80) ? -1 : number;
}

template <typename Text>
bool localHost(Text host)
{
    if (host.startsWith(u'['))
        return true;
    qsizetype from = host.size();
    while (from > 0 && host[from - 1] != u'.')
        --from;
    const auto lastLabel = host.sliced(from);
    if (lastLabel.isEmpty())
        return false;
    bool digits = true;
    for (qsizetype i = 0; i < lastLabel.size(); ++i)
        digits = digits && lastLabel[i] >= u'0' && lastLabel[i] <= u'9';
    return digits || lastLabel == QLatin1StringView("localhost");
}

} // namespace

std::optional<SiteAddress> SiteAddress::parse(QStringView address)
{
    const std::optional<AddressParts> parts = partsOf(address.utf16(), address.size());
    if (!parts)
        return std::nullopt;
    SiteAddress site;
    site.scheme = parts->https ? Scheme::Https : Scheme::Http;
    const std::optional<int> portNumber =
        portOf(address.sliced(parts->portFrom, parts->portTo - parts->portFrom), parts->https);
    if (!portNumber)
        return std::nullopt;
    site.port = *portNumber;
    const QStringView hostText = address.sliced(parts->hostFrom, parts->hostTo - parts->hostFrom);
    bool ascii = true;
    for (QChar c : hostText)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        site.host = hostText.toString().toLower();
    } else {
        // A host in its Unicode form matches the same host as the browser writes it (xn--).
        site.host = QString::fromLatin1(QUrl::toAce(hostText.toString())).toLower();
        if (site.host.isEmpty())
            return std::nullopt;
    }
    site.local = isLocal(site.host);
    return site;
}

bool SiteAddress::isLocal(QStringView host)
{
    return localHost(host);
}

bool SiteAddress::isLocal(QLatin1StringView host)
{
    return localHost(host);
}

namespace {

// The port of an address whose parts partsOf found: -1 for the scheme's own; nothing for a
// number that is no port.
template <typename Char>
std::optional<int> portOfDigits(const Char* text, const AddressParts& parts)
{
    const qsizetype digits = parts.portTo - parts.portFrom;
    if (digits == 0)
        return -1;
    if (digits > 5)
        return std::nullopt;
    int number = 0;
    for (qsizetype i = parts.portFrom; i < parts.portTo; ++i)
        number = number * 10 + int(static_cast<char16_t>(text[i]) - u'0');
    if (number < 1 || number > 65535)
        return std::nullopt;
    return number == (parts.https ? 443 : 80) ? -1 : number;
}

template <typename Char>
SiteAddress::Host asciiSiteOf(const Char* text, qsizetype textSize, SiteAddress::Ascii& site, char* buffer,
                              qsizetype capacity)
{
    const std::optional<AddressParts> parts = partsOf(text, textSize);
    if (!parts)
        return SiteAddress::Host::None;
    const qsizetype size = parts->hostTo - parts->hostFrom;
    if (size > capacity)
        return SiteAddress::Host::Ask;
    for (qsizetype i = 0; i < size; ++i) {
        const auto c = static_cast<char16_t>(text[parts->hostFrom + i]);
        if (c >= 0x80)
            return SiteAddress::Host::Ask;
        buffer[i] = char(c >= u'A' && c <= u'Z' ? c + 32 : c);
    }
    const std::optional<int> port = portOfDigits(text, *parts);
    if (!port)
        return SiteAddress::Host::None;
    site.scheme = parts->https ? SiteAddress::Scheme::Https : SiteAddress::Scheme::Http;
    site.host = QLatin1StringView(buffer, size);
    site.port = *port;
    return SiteAddress::Host::Found;
}

} // namespace

SiteAddress::Host SiteAddress::parseAscii(QByteArrayView utf8, Ascii& site, char* buffer, qsizetype capacity)
{
    return asciiSiteOf(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(), site, buffer, capacity);
}

bool SiteAddress::locate(QByteArrayView utf8, Located& site)
{
    const auto* text = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::optional<AddressParts> parts = partsOf(text, utf8.size());
    if (!parts)
        return false;
    const std::optional<int> port = portOfDigits(text, *parts);
    if (!port)
        return false;
    site.scheme = parts->https ? Scheme::Https : Scheme::Http;
    site.host = utf8.sliced(parts->hostFrom, parts->hostTo - parts->hostFrom);
    site.port = *port;
    unsigned char any = 0;
    for (qsizetype i = parts->hostFrom; i < parts->hostTo; ++i)
        any |= text[i];
    site.ascii = any < 0x80;
    return true;
}

SiteAddress::Host SiteAddress::parseAscii(QStringView address, Ascii& site, char* buffer, qsizetype capacity)
{
    return asciiSiteOf(address.utf16(), address.size(), site, buffer, capacity);
}

QString registrableDomain(const QString& host)
{
    const QByteArray utf8 = host.toUtf8();
    const char* domain = psl_registrable_domain(suffixList(), utf8.constData());
    return domain ? QString::fromUtf8(domain) : QString();
}

qsizetype registrableDomainAt(const char* host)
{
    // The list gives a pointer into the host it was given: no copy of the domain.
    const char* domain = psl_registrable_domain(suffixList(), host);
    return domain ? qsizetype(domain - host) : -1;
}

bool isPublicSuffix(const char* name)
{
    return psl_is_public_suffix(suffixList(), name) != 0;
}
