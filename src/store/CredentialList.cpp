#include "store/CredentialList.h"

#include "store/AddressScan.h"
#include "store/ListFormat.h"

#include <algorithm>
#include <cstring>

using AddressScan::headOf;
using AddressScan::kHeadFrom;
using AddressScan::kHeadWords;

namespace {

// Pass order: the locale's case-sensitive comparison. Identical texts need no collation, and
// nearly every row holds "P", so that check carries almost all of the work.
bool passLess(const QString& a, const QString& b)
{
    if (a == b)
        return false;
    return QString::localeAwareCompare(a, b) < 0;
}

constexpr QStringView kIndexPhp = u"index.php";
constexpr QStringView kIndexHtm = u"index.htm";

template <typename Char>
bool isAuthorityEnd(Char c)
{
    return c == Char('/') || c == Char('?') || c == Char('#') || c == Char('\\');
}

template <typename Char>
bool isSlash(Char c)
{
    return c == Char('/') || c == Char('\\');
}

template <typename Char>
bool isSchemeChar(Char c, bool first)
{
    const auto u = static_cast<char16_t>(c);
    const bool letter = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
    return letter || (!first && ((u >= u'0' && u <= u'9') || u == u'+' || u == u'-' || u == u'.'));
}

// Where the path of an address begins, the only part where "index.php" and "index.htm" cut:
// after its scheme ("http:"), and after the user part, host and port that follow "//", up to
// the first "/", "?", "#" or "\". Cut in the host, "http://portal.testindex.php.evil.test/"
// would be "http://portal.test", another site. A text with neither is all path.
template <typename Char>
qsizetype pathStartOf(const Char* text, qsizetype size)
{
    qsizetype at = 0;
    while (at < size && isSchemeChar(text[at], at == 0))
        ++at;
    if (at == 0 || at == size || text[at] != Char(':'))
        at = 0;
    else
        ++at;
    if (size - at < 2 || !isSlash(text[at]) || !isSlash(text[at + 1]))
        return at;
    at += 2;
    while (at < size && !isAuthorityEnd(text[at]))
        ++at;
    return at;
}

// Whether a cut marker begins at `at` in bytes read as Latin-1, so that a byte above 0x7F
// matches no character of a marker.
bool markerAt(QByteArrayView bytes, qsizetype at)
{
    if (bytes.size() - at < kIndexPhp.size())
        return false;
    const QByteArrayView rest = bytes.sliced(at, kIndexPhp.size());
    return rest == QByteArrayView("index.php") || rest == QByteArrayView("index.htm");
}

// How many code units at the start of `text` are ASCII.
qsizetype asciiPrefix(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].unicode() < 0x80)
        ++i;
    return i;
}

// Whether the text of a stored cell, given as its UTF-8 bytes, normalises to `wanted`, an
// address that normalizeUrl has already cut and that is all ASCII, without decoding it.
//
// Decoding turns an ASCII byte into the same code unit and any other byte into code units
// above 0x7F (a character, U+FFFD, or the kept U+FEFF), and gives at most one code unit per
// byte. So the text begins with the ASCII `wanted` exactly when its bytes do, and up to the
// first other byte the text and the bytes agree on every "?" and marker that could cut it.
// Whether `bytes` begin with the ASCII text `ascii`, byte for code unit.
bool beginsWithAscii(QByteArrayView bytes, QStringView ascii)
{
    const qsizetype n = ascii.size();
    if (bytes.size() < n)
        return false;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const char16_t* a = ascii.utf16();
    // Addresses of one site share their beginning, so the last character decides sooner.
    if (n > 0 && b[n - 1] != a[n - 1])
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        if (b[i] != a[i])
            return false;
    }
    return true;
}

