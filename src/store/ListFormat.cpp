#include "store/ListFormat.h"

#include "platform/AnsiCodePage.h"
#include "store/CredentialList.h"
#include "store/ListFields.h"
#include "store/VigenereCipher.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr QByteArrayView kUtf8Bom = "\xEF\xBB\xBF";

// Reads the data after "LISTVIEW01". A row cut short by the end of the data is kept with the
// cells read whole; a cell whose text is cut short is dropped.
void readCurrentLayout(QByteArrayView data, std::vector<CredentialEntry>& rows)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const qsizetype size = data.size();
    qsizetype pos = kListSignature.size();
    auto readInt16 = [&] {
        const int v = int16At(bytes, pos);
        pos += 2;
        return v;
    };

    if (pos < size)
        ++pos; // option byte: the list has no check boxes
    // The program's own rows take some 17 bytes and more; this spares most regrowth.
    rows.reserve(static_cast<size_t>((size - pos) / 64));
    while (pos < size) {
        if (size - pos < 2)
            break; // a lone byte cannot begin a row
        const int cellCount = readInt16();
        CredentialEntry& row = rows.emplace_back();
        for (int i = 1; i <= cellCount; ++i) {
            if (i == 1) {
                if (pos >= size)
                    break;
                ++pos; // flag byte: no check marks either
            }
            if (size - pos < 2) {
                pos = size;
                break;
            }
            const int length = readInt16();
            QString text;
            if (length > 0) {
                if (size - pos < length) {
                    pos = size;
                    break;
                }
                text = cellTextOf(data.sliced(pos, length));
                pos += length;
            }
            // An eighth cell is the entry's code key; other cells beyond the seven come only
            // from other programs' rows and are dropped.
            if (i <= CredentialEntry::CellCount)
                row[i - 1] = std::move(text);
            else if (i == CredentialEntry::CellCount + 1 && text.startsWith(kCodeKeyRoleCell))
                row.codeKey = text.sliced(kCodeKeyRoleCell.size());
        }
    }
}

void readLegacyLayout(QByteArrayView data, std::vector<CredentialEntry>& rows)
{
    bool rowOpen = false;
    int nextCell = 0;
    qsizetype textStart = 0;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char byte = data[i];
        if (byte != 0x00 && byte != 0x01)
            continue;
        const QByteArrayView text = data.sliced(textStart, i - textStart);
        if (!rowOpen) {
            // The first character is the row's check mark.
            rows.emplace_back()[CredentialEntry::Pass] =
                AnsiCodePage::toUnicode(text.isEmpty() ? text : text.sliced(1));
            rowOpen = true;
            nextCell = 1;
        } else if (nextCell < CredentialEntry::CellCount) {
            rows.back()[nextCell++] = AnsiCodePage::toUnicode(text);
        }
        if (byte == 0x01)
            rowOpen = false;
        textStart = i + 1;
    }
    // Text after the last separator belongs to no cell.
}

// What the check below notes of a list's rows on the way.
struct RowNotes
{
    std::vector<CredentialList::Row> cells; // where each row's cells are
    bool allSeven = true;         // every row has seven cells (else `cells` is left empty)
    bool onePass = true;          // and all their Pass cells hold the same bytes
};

