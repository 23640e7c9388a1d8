#pragma once

#include <QSortFilterProxyModel>

class CredentialList;

// What the list view shows of the credential list: the entries whose name, address or login
// (the value, not the form field's name) hold the search text, in the list's own order. The
// view's rows are the filter's; mapToSource gives the list's row.
//
// Whatever reaches the view can be read by every program of the session (the accessibility
// bus reads views, not screens), so the filter gives only what is on screen: each entry's name,
// and no entry at all while the list is closed (nobody logged in). The code that needs the
// other cells reads them from the list.
class EntryFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit EntryFilter(CredentialList& list, QObject* parent = nullptr);

    const QString& searchText() const { return m_text; }
    // Filters anew; case does not matter. Empty: every entry.
    void setSearchText(const QString& text);

    // Opened on log-in, closed on log-out; closed at first.
    bool isOpen() const { return m_open; }
    void setOpen(bool open);

    // The Name cell only; the other columns stay, empty, so the view's columns are the list's.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The proxy's own would take these from the list itself, past data().
    QMap<int, QVariant> itemData(const QModelIndex& index) const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    // The list's row of a row of the view, and back; -1 for none or a row filtered out.
    int listRow(int shownRow) const;
    int shownRow(int listRow) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    CredentialList& m_list;
    QString m_text;
    bool m_open = false;
};
