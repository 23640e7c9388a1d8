#include "app/SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

SingleInstance::~SingleInstance()
{
    m_server.reset();
    if (m_lock)
        m_lock->unlock();
}

QString SingleInstance::runtimePath()
{
    QString folder = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder + u'/' + QString::fromLatin1(Name);
}

bool SingleInstance::tryLock()
{
    m_lock = std::make_unique<QLockFile>(runtimePath() + QStringLiteral(".lock"));
    // A lock left by a process that died is taken over (QLockFile checks its owner's pid).
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() == QLockFile::LockFailedError) {
            m_lock.reset();
            return false;
        }
        // No lock can be made here: go on as the one instance, without the notification.
        m_lock.reset();
        return true;
    }
    return true;
}

void SingleInstance::listen()
{
    if (!m_lock)
        return;
    const QString path = runtimePath();
    m_server = std::make_unique<QLocalServer>();
    // We hold the lock, so a socket file left there belongs to a process that is gone.
    QLocalServer::removeServer(path);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path))
        return; // start-up goes on; a later start then cannot bring us forward
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains(Name))
                    emit activationRequested();
                socket->disconnectFromServer();
            });
        }
    });
}

void SingleInstance::notifyRunningInstance()
{
    QLocalSocket socket;
    socket.connectToServer(runtimePath());
    if (!socket.waitForConnected(1000))
        return;
    socket.write(QByteArray(Name) + '\n');
    // Hand the bytes to the system; the answer is not awaited.
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
}
