#include "store/SiteLookup.h"

#include "store/CredentialList.h"
#include "store/ListFormat.h"

#include "platform/Processor.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TORVANE_SITE_SCAN_AVX2 1
#endif

namespace {

// Never a key: rows without a site (another scheme, no host), and rows not keyed yet.
constexpr quint16 kNoSite = 0;
constexpr quint16 kStale = 0xFFFF;

// FNV-1a over the text's code units, folded to 16 bits; the two reserved values are moved
// aside. The same for a host's ASCII bytes as for its text. Two sites share a key once in
// 65,534 rows, which costs one address parsed in vain.
template <typename Text>
quint16 keyOf(Text text)
{
    quint32 hash = 2166136261u;
    for (qsizetype i = 0; i < text.size(); ++i) {
        hash ^= quint32(static_cast<char16_t>(text[i].unicode()));
        hash *= 16777619u;
    }
    const auto key = quint16(hash ^ (hash >> 16));
    return key == kNoSite || key == kStale ? 1 : key;
}

// The last `labels` labels of a host, or the whole host when it has no more.
template <typename Text>
Text lastLabels(Text host, int labels)
{
    qsizetype at = host.size();
    for (int i = 0; i < labels; ++i) {
        do {
            --at;
        } while (at >= 0 && host[at] != u'.');
        if (at < 0)
            return host;
    }
    return host.sliced(at + 1);
}

// The rows from `from` on whose key is `wanted`: the first of them, or `size`. Nearly every
// row differs, so many keys are compared at a time (64 with AVX2 where the processor has it).
qsizetype nextEqualNarrow(const quint16* keys, qsizetype from, qsizetype size, quint16 wanted)
{
    qsizetype i = from;
    for (; i + 4 <= size; i += 4) {
        if ((keys[i] == wanted) | (keys[i + 1] == wanted) | (keys[i + 2] == wanted) | (keys[i + 3] == wanted))
            break;
    }
    while (i < size && keys[i] != wanted)
        ++i;
    return i;
}

#ifdef TORVANE_SITE_SCAN_AVX2
__attribute__((target("avx2"))) qsizetype nextEqualWide(const quint16* keys, qsizetype from, qsizetype size,
                                                       quint16 wanted)
{
    const __m256i w = _mm256_set1_epi16(short(wanted));
    qsizetype i = from;
    for (; i + 64 <= size; i += 64) {
        const auto* block = reinterpret_cast<const __m256i*>(keys + i);
        const __m256i a = _mm256_cmpeq_epi16(_mm256_loadu_si256(block), w);
        const __m256i b = _mm256_cmpeq_epi16(_mm256_loadu_si256(block + 1), w);
        const __m256i c = _mm256_cmpeq_epi16(_mm256_loadu_si256(block + 2), w);
        const __m256i d = _mm256_cmpeq_epi16(_mm256_loadu_si256(block + 3), w);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
        if (!_mm256_testz_si256(any, any))
            break;
    }
    for (; i + 16 <= size; i += 16) {
        const __m256i any = _mm256_cmpeq_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(keys + i)), w);
        if (!_mm256_testz_si256(any, any))
            break;
    }
    return nextEqualNarrow(keys, i, size, wanted);
}
#endif

qsizetype nextEqual(const quint16* keys, qsizetype from, qsizetype size, quint16 wanted)
{
#ifdef TORVANE_SITE_SCAN_AVX2
    if (processorHasAvx2())
        return nextEqualWide(keys, from, size, wanted);
#endif
    return nextEqualNarrow(keys, from, size, wanted);
}

QString addressOf(const CredentialList& list, int row)
{
    const CredentialList::StoredLayout stored = list.stored();
    if (stored.isStored(row))
        return cellTextOf(storedCell(stored.cells(row), 0, CredentialEntry::WWW));
    return list.cell(row, CredentialEntry::WWW);
}

// A site as the scan compares it: the host in lower case and its ASCII form, in the buffer
// (or, for the rare host that needs the full parse, in `spill`), always followed by a NUL for
// the suffix list.
struct SiteText
{
    SiteAddress::Scheme scheme = SiteAddress::Scheme::Https;
    QLatin1StringView host;
    int port = -1;
    QByteArray spill;
    char buffer[256];
};