// The rules of listLayoutProblem for data that begins with the signature. With `notes`, it also
// notes the rows (offsets in `data` plus `base`); one pass does both, since walking the lengths
// is the whole cost of either, and the bytes are at hand only once. `prepare(end)` makes the
// bytes of `data` before `end` final (they may be deciphered as the walk gets to them) and
// returns how far they are.
template <typename Prepare>
QString currentLayoutProblem(QByteArrayView data, qsizetype base, RowNotes* notes,
                             Prepare&& prepare)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const qsizetype size = data.size();
    qsizetype ready = 0;
    auto need = [&](qsizetype end) {
        if (end > ready)
            ready = prepare(end);
    };
    qsizetype pos = kListSignature.size();
    auto readInt16 = [&] {
        need(pos + 2);
        const int v = int16At(bytes, pos);
        pos += 2;
        return v;
    };

    std::vector<CredentialList::Row>* rowCells = notes ? &notes->cells : nullptr;
    QByteArrayView firstPass;
    if (pos == size)
        return {};
    need(pos + 1);
    const unsigned char option = bytes[pos++];
    if (option & 0x7F)
        return QStringLiteral("the option byte is 0x%1, which no list has")
            .arg(int(option), 2, 16, QChar(u'0'));
    if (rowCells) {
        // The program's own rows take some 17 bytes and more; this spares most regrowth.
        rowCells->reserve(static_cast<size_t>((size - pos) / 64));
    }
    while (pos < size) {
        const qsizetype rowStart = pos;
        if (size - pos < 2)
            return QStringLiteral("the data ends inside the cell count of the row at byte %1")
                .arg(rowStart);
        const int cellCount = readInt16();
        if (cellCount < 0)
            return QStringLiteral("the row at byte %1 has a cell count of %2")
                .arg(rowStart)
                .arg(cellCount);
        if (cellCount >= 1) {
            if (pos == size)
                return QStringLiteral("the data ends before the flag byte of the row at byte %1")
                    .arg(rowStart);
            need(pos + 1);
            const unsigned char flag = bytes[pos++];
            if ((flag & 0x7E) || (flag & 0x80) != (option & 0x80))
                return QStringLiteral("the row at byte %1 has the flag byte 0x%2, which no row has")
                    .arg(rowStart)
                    .arg(int(flag), 2, 16, QChar(u'0'));
        }
        if (rowCells) {
            if (cellCount == CredentialEntry::CellCount && size - pos >= 2) {
                rowCells->push_back({base + pos, 0, 0, {}});
                need(pos + 2);
                const qsizetype passLength =
                    std::min<qsizetype>(std::max(0, int16At(bytes, pos)), size - pos - 2);
                need(pos + 2 + passLength);
                const QByteArrayView pass = data.sliced(pos + 2, passLength);
                if (rowCells->size() == 1)
                    firstPass = pass;
                else if (notes->onePass && (pass.size() != firstPass.size() ||
                                            !std::equal(pass.begin(), pass.end(), firstPass.begin())))
                    notes->onePass = false;
            } else {
                rowCells->clear();
                rowCells = nullptr;
                notes->allSeven = false;
            }
        }
        for (int i = 0; i < cellCount; ++i) {
            const qsizetype cellStart = pos;
            if (size - pos < 2)
                return QStringLiteral("the data ends inside the length of a cell at byte %1")
                    .arg(cellStart);
            if (i == CredentialEntry::WWW && rowCells) {
                need(pos + 2);
                CredentialList::Row& row = rowCells->back();
                row.address = static_cast<qint32>(base + pos + 2 - row.cells);
                row.addressSize = std::max(0, int16At(bytes, pos));
            }
            const int length = readInt16();
            if (length < 0)
                return QStringLiteral("the cell at byte %1 has a length of %2")
                    .arg(cellStart)
                    .arg(length);
            if (size - pos < length)
                return QStringLiteral("the cell at byte %1 (%2 bytes) runs past the end of the "
                                      "data")
                    .arg(cellStart)
                    .arg(length);
            pos += length;
            if (i == CredentialEntry::WWW && rowCells) {
                need(pos);
                rowCells->back().head =
                    AddressScan::headOf(reinterpret_cast<const char*>(bytes) + pos - length, length);
            }
        }
    }
    return {};
}

// The rows of a list the program wrote, found faster than the check above can: every row has
// seven cells, the count 7 and a flag byte that agrees with the option byte, and the rows run
// whole to the end of the data. Walking the lengths is a chain of loads, each waiting for the
// one before, so the data is cut into a few parts, each part is walked from a place where a row
// seems to begin, and the walks go on side by side. A part counts only when the walk of the part
// before it ends exactly where it began, which proves that a row begins there; anything else
// (data of another shape, a wrong guess) returns false, and the full check reads the data.
#ifdef TORVANE_FUZZING
// Fuzzing inputs are small: the quick walk and its parts begin early, so that they are fuzzed.
constexpr qsizetype kQuickWalkBytes = 64;
constexpr qsizetype kPartBytes = 48;
#else
// Below these sizes a list is checked by the plain walk, and parts are not worth a guess.
constexpr qsizetype kQuickWalkBytes = 65536;
constexpr qsizetype kPartBytes = 16384;
#endif

