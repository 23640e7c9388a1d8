// The real Torvane, driven from standard input, for the sync and site tests: the program as
// main() makes it (offscreen, in the XDG folders of the caller), plus one-line commands that do
// what a person does in its window, each answered with one line of JSON on standard output.
//
//   ready                  waits until the start sequence has run and the list is open
//   list                   {"ok": true, "entries": [[pass, name, address, login, password, p1, p2]]}
//   edit NAME PASSWORD     selects the entry named NAME and saves a new password value for it
//   delete NAME            selects the entry named NAME and deletes it
//   offer                  {"ok": true, "open": whether the save offer is open, "notice": the
//                          text of the notice on screen, or ""}
//   accept, decline        clicks the offer's first or second button (the offer must be open)
#include "gui/DesktopAlert.h"
#include "gui/MainWindow.h"
#include "gui/Program.h"
#include "gui/TorvaneApplication.h"
#include "store/MasterKey.h"

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <functional>

#include <unistd.h>

namespace {
// A control of the main window by its object name, as the window tests reach it.
template <class T>
T* control(const QObject* window, const char* name)
{
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no %s named %s", T::staticMetaObject.className(), name);
    return found;
}
} // namespace

namespace {

void answer(const QJsonObject& reply)
{
    std::fputs(QJsonDocument(reply).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void fail(const QString& why)
{
    answer({{QStringLiteral("ok"), false}, {QStringLiteral("error"), why}});
}

int rowNamed(const CredentialList& list, const QString& name)
{
    for (int row = 0; row < list.count(); ++row) {
        if (list.cell(row, CredentialEntry::Name) == name)
            return row;
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (const Result sodium = initialiseSodium(); !sodium) {
        std::fprintf(stderr, "%s\n", qPrintable(sodium.text()));
        return 1;
    }
    TorvaneApplication app(argc, argv);
    Program program;
    program.start();
    MainWindow* form = program.form();
    CredentialList& list = program.core().list;

    QSocketNotifier notifier(0, QSocketNotifier::Read);
    QByteArray pending;
    std::function<void(const QByteArray&)> handle;
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char chunk[4096];
        const ssize_t got = ::read(0, chunk, sizeof(chunk));
        if (got <= 0) {
            // The test closed our input: the end.
            notifier.setEnabled(false);
            QCoreApplication::exit(0);
            return;
        }
        pending.append(chunk, got);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray line = pending.left(end + 1);
            pending.remove(0, end + 1);
            handle(line);
        }
    });
    handle = [&](const QByteArray& raw) {
        const QStringList words = QString::fromUtf8(raw).trimmed().split(u' ', Qt::SkipEmptyParts);
        const QString command = words.value(0);
        if (command == u"ready") {
            // Polled from the event loop, so that the start sequence runs meanwhile.
            auto* poll = new QTimer(&app);
            QObject::connect(poll, &QTimer::timeout, &app, [poll, form, &program] {
                if (!form->startDone() || !program.core().session.isLoggedIn() ||
                    !program.core().users.isListOpen())
                    return;
                poll->deleteLater();
                answer({{QStringLiteral("ok"), true}});
            });
            poll->start(20);
            return;
        }
        if (command == u"list") {
            QJsonArray rows;
            for (int row = 0; row < list.count(); ++row) {
                QJsonArray cells;
                for (int cell = 0; cell < CredentialEntry::CellCount; ++cell)
                    cells.append(list.cell(row, cell));
                rows.append(cells);
            }
            answer({{QStringLiteral("ok"), true}, {QStringLiteral("entries"), rows}});
            return;
        }
        if ((command == u"edit" && words.size() == 3) || (command == u"delete" && words.size() == 2)) {
            const int row = rowNamed(list, words[1]);
            if (row < 0)
                return fail(QStringLiteral("no entry named ") + words[1]);
            form->selectRow(row);
            if (list.currentRow() != row)
                return fail(QStringLiteral("the entry could not be selected"));
            if (command == u"edit") {
                control<QLineEdit>(form, "EPass")->setText(words[2]);
                control<QToolButton>(form, "BPass2")->click();
            } else {
                control<QAction>(form, "MDelete")->trigger();
            }
            answer({{QStringLiteral("ok"), true}});
            return;
        }
        if (command == u"offer" || command == u"accept" || command == u"decline") {
            DesktopAlert* notice = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* alert = qobject_cast<DesktopAlert*>(widget))
                    notice = alert;
            }
            if (!notice)
                return fail(QStringLiteral("no notice window"));
            const bool open = program.core().link.offerOpen();
            if (command == u"offer") {
                answer({{QStringLiteral("ok"), true}, {QStringLiteral("open"), open},
                        {QStringLiteral("notice"),
                         notice->isShowingNotice() ? notice->message() : QString()}});
                return;
            }
            if (!open)
                return fail(QStringLiteral("no offer is open"));
            notice->button(command == u"accept" ? 0 : 1)->click();
            answer({{QStringLiteral("ok"), true}});
            return;
        }
        fail(QStringLiteral("unknown command: ") + QString::fromUtf8(raw).trimmed());
    };
    return app.exec();
}