bool takeFullParse(const std::optional<SiteAddress>& full, SiteText& site)
{
    if (!full)
        return false;
    site.scheme = full->scheme;
    site.port = full->port;
    site.spill = full->host.toLatin1();
    site.host = QLatin1StringView(site.spill);
    return true;
}

// The site of an address given as text or as its stored UTF-8 bytes; `full` parses the text
// for what the ASCII reading cannot take. False: the address has no site.
template <typename Address, typename Full>
bool readSite(Address address, SiteText& site, Full full)
{
    SiteAddress::Ascii ascii;
    switch (SiteAddress::parseAscii(address, ascii, site.buffer, qsizetype(sizeof(site.buffer)) - 1)) {
    case SiteAddress::Host::None:
        return false;
    case SiteAddress::Host::Found:
        site.scheme = ascii.scheme;
        site.host = ascii.host;
        site.port = ascii.port;
        site.buffer[ascii.host.size()] = '\0';
        return true;
    case SiteAddress::Host::Ask:
        break;
    }
    return takeFullParse(full(), site);
}

bool readPage(const QString& address, SiteText& page)
{
    return readSite(QStringView(address), page, [&] { return SiteAddress::parse(address); });
}

// A row still in the list's bytes is read there, without decoding it.
bool readRow(const CredentialList& list, int row, SiteText& site)
{
    const CredentialList::StoredLayout stored = list.stored();
    if (stored.isStored(row))
        return readSite(storedCell(stored.cells(row), 0, CredentialEntry::WWW), site,
                        [&] { return SiteAddress::parse(addressOf(list, row)); });
    const QString address = list.cell(row, CredentialEntry::WWW);
    return readSite(QStringView(address), site, [&] { return SiteAddress::parse(address); });
}

// A host as written in a stored address against the page's host in lower case.
bool sameHost(QByteArrayView written, QLatin1StringView lower)
{
    if (written.size() != lower.size())
        return false;
    const char* from = written.data();
    const char* to = lower.data();
    for (qsizetype i = 0; i < written.size(); ++i) {
        const char c = from[i];
        if ((c >= 'A' && c <= 'Z' ? char(c + 32) : c) != to[i])
            return false;
    }
    return true;
}

bool sameText(QLatin1StringView a, QLatin1StringView b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), size_t(a.size())) == 0;
}

} // namespace

SiteLookup::SiteLookup(const CredentialList& list, QObject* parent) : QObject(parent), m_list(list)
{
    // Keys follow the rows: a changed row is keyed again, inserted and removed rows move the
    // others' keys with them, anything bigger keys the list again at the next lookup.
    connect(&list, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                if (m_stale || to.row() >= int(m_lastTwo.size()))
                    return markAllStale();
                for (int row = from.row(); row <= to.row(); ++row)
                    m_lastTwo[size_t(row)] = kStale;
                m_stale = true;
            });
    connect(&list, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        if (first > int(m_lastTwo.size()))
            return markAllStale();
        m_lastTwo.insert(m_lastTwo.begin() + first, size_t(last - first + 1), kStale);
        m_lastThree.insert(m_lastThree.begin() + first, size_t(last - first + 1), kStale);
        m_stale = true;
    });
    connect(&list, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
        if (last >= int(m_lastTwo.size()))
            return markAllStale();
        m_lastTwo.erase(m_lastTwo.begin() + first, m_lastTwo.begin() + last + 1);
        m_lastThree.erase(m_lastThree.begin() + first, m_lastThree.begin() + last + 1);
    });
    connect(&list, &QAbstractItemModel::modelReset, this, &SiteLookup::markAllStale);
    connect(&list, &QAbstractItemModel::layoutChanged, this, &SiteLookup::markAllStale);
}

void SiteLookup::markAllStale()
{
    m_lastTwo.assign(size_t(m_list.count()), kStale);
    m_lastThree.assign(size_t(m_list.count()), kStale);
    m_stale = true;
}

