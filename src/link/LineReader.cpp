#include "LineReader.h"

#include "platform/AnsiCodePage.h"

QList<QByteArray> LineReader::feed(QByteArrayView bytes)
{
    for (const char byte : bytes) {
        if (byte == '\b') {
            if (!m_buffer.isEmpty())
                m_buffer.chop(1);
        } else if (byte == '\t') {
            m_buffer.append(8 - m_buffer.size() % 8, ' ');
        } else {
            m_buffer.append(byte);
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
