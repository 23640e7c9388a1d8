#include "platform/SettingsFile.h"

#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace SettingsFile {
namespace {

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

QByteArrayView trimmed(QByteArrayView text)
{
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && space(text[from]))
        ++from;
    while (to > from && space(text[to - 1]))
        --to;
    return text.sliced(from, to - from);
}

// Well-formed UTF-8 without raw control characters (the writer escapes those; line ends only
// appear after a backslash, where they continue the line).
bool isCleanText(QByteArrayView text)
{
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\t' && !isLineEnd(c))
            return false;
    }
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString decoded = decoder(text);
    Q_UNUSED(decoded);
    return !decoder.hasError();
}

QString fromUtf8(QByteArrayView text)
{
    // Keeps a leading U+FEFF: it is part of the text, not a marker.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder(text);
}

// One line as the writer ends it, with a backslash continuing it and ';' outside quotes
// starting a comment.
struct Line
{
    QByteArrayView text;
    qsizetype equals = -1; // the first '=' outside quotes
    int number = 0;
    bool openQuote = false; // a line end inside quotes: no line the writer makes
};

class LineReader
{
public:
    explicit LineReader(QByteArrayView data) : m_data(data) {}

    bool next(Line& line)
    {
        for (;;) {
            skipBlanksAndLineEnds();
            if (m_pos >= m_data.size())
                return false;
            if (m_data[m_pos] == ';') {
                skipRestOfLine();
                continue;
            }
            break;
        }
        line = Line();
        line.number = m_line;
        const qsizetype start = m_pos;
        bool inQuotes = false;
        qsizetype i = m_pos;
        while (i < m_data.size()) {
            const char c = m_data[i];
            if (isLineEnd(c)) {
                line.openQuote = inQuotes;
                break;
            }
            if (c == '\\') {
                ++i;
                if (i < m_data.size()) {
                    const char escaped = m_data[i++];
                    if (escaped == '\n')
                        ++m_line;
                    if (isLineEnd(escaped) && i < m_data.size() && isLineEnd(m_data[i]) &&
                        m_data[i] != escaped) {
                        if (m_data[i] == '\n')
                            ++m_line;
                        ++i;
                    }
                }
                continue;
            }
            if (c == '"') {
                inQuotes = !inQuotes;
            } else if (!inQuotes && c == '=' && line.equals < 0) {
                line.equals = i - start;
            } else if (!inQuotes && c == ';') {
                line.text = m_data.sliced(start, i - start);
                m_pos = i;
                skipRestOfLine();
                return true;
            }
            ++i;
        }
        if (i >= m_data.size())
            line.openQuote = inQuotes;
        line.text = m_data.sliced(start, i - start);
        m_pos = i;
        return true;
    }

private:
    void skipBlanksAndLineEnds()
    {
        while (m_pos < m_data.size() && (isBlank(m_data[m_pos]) || isLineEnd(m_data[m_pos]))) {
            if (m_data[m_pos] == '\n')
                ++m_line;
            ++m_pos;
        }
    }
    void skipRestOfLine()
    {
        while (m_pos < m_data.size() && !isLineEnd(m_data[m_pos]))
            ++m_pos;
    }

    QByteArrayView m_data;
    qsizetype m_pos = 0;
    int m_line = 1;
};

// "%XX" and "%UXXXX" stand for a character, "\" for "/"; a "%" without digits is itself.
QString unescapeKey(QByteArrayView raw)
{
    const QString text = fromUtf8(raw);
    QString key;
    key.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        if (c == u'\\') {
            key += u'/';
            ++i;
            continue;
        }
        if (c == u'%' && i + 1 < text.size()) {
            const bool wide = text[i + 1] == u'U';
            const qsizetype first = i + (wide ? 2 : 1);
            const int digits = wide ? 4 : 2;
            if (first + digits <= text.size()) {
                char16_t value = 0;
                bool ok = true;
                for (int d = 0; d < digits && ok; ++d) {
                    const int h = hexValue(text[first + d].unicode());
                    ok = h >= 0;
                    value = char16_t(value << 4 | (h & 0xF));
                }
                if (ok) {
                    key += QChar(value);
                    i = first + digits;
                    continue;
                }
            }
        }
        key += c;
        ++i;
    }
    return key;
}

struct DecodedValue
{
    QString text;
    bool isList = false; // items separated by unquoted commas
};

char16_t namedEscape(char c)
{
    switch (c) {
    case 'a': return u'\a';
    case 'b': return u'\b';
    case 'f': return u'\f';
    case 'n': return u'\n';
    case 'r': return u'\r';
    case 't': return u'\t';
    case 'v': return u'\v';
    case '"': return u'"';
    case '?': return u'?';
    case '\'': return u'\'';
    case '\\': return u'\\';
    default: return 0;
    }
}

