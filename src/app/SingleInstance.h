#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>

#include <memory>

// One Torvane per desktop logon: a lock file and a local socket, both named "TorvaneDLLActive",
// in $XDG_RUNTIME_DIR. A later start finds the lock held, sends one line to the socket without
// waiting for an answer, and ends.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    static constexpr auto Name = "TorvaneDLLActive";

    ~SingleInstance() override;

    // False when another instance holds the lock. Needs no application object yet. Where no
    // lock can be made at all, the process goes on as the one instance.
    bool tryLock();
    // Tells the running instance to come forward; does not wait for it.
    static void notifyRunningInstance();
    // Starts listening for later starts; needs the application object.
    void listen();

signals:
    // A later start asked the running instance to come forward.
    void activationRequested();

private:
    static QString runtimePath();

    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};
