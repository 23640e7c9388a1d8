#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include "LinkLines.h"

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

    enum class Kind { Fill, Capture, Filled };

    LinkRequest(Kind kind, QByteArray lines, quint16 port, Timeouts timeouts,
                QObject* parent = nullptr);

    void start();
    // Ends the request now, closing its connection; it finishes as cancelled.
    void cancel();

signals:
    // Exactly once: the reply's fields without the id ("status" and what goes with it).
    void finished(const QJsonObject& reply);

private:
    enum class Stage { Connecting, Banner, Answer, Writing };

    void readBytes();
    void wrote(qint64 bytes);
    void failed(QAbstractSocket::SocketError error);
    void timedOut();
    void finish(QJsonObject reply, bool gracefully = false);

    const Kind m_kind;
    const QByteArray m_lines;
    const quint16 m_port;
    const Timeouts m_timeouts;
    QTcpSocket m_socket;
    QTimer m_timer;
    Stage m_stage = Stage::Connecting;
    QByteArray m_banner;
    qint64 m_written = 0;
    LinkLines::FillReplyReader m_reply;
    bool m_done = false;
};
