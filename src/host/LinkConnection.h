#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

// One TCP connection to the line server on 127.0.0.1, on a plain non-blocking socket: a
// request's answer goes out to the browser straight from the read that brought it, with no
// socket buffering or extra turn of the event loop in between. It connects, reads the banner,
// then hands on whatever else arrives.
class LinkConnection : public QObject
{
    Q_OBJECT

public:
    enum class State { Idle, Connecting, Banner, Open, Closed };
    enum class Failure {
        Refused,    // nothing listens on the port
        NotTorvane, // another program's banner, none, or more than the banner before a request
        Closed,     // the other end closed or reset the connection
        Error,      // anything else the system reports
    };

    explicit LinkConnection(quint16 port, QObject* parent = nullptr);
    ~LinkConnection() override;

    // Starts connecting. A failure is reported from the event loop, never from inside open().
    void open();
    State state() const { return m_state; }

    // For a connection opened ahead of its request: true when it is open, the other end has not
    // closed it, and nothing came after the banner. Asked of the socket itself, so that a close
    // which the event loop has not handled yet counts too.
    bool unused() const;

    // The whole of `bytes` in one write when the socket takes it (a fresh connection always
    // does); what is left goes out as the socket drains. False when the connection failed.
    bool send(QByteArrayView bytes);
    // Bytes given to send() that the socket has not taken yet.
    qsizetype unsent() const { return m_unsent.size(); }

    // Closes the descriptor now. Nothing more is reported.
    void close();

signals:
    // The banner has been read: the connection is Torvane's and ready for lines.
    void opened();
    // Bytes that came after the banner.
    void received(QByteArrayView bytes);
    // Everything given to send() has gone out.
    void drained();
    // Exactly once, unless close() came first; the connection is Closed by then.
    void failed(LinkConnection::Failure failure, const QString& text);

private:
    void connected();
    void readable();
    void writable();
    void shut();
    void fail(Failure failure, const QString& text);
    void failLater(Failure failure, const QString& text);

    const quint16 m_port;
    int m_fd = -1;
    State m_state = State::Idle;
    QSocketNotifier* m_reader = nullptr;
    QSocketNotifier* m_writer = nullptr;
    QByteArray m_banner;
    QByteArray m_unsent;
    // Closed by its owner: no failure is reported any more.
    bool m_quiet = false;
};
