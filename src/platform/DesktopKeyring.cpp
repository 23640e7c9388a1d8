#include "platform/DesktopKeyring.h"

#include <qt6keychain/keychain.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <memory>
#include <optional>
#include <string.h>
#include <utility>

namespace {

using Outcome = DesktopKeyring::Read::Outcome;

// Blanks a text that we hold alone before it is let go. A text still shared with the caller's
// copy is theirs to clear (writing to it here would only make a blank copy of our own).
void wipe(QString& text)
{
    if (!text.isEmpty() && text.isDetached())
        explicit_bzero(text.data(), static_cast<size_t>(text.size()) * sizeof(QChar));
    text.clear();
}

// Whether anything that QtKeychain talks to is on the session bus, running or startable: the
// Secret Service, or KWallet, which QtKeychain asks directly on KDE desktops.
bool keyringServiceOnBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    QDBusConnectionInterface* daemon = bus.interface();
    const QDBusReply<QStringList> startable = daemon->activatableServiceNames();
    for (const QString& name : {QStringLiteral("org.freedesktop.secrets"),
                                QStringLiteral("org.kde.kwalletd5"), QStringLiteral("org.kde.kwalletd")}) {
        if (daemon->isServiceRegistered(name).value() ||
            (startable.isValid() && startable.value().contains(name)))
            return true;
    }
    return false;
}

QString noSessionText()
{
    return QStringLiteral("No D-Bus session: the desktop keyring cannot be reached.");
}

QString timedOutText(std::chrono::milliseconds timeout)
{
    return QStringLiteral("The desktop keyring did not answer within %1 seconds.")
        .arg(static_cast<double>(timeout.count()) / 1000.0, 0, 'g', 3);
}

// A job's failure in the caller's terms: no keyring at all, or one that refused.
Outcome failureOutcome(QKeychain::Error error)
{
    if (error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented)
        return Outcome::Unavailable;
    // QtKeychain reports a missing bus or service as "other error" with D-Bus's words.
    return keyringServiceOnBus() ? Outcome::Failed : Outcome::Unavailable;
}

QString reasonOf(const QKeychain::Job* job)
{
    const QString text = job->errorString();
    return text.isEmpty() ? QStringLiteral("The desktop keyring refused (error %1).").arg(int(job->error()))
                          : text;
}

// Runs one job to its end: the job's answer or the time-out, whichever comes first, is handed
// on; the other then finds the call ended. The job is never deleted here, even after a time-out:
// QtKeychain's libsecret backend still holds it until the service answers, and it deletes itself
// then. The guard, a child of the keyring object, ends the call when the keyring object goes.
void runJob(QObject* owner, QKeychain::Job* job, std::chrono::milliseconds timeout,
            std::function<void(QKeychain::Job*)> finished, std::function<void()> timedOut)
{
    auto* guard = new QObject(owner);
    auto* timer = new QTimer(guard);
    timer->setSingleShot(true);
    auto ended = std::make_shared<bool>(false);
    QObject::connect(job, &QKeychain::Job::finished, guard,
                     [guard, ended, finished = std::move(finished)](QKeychain::Job* done) {
                         if (std::exchange(*ended, true))
                             return;
                         guard->deleteLater();
                         finished(done);
                     });
    QObject::connect(timer, &QTimer::timeout, guard,
                     [guard, ended, timedOut = std::move(timedOut)] {
                         if (std::exchange(*ended, true))
                             return;
                         guard->deleteLater();
                         timedOut();
                     });
    job->setAutoDelete(true);
    timer->start(timeout);
    job->start();
}

// An answer that needs no job still comes through the event loop, like every other.
template <class Answer, class Done>
void answerLater(QObject* owner, Answer answer, Done done)
{
    QTimer::singleShot(0, owner, [answer = std::move(answer), done = std::move(done)]() mutable {
        done(answer);
    });
}

} // namespace

DesktopKeyring::DesktopKeyring(QString service, QObject* parent)
    : QObject(parent), m_service(std::move(service))
{
}

void DesktopKeyring::setTimeout(std::chrono::milliseconds timeout)
{
    m_timeout = timeout;
}

bool DesktopKeyring::serviceOnBus() const
{
    return keyringServiceOnBus();
}

