#include "gui/EntryFilter.h"

#include "store/CredentialList.h"

namespace {

// The login as the person knows it: what follows the field's name, all of it.
QStringView loginValue(const QString& cell)
{
    const qsizetype equals = cell.indexOf(u'=');
    return equals < 0 ? QStringView(cell) : QStringView(cell).mid(equals + 1);
}

} // namespace

EntryFilter::EntryFilter(CredentialList& list, QObject* parent) : QSortFilterProxyModel(parent), m_list(list)
{
    setSourceModel(&list);
}

void EntryFilter::setSearchText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    // One change of layout for the view, not a removal or insertion for each run of rows that
    // goes or comes: with thousands of entries those runs cost the view far more than the
    // filter itself.
    invalidate();
}

void EntryFilter::setOpen(bool open)
{
    if (open == m_open)
        return;
    m_open = open;
    invalidateFilter();
}

QVariant EntryFilter::data(const QModelIndex& index, int role) const
{
    if (index.column() != CredentialEntry::Name)
        return {};
    return QSortFilterProxyModel::data(index, role);
}

QMap<int, QVariant> EntryFilter::itemData(const QModelIndex& index) const
{
    if (index.column() != CredentialEntry::Name)
        return {};
    return QSortFilterProxyModel::itemData(index);
}

QMimeData* EntryFilter::mimeData(const QModelIndexList& indexes) const
{
    // Built from itemData() above.
    return QAbstractItemModel::mimeData(indexes);
}

int EntryFilter::listRow(int shownRow) const
{
    if (shownRow < 0 || shownRow >= rowCount())
        return -1;
    return mapToSource(index(shownRow, 0)).row();
}

int EntryFilter::shownRow(int listRow) const
{
    if (listRow < 0 || listRow >= m_list.count())
        return -1;
    const QModelIndex shown = mapFromSource(m_list.index(listRow, 0));
    return shown.isValid() ? shown.row() : -1;
}

bool EntryFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    if (!m_open)
        return false;
    if (m_text.isEmpty())
        return true;
    const CredentialEntry& entry = m_list.entry(sourceRow);
    return entry[CredentialEntry::Name].contains(m_text, Qt::CaseInsensitive) ||
           entry[CredentialEntry::WWW].contains(m_text, Qt::CaseInsensitive) ||
           loginValue(entry[CredentialEntry::Login]).contains(m_text, Qt::CaseInsensitive);
}
