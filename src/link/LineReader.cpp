#include "link/LineReader.h"

#include "platform/AnsiCodePage.h"

#include <QVarLengthArray>

#include <algorithm>

void LineReader::clear()
{
    m_buffer.clear();
    m_received = 0;
    m_overrun = false;
}

QList<QByteArray> LineReader::feed(QByteArrayView bytes)
{
    // The line ends made by these bytes: where each ends in the buffer, and how many bytes came
    // since the line end before it. A backspace can take one back; then its bytes count again.
    struct LineEnd
    {
        qsizetype at;
        qsizetype received;
    };
    QVarLengthArray<LineEnd, 16> ends;
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size && !m_overrun;) {
        const qsizetype allowed = ReceiveLimit - m_received;
        if (allowed <= 0) {
            m_overrun = true;
            break;
        }
        // Bytes that editing leaves alone are taken a run at a time.
        const qsizetype last = std::min(size, i + allowed);
        qsizetype plain = i;
        while (plain < last && bytes[plain] != '\b' && bytes[plain] != '\t' && bytes[plain] != '\n')
            ++plain;
        m_buffer.append(bytes.data() + i, plain - i);
        m_received += plain - i;
        i = plain;
        if (i == last)
            continue;
        const char byte = bytes[i++];
        ++m_received;
        if (byte == '\b') {
            if (!m_buffer.isEmpty()) {
                m_buffer.chop(1);
                if (!ends.isEmpty() && ends.back().at > m_buffer.size()) {
                    m_received += ends.back().received;
                    ends.pop_back();
                }
            }
        } else if (byte == '\t') {
            m_buffer.append(8 - m_buffer.size() % 8, ' ');
        } else {
            m_buffer.append(byte);
            if (m_buffer.size() >= 2 && m_buffer.at(m_buffer.size() - 2) == '\r') {
                ends.append({m_buffer.size(), m_received});
                m_received = 0;
            }
        }
    }
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype end; (end = m_buffer.indexOf("\r\n", start)) >= 0; start = end + 2)
        lines.append(m_buffer.sliced(start, end + 2 - start));
    m_buffer.remove(0, start);
    return lines;
}

QString LineReader::decodeLine(QByteArrayView line)
{
    while (!line.isEmpty() && (line.back() == '\r' || line.back() == '\n'))
        line.chop(1);
    return AnsiCodePage::toUnicode(line);
}
