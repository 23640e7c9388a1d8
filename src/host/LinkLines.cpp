#include "LinkLines.h"

#include "platform/AnsiCodePage.h"

#include <algorithm>

namespace LinkLines {

QByteArray line(const char* prefix, const QString& text, qsizetype limit)
{
    // Cut after the conversion: one byte is one character on the server's side, and a pair of
    // surrogates that became one "?" counts once.
    QByteArray bytes = AnsiCodePage::fromUnicode(text).left(limit);
    for (char& c : bytes) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    }
    return QByteArray(prefix) + bytes + "\r\n";
}

QByteArray fillRequest(const QString& address)
{
    return line("URL:", address, AddressLimit);
}

QByteArray overLineLimit()
{
    return QByteArray(LineLimit + 1, ' ');
}

QByteArray captureLines(const Capture& capture)
{
    // "E2:" last: it sets the capture off.
    return line("EName:", capture.name, FieldLimit) + line("EWWW:", capture.address, FieldLimit) +
           line("ELogin:", capture.login, FieldLimit) + line("EPass:", capture.password, FieldLimit) +
           line("E1:", capture.extra1, FieldLimit) + line("E2:", capture.extra2, FieldLimit);
}

QByteArray passwordChangeLines(const PasswordChange& change)
{
    // "CNew:" last: it sets the change off.
    return line("CName:", change.name, FieldLimit) + line("CWWW:", change.address, FieldLimit) +
           line("CLogin:", change.login, FieldLimit) + line("COld:", change.current, FieldLimit) +
           line("CNew:", change.next, FieldLimit);
}

QByteArray siteRequest(const QString& address)
{
    return line("SITE:", address, AddressLimit);
}

bool isEntryId(const QString& entry)
{
    if (entry.size() != 32)
        return false;
    for (QChar c : entry) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

QByteArray pickRequest(const QString& entry, const QString& address)
{
    return line("PICK:", entry + u' ' + address, 32 + 1 + AddressLimit);
}

QByteArray codeRequest(const QString& entry, const QString& address)
{
    return line("CODE:", entry + u' ' + address, 32 + 1 + AddressLimit);
}

CodeReplyReader::State CodeReplyReader::feed(QByteArrayView bytes)
{
    if (m_state != State::Waiting)
        return m_state;
    m_buffer.append(bytes);
    const qsizetype end = m_buffer.indexOf("\r\n");
    if (end < 0)
        return m_state = m_buffer.size() > MaxBytes ? State::Invalid : State::Waiting;
    const QByteArray text = m_buffer.first(end);
    if (!text.startsWith("CODE:"))
        return m_state = State::Invalid;
    const QByteArray rest = text.sliced(5);
    for (const char* word : {"LOCKED", "REFUSED", "UNKNOWN", "NONE", "MALFORMED"}) {
        if (rest == word) {
            m_refusal = QString::fromLatin1(word);
            return m_state = State::Refusal;
        }
    }
    const qsizetype blank = rest.indexOf(' ');
    const QByteArray digits = rest.first(std::max<qsizetype>(blank, 0));
    const QByteArray seconds = blank < 0 ? QByteArray() : rest.sliced(blank + 1);
    const auto allDigits = [](const QByteArray& t) {
        return !t.isEmpty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (digits.size() < 6 || digits.size() > 8 || !allDigits(digits) || !allDigits(seconds) ||
        seconds.size() > 3 || seconds.toInt() < 1)
        return m_state = State::Invalid;
    m_code = QString::fromLatin1(digits);
    m_seconds = seconds.toInt();
    return m_state = State::Code;
}

SiteReplyReader::State SiteReplyReader::feed(QByteArrayView bytes)
{
    if (m_state != State::Waiting)
        return m_state;
    m_received += bytes.size();
    if (m_received > MaxBytes)
        return m_state = State::Invalid;
    m_buffer.append(bytes);
    qsizetype end;
    while (m_state == State::Waiting && (end = m_buffer.indexOf("\r\n")) >= 0) {
        const QByteArray text = m_buffer.first(end);
        m_buffer.remove(0, end + 2);
        if (m_expected < 0) {
            if (text == "SITE:LOCKED")
                return m_state = State::Locked;
            if (!text.startsWith("SITE:"))
                return m_state = State::Invalid;
            QByteArray count = text.sliced(5);
            if (count.endsWith(" FILL")) {
                m_fillsFirst = true;
                count.chop(5);
            }
            bool ok = false;
            m_expected = count.toLongLong(&ok);
            if (!ok || m_expected < 0 || m_expected > 100000 || count.startsWith('+'))
                return m_state = State::Invalid;
        } else {
            const char* const prefixes[] = {"SI:", "SN:", "SL:"};
            const QByteArrayView prefix(prefixes[m_lines % 3]);
            if (!text.startsWith(prefix))
                return m_state = State::Invalid;
            const QString value = AnsiCodePage::toUnicode(QByteArrayView(text).sliced(prefix.size()));
            switch (m_lines % 3) {
            case 0: {
                const qsizetype blank = value.indexOf(u' ');
                if (blank < 0)
                    return m_state = State::Invalid;
                m_entries.append({value.first(blank), value.sliced(blank + 1), {}, {}});
                break;
            }
            case 1:
                m_entries.last().name = value;
                break;
            default:
                m_entries.last().login = value;
                break;
            }
            ++m_lines;
        }
        if (m_lines == 3 * m_expected)
            m_state = State::Complete;
    }
    return m_state;
}

FillReplyReader::State FillReplyReader::feed(QByteArrayView bytes)
{
    if (m_state != State::Waiting)
        return m_state;
    m_received += bytes.size();
    if (m_received > MaxBytes)
        return m_state = State::Invalid;
    m_buffer.append(bytes);
    static const char* const prefixes[] = {"EL:", "EP:", "E1:", "E2:"};
    QString* const cells[] = {&m_cells.login, &m_cells.password, &m_cells.extra1, &m_cells.extra2};
    qsizetype end;
    while (m_lines < 4 && (end = m_buffer.indexOf("\r\n")) >= 0) {
        const QByteArray text = m_buffer.first(end);
        m_buffer.remove(0, end + 2);
        if (m_refusals && m_lines == 0 && text.startsWith("PICK:")) {
            m_refusal = QString::fromLatin1(text.sliced(5));
            return m_state = State::Complete;
        }
        const QByteArrayView prefix(prefixes[m_lines]);
        if (!text.startsWith(prefix))
            return m_state = State::Invalid;
        *cells[m_lines] = AnsiCodePage::toUnicode(QByteArrayView(text).sliced(prefix.size()));
        ++m_lines;
    }
    if (m_lines == 4)
        return m_state = State::Complete;
    return m_state;
}

} // namespace LinkLines
