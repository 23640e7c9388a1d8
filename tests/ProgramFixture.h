#pragma once

#include "gui/Program.h"
#include "gui/MainWindow.h"
#include "TestHome.h"
#include "store/MasterKey.h"
#include "store/UserDatabase.h"
#include "users/MasterRecord.h"
#include "gui/PasswordDialog.h"

#include "gui/DesktopAlert.h"

#include <QApplication>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <functional>

#include <dlfcn.h>

// A control of a window by its object name, the name the language files use; the test stops
// at once when the window has no such control of that type.
template <class T>
T* control(const QObject* window, const char* name)
{
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("%s has no %s named %s", qPrintable(window->objectName()), T::staticMetaObject.className(), name);
    return found;
}

// The notice window, a window of its own beside the main window: the one the program has made.
inline DesktopAlert* noticeOf(const QObject* window)
{
    DesktopAlert* found = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* alert = qobject_cast<DesktopAlert*>(top)) {
            if (found)
                qFatal("%s: more than one notice window", qPrintable(window->objectName()));
            found = alert;
        }
    }
    if (!found)
        qFatal("%s has no notice window", qPrintable(window->objectName()));
    return found;
}

// The whole program in a temporary home: settings and user files seeded before the start,
// then the windows created as Torvane creates them.
class ProgramFixture
{
public:
    ProgramFixture() : home(std::make_unique<TestHome>()) { (void)initialiseSodium(); }
    ~ProgramFixture()
    {
        program.reset();
        home.reset();
    }

    std::unique_ptr<TestHome> home;
    std::unique_ptr<Program> program;

    MainWindow* form() const { return program->form(); }
    PasswordDialog* prompt() const { return program->passwordDialog(); }
    AppState& state() const { return program->core().state; }
    Session& session() const { return program->core().session; }
    BrowserLink& link() const { return program->core().link; }
    LineServer& lineServer() const { return program->core().lineServer; }
    QString dataDir() const { return home->data() + QStringLiteral("/Torvane/"); }
    QString usersFolder() const { return dataDir() + QStringLiteral("Users/"); }

    void seed(const QString& name, const QVariant& value) const
    {
        QSettings raw(home->settingsFile(), QSettings::IniFormat);
        raw.setValue(name, value);
    }
    QVariant stored(const QString& name) const
    {
        QSettings raw(home->settingsFile(), QSettings::IniFormat);
        return raw.value(name);
    }
    // The record's plain text, read back with the default key.
    QString record(const QString& user) const
    {
        return MasterRecord::fromStored(SettingsStore().readString(user + QStringLiteral("_MasterPassword")).value_or(QString()),
                                        QStringLiteral("Qzeburnifta"));
    }
    // A user with a record (flags + password) and a file of `entries` entries in the older form,
    // as an earlier Torvane wrote them: the record holds the password and the file is
    // enciphered with it. Their first log-in seals it.
    void seedUser(const QString& name, const QString& plainRecord, int entries) const
    {
        QDir().mkpath(usersFolder());
        QVERIFY(SettingsStore().writeString(name + QStringLiteral("_MasterPassword"),
                                    MasterRecord::toStored(plainRecord, QStringLiteral("Qzeburnifta"))).ok());
        CredentialList list;
        fillSeedList(list, name, entries);
        QVERIFY(saveUserFile(list, dataDir(), name, plainRecord.mid(4)).ok());
    }
    // A user with a record and a file of `entries` entries, as this program writes them: the
    // file sealed (with the smallest key parameters), the record without the password unless it
    // is never asked (no keyring answers in the tests). `plainRecord` is the flags + password.
    void seedSealedUser(const QString& name, const QString& plainRecord, int entries) const
    {
        QDir().mkpath(usersFolder());
        MasterRecord::Fields fields = MasterRecord::Fields::parse(plainRecord);
        fields.holdsPassword = fields.neverAsk;
        QVERIFY(SettingsStore().writeString(name + QStringLiteral("_MasterPassword"),
                                    MasterRecord::toStored(fields.plain(), QStringLiteral("Qzeburnifta"))).ok());
        const ResultOf<MasterKeyPtr> key = MasterKey::deriveFresh(plainRecord.mid(4), KdfParameters::smallest());
        QVERIFY(key.ok());
        CredentialList list;
        fillSeedList(list, name, entries);
        QVERIFY(saveSealedUserFile(list, dataDir(), name, **key).ok());
    }
    static void fillSeedList(CredentialList& list, const QString& name, int entries)
    {
        for (int i = 0; i < entries; ++i)
            list.addEntry(QStringLiteral("%1 site %2").arg(name).arg(i), QStringLiteral("https://s%1.pl/").arg(i),
                          QStringLiteral("login=a"), QStringLiteral("pass=b"), {}, {});
    }

    // Creates the windows and waits for the start sequence to have run.
    void start()
    {
        program = std::make_unique<Program>(KdfParameters::smallest());
        runStart();
    }
    // Starts the program made and waits for the start sequence to have run. The start must
    // never wait in an event loop of its own (fills, clicks and timers would run in the middle
    // of its steps): a timer that fires all along counts the passes that came from a loop nested
    // in another (GLib's dispatch depth; GLib's is the dispatcher Qt uses here), until the start
    // is done. `started` runs as soon as the windows are there (the prompt among them).
    void runStart(int timeoutMs = 5000, const std::function<void()>& started = {})
    {
        using DepthOf = int (*)();
        static const auto dispatchDepth = reinterpret_cast<DepthOf>(dlsym(RTLD_DEFAULT, "g_main_depth"));
        QVERIFY2(dispatchDepth, "GLib's g_main_depth is not loaded: the event dispatcher is not GLib's");
        int outer = 0;
        int nested = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (form()->startDone())
                return;
            ++(dispatchDepth() > 1 ? nested : outer);
        });
        tick.start(0);
        program->start();
        if (started)
            started();
        QTRY_VERIFY_WITH_TIMEOUT(form()->startDone(), timeoutMs);
        tick.stop();
        QVERIFY2(outer > 0, "the timer never fired while the start ran");
        QVERIFY2(nested == 0, qPrintable(QStringLiteral("%1 timer passes came from an event loop nested "
                                                        "inside the start").arg(nested)));
    }

    bool tabShown(QWidget* tab) const
    {
        const QTabWidget* tabs = control<QTabWidget>(form(), "PageControl");
        return tabs->isTabVisible(tabs->indexOf(tab));
    }

    // Runs `answer` once the password prompt is on screen, from inside its nested wait.
    static void whenPromptShows(PasswordDialog* prompt, std::function<void()> answer)
    {
        // Goes with the prompt when it never shows.
        auto* poll = new QTimer(prompt);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, prompt, answer] {
            if (!prompt->isVisible())
                return;
            poll->stop();
            poll->deleteLater();
            answer();
        });
        poll->start(10);
    }
    // Types the password and presses OK once the prompt shows.
    static void answerPrompt(PasswordDialog* prompt, const QString& password)
    {
        whenPromptShows(prompt, [prompt, password] {
            control<QLineEdit>(prompt, "EPassword")->setText(password);
            control<QPushButton>(prompt, "BOK")->click();
        });
    }
};