class SevenCellRows
{
public:
    // With `decipher` (of these very bytes, `base` 0), each part is deciphered just ahead of
    // its walk, so that the walk reads it while it is in the processor's cache.
    SevenCellRows(QByteArrayView data, qsizetype base, InPlaceDecipher* decipher)
        : m_bytes(reinterpret_cast<const unsigned char*>(data.data())), m_size(data.size()),
          m_base(base), m_decipher(decipher)
    {
    }

    bool find(RowNotes& notes)
    {
        const qsizetype first = kListSignature.size() + 1;
        if (m_size < first)
            return false;
        ensure(0, first + 5);
        const unsigned option = m_bytes[kListSignature.size()];
        if (option & 0x7F)
            return false;
        m_flag = option;
        notes.allSeven = true;
        notes.onePass = true;
        if (m_size == first)
            return true;
        // The first row alone: its Pass cell is the one all others are held against.
        qsizetype pos = first;
        const int passSize = m_size - pos >= 5 ? int16At(m_bytes, pos + 3) : -1;
        if (passSize < 0 || m_size - pos - 5 < passSize)
            return false;
        ensure(pos + 5, pos + 5 + passSize);
        m_pass = QByteArrayView(m_bytes + pos + 5, passSize);

        std::vector<Walk> walks(1);
        walks[0] = {pos, m_size, {}};
        // No row is shorter than 17 bytes; reserving touches no memory.
        walks[0].rows.reserve(static_cast<size_t>((m_size - pos) / 17 + 1));
        // Up to eight parts of kPartBytes at least.
        const int parts = static_cast<int>(
            std::clamp<qsizetype>((m_size - pos) / kPartBytes, 1, kParts));
        const qsizetype part = (m_size - pos) / parts;
        if (m_decipher && parts > 1) {
            std::vector<qsizetype> starts;
            for (int k = 1; k < parts; ++k)
                starts.push_back(pos + k * part);
            m_decipher->splitAt(starts);
        }
        for (int k = 1; k < parts; ++k) {
            const qsizetype start = guessRowStart(pos + k * part, pos + (k + 1) * part);
            if (start < 0 || start <= walks.back().pos)
                continue;
            walks.back().end = start;
            walks.push_back({start, m_size, {}});
            walks.back().rows.reserve(static_cast<size_t>(part / 17 + 1));
        }

        // Side by side, a row of each walk in turn, until each has reached its end.
        m_samePass = true;
        bool going = true;
        RowPlace row;
        while (going) {
            going = false;
            for (size_t w = 0; w < walks.size(); ++w) {
                // A group of four walks whose rows are read in step, a cell of each in turn,
                // so that their chains of loads wait at the same time; two groups overlap too.
                if (w % kStep == 0 && w + kStep <= walks.size() && fourRowsAt(&walks[w])) {
                    going = true;
                    w += kStep - 1;
                    continue;
                }
                Walk& walk = walks[w];
                if (walk.pos >= walk.end)
                    continue;
                if (walk.ready - walk.pos < kAhead && walk.ready < m_size)
                    walk.ready = ensure(walk.pos, walk.pos + kAhead);
                // A row longer than what is deciphered: more is, until it fits or all is.
                while (!rowAt(walk.pos, &row, walk.ready)) {
                    if (walk.ready >= m_size)
                        return false;
                    walk.ready = ensure(walk.pos, walk.pos + 2 * (walk.ready - walk.pos) + kAhead);
                }
                walk.rows.push_back(row);
                going = true;
            }
        }
        for (const Walk& walk : walks) {
            if (walk.pos != walk.end)
                return false; // ran past a guessed start: it was no row's
        }
        size_t rows = 0;
        for (const Walk& walk : walks)
            rows += walk.rows.size();
        // Made whole first and filled in place: a push of each row was not inlined, and cost
        // as much as noting it.
        notes.cells.resize(rows);
        CredentialList::Row* noted = notes.cells.data();
        for (const Walk& walk : walks) {
            for (const RowPlace& place : walk.rows) {
                noted->cells = place.cells;
                noted->address = place.address;
                noted->addressSize = place.addressSize;
                noted->head = place.head;
                ++noted;
            }
        }
        notes.onePass = m_samePass;
        return true;
    }

private:
    // Without a cipher every byte is ready; with one, the bytes from `from` on up to the
    // returned place are deciphered (at least those before `to`, when they are in the data).
    qsizetype ensure(qsizetype from, qsizetype to)
    {
        return m_decipher ? m_decipher->ensure(from, std::min(to, m_size)) : m_size;
    }