// The value after "=": quotes keep blanks and commas, backslash escapes (named, \x hex, octal,
// a line end that continues the line; any other escaped character is dropped), blanks around an
// unquoted value dropped.
DecodedValue decodeValue(QByteArrayView raw)
{
    DecodedValue result;
    QString current;
    bool quoted = false; // the current item had quotes: its blanks are its own
    bool inQuotes = false;
    qsizetype keepFrom = 0; // trailing blanks before this position came from escapes
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (i < raw.size() && isBlank(raw[i]))
            ++i;
        keepFrom = current.size();
    };
    auto chopBlanks = [&] {
        if (quoted)
            return;
        qsizetype n = current.size();
        while (n > keepFrom && (current[n - 1] == u' ' || current[n - 1] == u'\t'))
            --n;
        current.truncate(n);
    };

    skipBlanks();
    while (i < raw.size()) {
        const char c = raw[i];
        if (c == '\\') {
            ++i;
            if (i >= raw.size())
                break;
            const char e = raw[i++];
            if (const char16_t named = namedEscape(e)) {
                current += QChar(named);
            } else if (e == 'x') {
                if (i < raw.size() && hexValue(char16_t(uchar(raw[i]))) >= 0) {
                    char16_t value = 0;
                    while (i < raw.size() && hexValue(char16_t(uchar(raw[i]))) >= 0)
                        value = char16_t(value << 4 | hexValue(char16_t(uchar(raw[i++]))));
                    current += QChar(value);
                }
            } else if (e >= '0' && e <= '7') {
                char16_t value = char16_t(e - '0');
                while (i < raw.size() && raw[i] >= '0' && raw[i] <= '7')
                    value = char16_t(value << 3 | (raw[i++] - '0'));
                current += QChar(value);
            } else if (isLineEnd(e)) {
                if (i < raw.size() && isLineEnd(raw[i]) && raw[i] != e)
                    ++i;
            }
            keepFrom = current.size();
            continue;
        }
        if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipBlanks();
            continue;
        }
        if (c == ',' && !inQuotes) {
            chopBlanks();
            result.isList = true;
            current.clear();
            quoted = false;
            ++i;
            skipBlanks();
            continue;
        }
        qsizetype j = i + 1;
        while (j < raw.size() && raw[j] != '\\' && raw[j] != '"' && raw[j] != ',')
            ++j;
        current += fromUtf8(raw.sliced(i, j - i));
        i = j;
    }
    chopBlanks();
    result.text = current;
    return result;
}

// Texts and bytes only. "@@" escapes a text's leading "@"; any other value beginning with "@" is
// a typed value of another program and is not read.
std::optional<Value> classify(const QString& s)
{
    if (!s.startsWith(u'@'))
        return Value(s);
    if (s.startsWith(QLatin1StringView("@@")))
        return Value(s.sliced(1));
    if (s.endsWith(u')')) {
        if (s.startsWith(QLatin1StringView("@ByteArray("))) {
            const QStringView inner = QStringView(s).sliced(11).chopped(1);
            QByteArray bytes;
            bytes.reserve(inner.size());
            for (const QChar c : inner) {
                if (c.unicode() > 0xFF)
                    return std::nullopt; // no byte: the writer never puts such a character here
                bytes += char(c.unicode());
            }
            return Value(bytes);
        }
        if (s.startsWith(QLatin1StringView("@String(")))
            return Value(s.sliced(8).chopped(1));
    }
    return std::nullopt;
}

// --- writing ---

bool isPlainKeyChar(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'_' || c == u'-' || c == u'.';
}

void appendHexUpper(QByteArray& out, unsigned value, int digits)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    for (int d = digits - 1; d >= 0; --d)
        out += hex[(value >> (4 * d)) & 0xF];
}

QByteArray escapeKey(const QString& key)
{
    QByteArray out;
    for (const QChar qc : key) {
        const char16_t c = qc.unicode();
        if (c == u'/') {
            out += '\\';
        } else if (isPlainKeyChar(c)) {
            out += char(c);
        } else if (c <= 0xFF) {
            out += '%';
            appendHexUpper(out, c, 2);
        } else {
            out += "%U";
            appendHexUpper(out, c, 4);
        }
    }
    return out;
}

bool isHexDigitChar(char16_t c) { return hexValue(c) >= 0; }

// Control characters are escaped; a digit right after a numeric escape is escaped as well, so
// that it is not read as part of it. Texts go out as UTF-8, bytes as "\x" escapes above 0x7E.
QByteArray escapeValue(const QString& s, bool utf8)
{
    QByteArray out;
    out.reserve(s.size() + s.size() / 2);
    bool needsQuotes = false;
    bool afterNumber = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c == u';' || c == u',' || c == u'=')
            needsQuotes = true;
        if (afterNumber && isHexDigitChar(c)) {
            out += "\\x" + QByteArray::number(c, 16);
            continue;
        }
        afterNumber = false;
        switch (c) {
        case u'\0': out += "\\0"; afterNumber = true; break;
        case u'\a': out += "\\a"; break;
        case u'\b': out += "\\b"; break;
        case u'\f': out += "\\f"; break;
        case u'\n': out += "\\n"; break;
        case u'\r': out += "\\r"; break;
        case u'\t': out += "\\t"; break;
        case u'\v': out += "\\v"; break;
        case u'"':
        case u'\\':
            out += '\\';
            out += char(c);
            break;
        default:
            if (c <= 0x1F || (c >= 0x7F && !utf8)) {
                out += "\\x" + QByteArray::number(c, 16);
                afterNumber = true;
            } else if (utf8) {
                if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
                    out += QStringView(s).sliced(i, 2).toUtf8();
                    ++i;
                } else if (QChar::isSurrogate(c)) {
                    // A lone surrogate has no UTF-8 form; the escape keeps the code unit.
                    out += "\\x" + QByteArray::number(c, 16);
                    afterNumber = true;
                } else {
                    out += QStringView(s).sliced(i, 1).toUtf8();
                }
            } else {
                out += char(c);
            }
        }
    }
    if (needsQuotes || (!out.isEmpty() && (out.front() == ' ' || out.back() == ' '))) {
        out.prepend('"');
        out += '"';
    }
    return out;
}

