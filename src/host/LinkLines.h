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

// A password changed on a page's form: the login cell when the page shows one, the current
// password's value and the new password's cell. Its last line sets it off.
struct PasswordChange
{
    QString name, address, login, current, next;
};
QByteArray passwordChangeLines(const PasswordChange& change);

// The entries of a page's site, and the fill of the one picked (`entry`: its id, 32
// hexadecimal digits; false when it is none).
QByteArray siteRequest(const QString& address);
bool isEntryId(const QString& entry);
QByteArray pickRequest(const QString& entry, const QString& address);
// The current two-factor code of the one picked; never its key.
QByteArray codeRequest(const QString& entry, const QString& address);

// Reads the answer to a "CODE:" line: one line, the code's digits, a blank and its seconds
// left; or the word that says why there is none (LOCKED, REFUSED, UNKNOWN, NONE, MALFORMED).
class CodeReplyReader
{
public:
    enum class State { Waiting, Code, Refusal, Invalid };
    static constexpr qsizetype MaxBytes = 256;

    State feed(QByteArrayView bytes);
    const QString& code() const { return m_code; }
    int seconds() const { return m_seconds; }
    const QString& refusal() const { return m_refusal; }

private:
    QByteArray m_buffer;
    QString m_code;
    int m_seconds = 0;
    QString m_refusal;
    State m_state = State::Waiting;
};

// The answer to a fill: the four form-field cells ("name=value").
struct FillCells
{
    QString login, password, extra1, extra2;
};

// One of a site's entries as Torvane names it: never a password.
struct SiteEntry
{
    QString entry, match, name, login;
};

// Reads the answer to a "SITE:" line: "SITE:LOCKED", or "SITE:" with the count (and " FILL"
// when the first is filled without asking), then three lines for each entry.
class SiteReplyReader
{
public:
    enum class State { Waiting, Complete, Locked, Invalid };
    static constexpr qsizetype MaxBytes = 4 * 1024 * 1024;

    State feed(QByteArrayView bytes);
    const QList<SiteEntry>& entries() const { return m_entries; }
    bool fillsFirst() const { return m_fillsFirst; }

private:
    QByteArray m_buffer;
    qsizetype m_received = 0;
    qsizetype m_expected = -1;
    int m_lines = 0;
    bool m_fillsFirst = false;
    QList<SiteEntry> m_entries;
    State m_state = State::Waiting;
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
    // For the answer to "PICK:": instead of a fill, one line "PICK:" and why there is none
    // (LOCKED, REFUSED, UNKNOWN, MALFORMED); Complete then, with the word here.
    void allowRefusal() { m_refusals = true; }
    const QString& refusal() const { return m_refusal; }

private:
    bool m_refusals = false;
    QString m_refusal;
    QByteArray m_buffer;
    qsizetype m_received = 0;
    int m_lines = 0;
    FillCells m_cells;
    State m_state = State::Waiting;
};

} // namespace LinkLines