bool storedAddressMatches(QByteArrayView www, QStringView wanted)
{
    const qsizetype n = wanted.size();
    if (!beginsWithAscii(www, wanted))
        return false;
    // `wanted` holds no "?" and no whole marker in its path. A marker that begins in it and
    // runs on past it would put one of its letters at n, where no "?" is and no marker can
    // begin (the end of neither marker is the beginning of one), so the cut is at n exactly
    // when this holds. Where the path begins depends on ASCII alone, which the bytes and the
    // text agree on, and a marker before it is none.
    if (www.size() == n || www[n] == '?')
        return true;
    return markerAt(www, n) &&
           pathStartOf(reinterpret_cast<const unsigned char*>(www.data()), www.size()) <= n;
}

} // namespace

QString fieldValue(const QString& cell)
{
    // indexOf gives -1 without "=", so the value then starts at the first character.
    return cell.mid(cell.indexOf(u'=') + 1, 1000);
}

QString fieldPrefix(const QString& cell)
{
    const qsizetype equals = cell.indexOf(u'=');
    return equals < 0 ? QString() : cell.left(equals + 1);
}

qsizetype normalizedUrlLength(QStringView address)
{
    // The three cuts in one pass. Neither marker word contains "?" or can overlap the other,
    // so the earliest of "?", "index.php" and "index.htm" in the path is where the three cuts
    // end; no "?" comes before the path.
    const qsizetype size = address.size();
    const QChar* text = address.data();
    for (qsizetype i = pathStartOf(address.utf16(), size); i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'?')
            return i;
        if (c == u'i' && size - i >= kIndexPhp.size()) {
            const QStringView rest = address.sliced(i, kIndexPhp.size());
            if (rest == kIndexPhp || rest == kIndexHtm)
                return i;
        }
    }
    return size;
}

QString normalizeUrl(const QString& address)
{
    return address.left(normalizedUrlLength(address));
}

CredentialList::CredentialList(QObject* parent) : QAbstractTableModel(parent) {}

CredentialEntry& CredentialList::decoded(int row) const
{
    const Row& r = m_rows[row];
    if (!r.entry) {
        r.entry = std::make_unique<CredentialEntry>();
        decodeStoredRow(m_stored, r.cells, *r.entry);
    }
    return *r.entry;
}

void CredentialList::forgetStored(int row)
{
    Row& r = m_rows[row];
    if (r.cells < 0)
        return;
    r.cells = -1;
    if (--m_storedRows == 0) {
        m_stored = QByteArray();
        m_storedRoundTrips = false;
    }
}

CredentialList::FirstTest CredentialList::firstTestOf(const Row& row) const
{
    if (row.cells >= 0)
        return {row.head[0], row.head[1]};
    const QString& www = (*row.entry)[CredentialEntry::WWW];
    unsigned char bytes[sizeof(FirstTest)] = {};
    for (qsizetype i = kHeadFrom; i < std::min<qsizetype>(www.size(), kHeadFrom + sizeof(FirstTest)); ++i) {
        const char16_t unit = www[i].unicode();
        bytes[i - kHeadFrom] = static_cast<unsigned char>(unit < 0x80 ? unit : 0x80);
    }
    FirstTest test;
    std::memcpy(test.data(), bytes, sizeof(test));
    return test;
}

void CredentialList::noteFirstTests() const
{
    m_firstTests.resize(m_rows.size());
    for (size_t row = 0; row < m_rows.size(); ++row)
        m_firstTests[row] = firstTestOf(m_rows[row]);
}

void CredentialList::StoredLayout::keepWritten(QByteArray layout, const std::vector<qsizetype>& cells) const
{
    const std::vector<Row>& rows = m_list.m_rows;
    const auto* bytes = reinterpret_cast<const unsigned char*>(layout.constData());
    auto length = [bytes](qsizetype at) { return int(bytes[at]) | int(bytes[at + 1]) << 8; };
    for (size_t row = 0; row < rows.size(); ++row) {
        const Row& r = rows[row];
        r.cells = cells[row];
        // The writer writes every length as 0 to 32767.
        const int pass = length(r.cells);
        const int name = length(r.cells + 2 + pass);
        r.address = static_cast<qint32>(2 * CredentialEntry::WWW + 2 + pass + name);
        r.addressSize = length(r.cells + r.address - 2);
        r.head = headOf(layout.constData() + r.cells + r.address, r.addressSize);
    }
    m_list.m_storedRows = static_cast<qsizetype>(rows.size());
    m_list.m_stored = m_list.m_storedRows > 0 ? std::move(layout) : QByteArray();
    m_list.m_storedRoundTrips = m_list.m_storedRows > 0;
    m_list.noteFirstTests();
}

