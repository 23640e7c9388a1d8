#pragma once

#include "LinkRequest.h"
#include "NativeMessage.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSocketNotifier>

// The host's side of native messaging: reads the add-on's messages from one file descriptor,
// runs each request on a connection of its own, side by side, and writes every reply, with the
// request's id, to the other descriptor.
//
// Requests: {"id", "command": "fill", "url"}; {"id", "command": "capture", "name", "url",
// "login", "password", "extra1", "extra2"}; {"id", "command": "filled"} (the page was filled:
// Torvane says so in a notice); {"id", "command": "cancel"} ends the pending request of that id.
// Every request gets one reply {"id", "status", ...}: "filled" with "fields" {login, password,
// extra1, extra2}, "no-entry", "sent", "cancelled", "not-running" or "error" with an "error"
// text. A message that cannot be read gets an "error" with a null id.
class LinkHost : public QObject
{
    Q_OBJECT

public:
    // More requests than this at once are refused: each holds a connection and a descriptor.
    static constexpr int MaxRequests = 256;

    LinkHost(int input, int output, quint16 port, LinkRequest::Timeouts timeouts,
             QObject* parent = nullptr);

    int pendingRequests() const { return int(m_requests.size()); }

    // The port of Torvane's line server: TORVANE_LINK_PORT when set, else 10583.
    static quint16 configuredPort();

signals:
    // The browser closed the input, or the output is gone: time to end.
    void inputEnded();

private:
    void readInput();
    void handle(const QJsonObject& message);
    void start(const QJsonValue& id, LinkRequest::Kind kind, const QByteArray& lines);
    void reply(const QJsonValue& id, QJsonObject fields);
    void error(const QJsonValue& id, const QString& text);
    void end();

    const int m_input;
    const int m_output;
    const quint16 m_port;
    const LinkRequest::Timeouts m_timeouts;
    QSocketNotifier m_notifier;
    MessageReader m_reader;
    QHash<QString, LinkRequest*> m_requests;
    bool m_ended = false;
};
