#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// The line reader of one connection: bytes in, lines out. Backspace removes the byte before it
// (also one received earlier), a tab becomes spaces up to the next multiple of 8 in the buffer,
// and a line ends at CR LF. More than 80 bytes without a line end pass the line limit, and so
// do more than ReceiveLimit bytes received since the last line end, however few of them editing
// left: a peer that keeps typing and erasing never ends a line.
class LineReader
{
public:
    static constexpr qsizetype LineLimit = 80;
    // Far above the longest line a peer sends in one piece: "URL:", an address of at most 5000
    // characters, CR LF.
    static constexpr qsizetype ReceiveLimit = 65536;

    // Adds received bytes; returns the complete lines they finish, each with its CR LF. Once
    // the receive limit is passed nothing more is read: the lines finished before it are the
    // last.
    QList<QByteArray> feed(QByteArrayView bytes);
    bool limitExceeded() const { return m_overrun || m_buffer.size() > LineLimit; }
    void clear();
    qsizetype buffered() const { return m_buffer.size(); }

    // A received line as text: decoded with the code page, every CR and LF at its end removed.
    static QString decodeLine(QByteArrayView line);

private:
    QByteArray m_buffer;
    // Bytes received since the last line end, edited away or not.
    qsizetype m_received = 0;
    bool m_overrun = false;
};
