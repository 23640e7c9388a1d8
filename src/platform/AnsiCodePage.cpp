#include "platform/AnsiCodePage.h"

#include <algorithm>
#include <array>

namespace {

// Bytes 0x80..0xFF; 0x00..0x7F are ASCII.
constexpr std::array<char16_t, 128> kHighHalf = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

struct ReverseEntry
{
    char16_t unit;
    unsigned char byte;
};

// The high half sorted by character, for the way back.
const std::array<ReverseEntry, 128>& reverseTable()
{
    static const std::array<ReverseEntry, 128> table = [] {
        std::array<ReverseEntry, 128> t{};
        for (int i = 0; i < 128; ++i)
            t[i] = {kHighHalf[i], static_cast<unsigned char>(0x80 + i)};
        std::sort(t.begin(), t.end(),
                  [](const ReverseEntry& a, const ReverseEntry& b) { return a.unit < b.unit; });
        return t;
    }();
    return table;
}

// The byte for a UTF-16 code unit, or -1 when the code page has none.
int byteFor(char16_t unit)
{
    if (unit < 0x80)
        return unit;
    const auto& table = reverseTable();
    const auto it = std::lower_bound(table.begin(), table.end(), unit,
                                     [](const ReverseEntry& e, char16_t u) { return e.unit < u; });
    if (it != table.end() && it->unit == unit)
        return it->byte;
    return -1;
}

} // namespace

namespace AnsiCodePage {

QByteArray fromUnicode(QStringView text)
{
    // At most one byte a code unit; written in place, since every answer of a fill is made here.
    QByteArray out(text.size(), Qt::Uninitialized);
    char* dst = out.data();
    qsizetype written = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        const int byte = byteFor(unit);
        if (byte >= 0) {
            dst[written++] = static_cast<char>(byte);
            continue;
        }
        dst[written++] = '?';
        // One character outside the BMP gives one "?", not two.
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    }
    out.truncate(written);
    return out;
}

QString toUnicode(QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* dst = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        dst[i] = QChar(byte < 0x80 ? char16_t(byte) : kHighHalf[byte - 0x80]);
    }
    return out;
}

bool canRepresent(QStringView text)
{
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return byteFor(c.unicode()) >= 0; });
}

} // namespace AnsiCodePage