void SiteLookup::refreshKeys() const
{
    if (m_lastTwo.size() != size_t(m_list.count())) {
        m_lastTwo.assign(size_t(m_list.count()), kStale);
        m_lastThree.assign(size_t(m_list.count()), kStale);
        m_stale = true;
    }
    if (!m_stale)
        return;
    const CredentialList::StoredLayout stored = m_list.stored();
    char buffer[256];
    for (size_t row = 0; row < m_lastTwo.size(); ++row) {
        if (m_lastTwo[row] != kStale)
            continue;
        // Most addresses are still in the list's bytes, in ASCII: their host is read there.
        if (stored.isStored(int(row))) {
            SiteAddress::Ascii site;
            const SiteAddress::Host found = SiteAddress::parseAscii(
                storedCell(stored.cells(int(row)), 0, CredentialEntry::WWW), site, buffer, sizeof(buffer));
            const QLatin1StringView host = site.host;
            if (found == SiteAddress::Host::None) {
                m_lastTwo[row] = m_lastThree[row] = kNoSite;
                continue;
            }
            if (found == SiteAddress::Host::Found) {
                if (SiteAddress::isLocal(host)) {
                    m_lastTwo[row] = m_lastThree[row] = keyOf(host);
                } else {
                    m_lastTwo[row] = keyOf(lastLabels(host, 2));
                    m_lastThree[row] = keyOf(lastLabels(host, 3));
                }
                continue;
            }
        }
        const std::optional<SiteAddress> site = SiteAddress::parse(addressOf(m_list, int(row)));
        if (!site) {
            m_lastTwo[row] = m_lastThree[row] = kNoSite;
        } else if (site->local) {
            m_lastTwo[row] = m_lastThree[row] = keyOf(QStringView(site->host));
        } else {
            m_lastTwo[row] = keyOf(lastLabels(QStringView(site->host), 2));
            m_lastThree[row] = keyOf(lastLabels(QStringView(site->host), 3));
        }
    }
    m_stale = false;
}

// The page as the scan of its site needs it.
struct SiteLookup::Page
{
    SiteText site;
    bool local = false;
    // Whether the domain's entries count: not for a fill, nor for a local host.
    bool withDomain = false;
    quint16 wanted = 0;
    const std::vector<quint16>* keys = nullptr;
};

std::optional<SiteLookup::Match> SiteLookup::matchOfRow(int row, const Page& page) const
{
    // A row still in the list's bytes is compared there, as written: most hosts there are
    // ASCII, and nearly every row the keys let through is of the page's own host.
    const CredentialList::StoredLayout stored = m_list.stored();
    if (stored.isStored(row)) {
        const QByteArrayView address = storedCell(stored.cells(row), 0, CredentialEntry::WWW);
        SiteAddress::Located located;
        if (!SiteAddress::locate(address, located))
            return std::nullopt;
        if (located.ascii) {
            if (!SiteAddress::takesScheme(page.site.scheme, located.scheme))
                return std::nullopt;
            if (located.port == page.site.port && sameHost(located.host, page.site.host))
                return Match::Host;
            if (!page.withDomain || located.host.size() < domainOf(page).size())
                return std::nullopt;
        }
    }
    SiteText site;
    if (!readRow(m_list, row, site) || !SiteAddress::takesScheme(page.site.scheme, site.scheme))
        return std::nullopt;
    if (site.port == page.site.port && sameText(site.host, page.site.host))
        return Match::Host;
    if (!page.withDomain || SiteAddress::isLocal(site.host))
        return std::nullopt;
    const QLatin1StringView domain = domainOf(page);
    if (domain.isEmpty())
        return std::nullopt;
    const qsizetype above = site.host.size() - domain.size();
    if (above < 0 || (above > 0 && site.host[above - 1] != u'.') || !sameText(site.host.sliced(above), domain))
        return std::nullopt;
    // Below the page's domain by its name, yet a site of its own where the list says that a
    // part of that domain is a public suffix (the buckets of a cloud, say).
    if (registrableDomainAt(site.host.data()) != above)
        return std::nullopt;
    return Match::Domain;
}

QLatin1StringView SiteLookup::domainOf(const Page& page) const
{
    // pageOf() made the page's host the last one.
    if (m_lastDomainAt == kDomainUnknown)
        m_lastDomainAt = registrableDomainAt(page.site.host.data());
    return m_lastDomainAt >= 0 ? page.site.host.sliced(m_lastDomainAt) : QLatin1StringView();
}

