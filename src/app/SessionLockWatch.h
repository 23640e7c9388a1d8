#pragma once

#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

// Tells when the desktop session locks or the machine is about to sleep: logind's Lock signal
// for this session, the session's LockedHint becoming true (what GNOME Shell's own lock sets,
// without a Lock signal) and PrepareForSleep(true) on the system bus, and a screen saver's
// ActiveChanged(true) on the session bus. Only the owners of those names are listened to; a
// bus that is missing, or a logind that does not know this process, leaves that part silent.
class SessionLockWatch : public QObject
{
    Q_OBJECT

public:
    explicit SessionLockWatch(QObject* parent = nullptr);

    // Connects to the buses; the session is looked up without waiting for the answer.
    void start();
    // Off: nothing is told (the switch on the security tab).
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    // logind's object of this session, once it has answered; empty before and without one.
    const QString& sessionPath() const { return m_sessionPath; }

signals:
    void locked();

private slots:
    void onSessionLock();
    void onSessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                    const QStringList& invalidated);
    void onPrepareForSleep(bool sleeping);
    void onScreenSaverActiveChanged(bool active);

private:
    void lookUpSession(bool byProcess);
    void onSessionFound(QDBusPendingCallWatcher* call, bool byProcess);
    void tell();

    bool m_enabled = true;
    bool m_started = false;
    QString m_sessionPath;
};