QByteArray valueText(const Value& value)
{
    if (const auto* bytes = std::get_if<QByteArray>(&value))
        return escapeValue(QLatin1StringView("@ByteArray(") + QLatin1StringView(*bytes) + u')',
                           false);
    const QString& text = std::get<QString>(value);
    if (text.contains(QChar(0)))
        return escapeValue(QLatin1StringView("@String(") + text + u')', true);
    if (text.startsWith(u'@'))
        return escapeValue(u'@' + text, true);
    return escapeValue(text, true);
}

} // namespace

Contents parse(QByteArrayView data)
{
    Contents contents;
    if (data.startsWith("\xEF\xBB\xBF"))
        data = data.sliced(3);

    QString section;           // "" or "Name/"
    bool sectionBroken = false; // the lines of a broken section header are not read either
    LineReader reader(data);
    Line line;
    while (reader.next(line)) {
        if (line.text.startsWith('[')) {
            const qsizetype close = line.text.indexOf(']');
            const QByteArrayView name =
                trimmed(close < 0 ? line.text.sliced(1) : line.text.sliced(1, close - 1));
            sectionBroken = close < 0 || line.openQuote || name.isEmpty() ||
                            !trimmed(line.text.sliced(close + 1)).isEmpty() || !isCleanText(name);
            if (sectionBroken) {
                contents.badLines.append(line.number);
                continue;
            }
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                section.clear();
            else if (name.compare("%general", Qt::CaseInsensitive) == 0)
                section = fromUtf8(name.sliced(1)) + u'/';
            else
                section = unescapeKey(name) + u'/';
            continue;
        }
        if (sectionBroken || line.openQuote || line.equals < 0 || !isCleanText(line.text)) {
            contents.badLines.append(line.number);
            continue;
        }
        const QByteArrayView rawKey = trimmed(line.text.first(line.equals));
        const QString key = section + unescapeKey(rawKey);
        if (rawKey.isEmpty() || normalizedKey(key) != key) {
            contents.badLines.append(line.number);
            continue;
        }
        const DecodedValue decoded = decodeValue(line.text.sliced(line.equals + 1));
        const std::optional<Value> value =
            decoded.isList ? std::nullopt : classify(decoded.text);
        if (!value) {
            contents.badLines.append(line.number);
            continue;
        }
        auto same = std::find_if(contents.entries.begin(), contents.entries.end(),
                                 [&](const Entry& e) { return e.key == key; });
        if (same != contents.entries.end()) {
            // The writer never repeats a name; the later one counts, as it does for QSettings.
            contents.badLines.append(line.number);
            same->value = *value;
            continue;
        }
        contents.entries.append(Entry{key, *value});
    }
    return contents;
}

QByteArray serialize(const QList<Entry>& entries)
{
    QList<QString> sections;
    for (const Entry& e : entries) {
        const qsizetype slash = e.key.indexOf(u'/');
        const QString section = slash < 0 ? QString() : e.key.first(slash);
        if (!sections.contains(section))
            sections.append(section);
    }
    QByteArray out;
    for (const QString& section : sections) {
        QByteArray header = escapeKey(section);
        if (header.isEmpty())
            header = "[General]";
        else if (header.compare("general", Qt::CaseInsensitive) == 0)
            // "[General]" is the section of names without one; "%" keeps this one apart, with
            // its letter case ("[%General]" for "General", as QSettings writes it).
            header = "[%" + header + ']';
        else
            header = '[' + header + ']';
        if (!out.isEmpty())
            out += '\n';
        out += header + '\n';
        for (const Entry& e : entries) {
            const qsizetype slash = e.key.indexOf(u'/');
            if ((slash < 0 ? QString() : e.key.first(slash)) != section)
                continue;
            out += escapeKey(slash < 0 ? e.key : e.key.sliced(slash + 1)) + '=' +
                   valueText(e.value) + '\n';
        }
    }
    return out;
}

QString normalizedKey(const QString& key)
{
    QString result;
    result.reserve(key.size());
    for (const QChar c : key) {
        if (c == u'/' && (result.isEmpty() || result.endsWith(u'/')))
            continue;
        result += c;
    }
    if (result.endsWith(u'/'))
        result.chop(1);
    return result;
}

} // namespace SettingsFile
