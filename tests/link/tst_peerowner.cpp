// Who owns the other end of a loopback connection, asked of the kernel for real connections.
#include "link/PeerOwner.h"

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

namespace {

using Lookup = std::optional<uid_t> (*)(const QHostAddress&, quint16, const QHostAddress&, quint16);

enum class Peer { Open, OwnedByNobody, Reset, Closed, TimeWait };

sockaddr_in loopback(quint16 port)
{
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return at;
}

quint16 portOf(int fd, bool peer)
{
    sockaddr_in at{};
    socklen_t size = sizeof(at);
    if (peer)
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&at), &size);
    else
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
    return ntohs(at.sin_port);
}

// One loopback connection made with plain sockets: `client` is the peer, `server` our end.
struct Connection
{
    int listener = -1;
    int client = -1;
    int server = -1;
    quint16 clientPort = 0;
    quint16 serverPort = 0;

    bool open()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at = loopback(0);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0 || ::listen(listener, 1) != 0)
            return false;
        at = loopback(portOf(listener, false));
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(client, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0)
            return false;
        server = ::accept(listener, nullptr, nullptr);
        clientPort = portOf(client, false);
        serverPort = portOf(server, false);
        return server >= 0 && portOf(server, true) == clientPort;
    }
    static void closeFd(int& fd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    ~Connection()
    {
        closeFd(client);
        closeFd(server);
        closeFd(listener);
    }
};

} // namespace

Q_DECLARE_METATYPE(Lookup)
Q_DECLARE_METATYPE(Peer)

class TestPeerOwner : public QObject
{
    Q_OBJECT

private slots:
    void owner_data()
    {
        QTest::addColumn<Lookup>("lookup");
        QTest::addColumn<Peer>("peer");
        QTest::addColumn<bool>("found");
        const struct
        {
            const char* name;
            Lookup lookup;
        } lookups[] = {{"kernel, then table", &peerOwner}, {"/proc/net/tcp", &peerOwnerInProcTable}};
        for (const auto& l : lookups) {
            QTest::addRow("%s: open", l.name) << l.lookup << Peer::Open << true;
            QTest::addRow("%s: another user's", l.name) << l.lookup << Peer::OwnedByNobody << true;
            QTest::addRow("%s: reset by the peer", l.name) << l.lookup << Peer::Reset << false;
            QTest::addRow("%s: closed by the peer", l.name) << l.lookup << Peer::Closed << false;
            QTest::addRow("%s: time-wait", l.name) << l.lookup << Peer::TimeWait << false;
        }
    }
    void owner()
    {
        QFETCH(Lookup, lookup);
        QFETCH(Peer, peer);
        QFETCH(bool, found);
        Connection c;
        QVERIFY(c.open());
        uid_t expected = ::getuid();
        switch (peer) {
        case Peer::Open:
            break;
        case Peer::OwnedByNobody:
            // A socket's owner follows its inode's; only root may hand it to another user.
            if (::getuid() != 0)
                QSKIP("giving a socket to another user needs root");
            QCOMPARE(::fchown(c.client, 65534, gid_t(-1)), 0);
            expected = 65534;
            break;
        case Peer::Reset: {
            const linger reset{1, 0};
            QCOMPARE(::setsockopt(c.client, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset)), 0);
            Connection::closeFd(c.client);
            break;
        }
        case Peer::Closed:
            Connection::closeFd(c.client);
            break;
        case Peer::TimeWait:
            // The side that closes first waits out the time-wait once the other closes too.
            Connection::closeFd(c.client);
            Connection::closeFd(c.server);
            break;
        }
        const QHostAddress here(QHostAddress::LocalHost);
        const std::optional<uid_t> owner = lookup(here, c.clientPort, here, c.serverPort);
        QCOMPARE(owner.has_value(), found);
        if (found)
            QCOMPARE(*owner, expected);
    }

    void addressesThatNameNoSocket()
    {
        Connection c;
        QVERIFY(c.open());
        const QHostAddress here(QHostAddress::LocalHost);
        // A socket whose peer was gone before it was accepted has no peer address.
        QVERIFY(!peerOwner(QHostAddress(), c.clientPort, here, c.serverPort));
        QVERIFY(!peerOwner(QHostAddress(QHostAddress::LocalHostIPv6), c.clientPort, here, c.serverPort));
        QVERIFY(!peerOwnerInProcTable(QHostAddress(), c.clientPort, here, c.serverPort));
    }
};

QTEST_GUILESS_MAIN(TestPeerOwner)
#include "tst_peerowner.moc"
