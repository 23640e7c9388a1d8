#include "store/SiteLookup.h"

#include "store/CredentialList.h"
#include "store/ListFormat.h"

#include "platform/Processor.h"

#include <algorithm>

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
// row differs, so many keys are compared at a time (32 with AVX2 where the processor has it).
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
    for (; i + 32 <= size; i += 32) {
        const __m256i a = _mm256_cmpeq_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(keys + i)), w);
        const __m256i b = _mm256_cmpeq_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(keys + i + 16)), w);
        const __m256i any = _mm256_or_si256(a, b);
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

std::optional<SiteLookup::Match> SiteLookup::matchOfRow(int row, const SiteAddress& page,
                                                        const QString& pageDomain) const
{
    // A row still in the list's bytes is compared there, without decoding it.
    const CredentialList::StoredLayout stored = m_list.stored();
    if (stored.isStored(row)) {
        char buffer[256];
        SiteAddress::Ascii site;
        switch (SiteAddress::parseAscii(storedCell(stored.cells(row), 0, CredentialEntry::WWW), site, buffer,
                                        sizeof(buffer))) {
        case SiteAddress::Host::None:
            return std::nullopt;
        case SiteAddress::Host::Found:
            if (site.host == page.host) {
                SiteAddress same;
                same.scheme = site.scheme;
                same.host = page.host;
                same.port = site.port;
                same.local = page.local;
                return siteMatch(page, pageDomain, same);
            }
            if (pageDomain.isEmpty() || !site.host.endsWith(pageDomain))
                return std::nullopt;
            break;
        case SiteAddress::Host::Ask:
            break;
        }
    }
    const std::optional<SiteAddress> site = SiteAddress::parse(addressOf(m_list, row));
    if (!site)
        return std::nullopt;
    return siteMatch(page, pageDomain, *site);
}

std::optional<SiteLookup::Match> SiteLookup::siteMatch(const SiteAddress& page, const QString& pageDomain,
                                                       const SiteAddress& stored)
{
    if (!page.takesSchemeOf(stored))
        return std::nullopt;
    if (stored.host == page.host && stored.port == page.port)
        return Match::Host;
    if (page.local || stored.local || pageDomain.isEmpty())
        return std::nullopt;
    if (stored.host != pageDomain && !stored.host.endsWith(u'.' + pageDomain))
        return std::nullopt;
    // Below the page's domain by its name, yet a site of its own where the list says that a
    // part of that domain is a public suffix (the buckets of a cloud, say).
    if (registrableDomain(stored.host) != pageDomain)
        return std::nullopt;
    return Match::Domain;
}

std::vector<SiteLookup::Candidate> SiteLookup::candidatesFor(const QString& address) const
{
    return candidatesFor(address, m_list.findByUrl(address));
}

std::vector<SiteLookup::Candidate> SiteLookup::candidatesFor(const QString& address, int firstByAddress) const
{
    std::vector<Candidate> found;
    for (int row = firstByAddress; row >= 0; row = m_list.findByUrl(address, row + 1))
        found.push_back({row, Match::Address});
    const std::optional<SiteAddress> page = SiteAddress::parse(address);
    if (!page)
        return found;
    refreshKeys();
    if (!page->local && page->host != m_lastHost) {
        m_lastDomain = registrableDomain(page->host);
        m_lastHost = page->host;
    }
    const QString domain = page->local ? QString() : m_lastDomain;
    // The rows that can share the page's domain share its last labels; without a domain, the
    // page's host alone.
    const QStringView group = domain.isEmpty() ? QStringView(page->host) : QStringView(domain);
    const bool byThree = !page->local && lastLabels(group, 3).size() > lastLabels(group, 2).size();
    const std::vector<quint16>& keys = byThree ? m_lastThree : m_lastTwo;
    const quint16 wanted = page->local ? keyOf(QStringView(page->host)) : keyOf(lastLabels(group, byThree ? 3 : 2));
    const size_t byAddress = found.size();
    std::vector<Candidate> byDomain;
    const qsizetype rows = qsizetype(keys.size());
    for (qsizetype row = nextEqual(keys.data(), 0, rows, wanted); row < rows;
         row = nextEqual(keys.data(), row + 1, rows, wanted)) {
        const bool isAddressMatch = std::any_of(found.begin(), found.begin() + qsizetype(byAddress),
                                                [&](const Candidate& c) { return c.row == int(row); });
        if (isAddressMatch)
            continue;
        const std::optional<Match> match = matchOfRow(int(row), *page, domain);
        if (match == Match::Host)
            found.push_back({int(row), Match::Host});
        else if (match == Match::Domain)
            byDomain.push_back({int(row), Match::Domain});
    }
    found.insert(found.end(), byDomain.begin(), byDomain.end());
    return found;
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
