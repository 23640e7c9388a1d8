#include "CredentialList.h"

#include <algorithm>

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

} // namespace

QString FieldValue(const QString& cell)
{
    // indexOf gives -1 without "=", so the value then starts at the first character.
    return cell.mid(cell.indexOf(u'=') + 1, 1000);
}

QString FieldPrefix(const QString& cell)
{
    const qsizetype equals = cell.indexOf(u'=');
    return equals < 0 ? QString() : cell.left(equals + 1);
}

qsizetype normalizedUrlLength(QStringView address)
{
    // The three cuts in one pass. Neither marker word contains "?" or can overlap the other,
    // so the earliest of "?", "index.php" and "index.htm" is where the three cuts end.
    const qsizetype size = address.size();
    const QChar* text = address.data();
    for (qsizetype i = 0; i < size; ++i) {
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

QString NormalizeUrl(const QString& address)
{
    return address.left(normalizedUrlLength(address));
}

CredentialList::CredentialList(QObject* parent) : QAbstractTableModel(parent) {}

void CredentialList::setCell(int row, int column, const QString& text)
{
    m_rows[row][column] = text;
    const QModelIndex changed = index(row, column);
    emit dataChanged(changed, changed);
    if (column == CredentialEntry::Pass)
        sortByPass();
}

void CredentialList::deleteAt(int row)
{
    beginRemoveRows({}, row, row);
    m_rows.erase(m_rows.begin() + row);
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

void CredentialList::replaceAll(std::vector<CredentialEntry> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    if (!std::is_sorted(m_rows.begin(), m_rows.end(), [](const auto& a, const auto& b) {
            return passLess(a[CredentialEntry::Pass], b[CredentialEntry::Pass]);
        })) {
        std::stable_sort(m_rows.begin(), m_rows.end(), [](const auto& a, const auto& b) {
            return passLess(a[CredentialEntry::Pass], b[CredentialEntry::Pass]);
        });
    }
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
    const auto it = std::upper_bound(m_rows.begin(), m_rows.end(), pass,
                                     [](const QString& p, const CredentialEntry& e) {
                                         return passLess(p, e[CredentialEntry::Pass]);
                                     });
    return static_cast<int>(it - m_rows.begin());
}

void CredentialList::sortByPass()
{
    // Keep the selected entry selected wherever it moves.
    const CredentialEntry* selected = m_currentRow >= 0 ? &m_rows[m_currentRow] : nullptr;
    std::vector<int> order(m_rows.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        return passLess(m_rows[a][CredentialEntry::Pass], m_rows[b][CredentialEntry::Pass]);
    });
    int newCurrent = -1;
    std::vector<CredentialEntry> sorted;
    sorted.reserve(m_rows.size());
    for (size_t i = 0; i < order.size(); ++i) {
        if (selected == &m_rows[order[i]])
            newCurrent = static_cast<int>(i);
        sorted.push_back(std::move(m_rows[order[i]]));
    }
    beginResetModel();
    m_rows = std::move(sorted);
    endResetModel();
    m_currentRow = -1;
    setCurrentRow(newCurrent);
}

int CredentialList::AddEntry(const QString& name, const QString& www, const QString& login,
                             const QString& password, const QString& p1, const QString& p2)
{
    CredentialEntry entry;
    entry.cells = {QStringLiteral("P"), name, www, login, password, p1, p2};
    const int row = insertionPoint(entry[CredentialEntry::Pass]);
    beginInsertRows({}, row, row);
    m_rows.insert(m_rows.begin() + row, std::move(entry));
    endInsertRows();
    if (m_currentRow >= row)
        setCurrentRow(m_currentRow + 1);
    return row;
}

void CredentialList::SetFormCells(int row, const QString& login, const QString& password,
                                  const QString& p1, const QString& p2)
{
    CredentialEntry& entry = m_rows[row];
    entry[CredentialEntry::Login] = login;
    entry[CredentialEntry::Password] = password;
    entry[CredentialEntry::P1] = p1;
    entry[CredentialEntry::P2] = p2;
    emit dataChanged(index(row, CredentialEntry::Login), index(row, CredentialEntry::P2));
}

int CredentialList::FindByUrl(const QString& address) const
{
    // Equal normalised addresses share the normalised request as a prefix, so the cheap prefix
    // test comes first and only its survivors are normalised. No normalised copy is kept.
    const QStringView wanted = QStringView(address).first(normalizedUrlLength(address));
    const qsizetype n = wanted.size();
    for (int row = 0; row < count(); ++row) {
        const QString& www = m_rows[row][CredentialEntry::WWW];
        if (www.size() < n)
            continue;
        // Addresses of one site share their beginning, so the last character decides sooner.
        if (n > 0 && www[n - 1] != wanted[n - 1])
            continue;
        if (QStringView(www).first(n) == wanted && normalizedUrlLength(www) == n)
            return row;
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
