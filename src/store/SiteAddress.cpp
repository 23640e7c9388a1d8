#include "store/SiteAddress.h"

#include <QByteArray>
#include <QUrl>

#include <libpsl.h>

namespace {

bool startsWithNoCase(QStringView text, QStringView prefix)
{
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

bool allDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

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

std::optional<SiteAddress> SiteAddress::parse(QStringView address)
{
    SiteAddress site;
    qsizetype at = 0;
    if (startsWithNoCase(address, u"https://")) {
        site.scheme = Scheme::Https;
        at = 8;
    } else if (startsWithNoCase(address, u"http://")) {
        site.scheme = Scheme::Http;
        at = 7;
    } else {
        return std::nullopt;
    }
    qsizetype end = at;
    while (end < address.size() && address[end] != u'/' && address[end] != u'?' &&
           address[end] != u'#' && address[end] != u'\\')
        ++end;
    QStringView authority = address.sliced(at, end - at);
    // A login in the address ("user:secret@host") is no part of the host.
    const qsizetype user = authority.lastIndexOf(u'@');
    if (user >= 0)
        authority = authority.sliced(user + 1);
    QStringView host = authority;
    QStringView port;
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        host = authority.first(close + 1);
        const QStringView rest = authority.sliced(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':'))
                return std::nullopt;
            port = rest.sliced(1);
        }
    } else if (const qsizetype colon = authority.lastIndexOf(u':'); colon >= 0) {
        host = authority.first(colon);
        port = authority.sliced(colon + 1);
    }
    if (!port.isEmpty()) {
        if (!allDigits(port) || port.size() > 5)
            return std::nullopt;
        const int number = port.toInt();
        if (number < 1 || number > 65535)
            return std::nullopt;
        if (number != (site.scheme == Scheme::Https ? 443 : 80))
            site.port = number;
    }
    if (host.endsWith(u'.'))
        host.chop(1);
    if (host.isEmpty())
        return std::nullopt;
    bool ascii = true;
    for (QChar c : host)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        site.host = host.toString().toLower();
    } else {
        // A host in its Unicode form matches the same host as the browser writes it (xn--).
        site.host = QString::fromLatin1(QUrl::toAce(host.toString())).toLower();
        if (site.host.isEmpty())
            return std::nullopt;
    }
    const qsizetype lastDot = site.host.lastIndexOf(u'.');
    const QStringView lastLabel = QStringView(site.host).sliced(lastDot + 1);
    site.local = site.host.startsWith(u'[') || allDigits(lastLabel) || lastLabel == u"localhost";
    return site;
}

QString registrableDomain(const QString& host)
{
    const QByteArray utf8 = host.toUtf8();
    const char* domain = psl_registrable_domain(suffixList(), utf8.constData());
    return domain ? QString::fromUtf8(domain) : QString();
}
