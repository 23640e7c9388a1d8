#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include "LinkConnection.h"
#include "LinkLines.h"

#include <memory>

// One request of the add-on, on a connection of its own. The line server's replies carry no
// request id and an unknown page is answered by silence, so a connection shared by two fills
// could hand the second page the first one's reply.
class LinkRequest : public QObject
{
    Q_OBJECT

public:
    struct Timeouts
    {
        // Connecting and the banner, and the writing of a capture: the server answers at once.
        int answerMs = 5000;
        // A fill: Torvane may be asking the user for the master password meanwhile.
        int fillMs = 120000;
    };

    // Hello only opens a connection and reads the banner: whether Torvane answers, without
    // a fill, which has effects there (a prompt, a log-out at level High).
    // Site, Pick and Code are always answered (their answers say why there is nothing);
    // Change is sent as a capture is.
    enum class Kind { Fill, Capture, Filled, Hello, Site, Pick, Change, Code };

    LinkRequest(Kind kind, QByteArray lines, quint16 port, Timeouts timeouts,
                QObject* parent = nullptr);
    ~LinkRequest() override;

    // Runs on `spare`, a connection opened ahead that nothing has used, when it is still good;
    // on a new connection when there is none, or when it turns out closed or not silent.
    void start(std::unique_ptr<LinkConnection> spare = nullptr);
    // Ends the request now, closing its connection; it finishes as cancelled.
    void cancel();
    // For a fill still without an answer: asks Torvane whether it is done with it. Torvane
    // takes a connection's lines one at a time and closes one that sends more than its line
    // limit without a line end; so behind the address, that many bytes without one are a
    // close as soon as Torvane has handled the address. Silence and a close mean nothing to
    // fill (no entry, or logged out); an open connection means Torvane is still deciding:
    // asking for the master password.
    void settle();

    // True when Torvane took the request: it answered, took the lines, or kept the connection
    // open until the time-out.
    bool servedByTorvane() const { return m_served; }

signals:
    // Exactly once: the reply's fields without the id ("status" and what goes with it).
    void finished(const QJsonObject& reply);

private:
    enum class Stage { Connecting, Answer, Writing };

    void use(std::unique_ptr<LinkConnection> connection, bool spare);
    void openNew();
    void opened();
    void sendLines();
    void received(QByteArrayView bytes);
    void drained();
    void failed(LinkConnection::Failure failure, const QString& text);
    void timedOut();
    void finish(const QJsonObject& reply);

    const Kind m_kind;
    const QByteArray m_lines;
    const quint16 m_port;
    const Timeouts m_timeouts;
    std::unique_ptr<LinkConnection> m_connection;
    QTimer m_timer;
    Stage m_stage = Stage::Connecting;
    // On the spare, with nothing sent yet: a failure there is no answer, a new connection is.
    bool m_onSpare = false;
    bool m_served = false;
    bool m_settling = false;
    LinkLines::FillReplyReader m_reply;
    LinkLines::SiteReplyReader m_siteReply;
    LinkLines::CodeReplyReader m_codeReply;
    void receivedFill(QByteArrayView bytes);
    void receivedCode(QByteArrayView bytes);
    void receivedSite(QByteArrayView bytes);
    bool m_done = false;
};
