#pragma once

#include "store/AddressScan.h"
#include "store/CredentialEntry.h"
#include "store/EntryHistory.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QStringView>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

// The first "=" of a form-field cell splits the field's name from its value.
// fieldValue: the text after it, or the whole cell without one; at most 1000 code units.
QString fieldValue(const QString& cell);
// fieldPrefix: the text up to and including the first "="; empty without one.
QString fieldPrefix(const QString& cell);

// Cuts the address before the first "?", then before "index.php", then before "index.htm",
// each in its path only: never in the scheme, nor in the user part, host and port after "//".
QString normalizeUrl(const QString& address);
// The length normalizeUrl would keep; lets lookups compare without building strings.
qsizetype normalizedUrlLength(QStringView address);

// The current user's entries, in order, with the selected row. It is also the item model that
// the list view shows, so the rows exist once. Rows stay ordered by their Pass cell (stable,
// locale-aware); the entries the program makes all have "P", so that is the insertion order.
//
// Rows loaded from a list's bytes may stay in those bytes until something reads one of their
// cells: decoding tens of thousands of cells into strings was nearly all of a load's time, and
// most rows are never shown. The lookup reads the addresses of such rows from the bytes. The
// list also keeps the bytes it was last written to (listToBytes), and the rows that have not
// changed since are copied from them at the next save: every change is saved at once, and
// encoding the whole list again for each was most of a save's time.
//
// Each row carries its id and last change time (EntryHistory.h), and the list keeps a record
// of every entry deleted: what a merge with another copy of the list needs. They sit in the
// row itself, so that every insertion, removal and sort moves them with the cells; every change
// of a row's cells stamps it with the time.
class CredentialList : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit CredentialList(QObject* parent = nullptr);

    int count() const { return static_cast<int>(m_rows.size()); }
    const CredentialEntry& entry(int row) const { return decoded(row); }
    const QString& cell(int row, int column) const { return decoded(row)[column]; }
    void setCell(int row, int column, const QString& text);
    // The row's code key (CredentialEntry::codeKey), read without decoding a row that lies in
    // the list's bytes (such rows have none: a row with a key is read or written whole).
    const QString& codeKeyOf(int row) const
    {
        const Row& r = m_rows[size_t(row)];
        return r.entry ? r.entry->codeKey : noCodeKey();
    }
    void setCodeKey(int row, const QString& uri);
    void deleteAt(int row);
    void clear();
    // Replaces every row at once (loading a file); the rows are put in Pass order. They get
    // fresh ids and the time 0 (unknown), and the list no deletion records, unless `history`
    // gives them (one stamp per row, in the order of `rows`).
    void replaceAll(std::vector<CredentialEntry> rows,
                    std::optional<ListHistory> history = std::nullopt);
    // Replaces every row with a merge's result, as replaceAll does with a history. Whoever
    // follows an entry by its id finds it again at merged(): during the reset (isMerging())
    // the rows do not yet carry their ids.
    void takeMerge(std::vector<CredentialEntry> rows, ListHistory history);
    bool isMerging() const { return m_merging; }
    // Exchanges two rows whole, their ids and times with them: the order changes, no entry does.
    void swapRows(int a, int b);

    const EntryStamp& stamp(int row) const { return m_rows[row].stamp; }
    const std::vector<DeletionRecord>& deletions() const { return m_deletions; }
    // The rows' ids and times in row order, and the deletion records of the last 90 days.
    ListHistory history() const;
    // Gives the rows as they are the ids and times of a file's history; false, and nothing
    // changed, when it is not for as many rows.
    bool setHistory(ListHistory history);
    // A row as the list holds it: where its seven cells lie in a list's bytes in the current
    // layout, for rows whose text those bytes still hold (found there by the list reader, or
    // written there by the last listToBytes and not changed since), and the entry once it is
    // decoded (or from the start, for rows made otherwise). The address's size and first bytes
    // at hand spare the lookup a visit to the bytes of nearly every row: for a long list those
    // are far too many for the processor's caches. The place is only a copy of what the entry
    // holds, so it may be set on a const list (listToBytes does).
    using AddressHead = AddressScan::AddressHead;
    // What the lookup's first test reads of a row: the first two words of its head.
    using FirstTest = AddressScan::FirstTest;
    struct Row
    {
        mutable qsizetype cells = -1; // the first cell's length field; -1 when not in the bytes
        mutable qint32 address = 0;   // the address's bytes, counted from `cells` on
        mutable qint32 addressSize = 0;
        mutable std::unique_ptr<CredentialEntry> entry;
        // For a row in the bytes, a copy of its address's bytes 8 to 31 (what follows
        // "https://"), zeros past the address's end. The address as stored, not normalised.
        mutable AddressHead head{};
        EntryStamp stamp{};
    };
    // The same for rows found in `layout`, whose cells all lie whole inside it (the list reader
    // checks that); their entries are decoded as the reader decodes them. `samePass`: the Pass
    // cells of all rows hold the same bytes, so the rows are in Pass order as they are.
    void replaceAllStored(QByteArray layout, std::vector<Row> rows, bool samePass);
    // The bytes the list was read from or last written to, as the list's writer uses them.
    class StoredLayout
    {
    public:
        explicit StoredLayout(const CredentialList& list) : m_list(list) {}
        // The bytes of the seven cells (length fields included) of a row whose text the
        // list's bytes still hold; empty once the row is changed, or for a row made otherwise.
        QByteArrayView cells(int row) const;
        bool isStored(int row) const { return m_list.m_rows[row].cells >= 0; }
        // Whether the stored cells of every row are known to decode and encode back to the
        // same bytes: true when listToBytes wrote them, false for bytes read from a file.
        bool cellsRoundTrip() const { return m_list.m_storedRoundTrips; }
        // The size of the list's bytes (0 when it holds none), and how many rows lie in them.
        qsizetype size() const { return m_list.m_stored.size(); }
        qsizetype rows() const { return m_list.m_storedRows; }
        // Takes `layout`, which listToBytes has just written for this very list, as the list's
        // bytes: `cells[row]` is where each row's cells lie in it. The next save copies the
        // rows that have not changed by then instead of encoding them again.
        void keepWritten(QByteArray layout, const std::vector<qsizetype>& cells) const;

    private:
        const CredentialList& m_list;
    };
    StoredLayout stored() const { return StoredLayout(*this); }

    // -1 when no row is selected.
    int currentRow() const { return m_currentRow; }
    void setCurrentRow(int row);

    // Appends an entry with Pass "P"; returns its position.
    int addEntry(const QString& name, const QString& www, const QString& login,
                 const QString& password, const QString& p1, const QString& p2);
    // Appends entries at once (an import), each with a fresh id and the time now, as one
    // insertion of rows; entries of other Pass cells are then put in Pass order.
    void appendEntries(std::vector<CredentialEntry> entries);
    void setFormCells(int row, const QString& login, const QString& password, const QString& p1,
                      const QString& p2);
    // The first entry from row `from` on whose normalised address equals the normalised
    // `address`, or -1.
    int findByUrl(const QString& address, int from = 0) const;

    // Item model: one row per entry, one column per cell, headed by the cell names.
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