bool SiteLookup::pageOf(const QString& address, Page& page, bool withDomain) const
{
    if (!readPage(address, page.site))
        return false;
    refreshKeys();
    const QLatin1StringView host = page.site.host;
    page.local = SiteAddress::isLocal(host);
    if (page.local) {
        // An IP address or localhost: its host alone, keyed whole in both arrays.
        page.keys = &m_lastTwo;
        page.wanted = keyOf(host);
        return true;
    }
    if (!withDomain) {
        // The rows of one host share its last three labels (or all it has).
        page.keys = &m_lastThree;
        page.wanted = keyOf(lastLabels(host, 3));
        return true;
    }
    page.withDomain = true;
    if (!sameText(QLatin1StringView(m_lastHost), host)) {
        m_lastHost = QByteArray(host.data(), host.size());
        // Where its last two labels are a public suffix ("com.pl"), its domain and the rows
        // below it share three; else the rows that can share its domain share the last two.
        // The domain itself is looked up only for a row of another host that may be in it.
        const QLatin1StringView lastTwo = lastLabels(host, 2);
        m_lastByThree = lastTwo.size() < host.size() && isPublicSuffix(lastTwo.data());
        m_lastDomainAt = kDomainUnknown;
    }
    const bool byThree = m_lastByThree;
    page.keys = byThree ? &m_lastThree : &m_lastTwo;
    page.wanted = keyOf(lastLabels(host, byThree ? 3 : 2));
    return true;
}

std::vector<SiteLookup::Candidate> SiteLookup::candidatesFor(const QString& address) const
{
    return candidatesFor(address, m_list.findByUrl(address));
}

std::vector<SiteLookup::Candidate> SiteLookup::candidatesFor(const QString& address, int firstByAddress) const
{
    std::vector<Candidate> found;
    // Room for a site's usual few entries at once; the domain's only when there are some.
    found.reserve(8);
    for (int row = firstByAddress; row >= 0; row = m_list.findByUrl(address, row + 1))
        found.push_back({row, Match::Address});
    Page page;
    if (!pageOf(address, page, true))
        return found;
    const size_t byAddress = found.size();
    std::vector<Candidate> byDomain;
    const quint16* keys = page.keys->data();
    const qsizetype rows = qsizetype(page.keys->size());
    for (qsizetype row = nextEqual(keys, 0, rows, page.wanted); row < rows;
         row = nextEqual(keys, row + 1, rows, page.wanted)) {
        const bool isAddressMatch = std::any_of(found.begin(), found.begin() + qsizetype(byAddress),
                                                [&](const Candidate& c) { return c.row == int(row); });
        if (isAddressMatch)
            continue;
        const std::optional<Match> match = matchOfRow(int(row), page);
        if (match == Match::Host)
            found.push_back({int(row), Match::Host});
        else if (match == Match::Domain)
            byDomain.push_back({int(row), Match::Domain});
    }
    found.insert(found.end(), byDomain.begin(), byDomain.end());
    return found;
}

int SiteLookup::onlyRowOfHost(const QString& address) const
{
    Page page;
    if (!pageOf(address, page, false))
        return -1;
    int only = -1;
    int count = 0;
    const quint16* keys = page.keys->data();
    const qsizetype rows = qsizetype(page.keys->size());
    for (qsizetype row = nextEqual(keys, 0, rows, page.wanted); row < rows;
         row = nextEqual(keys, row + 1, rows, page.wanted)) {
        if (matchOfRow(int(row), page) == Match::Host) {
            only = int(row);
            ++count;
        }
    }
    return count == 1 ? only : -1;
}

int SiteLookup::fillsAtOnce(const std::vector<Candidate>& candidates)
{
    for (const Match kind : {Match::Address, Match::Host}) {
        int row = -1;
        int count = 0;
        for (const Candidate& c : candidates) {
            if (c.match == kind) {
                row = c.row;
                ++count;
            }
        }
        if (count > 0)
            return count == 1 ? row : -1;
    }
    return -1;
}
