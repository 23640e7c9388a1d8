#pragma once

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Plain sockets against the browser link, as an add-on's host speaks to it.

// A free loopback port, given up again at once: the program takes it next.
inline quint16 freePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// Reads what arrives within `ms` of quiet, up to `wanted` bytes.
inline QByteArray readFor(int fd, int ms, qsizetype wanted)
{
    QByteArray got;
    pollfd p{fd, POLLIN, 0};
    while (got.size() < wanted && ::poll(&p, 1, ms) > 0) {
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, n);
    }
    return got;
}

// A connection to the port (-1: refused).
inline int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool sendAll(int fd, const QByteArray& bytes)
{
    return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

// One fill on a new connection: what came back within `ms` after the request (the banner
// left out); empty when nothing came or nothing listens.
inline QByteArray askFill(quint16 port, const QByteArray& address, int ms)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return {};
    QByteArray line("URL:");
    line.append(address).append("\r\n");
    QByteArray answer;
    if (readFor(fd, 2000, 20).startsWith("Welcome to Torvane") && sendAll(fd, line))
        answer = readFor(fd, ms, 1000);
    ::close(fd);
    return answer;
}
