// No lookup gives a page another host's entry. Addresses are made of pieces that look-alike
// hosts are made of (a host's labels with and without markers, "@", ports, dots, hyphens,
// look-alike letters, upper case); every lookup of the last one among the others (by address,
// the fill's host, the site's candidates, each on rows decoded and on rows in a list's bytes)
// is held against a plain reading of the hosts: a row found by address or host has the page's
// host (lower case, one trailing dot left out, in its ASCII form) and port; a row found by
// domain has the page's registrable domain.

#include "FuzzCheck.h"

#include "store/CredentialList.h"
#include "store/ListFormat.h"
#include "store/SiteAddress.h"
#include "store/SiteLookup.h"

#include <QUrl>

#include <algorithm>
#include <optional>

namespace {

struct Site
{
    bool https = false;
    QString host;
    int port = -1;
    bool operator==(const Site&) const = default;
};

QString asciiLower(QString s)
{
    for (QChar& c : s) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    }
    return s;
}

// The site of an http or https address, read the plain way.
std::optional<Site> siteOf(const QString& address)
{
    Site site;
    const QString head = asciiLower(address.left(8));
    qsizetype from = 0;
    if (head.startsWith(u"https://")) {
        from = 8;
        site.https = true;
    } else if (head.startsWith(u"http://")) {
        from = 7;
    } else {
        return std::nullopt;
    }
    qsizetype to = address.size();
    for (const QChar c : {u'/', u'?', u'#', u'\\'}) {
        const qsizetype at = address.indexOf(c, from);
        if (at >= 0)
            to = std::min(to, at);
    }
    QString host = address.sliced(from, to - from);
    host = host.mid(host.lastIndexOf(u'@') + 1);
    QString port;
    if (host.startsWith(u'[')) {
        const qsizetype close = host.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        const QString rest = host.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(u':'))
            return std::nullopt;
        port = rest.mid(1);
        host.truncate(close + 1);
    } else if (const qsizetype colon = host.lastIndexOf(u':'); colon >= 0) {
        port = host.mid(colon + 1);
        host.truncate(colon);
    }
    for (const QChar c : port) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    if (!port.isEmpty()) {
        if (port.size() > 5 || port.toInt() < 1 || port.toInt() > 65535)
            return std::nullopt;
        site.port = port.toInt() == (site.https ? 443 : 80) ? -1 : port.toInt();
    }
    if (host.endsWith(u'.'))
        host.chop(1);
    if (host.isEmpty())
        return std::nullopt;
    const bool ascii = std::all_of(host.begin(), host.end(), [](QChar c) { return c.unicode() < 0x80; });
    site.host = ascii ? asciiLower(host) : asciiLower(QString::fromLatin1(QUrl::toAce(host)));
    if (site.host.isEmpty())
        return std::nullopt;
    return site;
}

const char* const kPieces[] = {
    "http://", "https://", "HTTP://", "hTTps://", "portal", "Portal", "test", "evil", ".", "..", "-",
    "@", ":", "/", "?", "#", "\\", "index.php", "index.htm", "index.html", "Index.php", "xn--",
    "pypal-4ve", "paypal", "p\xD0\xB0ypal", "\xC5\x82\xC3\xB3\x64\xC5\xBA", "\xEF\xBD\x90", "\xEF\xBC\x8E",
    "\xC3\x9F", "8080", "443", "80", "99999", "[", "]", "::1", "127.0.0.1", "localhost", "co.uk",
    "github.io", "com.pl", "www.", "anna:tajne@", "login", "a", "1",
};
constexpr int kPieceCount = int(sizeof(kPieces) / sizeof(kPieces[0]));

bool sameDomain(const Site& a, const Site& b)
{
    const QString domain = registrableDomain(a.host);
    return !domain.isEmpty() && domain == registrableDomain(b.host) && !SiteAddress::isLocal(QStringView(a.host)) &&
           !SiteAddress::isLocal(QStringView(b.host));
}

// What a lookup may give: only rows whose address has the page's site (by address or host), or
// its registrable domain.
void checkLookups(const CredentialList& list, const QStringList& stored, const QString& page)
{
    const std::optional<Site> pageSite = siteOf(page);
    auto sameSiteAs = [&](int row) {
        const std::optional<Site> rowSite = siteOf(stored[row]);
        return rowSite.has_value() == pageSite.has_value() && (!rowSite || rowSite->host == pageSite->host);
    };
    const int byAddress = list.findByUrl(page);
    if (byAddress >= 0) {
        FUZZ_CHECK(normalizeUrl(stored[byAddress]) == normalizeUrl(page));
        FUZZ_CHECK(sameSiteAs(byAddress));
        FUZZ_CHECK(!pageSite || siteOf(stored[byAddress])->port == pageSite->port);
    }
    SiteLookup lookup(list);
    const int ofHost = lookup.onlyRowOfHost(page);
    if (ofHost >= 0) {
        const std::optional<Site> rowSite = siteOf(stored[ofHost]);
        FUZZ_CHECK(pageSite && rowSite && rowSite->host == pageSite->host && rowSite->port == pageSite->port);
    }
    for (const SiteLookup::Candidate& c : lookup.candidatesFor(page)) {
        const std::optional<Site> rowSite = siteOf(stored[c.row]);
        switch (c.match) {
        case SiteLookup::Match::Address:
            FUZZ_CHECK(normalizeUrl(stored[c.row]) == normalizeUrl(page));
            FUZZ_CHECK(sameSiteAs(c.row));
            break;
        case SiteLookup::Match::Host:
            FUZZ_CHECK(pageSite && rowSite && rowSite->host == pageSite->host && rowSite->port == pageSite->port);
            // Never an https entry on an http page.
            FUZZ_CHECK(pageSite->https || !rowSite->https);
            break;
        case SiteLookup::Match::Domain:
            FUZZ_CHECK(pageSite && rowSite && sameDomain(*pageSite, *rowSite));
            FUZZ_CHECK(pageSite->https || !rowSite->https);
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Each byte a piece, or below the pieces a letter; 0xFF ends an address. The last address
    // is the page, the others the stored rows.
    QList<QByteArray> addresses{QByteArray()};
    for (size_t i = 0; i < size && addresses.size() <= 12; ++i) {
        const uint8_t b = data[i];
        if (b == 0xFF)
            addresses.append(QByteArray());
        else if (b < kPieceCount)
            addresses.back() += kPieces[b];
        else
            addresses.back() += char('a' + b % 26);
    }
    if (addresses.size() < 2)
        return 0;
    const QString page = QString::fromUtf8(addresses.takeLast());
    QStringList stored;
    CredentialList decoded;
    for (const QByteArray& bytes : addresses) {
        stored << QString::fromUtf8(bytes);
        decoded.addEntry(QStringLiteral("n"), stored.back(), QStringLiteral("login=a"), {}, {}, {});
    }

    // Two addresses that normalise alike have one site.
    for (const QString& www : stored) {
        if (normalizeUrl(www) == normalizeUrl(page)) {
            FUZZ_CHECK(siteOf(www) == siteOf(page));
        }
    }
    checkLookups(decoded, stored, page);
    CredentialList loaded;
    loadListFromBytes(loaded, listToBytes(decoded).value());
    checkLookups(loaded, stored, page);
    return 0;
}
