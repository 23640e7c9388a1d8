#include "PeerOwner.h"

#include <QFile>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

// The kernel's socket table asked for the one socket whose source is the peer's address and
// port and whose destination is ours: that socket's owner is the peer's user.
std::optional<uid_t> askSockDiag(quint32 peerIp, quint16 peerPort, quint32 localIp, quint16 localPort)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;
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
    std::optional<uid_t> owner;
    if (::sendto(fd, &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) ==
        ssize_t(sizeof(message))) {
        alignas(nlmsghdr) char answer[4096];
        const ssize_t got = ::recv(fd, answer, sizeof(answer), 0);
        auto* reply = reinterpret_cast<nlmsghdr*>(answer);
        if (got > 0 && NLMSG_OK(reply, size_t(got)) && reply->nlmsg_type == SOCK_DIAG_BY_FAMILY) {
            const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
            owner = found->idiag_uid;
        }
    }
    ::close(fd);
    return owner;
}

// The same lookup in /proc/net/tcp, where the kernel offers no netlink socket diagnostics.
std::optional<uid_t> askProc(quint32 peerIp, quint16 peerPort, quint32 localIp, quint16 localPort)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Addresses stand in the kernel's byte order (little-endian here), ports in plain hex.
    auto endpoint = [](quint32 ip, quint16 port) {
        return QByteArray::number(htonl(ip), 16).toUpper().rightJustified(8, '0') + ':' +
               QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    };
    const QByteArray source = endpoint(peerIp, peerPort);
    const QByteArray destination = endpoint(localIp, localPort);
    table.readLine(); // the heading
    while (!table.atEnd()) {
        const QList<QByteArray> fields = table.readLine().simplified().split(' ');
        if (fields.size() > 7 && fields[1] == source && fields[2] == destination) {
            bool ok = false;
            const uint uid = fields[7].toUInt(&ok);
            if (ok)
                return uid_t(uid);
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<uid_t> PeerOwner(const QHostAddress& peer, quint16 peerPort, const QHostAddress& local,
                               quint16 localPort)
{
    bool peerV4 = false;
    bool localV4 = false;
    const quint32 peerIp = peer.toIPv4Address(&peerV4);
    const quint32 localIp = local.toIPv4Address(&localV4);
    if (!peerV4 || !localV4)
        return std::nullopt;
    if (auto owner = askSockDiag(peerIp, peerPort, localIp, localPort))
        return owner;
    return askProc(peerIp, peerPort, localIp, localPort);
}
