// torvane-link-host: the browser add-on's native-messaging host. The browser starts it with the
// add-on's origin or id as arguments and talks to it over stdin and stdout; it ends when the
// browser closes stdin, or on SIGTERM, SIGINT or SIGHUP. Started for anyone else, it says so in
// one message and ends.
#include "HostCaller.h"
#include "HostManifest.h"
#include "LinkHost.h"
#include "NativeMessage.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    // Qt's own event loop: the GLib one wakes itself up through an extra descriptor several
    // times a request, each a system call and a turn of the loop before the answer goes out.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.contains(QStringLiteral("--install")) ||
        arguments.contains(QStringLiteral("--uninstall")) ||
        arguments.contains(QStringLiteral("--help"))) {
        QTextStream out(stdout);
        QTextStream err(stderr);
        if (arguments.contains(QStringLiteral("--help"))) {
            out << HostManifest::usage();
            return 0;
        }
        return HostManifest::run(arguments, QCoreApplication::applicationFilePath(), out, err);
    }

    const qsizetype callers = HostCaller::ourAddOn(arguments);
    if (callers < 0) {
        // Before any connection to Torvane: nothing of it reaches a caller of the wrong kind.
        const QByteArray message = NativeMessage::frame(
            QJsonObject{{QStringLiteral("id"), QJsonValue::Null},
                        {QStringLiteral("status"), QStringLiteral("error")},
                        {QStringLiteral("error"), HostCaller::refusal()}});
        for (qsizetype at = 0; at < message.size();) {
            const ssize_t n = ::write(STDOUT_FILENO, message.constData() + at, size_t(message.size() - at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            at += n;
        }
        QTextStream(stderr) << HostCaller::refusal() << '\n';
        return 1;
    }
    const QStringList options = arguments.mid(callers);

    LinkRequest::Timeouts timeouts;
    // For tests and benchmarks: how long a fill waits for its answer, in milliseconds.
    const qsizetype wait = options.indexOf(QStringLiteral("--fill-wait-ms"));
    if (wait >= 0 && wait + 1 < options.size()) {
        bool ok = false;
        const int ms = options[wait + 1].toInt(&ok);
        if (ok && ms > 0)
            timeouts.fillMs = ms;
    }

    // A write to a closed pipe or socket is an error to handle, not a reason to die.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t ending;
    sigemptyset(&ending);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&ending, s);
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    const int endingFd = ::signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK);
    QSocketNotifier signalNotifier(endingFd, QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    LinkHost host(STDIN_FILENO, STDOUT_FILENO, LinkHost::configuredPort(), timeouts);
    QObject::connect(&host, &LinkHost::inputEnded, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    return app.exec();
}
