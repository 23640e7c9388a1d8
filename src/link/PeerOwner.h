#pragma once

#include <QHostAddress>

#include <optional>
#include <sys/types.h>

// The operating-system user that owns the other end of a TCP connection on this machine,
// looked up by the connection's addresses and ports. Empty when it cannot be found.
std::optional<uid_t> PeerOwner(const QHostAddress& peer, quint16 peerPort,
                               const QHostAddress& local, quint16 localPort);
