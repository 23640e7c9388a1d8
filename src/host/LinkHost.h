#pragma once

#include "LinkRequest.h"
#include "NativeMessage.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>

// The host's side of native messaging: reads the add-on's messages from one file descriptor,
// runs each request on a connection of its own, side by side, and writes every reply, with the
// request's id, to the other descriptor.
//
// One connection to Torvane is kept open ahead, its banner read, so that a request need not
// wait for the connecting and the banner. A request takes it, so it is never used twice, and
// the next one is opened at once. One that Torvane closes, or that hears anything after its
// banner, is dropped (a request that took it gets a new connection at once), and the next try
// waits longer each time until Torvane serves a request again.
//
// Requests: {"id", "command": "fill", "url"}; {"id", "command": "capture", "name", "url",
// "login", "password", "extra1", "extra2"}; {"id", "command": "filled"} (the page was filled:
// Torvane says so in a notice); {"id", "command": "hello"} only connects and reads the banner;
// {"id", "command": "cancel"} ends the pending request of that id, and {"id", "command":
// "settle"} asks Torvane whether it is done with the pending fill of that id (see
// LinkRequest::settle; the fill's own reply follows). Every request gets one reply {"id",
// "status", ...}: "filled" with "fields" {login, password, extra1, extra2}, "no-entry", "sent",
// "running" (hello), "cancelled", "not-running" or "error" with an "error" text. A message
// that cannot be read gets an "error" with a null id.
class LinkHost : public QObject
{
    Q_OBJECT

public:
    // More requests than this at once are refused: each holds a connection and a descriptor.
    static constexpr int MaxRequests = 256;

    LinkHost(int input, int output, quint16 port, LinkRequest::Timeouts timeouts,
             QObject* parent = nullptr);
    ~LinkHost() override;

    // The port of Torvane's line server: TORVANE_LINK_PORT when set, else 10583.
    static quint16 configuredPort();

    // The wait before opening the connection kept ahead again, after one failed: doubled on
    // each failure up to the longest, back to none once Torvane serves a request.
    static constexpr int FirstRetryMs = 250;
    static constexpr int LongestRetryMs = 60000;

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
    void openSpare();
    void dropSpare();
    std::unique_ptr<LinkConnection> takeSpare();

    const int m_input;
    const int m_inputFlags;
    const int m_output;
    const quint16 m_port;
    const LinkRequest::Timeouts m_timeouts;
    QSocketNotifier m_notifier;
    MessageReader m_reader;
    QHash<QString, LinkRequest*> m_requests;
    std::unique_ptr<LinkConnection> m_spare;
    QTimer m_spareTimer;
    int m_retryMs = 0;
    bool m_ended = false;
};