    static constexpr int kParts = 8;
    static constexpr int kStep = 4;
    // How far ahead of a walk its bytes are deciphered at least.
    static constexpr qsizetype kAhead = 1024;
    // Where a row lies, as CredentialList::Row has it; plain data, cheap to note and to drop.
    struct RowPlace
    {
        qsizetype cells;
        qint32 address;
        qint32 addressSize;
        CredentialList::AddressHead head;
    };
    struct Walk
    {
        qsizetype pos = 0;
        qsizetype end = 0;
        std::vector<RowPlace> rows;
        qsizetype ready = 0; // the bytes from `pos` up to here are deciphered
    };
    // Far from the end no cell can run past it, whatever its 16 bits say, so the cells can be
    // walked without a test each and their signs looked at once, after the walk.
    static constexpr qsizetype kLongestRow = CredentialEntry::CellCount * (2 + 65535);

    // A row of each of the four walks, as rowAt reads them, when every walk has one left that
    // lies whole in its deciphered bytes; otherwise false, with nothing noted, and rowAt takes
    // the walks one by one.
    bool fourRowsAt(Walk* walks)
    {
        // Unrolled whole, so that the places and limits stay in registers.
        qsizetype p[kStep];
        qsizetype ready[kStep];
#pragma GCC unroll 4
        for (int w = 0; w < kStep; ++w) {
            Walk& walk = walks[w];
            if (walk.ready - walk.pos < kAhead && walk.ready < m_size)
                walk.ready = ensure(walk.pos, walk.pos + kAhead);
            if (walk.pos >= walk.end || walk.ready - walk.pos < 3 ||
                int16At(m_bytes, walk.pos) != CredentialEntry::CellCount ||
                (m_bytes[walk.pos + 2] & 0xFE) != m_flag)
                return false;
            p[w] = walk.pos + 3;
            ready[w] = walk.ready;
        }
        int lengths[kStep][CredentialEntry::CellCount];
        int signs = 0;
#pragma GCC unroll 7
        for (int i = 0; i < CredentialEntry::CellCount; ++i) {
#pragma GCC unroll 4
            for (int w = 0; w < kStep; ++w) {
                // Off the chain of loads, so it costs next to nothing: every read stays in
                // bytes that are ready.
                if (ready[w] - p[w] < 2)
                    return false;
                const int length = int16At(m_bytes, p[w]);
                signs |= length;
                lengths[w][i] = length;
                p[w] += 2 + static_cast<quint16>(length);
            }
        }
        if (signs < 0)
            return false;
        for (int w = 0; w < kStep; ++w) {
            if (p[w] > ready[w])
                return false;
        }
        for (int w = 0; w < kStep; ++w) {
            Walk& walk = walks[w];
            noteRow(walk.rows.emplace_back(), walk.pos + 3, lengths[w]);
            walk.pos = p[w];
        }
        return true;
    }

    // The place of a row whose cells begin at `cells`, with these lengths.
    void noteRow(RowPlace& row, qsizetype cells, const int* lengths)
    {
        const qsizetype passAt = cells + 2;
        m_samePass = m_samePass && lengths[CredentialEntry::Pass] == m_pass.size() &&
                     std::equal(m_pass.begin(), m_pass.end(), m_bytes + passAt);
        row.cells = m_base + cells;
        row.address = static_cast<qint32>(2 * CredentialEntry::WWW + 2 +
                                          lengths[CredentialEntry::Pass] +
                                          lengths[CredentialEntry::Name]);
        row.addressSize = lengths[CredentialEntry::WWW];
        // The row lies whole in deciphered bytes, in the cache still.
        row.head = AddressScan::headOf(reinterpret_cast<const char*>(m_bytes) + cells + row.address,
                                          row.addressSize);
    }