void DesktopKeyring::read(const QString& account, std::function<void(const Read&)> done)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // Hands the answer on, then blanks our copy of the secret.
    auto deliver = [done = std::move(done)](Read& answer) {
        done(answer);
        wipe(answer.secret);
    };
    if (!QDBusConnection::sessionBus().isConnected()) {
        answerLater(this, Read{Outcome::Unavailable, {}, noSessionText()}, std::move(deliver));
        return;
    }
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setInsecureFallback(false);
    job->setKey(account);
    auto shared = std::make_shared<decltype(deliver)>(std::move(deliver));
    runJob(
        this, job, m_timeout,
        [shared](QKeychain::Job* ended) {
            Read answer{Outcome::Found, {}, {}};
            if (ended->error() == QKeychain::NoError) {
                answer.secret = static_cast<QKeychain::ReadPasswordJob*>(ended)->textData();
            } else if (ended->error() == QKeychain::EntryNotFound) {
                answer.outcome = Outcome::NotFound;
            } else {
                answer.outcome = failureOutcome(ended->error());
                answer.reason = reasonOf(ended);
            }
            (*shared)(answer);
        },
        [shared, timeout = m_timeout] {
            Read answer{Outcome::Failed, {}, timedOutText(timeout)};
            (*shared)(answer);
        });
}

void DesktopKeyring::write(const QString& account, const QString& secret,
                           std::function<void(const Result&)> done)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!QDBusConnection::sessionBus().isConnected()) {
        answerLater(this, Result::failure(noSessionText()), std::move(done));
        return;
    }
    // libsecret takes the secret as a C string: one with a NUL in it would be kept cut short,
    // and would then open nothing.
    if (secret.contains(QChar(u'\0'))) {
        answerLater(this,
                    Result::failure(QStringLiteral(
                        "The password cannot be kept in the desktop keyring: it holds a NUL character.")),
                    std::move(done));
        return;
    }
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setInsecureFallback(false);
    job->setKey(account);
    job->setTextData(secret);
    auto shared = std::make_shared<std::function<void(const Result&)>>(std::move(done));
    runJob(
        this, job, m_timeout,
        [shared](QKeychain::Job* ended) {
            (*shared)(ended->error() == QKeychain::NoError ? Result() : Result::failure(reasonOf(ended)));
        },
        [shared, timeout = m_timeout] { (*shared)(Result::failure(timedOutText(timeout))); });
}

void DesktopKeyring::remove(const QString& account, std::function<void(const Result&)> done)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!QDBusConnection::sessionBus().isConnected()) {
        answerLater(this, Result::failure(noSessionText()), std::move(done));
        return;
    }
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setInsecureFallback(false);
    job->setKey(account);
    auto shared = std::make_shared<std::function<void(const Result&)>>(std::move(done));
    runJob(
        this, job, m_timeout,
        [shared](QKeychain::Job* ended) {
            const bool gone = ended->error() == QKeychain::NoError || ended->error() == QKeychain::EntryNotFound;
            (*shared)(gone ? Result() : Result::failure(reasonOf(ended)));
        },
        [shared, timeout = m_timeout] { (*shared)(Result::failure(timedOutText(timeout))); });
}

DesktopKeyring::Read DesktopKeyring::readNow(const QString& account)
{
    QEventLoop loop;
    std::optional<Read> answer;
    read(account, [&](const Read& got) {
        answer = got;
        loop.quit();
    });
    if (!answer)
        loop.exec();
    return std::move(*answer);
}

Result DesktopKeyring::writeNow(const QString& account, const QString& secret)
{
    QEventLoop loop;
    std::optional<Result> answer;
    write(account, secret, [&](const Result& got) {
        answer = got;
        loop.quit();
    });
    if (!answer)
        loop.exec();
    return std::move(*answer);
}

Result DesktopKeyring::removeNow(const QString& account)
{
    QEventLoop loop;
    std::optional<Result> answer;
    remove(account, [&](const Result& got) {
        answer = got;
        loop.quit();
    });
    if (!answer)
        loop.exec();
    return std::move(*answer);
}

void DesktopKeyring::probe(std::function<void(bool)> done)
{
    if (!serviceOnBus()) {
        answerLater(this, false, std::move(done));
        return;
    }
    // An account that no user has: the lookup matches nothing, so a locked keyring is not
    // unlocked and no prompt is shown, yet the whole path to the service is taken.
    read(QString(), [done = std::move(done)](const Read& probe) {
        done(probe.outcome == Outcome::Found || probe.outcome == Outcome::NotFound);
    });
}

bool DesktopKeyring::available()
{
    // Nothing on the bus needs no loop to say so.
    if (!serviceOnBus())
        return false;
    QEventLoop loop;
    std::optional<bool> answer;
    probe([&](bool answers) {
        answer = answers;
        loop.quit();
    });
    if (!answer)
        loop.exec();
    return *answer;
}
