#pragma once

// A second, plain reading of the list layouts, written from their rules and not from the
// program's reader: the harnesses hold the program's results against it.

#include "platform/AnsiCodePage.h"
#include "store/CredentialEntry.h"

#include <QByteArray>
#include <QStringDecoder>

#include <algorithm>
#include <vector>

namespace reference {

inline int int16At(const QByteArray& d, qsizetype pos)
{
    return static_cast<qint16>(static_cast<quint16>(quint8(d[pos]) | (quint8(d[pos + 1]) << 8)));
}

// UTF-8 with a first U+FEFF kept as a character, malformed bytes replaced.
inline QString decodeCell(const QByteArray& utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    return decoder.decode(utf8);
}

struct Reading
{
    std::vector<CredentialEntry> rows;
    bool wellFormed = true; // by the rules of listLayoutProblem
};

// The current layout: rows of a signed count, a flag byte when the count is at least 1, and the
// cells as a signed length and that many bytes. A row cut short keeps its whole cells.
inline Reading readCurrent(const QByteArray& d)
{
    Reading out;
    qsizetype pos = 10;
    const qsizetype size = d.size();
    int option = 0;
    if (pos < size) {
        option = quint8(d[pos++]);
        if (option & 0x7F)
            out.wellFormed = false;
    }
    while (pos < size) {
        if (size - pos < 2) {
            out.wellFormed = false;
            break;
        }
        const int count = int16At(d, pos);
        pos += 2;
        if (count < 0)
            out.wellFormed = false;
        CredentialEntry& row = out.rows.emplace_back();
        bool cut = false;
        for (int i = 0; i < count && !cut; ++i) {
            if (i == 0) {
                if (pos >= size) {
                    out.wellFormed = false;
                    break;
                }
                const int flag = quint8(d[pos++]);
                if ((flag & 0x7E) || (flag & 0x80) != (option & 0x80))
                    out.wellFormed = false;
            }
            if (size - pos < 2) {
                out.wellFormed = false;
                pos = size;
                break;
            }
            const int length = int16At(d, pos);
            pos += 2;
            if (length < 0)
                out.wellFormed = false;
            QString text;
            if (length > 0) {
                if (size - pos < length) {
                    out.wellFormed = false;
                    pos = size;
                    cut = true;
                    break;
                }
                text = decodeCell(d.mid(pos, length));
                pos += length;
            }
            if (i < CredentialEntry::CellCount)
                row[i] = text;
            else if (i == CredentialEntry::CellCount && text.startsWith(kCodeKeyRoleCell))
                row.codeKey = text.mid(kCodeKeyRoleCell.size()); // the code key's cell
        }
    }
    return out;
}

// The older layout: cells of code-page text ended by 0x00 (more follow) or 0x01 (end of row);
// the first character of a row is its check mark. Well-formed: ends with 0x01, seven cells in
// every row, and no byte that typed text never holds.
inline Reading readLegacy(const QByteArray& d)
{
    Reading out;
    out.wellFormed = d.isEmpty() || d.back() == '\x01';
    QByteArray text;
    bool open = false;
    int cells = 0;
    for (const char c : d) {
        const auto b = quint8(c);
        if (b > 1) {
            if ((b < 0x20 && b != '\t') || b == 0x7F || b == 0x81 || b == 0x83 || b == 0x88 ||
                b == 0x90 || b == 0x98)
                out.wellFormed = false;
            text.append(c);
            continue;
        }
        if (!open) {
            out.rows.emplace_back()[0] = AnsiCodePage::toUnicode(text.mid(1));
            open = true;
            cells = 1;
        } else {
            if (cells < CredentialEntry::CellCount)
                out.rows.back()[cells] = AnsiCodePage::toUnicode(text);
            ++cells;
        }
        if (b == 1) {
            if (cells != CredentialEntry::CellCount)
                out.wellFormed = false;
            open = false;
        }
        text.clear();
    }
    if (open)
        out.wellFormed = false;
    return out;
}

inline Reading read(const QByteArray& d)
{
    return d.startsWith("LISTVIEW01") ? readCurrent(d) : readLegacy(d);
}

// Where an address's path begins: after a scheme (a letter, then letters, digits, "+", "-"
// or "."; then ":"), and after "//" (either slash may be "\") and what follows it up to the
// first "/", "?", "#" or "\"; at the start of a text with neither.
inline qsizetype pathStart(const QString& s)
{
    auto inSet = [](QChar c, QLatin1StringView set) { return c.unicode() < 0x80 && set.contains(c); };
    const QLatin1StringView letters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const QLatin1StringView later("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
    qsizetype at = 0;
    const qsizetype colon = s.indexOf(u':');
    if (colon > 0 && inSet(s[0], letters) &&
        std::all_of(s.begin() + 1, s.begin() + colon, [&](QChar c) { return inSet(c, later); }))
        at = colon + 1;
    const QString two = s.mid(at, 2);
    if (two.size() == 2 && inSet(two[0], QLatin1StringView("/\\")) && inSet(two[1], QLatin1StringView("/\\"))) {
        qsizetype end = s.size();
        for (const QChar c : {u'/', u'?', u'#', u'\\'}) {
            const qsizetype found = s.indexOf(c, at + 2);
            if (found >= 0)
                end = std::min(end, found);
        }
        at = end;
    }
    return at;
}

// The three cuts one after the other, the markers in the path only.
inline QString threeCuts(QString s)
{
    const qsizetype path = pathStart(s);
    for (const char* marker : {"?", "index.php", "index.htm"}) {
        const qsizetype at = s.indexOf(QLatin1String(marker), marker[0] == '?' ? 0 : path);
        if (at >= 0)
            s.truncate(at);
    }
    return s;
}

// The first row whose normalised address equals the normalised request, by the three cuts done
// one after the other.
inline int find(const std::vector<CredentialEntry>& rows, const QString& request)
{
    const QString wanted = threeCuts(request);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (threeCuts(rows[i][CredentialEntry::WWW]) == wanted)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace reference
