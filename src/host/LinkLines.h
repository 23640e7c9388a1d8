#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The lines the host sends to the line server, and the fill reply it reads back. The server's
// rules hold here too: text in the code page ("?" for what it cannot hold), an address cut at
// 5000 characters and a capture field at 1000.
namespace LinkLines {

constexpr qsizetype AddressLimit = 5000;
constexpr qsizetype FieldLimit = 1000;
// The server's limit of bytes without a line end.
constexpr qsizetype LineLimit = 80;
constexpr auto Banner = "Welcome to Torvane";

// The prefix, then the text, then CR LF. Control characters in the text become "?" as well: a
// CR LF would end the line early and a backspace would eat the prefix, so a page could make
// its field values into commands.
QByteArray line(const char* prefix, const QString& text, qsizetype limit);

QByteArray fillRequest(const QString& address);
// More bytes than the server's line limit, without a line end: the server closes the
// connection once it gets to them.
QByteArray overLineLimit();

struct Capture
{
    QString name, address, login, password, extra1, extra2;
};
// The six capture lines; the server acts on the capture when the last of them arrives.
QByteArray captureLines(const Capture& capture);

// The answer to a fill: the four form-field cells ("name=value").
struct FillCells
{
    QString login, password, extra1, extra2;
};

// Reads the answer to a "URL:" line as it comes: four lines "EL:", "EP:", "E1:", "E2:".
class FillReplyReader
{
public:
    enum class State { Waiting, Complete, Invalid };

    // Bytes beyond this without a complete answer mean the peer is not the line server.
    static constexpr qsizetype MaxBytes = 512 * 1024;

    State feed(QByteArrayView bytes);
    const FillCells& cells() const { return m_cells; }

private:
    QByteArray m_buffer;
    qsizetype m_received = 0;
    int m_lines = 0;
    FillCells m_cells;
    State m_state = State::Waiting;
};

} // namespace LinkLines
