#pragma once

#include "store/MasterKey.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

class PasswordPrompt;

// How often the master password is asked again. None: no user opened yet.
enum class SecurityLevel { None = 0, High = 1, Medium = 2, Low = 3, NeverAsk = 4 };

// The Medium level's time-out: when it runs out, the session logs the user out.
class LockTimeOut : public QObject
{
    Q_OBJECT

public:
    explicit LockTimeOut(QObject* parent = nullptr);

    // Starts the count anew. A count of minutes that a timer cannot hold (or no number) is
    // refused, and the time-out stays off.
    bool arm(const QString& minutesText);
    void stop();
    // The time-out counts as on even with a zero interval, which never fires.
    bool isOn() const { return m_on; }
    const QTimer& timer() const { return m_timer; }
    // What the timer does when it runs out; a test runs it without the wait.
    void fire() { emit expired(); }

signals:
    void expired();

private:
    QTimer m_timer;
    bool m_on = false;
};

// The current user's session: who is open with which password, whether they are logged in,
// whether the password has been accepted since, and the time-out that logs them out.
class Session : public QObject
{
    Q_OBJECT

public:
    explicit Session(QObject* parent = nullptr);

    void setPrompt(PasswordPrompt* prompt) { m_prompt = prompt; }

    // The user whose list is open (or is being opened); empty when nobody is. Naming another
    // user leaves the password, the key and the level to the opening that follows.
    const QString& currentUser() const { return m_currentUser; }
    void open(const QString& user) { m_currentUser = user; }
    const QString& masterPassword() const { return m_masterPassword; }
    void setMasterPassword(const QString& password) { m_masterPassword = password; }
    // The key of the user's sealed file, derived once from the password; null until then and
    // after close(). It is wiped when the last holder lets it go.
    const MasterKeyPtr& key() const { return m_key; }
    void setKey(MasterKeyPtr key) { m_key = std::move(key); }

    // The level the level buttons chose, and the never-ask box. A never-asked user is at the
    // NeverAsk level, logged in and accepted once their record is read (takeRecordLevel).
    SecurityLevel level() const { return m_level; }
    void setLevel(SecurityLevel level) { m_level = level; }
    bool neverAsk() const { return m_neverAsk; }
    void setNeverAsk(bool neverAsk) { m_neverAsk = neverAsk; }
    // A user's record has been shown in the level controls: `chosen` is the level its buttons
    // hold (none: the level stays), and never-ask as the box set it. A never-asked user is in
    // at once; any other has to give the password first.
    void takeRecordLevel(std::optional<SecurityLevel> chosen);

    // The password was typed (or is never asked) since the last log-out by time or by user.
    bool passwordAccepted() const { return m_passwordAccepted; }
    void accept() { m_passwordAccepted = true; }
    void withdrawAcceptance() { m_passwordAccepted = false; }

    // A fill while logged out: true when it is for another address than the last one, so the
    // person is told once, not at every request. A log-in that asks forgets the address.
    bool noteLockedFill(const QString& address);

    bool isLoggedIn() const { return m_loggedIn; }
    // Both say so each time, even when nothing changes: the windows follow every call.
    void logIn();
    void logOut();
    // Logs in when the password is never asked or the person types it; false otherwise.
    bool logInAsking();
    // Whether a fill may send the stored fields: without asking when the password is never
    // asked or already accepted (releasesWithoutAsking), else the person is asked.
    bool mayReleaseData();
    bool releasesWithoutAsking() const { return m_neverAsk || m_passwordAccepted; }
    // Forgets the user and the password; logged out.
    void close();
    // The desktop locked or is going to sleep: out as at the end of the time-out, unless the
    // password is never asked (or nobody is in).
    void desktopLocked();

    // The Medium level's time-out; when it fires the password is asked again, and the user is
    // out.
    LockTimeOut& timeOut() { return m_timeOut; }

signals:
    void loggedInChanged(bool loggedIn);

private:
    void expire();

    QString m_currentUser;
    QString m_masterPassword;
    MasterKeyPtr m_key;
    SecurityLevel m_level = SecurityLevel::None;
    bool m_passwordAccepted = false;
    bool m_neverAsk = false;
    // The last address a fill asked for while logged out.
    QString m_lastLockedUrl;
    LockTimeOut m_timeOut;
    PasswordPrompt* m_prompt = nullptr;
    bool m_loggedIn = false;
};
