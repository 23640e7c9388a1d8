#include "ListFormat.h"

#include "CredentialList.h"
#include "platform/AnsiCodePage.h"
#include "platform/TorvaneError.h"

#include <cstring>
#include <vector>

namespace {

// Grows a byte buffer by hand so that cells are encoded straight into it.
class ByteWriter
{
public:
    explicit ByteWriter(qsizetype expected) { m_bytes.resize(expected); }

    char* reserve(qsizetype more)
    {
        if (m_used + more > m_bytes.size())
            m_bytes.resize(std::max(m_bytes.size() * 2, m_used + more));
        return m_bytes.data() + m_used;
    }
    void commit(qsizetype written) { m_used += written; }
    void putByte(char b) { *reserve(1) = b, commit(1); }
    void putUInt16(quint16 v)
    {
        char* p = reserve(2);
        p[0] = static_cast<char>(v & 0xFF);
        p[1] = static_cast<char>(v >> 8);
        commit(2);
    }
    QByteArray take()
    {
        m_bytes.resize(m_used);
        return std::move(m_bytes);
    }

private:
    QByteArray m_bytes;
    qsizetype m_used = 0;
};

// UTF-8 of one UTF-16 text into `out`; returns the number of bytes. A lone surrogate has no
// UTF-8 form and becomes U+FFFD.
qsizetype encodeUtf8(const QString& text, char* out)
{
    auto* p = reinterpret_cast<unsigned char*>(out);
    const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = s[i];
        if (c < 0x80) {
            *p++ = static_cast<unsigned char>(c);
            continue;
        }
        if (c < 0x800) {
            *p++ = static_cast<unsigned char>(0xC0 | (c >> 6));
            *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
            continue;
        }
        if (QChar::isSurrogate(c)) {
            if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
                c = QChar::surrogateToUcs4(s[i], s[i + 1]);
                ++i;
                *p++ = static_cast<unsigned char>(0xF0 | (c >> 18));
                *p++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
                *p++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
                *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
                continue;
            }
            c = 0xFFFD;
        }
        *p++ = static_cast<unsigned char>(0xE0 | (c >> 12));
        *p++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    return static_cast<qsizetype>(reinterpret_cast<char*>(p) - out);
}

void writeCell(ByteWriter& out, const CredentialList& list, int row, int column)
{
    const QString& text = list.cell(row, column);
    // At most three bytes for each UTF-16 code unit; a pair of them takes four.
    char* lengthField = out.reserve(2 + 3 * text.size());
    const qsizetype length = encodeUtf8(text, lengthField + 2);
    if (length > kMaxCellBytes) {
        throw TorvaneError(
            QStringLiteral("Entry %1 (\"%2\") has a cell of %3 bytes; a cell may hold at most %4 "
                           "bytes. Nothing was saved.")
                .arg(row + 1)
                .arg(list.cell(row, CredentialEntry::Name).left(60))
                .arg(length)
                .arg(kMaxCellBytes));
    }
    lengthField[0] = static_cast<char>(length & 0xFF);
    lengthField[1] = static_cast<char>(length >> 8);
    out.commit(2 + length);
}

constexpr QByteArrayView kUtf8Bom = "\xEF\xBB\xBF";

// Reads the data after "LISTVIEW01". A row cut short by the end of the data is kept with the
// cells read whole; a cell whose text is cut short is dropped.
void readCurrentLayout(QByteArrayView data, std::vector<CredentialEntry>& rows)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const qsizetype size = data.size();
    qsizetype pos = kListSignature.size();
    auto readInt16 = [&] {
        const auto v = static_cast<qint16>(bytes[pos] | (bytes[pos + 1] << 8));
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
                const QByteArrayView cell = data.sliced(pos, length);
                text = QString::fromUtf8(cell);
                // fromUtf8 drops a leading byte-order mark, but here it is the cell's own first
                // character (a password may begin with it).
                if (cell.startsWith(kUtf8Bom))
                    text.prepend(QChar(0xFEFF));
                pos += length;
            }
            // Only rows from other programs have more than seven cells; the rest are dropped.
            if (i <= CredentialEntry::CellCount)
                row[i - 1] = std::move(text);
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

} // namespace

QByteArray listToBytes(const CredentialList& list)
{
    ByteWriter out(kListSignature.size() + 1 + qsizetype(list.count()) * 128);
    std::memcpy(out.reserve(kListSignature.size()), kListSignature.data(), kListSignature.size());
    out.commit(kListSignature.size());
    out.putByte(0x00);
    for (int row = 0; row < list.count(); ++row) {
        out.putUInt16(CredentialEntry::CellCount);
        out.putByte(0x00);
        for (int column = 0; column < CredentialEntry::CellCount; ++column)
            writeCell(out, list, row, column);
    }
    return out.take();
}

void SaveListToStream(const CredentialList& list, QIODevice& stream)
{
    const QByteArray bytes = listToBytes(list);
    if (stream.write(bytes) != bytes.size())
        throw TorvaneError(QStringLiteral("Stream write error: %1").arg(stream.errorString()));
}

void loadListFromBytes(CredentialList& list, QByteArrayView bytes)
{
    std::vector<CredentialEntry> rows;
    if (bytes.size() >= kListSignature.size() && bytes.first(kListSignature.size()) == kListSignature)
        readCurrentLayout(bytes, rows);
    else
        readLegacyLayout(bytes, rows);
    list.replaceAll(std::move(rows));
}

void LoadListFromStream(CredentialList& list, QIODevice& stream)
{
    loadListFromBytes(list, stream.readAll());
}

namespace {

QString currentLayoutProblem(QByteArrayView data)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const qsizetype size = data.size();
    qsizetype pos = kListSignature.size();
    auto readInt16 = [&] {
        const auto v = static_cast<qint16>(bytes[pos] | (bytes[pos + 1] << 8));
        pos += 2;
        return v;
    };

    if (pos == size)
        return {};
    const unsigned char option = bytes[pos++];
    if (option & 0x7F)
        return QStringLiteral("the option byte is 0x%1, which no list has")
            .arg(int(option), 2, 16, QChar(u'0'));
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
            const unsigned char flag = bytes[pos++];
            if ((flag & 0x7E) || (flag & 0x80) != (option & 0x80))
                return QStringLiteral("the row at byte %1 has the flag byte 0x%2, which no row has")
                    .arg(rowStart)
                    .arg(int(flag), 2, 16, QChar(u'0'));
        }
        for (int i = 0; i < cellCount; ++i) {
            const qsizetype cellStart = pos;
            if (size - pos < 2)
                return QStringLiteral("the data ends inside the length of a cell at byte %1")
                    .arg(cellStart);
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
        }
    }
    return {};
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

} // namespace

QString listLayoutProblem(QByteArrayView bytes)
{
    if (bytes.size() >= kListSignature.size() && bytes.first(kListSignature.size()) == kListSignature)
        return currentLayoutProblem(bytes);
    return legacyLayoutProblem(bytes);
}
