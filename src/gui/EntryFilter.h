#pragma once

#include <QSortFilterProxyModel>

class CredentialList;

// What the list view shows of the credential list: the entries whose name, address or login
// (the value, not the form field's name) hold the search text, in the list's own order. The
// view's rows are the filter's; mapToSource gives the list's row.
class EntryFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit EntryFilter(CredentialList& list, QObject* parent = nullptr);

    const QString& searchText() const { return m_text; }
    // Filters anew; case does not matter. Empty: every entry.
    void setSearchText(const QString& text);

    // The list's row of a row of the view, and back; -1 for none or a row filtered out.
    int listRow(int shownRow) const;
    int shownRow(int listRow) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    CredentialList& m_list;
    QString m_text;
};
