#pragma once

#include <QHostAddress>

#include <optional>
#include <sys/types.h>

// The operating-system user that owns the other end of a TCP connection on this machine,
// looked up by the connection's addresses and ports. Empty when it cannot be found, and when
// that end is no longer held by any program (closed, reset, or waiting out its time-wait).
std::optional<uid_t> peerOwner(const QHostAddress& peer, quint16 peerPort,
                               const QHostAddress& local, quint16 localPort);

// The same lookup in /proc/net/tcp alone; peerOwner falls back to it when the kernel's socket
// diagnostics give no answer.
std::optional<uid_t> peerOwnerInProcTable(const QHostAddress& peer, quint16 peerPort,
                                          const QHostAddress& local, quint16 localPort);
