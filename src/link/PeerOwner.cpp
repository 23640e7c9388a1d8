#include "link/PeerOwner.h"

#include <QFile>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// What the kernel's socket diagnostics said of one socket.
struct SockDiagAnswer
{
    enum class Kind { Owner, Gone, NotFound, NoAnswer } kind = Kind::NoAnswer;
    uid_t owner = 0;
};

// Once the diagnostics have found a socket, they are there on this machine: "not found" from
// then on is the truth, not a kernel without them.
std::atomic<bool> g_sockDiagAnswers{false};

// The kernel's socket table asked for the one socket whose source is the peer's address and
// port and whose destination is ours: that socket's owner is the peer's user.
SockDiagAnswer askSockDiag(quint32 peerIp, quint16 peerPort, quint32 localIp, quint16 localPort)
{
    using Kind = SockDiagAnswer::Kind;
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return {};
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = htons(peerPort);
    message.request.id.idiag_dport = htons(localPort);
    message.request.id.idiag_src[0] = htonl(peerIp);
    message.request.id.idiag_dst[0] = htonl(localIp);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    SockDiagAnswer result;
    if (::sendto(fd, &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) ==
        ssize_t(sizeof(message))) {
        alignas(nlmsghdr) char answer[4096];
        const ssize_t got = ::recv(fd, answer, sizeof(answer), 0);
        auto* reply = reinterpret_cast<nlmsghdr*>(answer);
        if (got > 0 && NLMSG_OK(reply, size_t(got)) && reply->nlmsg_type == SOCK_DIAG_BY_FAMILY) {
            g_sockDiagAnswers = true;
            const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
            // Without an inode no program holds the socket any more (closed or in time-wait),
            // and the uid the kernel shows for it is not its owner's.
            result = found->idiag_inode != 0 ? SockDiagAnswer{Kind::Owner, found->idiag_uid}
                                             : SockDiagAnswer{Kind::Gone};
        } else if (got > 0 && NLMSG_OK(reply, size_t(got)) && reply->nlmsg_type == NLMSG_ERROR) {
            const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(reply));
            if (error->error == -ENOENT)
                result.kind = Kind::NotFound;
        }
    }
    ::close(fd);
    return result;
}

bool ipv4(const QHostAddress& peer, const QHostAddress& local, quint32& peerIp, quint32& localIp)
{
    bool peerV4 = false;
    bool localV4 = false;
    peerIp = peer.toIPv4Address(&peerV4);
    localIp = local.toIPv4Address(&localV4);
    return peerV4 && localV4;
}

// One end of a connection as /proc/net/tcp writes it: the address in the kernel's byte order
// (little-endian here) and the port, both in upper-case hex. Appended piece by piece: a returned
// QStringBuilder expression (an `auto` result) would refer to temporaries gone at the return.
QByteArray procEndpoint(quint32 ip, quint16 port)
{
    QByteArray text = QByteArray::number(htonl(ip), 16).toUpper().rightJustified(8, '0');
    text += ':';
    text += QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    return text;
}

} // namespace

std::optional<uid_t> PeerOwnerInProcTable(const QHostAddress& peer, quint16 peerPort, const QHostAddress& local,
                                          quint16 localPort)
{
    quint32 peerIp = 0;
    quint32 localIp = 0;
    if (!ipv4(peer, local, peerIp, localIp))
        return std::nullopt;
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray source = procEndpoint(peerIp, peerPort);
    const QByteArray destination = procEndpoint(localIp, localPort);
    // Read to the end: a /proc file has no size, so atEnd() is true as soon as the first buffer
    // is used up, and a busy table is far longer than that.
    const QByteArray text = table.readAll();
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) { // line 0 is the heading
        // sl, local address, remote address, st, tx:rx queue, tr:when, retrnsmt, uid, timeout, inode
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() > 9 && fields[1] == source && fields[2] == destination) {
            // Inode 0: closed by its program or in time-wait, so no longer anyone's.
            if (fields[9] == "0")
                continue;
            bool ok = false;
            const uint uid = fields[7].toUInt(&ok);
            return ok ? std::optional<uid_t>(uid_t(uid)) : std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<uid_t> PeerOwner(const QHostAddress& peer, quint16 peerPort, const QHostAddress& local,
                               quint16 localPort)
{
    quint32 peerIp = 0;
    quint32 localIp = 0;
    if (!ipv4(peer, local, peerIp, localIp))
        return std::nullopt;
    using Kind = SockDiagAnswer::Kind;
    const SockDiagAnswer answer = askSockDiag(peerIp, peerPort, localIp, localPort);
    if (answer.kind == Kind::Owner)
        return answer.owner;
    // A peer already gone is gone in the table too: reading the whole machine's table for
    // each of them (tens of thousands of lines where connections pile up) would keep the
    // program from everything else.
    if (answer.kind == Kind::Gone || (answer.kind == Kind::NotFound && g_sockDiagAnswers))
        return std::nullopt;
    // "Not found" before the diagnostics ever answered may mean there are none in this kernel;
    // the table settles it.
    return PeerOwnerInProcTable(peer, peerPort, local, localPort);
}
