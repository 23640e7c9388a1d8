#include "users/Session.h"

#include "users/PasswordPrompt.h"

#include <climits>

namespace {
// A QTimer holds at most INT_MAX ms (some 24 days).
constexpr int kMaxTimeOutMinutes = INT_MAX / 60000;
} // namespace

Session::Session(QObject* parent) : QObject(parent)
{
    lockTimer.setObjectName(QStringLiteral("TimerOut"));
    lockTimer.setInterval(600000);
    connect(&lockTimer, &QTimer::timeout, this, &Session::expire);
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
    if (!neverAsk && !(m_prompt && m_prompt->askMasterPassword()))
        return false;
    lastLockedUrl.clear();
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
    passwordAccepted = false;
    logOut();
    currentUser.clear();
    masterPassword.clear();
    key.reset();
}

bool Session::armTimeOut(const QString& minutesText)
{
    stopTimeOut();
    bool ok = false;
    const int minutes = minutesText.toInt(&ok);
    if (!ok || minutes < 0 || minutes > kMaxTimeOutMinutes)
        return false;
    const int ms = minutes * 60000;
    lockTimer.setInterval(ms);
    m_timeOutOn = true;
    // A zero interval never fires; a QTimer would fire at once and for ever.
    if (ms > 0)
        lockTimer.start();
    return true;
}

void Session::stopTimeOut()
{
    lockTimer.stop();
    m_timeOutOn = false;
}

void Session::expire()
{
    passwordAccepted = false;
    logOut();
}
