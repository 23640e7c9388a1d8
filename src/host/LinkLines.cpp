#include "LinkLines.h"

#include "platform/AnsiCodePage.h"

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