QByteArrayView CredentialList::StoredLayout::cells(int row) const
{
    const Row& r = m_list.m_rows[row];
    if (r.cells < 0)
        return {};
    return storedRowBytes(m_list.m_stored, r.cells);
}

void CredentialList::decodeAll() const
{
    for (int row = 0; row < count(); ++row)
        decoded(row);
}

QString CredentialList::passOf(int row) const
{
    const Row& r = m_rows[row];
    if (r.entry)
        return (*r.entry)[CredentialEntry::Pass];
    return cellTextOf(storedCell(m_stored, r.cells, CredentialEntry::Pass));
}

void CredentialList::stampChanged(int row)
{
    // Later than the last change even if the clock went back: a change always counts as one.
    EntryStamp& stamp = m_rows[row].stamp;
    stamp.previousAt = stamp.changedAt;
    stamp.changedAt = std::max(currentTimeMs(), stamp.changedAt + 1);
}

void CredentialList::giveFreshIdsAndSort(bool sort)
{
    m_deletions.clear();
    m_loadOrder.clear();
    const std::vector<EntryId> ids = newEntryIds(m_rows.size());
    for (size_t i = 0; i < m_rows.size(); ++i)
        m_rows[i].stamp = {ids[i], qint64(i)}; // the file position for now, 0 below
    if (sort) {
        std::stable_sort(m_rows.begin(), m_rows.end(), [](const Row& a, const Row& b) {
            return passLess((*a.entry)[CredentialEntry::Pass], (*b.entry)[CredentialEntry::Pass]);
        });
        m_loadOrder.resize(m_rows.size());
        for (size_t i = 0; i < m_rows.size(); ++i)
            m_loadOrder[i] = qsizetype(m_rows[i].stamp.changedAt);
    }
    for (Row& row : m_rows)
        row.stamp.changedAt = 0;
}

ListHistory CredentialList::history() const
{
    ListHistory history;
    history.stamps.reserve(m_rows.size());
    for (const Row& row : m_rows)
        history.stamps.push_back(row.stamp);
    const qint64 now = currentTimeMs();
    for (const DeletionRecord& record : m_deletions) {
        if (now - record.deletedAt <= kDeletionKeptMs)
            history.deletions.push_back(record);
    }
    return history;
}

bool CredentialList::setHistory(ListHistory history)
{
    if (history.stamps.size() != m_rows.size())
        return false;
    for (size_t i = 0; i < m_rows.size(); ++i)
        m_rows[i].stamp = history.stamps[m_loadOrder.empty() ? i : size_t(m_loadOrder[i])];
    m_loadOrder.clear();
    m_deletions = std::move(history.deletions);
    return true;
}

void CredentialList::swapRows(int a, int b)
{
    if (a == b)
        return;
    m_loadOrder.clear();
    std::swap(m_rows[size_t(a)], m_rows[size_t(b)]);
    std::swap(m_firstTests[size_t(a)], m_firstTests[size_t(b)]);
    emit dataChanged(index(std::min(a, b), 0), index(std::max(a, b), CredentialEntry::CellCount - 1));
    if (m_currentRow == a)
        setCurrentRow(b);
    else if (m_currentRow == b)
        setCurrentRow(a);
}

