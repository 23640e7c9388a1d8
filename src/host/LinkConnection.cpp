#include "LinkConnection.h"

#include "LinkLines.h"

#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

LinkConnection::LinkConnection(quint16 port, QObject* parent) : QObject(parent), m_port(port) {}

LinkConnection::~LinkConnection()
{
    close();
}

void LinkConnection::open()
{
    if (m_state != State::Idle)
        return;
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        failLater(Failure::Error, systemText(errno));
        return;
    }
    // The lines go out in one write each way; nothing is gained by holding a segment back.
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_reader = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    m_reader->setEnabled(false);
    connect(m_reader, &QSocketNotifier::activated, this, &LinkConnection::readable);
    m_writer = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    connect(m_writer, &QSocketNotifier::activated, this, &LinkConnection::writable);
    m_state = State::Connecting;
    // An interrupted connect goes on by itself, as one in progress does.
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0) {
        connected();
    } else if (errno != EINPROGRESS && errno != EINTR) {
        const int error = errno;
        failLater(error == ECONNREFUSED ? Failure::Refused : Failure::Error, systemText(error));
    }
}

bool LinkConnection::unused() const
{
    if (m_state != State::Open || !m_unsent.isEmpty())
        return false;
    char byte;
    const ssize_t n = ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    // Nothing to read: still open, and silent since the banner.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

bool LinkConnection::send(QByteArrayView bytes)
{
    if (m_state == State::Closed)
        return false;
    if (!m_unsent.isEmpty()) {
        m_unsent.append(bytes);
        return true;
    }
    while (!bytes.isEmpty()) {
        // write(), not send(): /proc/PID/io then counts the lines among the bytes the host wrote,
        // as it counts the replies. A closed peer is an EPIPE: the host ignores SIGPIPE.
        const ssize_t n = ::write(m_fd, bytes.data(), size_t(bytes.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_unsent = bytes.toByteArray();
            m_writer->setEnabled(true);
            return true;
        }
        if (n < 0) {
            const int error = errno;
            failLater(error == EPIPE || error == ECONNRESET ? Failure::Closed : Failure::Error,
                      systemText(error));
            return false;
        }
        bytes = bytes.sliced(n);
    }
    return true;
}

void LinkConnection::close()
{
    m_quiet = true;
    shut();
}

void LinkConnection::shut()
{
    if (m_state == State::Closed)
        return;
    m_state = State::Closed;
    if (m_reader)
        m_reader->setEnabled(false);
    if (m_writer)
        m_writer->setEnabled(false);
    if (m_fd >= 0) {
        // Whatever the server sent is read first: a close over unread bytes resets the
        // connection, and a reset may drop lines the server has not read yet.
        char buffer[4096];
        while (::recv(m_fd, buffer, sizeof(buffer), MSG_DONTWAIT) > 0) {
        }
        ::close(m_fd);
        m_fd = -1;
    }
}

void LinkConnection::connected()
{
    m_state = State::Banner;
    m_writer->setEnabled(false);
    m_reader->setEnabled(true);
}

void LinkConnection::writable()
{
    if (m_state == State::Connecting) {
        int error = 0;
        socklen_t length = sizeof(error);
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (error == 0)
            connected();
        else
            fail(error == ECONNREFUSED ? Failure::Refused : Failure::Error, systemText(error));
        return;
    }
    if (m_state == State::Closed || m_unsent.isEmpty()) {
        m_writer->setEnabled(false);
        return;
    }
    const ssize_t n = ::write(m_fd, m_unsent.constData(), size_t(m_unsent.size()));
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        const int error = errno;
        fail(error == EPIPE || error == ECONNRESET ? Failure::Closed : Failure::Error,
             systemText(error));
        return;
    }
    m_unsent.remove(0, n);
    if (m_unsent.isEmpty()) {
        m_writer->setEnabled(false);
        emit drained();
    }
}

void LinkConnection::readable()
{
    if (m_state != State::Banner && m_state != State::Open)
        return;
    char buffer[65536];
    const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        const int error = errno;
        fail(error == ECONNRESET ? Failure::Closed : Failure::Error, systemText(error));
        return;
    }
    if (n == 0) {
        fail(Failure::Closed, QStringLiteral("Torvane closed the connection"));
        return;
    }
    QByteArrayView bytes(buffer, n);
    if (m_state == State::Banner) {
        m_banner.append(bytes);
        const qsizetype end = m_banner.indexOf("\r\n");
        if (end < 0) {
            // The server's own line limit: a banner that long is not Torvane's.
            if (m_banner.size() > 80)
                fail(Failure::NotTorvane, QStringLiteral("Not Torvane on this port"));
            return;
        }
        if (QByteArrayView(m_banner).first(end) != QByteArrayView(LinkLines::Banner)) {
            fail(Failure::NotTorvane, QStringLiteral("Not Torvane on this port"));
            return;
        }
        // Torvane says nothing more until it is asked: bytes that come with the banner are not
        // an answer to anything.
        if (m_banner.size() > end + 2) {
            fail(Failure::NotTorvane, QStringLiteral("Not Torvane on this port"));
            return;
        }
        m_banner.clear();
        m_state = State::Open;
        emit opened();
        return;
    }
    emit received(bytes);
}

void LinkConnection::fail(Failure failure, const QString& text)
{
    if (m_state == State::Closed)
        return;
    shut();
    emit failed(failure, text);
}

void LinkConnection::failLater(Failure failure, const QString& text)
{
    // Closed now, said later: the caller is still setting the connection up.
    shut();
    QTimer::singleShot(0, this, [this, failure, text] {
        if (!m_quiet)
            emit failed(failure, text);
    });
}
