#include "link/LineServer.h"

#include "link/LineCommand.h"
#include "link/PeerOwner.h"
#include "platform/AnsiCodePage.h"

#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>

LineClient::LineClient(QTcpSocket* socket, QObject* parent) : QObject(parent), m_socket(socket)
{
    socket->setParent(this);
}

void LineClient::send(const QString& text)
{
    if (m_closed)
        return;
    const QByteArray bytes = AnsiCodePage::fromUnicode(text) + "\r\n";
    // Out at once, in the order the answers were made. With nothing queued before it, the
    // answer goes straight to the descriptor: the socket's own write would arm its write
    // notifier and disarm it again on every answer, and each of those wakes the event loop.
    // What the kernel does not take at once (or an error, which the socket then reports as
    // its own) goes the usual way.
    qsizetype done = 0;
    if (m_socket->bytesToWrite() == 0) {
        const ssize_t n = ::send(int(m_socket->socketDescriptor()), bytes.constData(),
                                 size_t(bytes.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0)
            done = n;
    }
    if (done < bytes.size()) {
        m_socket->write(bytes.constData() + done, bytes.size() - done);
        m_socket->flush();
    }
    emit sent(bytes);
}

void LineClient::releaseLines()
{
    if (!m_held)
        return;
    m_held = false;
    emit linesReleased();
}

void LineClient::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_reader.clear();
    m_pending.clear();
    m_socket->abort();
}

LineServer::LineServer(QObject* parent) : QObject(parent)
{
    // Qt accepts for as long as connections keep coming, and would run our handler for each
    // inside that one notification: clients arriving faster than their owners are looked up
    // would then keep every timer and window waiting (the start sequence among them). So the
    // handler only books a turn; Qt stops accepting at its pending limit, and the turn takes
    // what is pending once the event loop has served the others.
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        if (m_acceptBooked)
            return;
        m_acceptBooked = true;
        QMetaObject::invokeMethod(this, &LineServer::accept, Qt::QueuedConnection);
    });
    // Out of descriptors (or another passing failure) Qt stops accepting for good; the link
    // must come back once connections are closed again.
    connect(&m_server, &QTcpServer::acceptError, this, [this] {
        QTimer::singleShot(100, this, [this] {
            if (m_server.isListening())
                m_server.resumeAccepting();
        });
    });
}

quint16 LineServer::configuredPort()
{
    bool ok = false;
    const uint port = qEnvironmentVariable("TORVANE_LINK_PORT").toUInt(&ok);
    return ok && port <= 65535 ? quint16(port) : DefaultPort;
}

QString LineServer::listen(quint16 port)
{
    // The socket is made by hand so that a failure names its step and the system's error.
    auto failure = [port](const char* step) {
        const int error = errno;
        return QStringLiteral("Cannot start the browser link on 127.0.0.1:%1 (%2): %3 (error %4)")
            .arg(port)
            .arg(QString::fromLatin1(step), QString::fromLocal8Bit(std::strerror(error)))
            .arg(error);
    };
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failure("socket");
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        const QString text = failure("bind");
        ::close(fd);
        return text;
    }
    // The system's largest backlog: a burst of clients beyond it would be left waiting on
    // handshakes that the kernel drops, never served.
    if (::listen(fd, SOMAXCONN) != 0) {
        const QString text = failure("listen");
        ::close(fd);
        return text;
    }
    if (!m_server.setSocketDescriptor(fd)) {
        ::close(fd);
        return QStringLiteral("Cannot start the browser link on 127.0.0.1:%1: %2")
            .arg(port)
            .arg(m_server.errorString());
    }
    return {};
}

int LineServer::connectionCount() const
{
    return int(findChildren<LineClient*>(Qt::FindDirectChildrenOnly).size());
}

void LineServer::accept()
{
    m_acceptBooked = false;
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // Another account of this machine may connect to a loopback port too; it gets nothing,
        // and neither does a peer whose owner cannot be found (one already gone, for instance).
        const std::optional<uid_t> owner = peerOwner(socket->peerAddress(), socket->peerPort(),
                                                     socket->localAddress(), socket->localPort());
        if (!owner || *owner != ::getuid()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* client = new LineClient(socket, this);
        connect(socket, &QTcpSocket::readyRead, client, [this, client] { serve(client); });
        // From the event loop: the release comes from inside another connection's line.
        connect(client, &LineClient::linesReleased, client, [this, client] { serve(client); }, Qt::QueuedConnection);
        connect(socket, &QTcpSocket::disconnected, client, [this, client] {
            client->m_closed = true;
            discard(client);
        });
        socket->write(QByteArray(Banner) + "\r\n");
    }
}

void LineServer::discard(LineClient* client)
{
    // A connection whose line waits in a prompt is let go once that line is done.
    if (!client->m_handling)
        client->deleteLater();
}

void LineServer::serve(LineClient* client)
{
    if (client->m_handling || client->m_held)
        return;
    client->m_handling = true;
    // Lines that came in while a line waited (in a prompt) are taken up here, in order.
    while (!client->m_closed) {
        client->m_pending += client->m_reader.feed(client->m_socket->readAll());
        if (client->m_pending.isEmpty()) {
            if (client->m_reader.limitExceeded())
                client->close();
            break;
        }
        client->m_lastLine = LineReader::decodeLine(client->m_pending.takeFirst());
        if (isHttpRequestLine(client->m_lastLine)) {
            // A web page speaking through the browser: nothing it sent is handled.
            client->close();
            break;
        }
        const bool requestDone = m_handler && m_handler->handleLine(*client);
        if (client->m_held)
            break;
        if (requestDone && !client->m_closed &&
            (!client->m_pending.isEmpty() || client->m_socket->bytesAvailable() > 0)) {
            // A request can take long (a capture saves the list): a connection that sends
            // faster than that would otherwise keep every other one waiting.
            QMetaObject::invokeMethod(client, [this, client] { serve(client); }, Qt::QueuedConnection);
            break;
        }
    }
    client->m_handling = false;
    if (client->m_closed)
        discard(client);
}