void CredentialList::setCell(int row, int column, const QString& text)
{
    QString& cell = decoded(row)[column];
    if (cell != text) {
        cell = text;
        stampChanged(row);
    }
    forgetStored(row);
    m_firstTests[row] = firstTestOf(m_rows[row]);
    const QModelIndex changed = index(row, column);
    emit dataChanged(changed, changed);
    if (column == CredentialEntry::Pass)
        sortByPass();
}

const QString& CredentialList::noCodeKey()
{
    static const QString none;
    return none;
}

void CredentialList::setCodeKey(int row, const QString& uri)
{
    QString& key = decoded(row).codeKey;
    if (key == uri)
        return;
    key = uri;
    stampChanged(row);
    forgetStored(row);
    m_firstTests[size_t(row)] = firstTestOf(m_rows[size_t(row)]);
    emit dataChanged(index(row, 0), index(row, CredentialEntry::CellCount - 1));
}

void CredentialList::deleteAt(int row)
{
    beginRemoveRows({}, row, row);
    forgetStored(row);
    m_loadOrder.clear();
    // No earlier than the entry's last change, so that a copy still holding that version
    // leaves it deleted.
    const EntryStamp& gone = m_rows[size_t(row)].stamp;
    const qint64 at = std::max(currentTimeMs(), gone.changedAt);
    const auto known = std::find_if(m_deletions.begin(), m_deletions.end(),
                                    [&](const DeletionRecord& r) { return r.id == gone.id; });
    if (known != m_deletions.end())
        known->deletedAt = std::max(known->deletedAt, at);
    else
        m_deletions.push_back({gone.id, at});
    m_rows.erase(m_rows.begin() + row);
    m_firstTests.erase(m_firstTests.begin() + row);
    endRemoveRows();
    if (m_currentRow == row)
        setCurrentRow(-1);
    else if (m_currentRow > row)
        setCurrentRow(m_currentRow - 1);
}

void CredentialList::clear()
{
    replaceAll({});
}

void CredentialList::replaceAll(std::vector<CredentialEntry> rows, std::optional<ListHistory> history)
{
    const bool historyFits = history && history->stamps.size() == rows.size();
    beginResetModel();
    m_stored = QByteArray();
    m_storedRows = 0;
    m_storedRoundTrips = false;
    m_rows.clear();
    m_rows.reserve(rows.size());
    for (CredentialEntry& entry : rows)
        m_rows.push_back({-1, 0, 0, std::make_unique<CredentialEntry>(std::move(entry))});
    const auto byPass = [](const Row& a, const Row& b) {
        return passLess((*a.entry)[CredentialEntry::Pass], (*b.entry)[CredentialEntry::Pass]);
    };
    giveFreshIdsAndSort(!std::is_sorted(m_rows.begin(), m_rows.end(), byPass));
    noteFirstTests();
    endResetModel();
    setCurrentRow(-1);
    if (historyFits)
        setHistory(std::move(*history));
}

void CredentialList::takeMerge(std::vector<CredentialEntry> rows, ListHistory history)
{
    m_merging = true;
    replaceAll(std::move(rows), std::move(history));
    m_merging = false;
    emit merged();
}

void CredentialList::replaceAllStored(QByteArray layout, std::vector<Row> rows, bool samePass)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_storedRows = static_cast<qsizetype>(m_rows.size());
    m_stored = m_storedRows > 0 ? std::move(layout) : QByteArray();
    m_storedRoundTrips = false;
    // Rows from elsewhere may carry other Pass texts; only then is the list decoded to order it.
    if (!samePass)
        decodeAll();
    giveFreshIdsAndSort(!samePass);
    noteFirstTests();
    endResetModel();
    setCurrentRow(-1);
}

void CredentialList::setCurrentRow(int row)
{
    if (row < -1 || row >= count())
        row = -1;
    if (row == m_currentRow)
        return;
    m_currentRow = row;
    emit currentRowChanged(row);
}

