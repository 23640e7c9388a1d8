#pragma once

#include "link/LineReader.h"

#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

class LineClient;

// What handles the lines of the browser link (BrowserLink).
class LineHandler
{
public:
    virtual ~LineHandler() = default;
    // Handles client.lastLine(). May wait in a nested event loop; throws nothing. True when the
    // line ended a request (a fill, a capture), after which the other connections have their
    // turn before this one's next line is handled.
    virtual bool handleLine(LineClient& client) = 0;
};

// One connection of the browser link.
class LineClient : public QObject
{
    Q_OBJECT

public:
    explicit LineClient(QTcpSocket* socket, QObject* parent = nullptr);

    // The line being handled, decoded, without its line end.
    const QString& lastLine() const { return m_lastLine; }

    // Sends the text and CR LF, in the code page.
    void send(const QString& text);
    void close();
    bool isOpen() const { return !m_closed; }
    // The line being handled waits for its answer (a fill asked while the program starts):
    // nothing more of this connection is read until releaseLines(), which takes its further
    // lines up again, in order.
    void holdLines() { m_held = true; }
    void releaseLines();
    quint16 peerPort() const { return m_socket->peerPort(); }

signals:
    // An answer went out on this connection.
    void sent(const QByteArray& bytes);
    void linesReleased();

private:
    friend class LineServer;
    QString m_lastLine;
    QTcpSocket* m_socket;
    LineReader m_reader;
    QList<QByteArray> m_pending;
    bool m_handling = false;
    bool m_closed = false;
    bool m_held = false;
};

// The listening socket on 127.0.0.1 (never another address), with the system's largest backlog
// and any number of connections. Each accepted connection whose other end belongs to another
// user of this machine, or whose owner cannot be found, is closed at once; the others get the
// banner and have their lines handled.
class LineServer : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 DefaultPort = 10583;
    static constexpr auto Banner = "Welcome to Torvane";

    explicit LineServer(QObject* parent = nullptr);

    void setHandler(LineHandler* handler) { m_handler = handler; }
    // Listens; on failure returns the text for the user: the step, the system's text and number.
    QString listen(quint16 port);
    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    int connectionCount() const;

    // The port of the browser link: TORVANE_LINK_PORT when set (tests), else 10583.
    static quint16 configuredPort();

private:
    void accept();
    void serve(LineClient* client);
    void discard(LineClient* client);

    QTcpServer m_server;
    LineHandler* m_handler = nullptr;
    bool m_acceptBooked = false;
};
