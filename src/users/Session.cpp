/*
 * Keeps the log-in state, the acceptance of the password and the time-out that ends both. Being
 * logged in and having the password accepted are separate flags: logIn and logOut change only the
 * first, while expire and close drop the two together. The time-out's signal and a locked desktop
 * both end in expire, which leaves the user, password and key in place; only close forgets them.
 */
#include "users/Session.h"

#include "users/PasswordPrompt.h"

#include <climits>

namespace {
// A QTimer holds at most INT_MAX ms (some 24 days).
constexpr int kMaxTimeOutMinutes = INT_MAX / 60000;
} // namespace

LockTimeOut::LockTimeOut(QObject* parent) : QObject(parent)
{
    m_timer.setObjectName(QStringLiteral("TimerOut"));
    m_timer.setInterval(600000);
    connect(&m_timer, &QTimer::timeout, this, &LockTimeOut::fire);
}

bool LockTimeOut::arm(const QString& minutesText)
{
    stop();
    bool ok = false;
    const int minutes = minutesText.toInt(&ok);
    // The limit is 2147483647 / 60000 = 35791 minutes, so the product below is at most 2147460000
    // and cannot overflow an int.
    if (!ok || minutes < 0 || minutes > kMaxTimeOutMinutes)
        return false;
    const int ms = minutes * 60000;
    m_timer.setInterval(ms);
    m_on = true;
    // A zero interval never fires; a QTimer would fire at once and for ever.
    if (ms > 0)
        m_timer.start();
    return true;
}

void LockTimeOut::stop()
{
    m_timer.stop();
    m_on = false;
}

Session::Session(QObject* parent) : QObject(parent)
{
    connect(&m_timeOut, &LockTimeOut::expired, this, &Session::expire);
}

void Session::takeRecordLevel(std::optional<SecurityLevel> chosen)
{
    if (chosen)
        m_level = *chosen;
    if (m_neverAsk) {
        m_level = SecurityLevel::NeverAsk;
        logIn();
    }
    // Set either way, so an earlier user's acceptance does not carry over to this record.
    m_passwordAccepted = m_neverAsk;
}

bool Session::noteLockedFill(const QString& address)
{
    const bool another = address != m_lastLockedUrl;
    m_lastLockedUrl = address;
    return another;
}

void Session::logIn()
{
    m_loggedIn = true;
    emit loggedInChanged(true);
}

void Session::logOut()
{
    m_loggedIn = false;
    emit loggedInChanged(false);
}

bool Session::logInAsking()
{
    // Without a prompt the answer is no, unless the password is never asked.
    if (!m_neverAsk && !(m_prompt && m_prompt->askMasterPassword()))
        return false;
    m_lastLockedUrl.clear();
    logIn();
    return true;
}

bool Session::mayReleaseData()
{
    if (releasesWithoutAsking())
        return true;
    return m_prompt && m_prompt->askMasterPassword();
}

void Session::close()
{
    m_passwordAccepted = false;
    logOut();
    m_currentUser.clear();
    m_masterPassword.clear();
    m_key.reset();
}

void Session::desktopLocked()
{
    if (m_neverAsk || !m_loggedIn || m_currentUser.isEmpty())
        return;
    expire();
}

void Session::expire()
{
    m_passwordAccepted = false;
    logOut();
}