int CredentialList::insertionPoint(const QString& pass) const
{
    // Behind every row that does not sort after it: equal rows keep their order.
    int low = 0;
    int high = count();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (passLess(pass, passOf(middle)))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

void CredentialList::sortByPass()
{
    decodeAll();
    // Keep the selected entry selected wherever it moves.
    const CredentialEntry* selected = m_currentRow >= 0 ? m_rows[m_currentRow].entry.get() : nullptr;
    beginResetModel();
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const Row& a, const Row& b) {
        return passLess((*a.entry)[CredentialEntry::Pass], (*b.entry)[CredentialEntry::Pass]);
    });
    noteFirstTests();
    endResetModel();
    int newCurrent = -1;
    for (int i = 0; i < count() && selected; ++i) {
        if (m_rows[i].entry.get() == selected)
            newCurrent = i;
    }
    m_currentRow = -1;
    m_loadOrder.clear();
    setCurrentRow(newCurrent);
}


int CredentialList::addEntry(const QString& name, const QString& www, const QString& login,
                             const QString& password, const QString& p1, const QString& p2)
{
    CredentialEntry entry;
    entry.cells = {QStringLiteral("P"), name, www, login, password, p1, p2};
    const int row = insertionPoint(entry[CredentialEntry::Pass]);
    beginInsertRows({}, row, row);
    m_rows.insert(m_rows.begin() + row, Row{-1, 0, 0, std::make_unique<CredentialEntry>(std::move(entry)), {},
                                            {newEntryId(), currentTimeMs()}});
    m_loadOrder.clear();
    m_firstTests.insert(m_firstTests.begin() + row, firstTestOf(m_rows[row]));
    endInsertRows();
    if (m_currentRow >= row)
        setCurrentRow(m_currentRow + 1);
    return row;
}

void CredentialList::appendEntries(std::vector<CredentialEntry> entries)
{
    if (entries.empty())
        return;
    const int first = count();
    const std::vector<EntryId> ids = newEntryIds(entries.size());
    const qint64 now = currentTimeMs();
    beginInsertRows({}, first, first + int(entries.size()) - 1);
    m_rows.reserve(m_rows.size() + entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        m_rows.push_back(Row{-1, 0, 0, std::make_unique<CredentialEntry>(std::move(entries[i])), {}, {ids[i], now}});
        m_firstTests.push_back(firstTestOf(m_rows.back()));
    }
    m_loadOrder.clear();
    endInsertRows();
    for (int row = std::max(first, 1); row < count(); ++row) {
        if (passLess(passOf(row), passOf(row - 1))) {
            sortByPass();
            return;
        }
    }
}

void CredentialList::setFormCells(int row, const QString& login, const QString& password,
                                  const QString& p1, const QString& p2)
{
    CredentialEntry& entry = decoded(row);
    const CredentialEntry before = entry;
    entry[CredentialEntry::Login] = login;
    entry[CredentialEntry::Password] = password;
    entry[CredentialEntry::P1] = p1;
    entry[CredentialEntry::P2] = p2;
    if (!(entry == before))
        stampChanged(row);
    forgetStored(row);
    m_firstTests[row] = firstTestOf(m_rows[row]);
    emit dataChanged(index(row, CredentialEntry::Login), index(row, CredentialEntry::P2));
}

