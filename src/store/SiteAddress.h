#pragma once

#include <QString>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QStringView>

#include <optional>

// The site of a page address, for the lookup by site: the scheme, the host and the port of an
// http or https address. Hosts compare in lower case, without a trailing dot, in their ASCII
// form; a port that is the scheme's own counts as none.
struct SiteAddress
{
    enum class Scheme { Http, Https };

    Scheme scheme = Scheme::Https;
    QString host;
    // -1: the scheme's default port.
    int port = -1;
    // An IP address or localhost: the same host and port or nothing, never a domain.
    bool local = false;

    // Nothing for other schemes, an address without a host or with a port that is no port.
    static std::optional<SiteAddress> parse(QStringView address);

    // What parse() would give, read from the address's UTF-8 bytes with the host put into
    // `buffer`, without making a string: what a scan of many stored addresses needs. Ask: not
    // that simple (not ASCII, longer than the buffer); parse() the text.
    struct Ascii
    {
        Scheme scheme = Scheme::Https;
        QLatin1StringView host;
        int port = -1;
    };
    enum class Host { None, Found, Ask };
    static Host parseAscii(QByteArrayView utf8, Ascii& site, char* buffer, qsizetype capacity);
    // The same from the text of an address, as a page's comes.
    static Host parseAscii(QStringView address, Ascii& site, char* buffer, qsizetype capacity);
    // Where the host lies in an address's UTF-8 bytes, as written (any case, a trailing dot
    // left out), with the scheme and port that parse() would give; false where parse() gives
    // nothing for a host in ASCII. A host that is not ASCII (`ascii` false) needs parse().
    struct Located
    {
        Scheme scheme = Scheme::Https;
        QByteArrayView host;
        int port = -1;
        bool ascii = true;
    };
    static bool locate(QByteArrayView utf8, Located& site);
    // An IP address (the last label a number, or in brackets) or localhost.
    static bool isLocal(QStringView host);
    static bool isLocal(QLatin1StringView host);

    // Whether a page at this address may be given an entry stored for `stored`'s scheme: the
    // same scheme, or an http entry on an https page (never an https entry on an http page,
    // which would send its password in the clear).
    bool takesSchemeOf(const SiteAddress& stored) const { return takesScheme(scheme, stored.scheme); }
    static bool takesScheme(Scheme page, Scheme stored)
    {
        return stored == page || (page == Scheme::Https && stored == Scheme::Http);
    }
};

// The registrable domain of a host (lower case, ASCII form) by the public suffix list that
// comes with libpsl: "example.co.uk" for "www.example.co.uk". Empty when the host has none (it
// is a public suffix itself, such as "co.uk" or "github.io").
QString registrableDomain(const QString& host);
// The same for a host given as ASCII text ending in a NUL: where its registrable domain begins
// in it, or -1 for none.
qsizetype registrableDomainAt(const char* host);
// Whether a name (ASCII, lower case, ending in a NUL) is a public suffix itself, as "com.pl".
bool isPublicSuffix(const char* name);
