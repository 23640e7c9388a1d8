#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// The line reader of one connection: bytes in, lines out. Backspace removes the byte before it
// (also one received earlier), a tab becomes spaces up to the next multiple of 8 in the buffer,
// and a line ends at CR LF. More than 80 bytes without a line end pass the line limit.
class LineReader
{
public:
    static constexpr qsizetype LineLimit = 80;

    // Adds received bytes; returns the complete lines they finish, each with its CR LF.
    QList<QByteArray> feed(QByteArrayView bytes);
    bool limitExceeded() const { return m_buffer.size() > LineLimit; }
    void clear() { m_buffer.clear(); }
    qsizetype buffered() const { return m_buffer.size(); }

    // A received line as text: decoded with the code page, every CR and LF at its end removed.
    static QString decodeLine(QByteArrayView line);

private:
    QByteArray m_buffer;
};