int CredentialList::findByUrl(const QString& address, int from) const
{
    // Equal normalised addresses share the normalised request as a prefix, so the cheap prefix
    // test comes first and only its survivors are normalised. No normalised copy is kept, and
    // rows still in the list's bytes are compared there.
    const QStringView wanted = QStringView(address).first(normalizedUrlLength(address));
    const qsizetype n = wanted.size();
    const qsizetype ascii = asciiPrefix(wanted);
    // The bytes of the request's ASCII beginning that a row's head holds, and which those are:
    // a row in the bytes can match only when its address begins with them.
    unsigned char headBytes[sizeof(AddressHead)] = {};
    unsigned char maskBytes[sizeof(AddressHead)] = {};
    for (qsizetype i = kHeadFrom; i < std::min<qsizetype>(ascii, kHeadFrom + sizeof(AddressHead)); ++i) {
        headBytes[i - kHeadFrom] = static_cast<unsigned char>(wanted[i].unicode());
        maskBytes[i - kHeadFrom] = 0xFF;
    }
    AddressHead wantedHead;
    AddressHead mask;
    std::memcpy(wantedHead.data(), headBytes, sizeof(AddressHead));
    std::memcpy(mask.data(), maskBytes, sizeof(AddressHead));
    // Held apart, so that they stay in registers through the scan.
    static_assert(kHeadWords == 3);
    const quint64 w0 = wantedHead[0], w1 = wantedHead[1], w2 = wantedHead[2];
    const quint64 m0 = mask[0], m1 = mask[1], m2 = mask[2];
    const auto headAgrees = [=](const AddressHead& head) {
        return (((head[0] ^ w0) & m0) | ((head[1] ^ w1) & m1) | ((head[2] ^ w2) & m2)) == 0;
    };
    const char* stored = m_stored.constData();
    const Row* const first = m_rows.data();
    const FirstTest* const tests = m_firstTests.data();
    const qsizetype rows = static_cast<qsizetype>(m_rows.size());
    const FirstTest wantedFirst{w0, w1};
    const FirstTest maskFirst{m0, m1};
    for (qsizetype i = std::max(from, 0); i < rows; ++i) {
        i = AddressScan::skipDiffering(tests, i, rows, wantedFirst, maskFirst);
        if (i == rows)
            break;
        if ((((tests[i][0] ^ w0) & m0) | ((tests[i][1] ^ w1) & m1)) != 0)
            continue;
        const Row* const row = first + i;
        const Row& r = *row;
        // The few rows that agree in those bytes: the address's size and its whole head, as one
        // test without branches (the sizes of addresses vary at random). Each code unit of a
        // cell's text takes at least one of its bytes, and a text begins with the request's
        // ASCII beginning exactly when its bytes do, so the test holds for decoded rows too;
        // but there the entry's text decides (a lone surrogate in it was written as U+FFFD).
        const bool candidate = (r.cells < 0) | ((r.addressSize >= n) & headAgrees(r.head));
        if (!candidate)
            continue;
        if (!r.entry) {
            const QByteArrayView www(stored + r.cells + r.address, r.addressSize);
            if (ascii == n) {
                if (storedAddressMatches(www, wanted))
                    return static_cast<int>(row - first);
                continue;
            }
            // A request with other characters: the bytes must hold its ASCII beginning and then
            // a byte of another character; only those few texts are decoded, for this
            // comparison alone.
            if (!beginsWithAscii(www, wanted.first(ascii)) ||
                static_cast<unsigned char>(www[ascii]) < 0x80)
                continue;
            if (normalizeUrl(cellTextOf(www)) == wanted)
                return static_cast<int>(row - first);
            continue;
        }
        const QString& www = (*r.entry)[CredentialEntry::WWW];
        if (www.size() < n)
            continue;
        // Addresses of one site share their beginning, so the last character decides sooner.
        if (n > 0 && www[n - 1] != wanted[n - 1])
            continue;
        if (QStringView(www).first(n) == wanted && normalizedUrlLength(www) == n)
            return static_cast<int>(row - first);
    }
    return -1;
}

int CredentialList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

int CredentialList::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : CredentialEntry::CellCount;
}

QVariant CredentialList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count() || role != Qt::DisplayRole)
        return {};
    return cell(index.row(), index.column());
}

QVariant CredentialList::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const QStringList names = {
        QStringLiteral("Pass"),  QStringLiteral("Name"),     QStringLiteral("WWW"),
        QStringLiteral("Login"), QStringLiteral("Password"), QStringLiteral("P1"),
        QStringLiteral("P2")};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= names.size())
        return {};
    return names[section];
}
