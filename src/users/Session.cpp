#include "users/Session.h"

#include "users/PasswordPrompt.h"

#include <climits>

namespace {
// A QTimer holds at most INT_MAX ms (some 24 days).
constexpr int kMaxTimeOutMinutes = INT_MAX / 60000;
} // namespace

Session::Session(QObject* parent) : QObject(parent)
{
    m_lockTimer.setObjectName(QStringLiteral("TimerOut"));
    m_lockTimer.setInterval(600000);
    connect(&m_lockTimer, &QTimer::timeout, this, &Session::expire);
}

void Session::takeRecordLevel(std::optional<SecurityLevel> chosen)
{
    if (chosen)
        m_level = *chosen;
    if (m_neverAsk) {
        m_level = SecurityLevel::NeverAsk;
        logIn();
    }
    m_passwordAccepted = m_neverAsk;
}

void Session::askPasswordThisTime()
{
    m_neverAsk = false;
    m_passwordAccepted = false;
    logOut();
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

bool Session::armTimeOut(const QString& minutesText)
{
    stopTimeOut();
    bool ok = false;
    const int minutes = minutesText.toInt(&ok);
    if (!ok || minutes < 0 || minutes > kMaxTimeOutMinutes)
        return false;
    const int ms = minutes * 60000;
    m_lockTimer.setInterval(ms);
    m_timeOutOn = true;
    // A zero interval never fires; a QTimer would fire at once and for ever.
    if (ms > 0)
        m_lockTimer.start();
    return true;
}

void Session::stopTimeOut()
{
    m_lockTimer.stop();
    m_timeOutOn = false;
}

void Session::expire()
{
    m_passwordAccepted = false;
    logOut();
}
