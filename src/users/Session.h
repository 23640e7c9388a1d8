#pragma once

#include "store/MasterKey.h"

#include <QObject>
#include <QString>
#include <QTimer>

class PasswordPrompt;

// How often the master password is asked again. None: no user opened yet.
enum class SecurityLevel { None = 0, High = 1, Medium = 2, Low = 3, NeverAsk = 4 };

// The current user's session: who is open with which password, whether they are logged in,
// whether the password has been accepted since, and the time-out that logs them out.
class Session : public QObject
{
    Q_OBJECT

public:
    explicit Session(QObject* parent = nullptr);

    QString currentUser;
    QString masterPassword;
    // The key of the user's sealed file, derived once from the password; null until then and
    // after close(). It is wiped when the last holder lets it go.
    MasterKeyPtr key;
    SecurityLevel level = SecurityLevel::None;
    // The password was typed (or is never asked) since the last log-out by time or by user.
    bool passwordAccepted = false;
    // The user's record says the password is never asked.
    bool neverAsk = false;
    // The last address a fill asked for while logged out: told once, not at every request.
    QString lastLockedUrl;

    void setPrompt(PasswordPrompt* prompt) { m_prompt = prompt; }

    bool isLoggedIn() const { return m_loggedIn; }
    // Both say so each time, even when nothing changes: the windows follow every call.
    void logIn();
    void logOut();
    // Logs in when the password is never asked or the person types it; false otherwise.
    bool logInAsking();
    // Whether a fill may send the stored fields: without asking when the password is never
    // asked or already accepted (releasesWithoutAsking), else the person is asked.
    bool mayReleaseData();
    bool releasesWithoutAsking() const { return neverAsk || passwordAccepted; }
    // Forgets the user and the password; logged out.
    void close();

    // The Medium level's time-out. A count of minutes that a timer cannot hold (or no number)
    // is refused, and the time-out stays off.
    QTimer lockTimer;
    bool armTimeOut(const QString& minutesText);
    void stopTimeOut();
    // The time-out counts as on even with a zero interval, which never fires.
    bool timeOutOn() const { return m_timeOutOn; }
    // What the time-out does when it fires: the password is asked again, and the user is out.
    void expire();

signals:
    void loggedInChanged(bool loggedIn);

private:

    PasswordPrompt* m_prompt = nullptr;
    bool m_loggedIn = false;
    bool m_timeOutOn = false;
};