signals:
    void currentRowChanged(int row);
    // A merge has replaced the rows (takeMerge).
    void merged();

private:
    static const QString& noCodeKey();
    CredentialEntry& decoded(int row) const;
    void decodeAll() const;
    QString passOf(int row) const;
    int insertionPoint(const QString& pass) const;
    void sortByPass();

    std::vector<Row> m_rows;
    // Drops the stored place of a row whose text changes (or goes).
    void forgetStored(int row);
    // Notes that a row's cells changed now.
    void stampChanged(int row);
    // Fresh ids for every row, and the rows put in Pass order, noting where each came from.
    void giveFreshIdsAndSort(bool sort);
    std::vector<DeletionRecord> m_deletions;
    // For rows just loaded and reordered by Pass: the position in the file of each row, so that
    // the file's history finds its rows (setHistory). Empty when the order is the file's.
    std::vector<qsizetype> m_loadOrder;

    // The lookup's first test reads 16 bytes a row, in row order: the first two words of the
    // row's head (its address's bytes 8 to 23), or for a row not in the bytes the same taken
    // from its text, with a code unit beyond ASCII as 0x80, which no ASCII request has. Only a
    // copy of what the rows hold, laid out apart so that a long list's scan reads a third of
    // each row; every change of the rows sets it again (one key for a row's change).
    mutable std::vector<FirstTest> m_firstTests;
    FirstTest firstTestOf(const Row& row) const;
    void noteFirstTests() const;

    // The list bytes that rows are decoded from and copied from when saved; dropped when no
    // row lies in them any more.
    mutable QByteArray m_stored;
    mutable qsizetype m_storedRows = 0;
    mutable bool m_storedRoundTrips = false;
    int m_currentRow = -1;
    bool m_merging = false;
};
