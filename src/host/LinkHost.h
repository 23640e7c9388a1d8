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
//
// A site's entries, each answered by Torvane (never by silence, so no "settle" is needed):
//
//   {"id", "command": "candidates", "url": page address}
//     -> {"id", "status": "candidates", "fill": true|false,
//         "candidates": [{"entry": 32 hexadecimal digits, "match": "address"|"host"|"domain",
//                         "name": the entry's name, "login": its login's value}, ...]}
//        in that order (by address, then host, then domain); never a password. "fill": the
//        first is to be filled without asking (the page's one entry by address, or without one
//        its one entry by host); false: let the person choose (or nothing, for an empty list).
//     -> {"id", "status": "logged-out"}: Torvane is logged out (it shows its log-in notice).
//   {"id", "command": "fill-entry", "entry": an id from "candidates", "url": page address}
//     -> {"id", "status": "filled", "fields": {login, password, extra1, extra2}} as for "fill";
//        Torvane may ask for the master password first (up to two minutes) and logs out after
//        it at level High, as for any fill.
//     -> {"id", "status": "refused"}: the master password was not given.
//     -> {"id", "status": "no-entry"}: the id is not one of this address's candidates (another
//        site's entry, or one deleted meanwhile): list the candidates again.
//     -> {"id", "status": "logged-out"}.
//   {"id", "command": "code", "entry": an id from "candidates", "url": page address}
//     -> {"id", "status": "code", "code": its digits, "seconds": how long it still holds}: the
//        entry's current two-factor code (never its key); the levels hold as for "fill-entry".
//     -> {"id", "status": "no-key"}: the entry holds no two-factor key.
//     -> "refused", "no-entry", "logged-out" as for "fill-entry".
//   {"id", "command": "password-change", "name": page title, "url": page address,
//    "login": the login cell "name=value" or "" when the page shows none,
//    "current": the current password's value, "new": the new password's cell "name=value"}
//     -> {"id", "status": "sent"}, as a capture. Torvane offers to put the new password into
//        the site's entry that holds the current one (and the login, when given), or without
//        one to store it as a new entry. A sign-up form (no current password) is a "capture".
//
// "not-running" and "error" can come for each of them as for the others; a "fill-entry" or
// "code" without an "entry" of 32 hexadecimal digits, a "candidates" without a "url" and a
// "password-change" without "current" or "new" get an "error" and reach no Torvane.
//
// A host started for any caller but the Torvane add-on (HostCaller.h) takes no request: it
// writes {"id": null, "status": "error", "error": ...} alone and ends.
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
