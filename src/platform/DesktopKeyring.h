#pragma once

#include "platform/Result.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

// The desktop keyring: the Secret Service (gnome-keyring, KWallet) through QtKeychain, for the
// one secret that must open a list without typing, a "never ask" user's master password. Items
// are kept under a service name with the user name as the account.
//
// Every call ends: with the service's answer or, when the service does not answer within the
// time-out, with a failure; an answer that comes after the time-out is dropped. A time-out ends
// the wait, not the call: a write or a removal that timed out is still made if the service wakes. Callbacks run on
// the event loop of the thread that owns this object, which must be the GUI thread (QtKeychain's
// libsecret backend answers through the GLib main context that Qt iterates there), and none runs
// once this object is gone.
class DesktopKeyring : public QObject
{
    Q_OBJECT
public:
    explicit DesktopKeyring(QString service = QStringLiteral("org.torvane.Torvane"),
                            QObject* parent = nullptr);

    struct Read
    {
        enum class Outcome { Found, NotFound, Unavailable, Failed };
        Outcome outcome;
        QString secret; // only with Found
        QString reason; // the service's words otherwise, for a message (never the secret)
    };

    // Asynchronous: the callback runs on the GUI thread's event loop when the job ends.
    void read(const QString& account, std::function<void(const Read&)> done);
    void write(const QString& account, const QString& secret,
               std::function<void(const Result&)> done);
    // Removing what is not there is a success.
    void remove(const QString& account, std::function<void(const Result&)> done);

    // Blocking forms for callers outside a window (tests, a quit): they wait in a local
    // QEventLoop until the job ends or the time-out passes.
    Read readNow(const QString& account);
    Result writeNow(const QString& account, const QString& secret);
    Result removeNow(const QString& account);

    // Whether a Secret Service answers on this session bus: false with no D-Bus session, with
    // no keyring service running or startable on it, with QtKeychain finding no backend, and
    // with a service that does not answer within the time-out. It asks the keyring for an
    // account that no user has (a locked gnome-keyring is not unlocked for a lookup that matches
    // nothing, so it does not prompt; KWallet may ask to open the wallet). `done` gets the answer
    // from the event loop, as the other calls' callbacks.
    void probe(std::function<void(bool)> done);
    // The same, blocking like readNow.
    bool available();

    // How long a call waits for the service. A person may be typing the keyring's own password
    // into its unlock prompt meanwhile, so the default is generous; tests shorten it.
    void setTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds timeout() const { return m_timeout; }

    const QString& service() const { return m_service; }

private:
    bool serviceOnBus() const;

    QString m_service;
    std::chrono::milliseconds m_timeout{std::chrono::seconds(20)};
};