    // A row of seven cells at `pos` that lies whole before `limit` (the end of the data or of
    // its deciphered bytes): its place into `row` (when given), and `pos` moved behind it.
    bool rowAt(qsizetype& pos, RowPlace* row, qsizetype limit)
    {
        if (limit - pos < 3 || int16At(m_bytes, pos) != CredentialEntry::CellCount ||
            (m_bytes[pos + 2] & 0xFE) != m_flag)
            return false;
        const qsizetype cells = pos + 3;
        qsizetype p = cells;
        int lengths[CredentialEntry::CellCount];
        // Every length was read before the row's end, so a row that ends by `limit` was read
        // from bytes that are ready.
        if (m_size - p >= kLongestRow) {
            int signs = 0;
            for (int i = 0; i < CredentialEntry::CellCount; ++i) {
                const int length = int16At(m_bytes, p);
                signs |= length;
                lengths[i] = length;
                p += 2 + static_cast<quint16>(length);
            }
            if (signs < 0 || p > limit)
                return false;
        } else {
            for (int i = 0; i < CredentialEntry::CellCount; ++i) {
                if (limit - p < 2)
                    return false;
                const int length = int16At(m_bytes, p);
                if (length < 0 || limit - p - 2 < length)
                    return false;
                lengths[i] = length;
                p += 2 + length;
            }
        }
        if (row)
            noteRow(*row, cells, lengths);
        pos = p;
        return true;
    }

    // The first place in [from, to) where three rows in a row read (or fewer that end the
    // data), or -1.
    qsizetype guessRowStart(qsizetype from, qsizetype to)
    {
        constexpr qsizetype kGuessAhead = 4096;
        qsizetype ready = ensure(from, from + kGuessAhead);
        for (qsizetype at = from; at < to && m_size - at >= 3; ++at) {
            if (ready - at < 3)
                ready = ensure(at, at + kGuessAhead);
            if (m_bytes[at] != CredentialEntry::CellCount || m_bytes[at + 1] != 0 ||
                (m_bytes[at + 2] & 0xFE) != m_flag)
                continue;
            qsizetype pos = at;
            int rows = 0;
            // Three rows of the program's run to some hundreds of bytes; a guess that needs
            // more than is deciphered then is not taken.
            ready = ensure(at, at + kGuessAhead);
            while (rows < 3 && pos < m_size && rowAt(pos, nullptr, ready))
                ++rows;
            if (rows == 3 || pos == m_size)
                return at;
        }
        return -1;
    }

    const unsigned char* m_bytes;
    qsizetype m_size;
    qsizetype m_base;
    InPlaceDecipher* m_decipher;
    unsigned m_flag = 0;
    QByteArrayView m_pass;
    bool m_samePass = true;
};

QString currentLayoutProblem(QByteArrayView data)
{
    return currentLayoutProblem(data, 0, nullptr, [&](qsizetype) { return data.size(); });
}

QString legacyLayoutProblem(QByteArrayView data)
{
    if (data.isEmpty())
        return {};
    if (data.back() != 0x01)
        return QStringLiteral("the data does not end with the end of a row");
    int cellsInRow = 0;
    qsizetype rowStart = 0;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        if (byte == 0x00 || byte == 0x01) {
            ++cellsInRow;
            if (cellsInRow > CredentialEntry::CellCount ||
                (byte == 0x01 && cellsInRow != CredentialEntry::CellCount))
                return QStringLiteral("the row at byte %1 does not have %2 cells")
                    .arg(rowStart)
                    .arg(CredentialEntry::CellCount);
            if (byte == 0x01) {
                cellsInRow = 0;
                rowStart = i + 1;
            }
            continue;
        }
        const bool control = (byte < 0x20 && byte != '\t') || byte == 0x7F;
        const bool unassigned =
            byte == 0x81 || byte == 0x83 || byte == 0x88 || byte == 0x90 || byte == 0x98;
        if (control || unassigned)
            return QStringLiteral("byte %1 is 0x%2, which no cell text holds")
                .arg(i)
                .arg(int(byte), 2, 16, QChar(u'0'));
    }
    return {};
}

bool hasSignature(QByteArrayView data)
{
    return data.size() >= kListSignature.size() && data.first(kListSignature.size()) == kListSignature;
}

} // namespace

