// Writing the list layout (ListFormat.h): the cells encoded straight into one buffer, and the
// rows that still lie in bytes written before copied from there.
#include "store/ListFormat.h"

#include "store/CredentialList.h"
#include "store/ListFields.h"

#include <QtEndian>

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
    qsizetype size() const { return m_used; }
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
        // The bytes may be kept as long as the list (CredentialList::StoredLayout::keepWritten).
        if (m_bytes.capacity() - m_used > m_used / 4)
            m_bytes.squeeze();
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
    // Nearly all text of a list is ASCII: such code units are narrowed sixteen or eight at a
    // time in vector registers (a byte loop here was most of the time of a save).
    using Units16 = quint16 __attribute__((vector_size(32)));
    using Bytes16 = unsigned char __attribute__((vector_size(16)));
    using Units8 = quint16 __attribute__((vector_size(16)));
    using Bytes8 = unsigned char __attribute__((vector_size(8)));
    constexpr quint64 kNotAscii = 0xFF80FF80FF80FF80ull;
    for (qsizetype i = 0; i < n; ++i) {
        while (n - i >= 16) {
            quint64 w[4];
            std::memcpy(w, s + i, sizeof w);
            if ((w[0] | w[1] | w[2] | w[3]) & kNotAscii)
                break;
            Units16 units;
            std::memcpy(&units, s + i, sizeof units);
            const Bytes16 bytes = __builtin_convertvector(units, Bytes16);
            std::memcpy(p, &bytes, sizeof bytes);
            p += 16;
            i += 16;
        }
        if (n - i >= 8) {
            quint64 w[2];
            std::memcpy(w, s + i, sizeof w);
            if (!((w[0] | w[1]) & kNotAscii)) {
                Units8 units;
                std::memcpy(&units, s + i, sizeof units);
                const Bytes8 bytes = __builtin_convertvector(units, Bytes8);
                std::memcpy(p, &bytes, sizeof bytes);
                p += 8;
                i += 8;
            }
        }
        // The rest, up to seven ASCII code units, or one that is not ASCII, one at a time.
        if (i == n)
            break;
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

// False, with nothing committed, for a cell too long to be read back.
bool writeCell(ByteWriter& out, const QString& text, qsizetype& length)
{
    // At most three bytes for each UTF-16 code unit; a pair of them takes four.
    char* lengthField = out.reserve(2 + 3 * text.size());
    length = encodeUtf8(text, lengthField + 2);
    if (length > kMaxCellBytes)
        return false;
    lengthField[0] = static_cast<char>(length & 0xFF);
    lengthField[1] = static_cast<char>(length >> 8);
    out.commit(2 + length);
    return true;
}

// Whether `bytes` are well-formed UTF-8, in which case decoding and encoding them again gives
// them back: no overlong forms, no surrogates, nothing beyond U+10FFFF, no sequence cut short.
bool isWellFormedUtf8(QByteArrayView bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    // Most cells are ASCII throughout: eight bytes at a time, the last eight overlapping the
    // ones before, so no byte is left for a loop of its own.
    quint64 any = 0;
    if (n >= 8) {
        for (qsizetype at = 0; at + 8 <= n; at += 8) {
            quint64 word;
            std::memcpy(&word, b + at, 8);
            any |= word;
        }
        quint64 last;
        std::memcpy(&last, b + n - 8, 8);
        any |= last;
    } else {
        for (qsizetype at = 0; at < n; ++at)
            any |= b[at];
    }
    if (!(any & 0x8080808080808080ull))
        return true;
    qsizetype i = 0;
    while (i < n) {
        // ASCII, eight bytes at a time.
        if (n - i >= 8) {
            quint64 word;
            std::memcpy(&word, b + i, 8);
            if (!(word & 0x8080808080808080ull)) {
                i += 8;
                continue;
            }
        }
        const unsigned c = b[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more = 0;
        unsigned low = 0x80, high = 0xBF; // the second byte's range
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (n - i <= more || b[i + 1] < low || b[i + 1] > high)
            return false;
        for (int k = 2; k <= more; ++k) {
            if ((b[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += 1 + more;
    }
    return true;
}

// Whether each of the seven cells in `cells` (length fields and bytes, as storedRowBytes gives
// them) is well-formed UTF-8 and has a length the writer would write.
bool cellsRoundTrip(QByteArrayView cells)
{
    const auto* b = reinterpret_cast<const unsigned char*>(cells.data());
    qsizetype pos = 0;
    for (int i = 0; i < CredentialEntry::CellCount; ++i) {
        const int length = int16At(b, pos);
        pos += 2;
        if (length < 0)
            return false; // written back as an empty cell, 00 00
        if (!isWellFormedUtf8(cells.sliced(pos, length)))
            return false;
        pos += length;
    }
    return true;
}

} // namespace

ResultOf<QByteArray> listToBytes(const CredentialList& list)
{
    const int rows = list.count();
    // The rows that lie in the list's bytes take as much again; most of a list does after its
    // first save or load. The others are guessed; the buffer grows if it must.
    const qsizetype stored = list.stored().rows() > 0 ? list.stored().size() : kListSignature.size() + 1;
    ByteWriter out(stored + (rows - list.stored().rows()) * 192);
    std::memcpy(out.reserve(kListSignature.size()), kListSignature.data(), kListSignature.size());
    out.commit(kListSignature.size());
    out.putByte(0x00);
    std::vector<qsizetype> cells(static_cast<size_t>(rows));

    const bool storedRoundTrip = list.stored().cellsRoundTrip();
    for (int row = 0; row < rows; ++row) {
        // A row with a code key has it as an eighth cell, always written from the entry: the
        // bytes kept of a row are its seven cells.
        const QString& codeKey = list.codeKeyOf(row);
        out.putUInt16(CredentialEntry::CellCount + (codeKey.isEmpty() ? 0 : 1));
        out.putByte(0x00);
        cells[static_cast<size_t>(row)] = out.size();
        // A row whose text still lies in the list's bytes is written as those bytes when
        // decoding and encoding them would give them back unchanged; bytes this function wrote
        // always do, bytes read from a file are checked.
        const QByteArrayView storedCells =
            list.stored().isStored(row) ? list.stored().cells(row) : QByteArrayView();
        if (codeKey.isEmpty() && list.stored().isStored(row) && (storedRoundTrip || cellsRoundTrip(storedCells))) {
            std::memcpy(out.reserve(storedCells.size()), storedCells.data(), storedCells.size());
            out.commit(storedCells.size());
            continue;
        }
        const CredentialEntry& entry = list.entry(row);
        const QString keyCell = codeKey.isEmpty() ? QString() : kCodeKeyRoleCell + codeKey;
        for (int cell = 0; cell < CredentialEntry::CellCount + (codeKey.isEmpty() ? 0 : 1); ++cell) {
            const QString& text = cell < CredentialEntry::CellCount ? entry.cells[size_t(cell)] : keyCell;
            qsizetype length = 0;
            if (!writeCell(out, text, length))
                return Result::failure(
                    QStringLiteral("Entry %1 (\"%2\") has a cell of %3 bytes; a cell may hold at most "
                                   "%4 bytes. Nothing was saved.")
                        .arg(row + 1)
                        .arg(list.cell(row, CredentialEntry::Name).left(60))
                        .arg(length)
                        .arg(kMaxCellBytes));
        }
    }
    QByteArray bytes = out.take();
    list.stored().keepWritten(bytes, cells);
    return bytes;
}

Result saveListToStream(const CredentialList& list, QIODevice& stream)
{
    const ResultOf<QByteArray> bytes = listToBytes(list);
    if (!bytes)
        return bytes.result();
    if (stream.write(*bytes) != bytes->size())
        return Result::failure(QStringLiteral("Stream write error: %1").arg(stream.errorString()));
    return {};
}
