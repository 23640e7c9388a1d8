#include "app/SessionLockWatch.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {
const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
} // namespace

SessionLockWatch::SessionLockWatch(QObject* parent) : QObject(parent) {}

void SessionLockWatch::start()
{
    if (m_started)
        return;
    m_started = true;
    QDBusConnection system = QDBusConnection::systemBus();
    if (system.isConnected()) {
        // By the name, so that Qt matches the sender against the name's owner: anyone on the
        // system bus may send a signal called PrepareForSleep.
        system.connect(kLogind, kLogindPath, kManager, QStringLiteral("PrepareForSleep"), this,
                       SLOT(onPrepareForSleep(bool)));
        // The session the desktop names, else the one logind finds this process in.
        lookUpSession(qEnvironmentVariableIsEmpty("XDG_SESSION_ID"));
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        // Desktops publish the screen saver under more than one path; any of the name's will do.
        session.connect(kScreenSaver, QString(), kScreenSaver, QStringLiteral("ActiveChanged"), this,
                        SLOT(onScreenSaverActiveChanged(bool)));
    }
}

void SessionLockWatch::lookUpSession(bool byProcess)
{
    QDBusMessage ask =
        QDBusMessage::createMethodCall(kLogind, kLogindPath, kManager,
                                       byProcess ? QStringLiteral("GetSessionByPID") : QStringLiteral("GetSession"));
    if (byProcess)
        ask << quint32(QCoreApplication::applicationPid());
    else
        ask << qEnvironmentVariable("XDG_SESSION_ID");
    auto* call = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(ask), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, byProcess](QDBusPendingCallWatcher* done) { onSessionFound(done, byProcess); });
}

void SessionLockWatch::onSessionFound(QDBusPendingCallWatcher* call, bool byProcess)
{
    call->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *call;
    if (reply.isError()) {
        // A session id that logind does not know: perhaps it knows this process.
        if (!byProcess)
            lookUpSession(true);
        return;
    }
    const QString path = reply.value().path();
    QDBusConnection system = QDBusConnection::systemBus();
    system.connect(kLogind, path, kSession, QStringLiteral("Lock"), this, SLOT(onSessionLock()));
    system.connect(kLogind, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                   QStringLiteral("PropertiesChanged"), this,
                   SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));
    m_sessionPath = path;
}

void SessionLockWatch::onSessionLock()
{
    tell();
}

void SessionLockWatch::onSessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                                  const QStringList&)
{
    if (interface == kSession && changed.value(QStringLiteral("LockedHint")).toBool())
        tell();
}

void SessionLockWatch::onPrepareForSleep(bool sleeping)
{
    // false: the machine has woken up again.
    if (sleeping)
        tell();
}

void SessionLockWatch::onScreenSaverActiveChanged(bool active)
{
    if (active)
        tell();
}

void SessionLockWatch::tell()
{
    if (m_enabled)
        emit locked();
}