QString cellTextOf(QByteArrayView utf8)
{
    QString text = QString::fromUtf8(utf8);
    // fromUtf8 drops a leading byte-order mark, but here it is the cell's own first character
    // (a password may begin with it).
    if (utf8.startsWith(kUtf8Bom))
        text.prepend(QChar(0xFEFF));
    return text;
}

QByteArrayView storedCell(QByteArrayView layout, qsizetype rowCells, int cell)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(layout.data());
    qsizetype pos = rowCells;
    for (int i = 0; i < cell; ++i)
        pos += 2 + std::max(0, int16At(bytes, pos));
    const int length = int16At(bytes, pos);
    return length > 0 ? layout.sliced(pos + 2, length) : QByteArrayView();
}

QByteArrayView storedRowBytes(QByteArrayView layout, qsizetype rowCells)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(layout.data());
    qsizetype pos = rowCells;
    for (int i = 0; i < CredentialEntry::CellCount; ++i)
        pos += 2 + std::max(0, int16At(bytes, pos));
    return layout.sliced(rowCells, pos - rowCells);
}

void decodeStoredRow(QByteArrayView layout, qsizetype rowCells, CredentialEntry& entry)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(layout.data());
    qsizetype pos = rowCells;
    for (int i = 0; i < CredentialEntry::CellCount; ++i) {
        const int length = int16At(bytes, pos);
        pos += 2;
        if (length > 0) {
            entry[i] = cellTextOf(layout.sliced(pos, length));
            pos += length;
        } else {
            entry[i] = QString();
        }
    }
}

void loadListFromBytes(CredentialList& list, QByteArray bytes, qsizetype from)
{
    loadWellFormedList(list, std::move(bytes), from, false);
}

namespace {

// loadWellFormedList, with `prepare` as in currentLayoutProblem but in offsets of `bytes`,
// done by `decipher` when the bytes are enciphered (`from` is 0 then).
template <typename Prepare>
QString loadChecked(CredentialList& list, QByteArray& bytes, qsizetype from, bool strict,
                    InPlaceDecipher* decipher, Prepare&& prepare)
{
    const QByteArrayView data = QByteArrayView(bytes).sliced(from);
    std::vector<CredentialEntry> rows;
    prepare(from + std::min(data.size(), kListSignature.size()));
    if (hasSignature(data)) {
        RowNotes notes;
        QString problem;
        // Large lists are walked in parts, each deciphered just ahead of its walk; the full
        // check walks the others as they are deciphered, and whatever the quick walk does not
        // take.
        const bool large = data.size() >= kQuickWalkBytes;
        if (!large || !SevenCellRows(data, from, decipher).find(notes)) {
            notes = {};
            problem = currentLayoutProblem(
                data, from, &notes, [&](qsizetype end) { return prepare(from + end) - from; });
        }
        prepare(bytes.size());
        if (strict && !problem.isEmpty())
            return problem;
        // A well-formed list of seven-cell rows, which is every list the program writes, keeps
        // its rows in its bytes for now.
        if (problem.isEmpty() && notes.allSeven) {
            list.replaceAllStored(std::move(bytes), std::move(notes.cells), notes.onePass);
            return {};
        }
        readCurrentLayout(data, rows);
    } else {
        prepare(bytes.size());
        if (strict) {
            const QString problem = legacyLayoutProblem(data);
            if (!problem.isEmpty())
                return problem;
        }
        readLegacyLayout(data, rows);
    }
    list.replaceAll(std::move(rows));
    return {};
}

} // namespace

QString loadWellFormedList(CredentialList& list, QByteArray bytes, qsizetype from, bool strict)
{
    const qsizetype size = bytes.size();
    return loadChecked(list, bytes, from, strict, nullptr, [size](qsizetype) { return size; });
}

QString loadEncipheredList(CredentialList& list, QByteArray& bytes, QByteArrayView key)
{
    InPlaceDecipher decipher(key, bytes.data(), bytes.size());
    return loadChecked(list, bytes, 0, true, &decipher,
                       [&](qsizetype end) { return decipher.upTo(end); });
}

void loadListFromStream(CredentialList& list, QIODevice& stream)
{
    loadListFromBytes(list, stream.readAll());
}


QString listLayoutProblem(QByteArrayView bytes)
{
    if (hasSignature(bytes))
        return currentLayoutProblem(bytes);
    return legacyLayoutProblem(bytes);
}
