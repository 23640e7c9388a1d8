// The start over every kind of home a person can have: settings that name the user on disk,
// that are empty, missing, name a user that is gone, hold no record for a file that came from
// elsewhere; in process and as the real program. Then a new user killed after each of its
// writes, and the program ended by a signal.
#include "LinkProbe.h"
#include "ProgramFixture.h"
#include "gui/MessageBoxes.h"
#include "gui/NewUserDialog.h"
#include "store/CredentialList.h"
#include "store/SealedFile.h"

#include <QProcess>
#include <QTest>

#include <csignal>

namespace {

const QByteArray kSite = "https://site.pl/";
const QString kPassword = QStringLiteral("haslo-anny");

QString fillOf(const QString& user)
{
    return QStringLiteral("EL:login=%1\r\nEP:pass=b\r\nE1:\r\nE2:").arg(user);
}

QByteArray fileBytes(const QString& path)
{
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

} // namespace

class TestStartHomes : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ProgramFixture> f;

    // A user's file with one entry for the site, whose login names the user: sealed (with the
    // smallest key parameters, which its header names) or in the older form.
    void seedFile(const QString& user, bool sealed) const
    {
        QDir().mkpath(f->usersFolder());
        CredentialList list;
        list.addEntry(user, QString::fromLatin1(kSite), QStringLiteral("login=") + user, QStringLiteral("pass=b"), {}, {});
        if (sealed) {
            const ResultOf<MasterKeyPtr> key = MasterKey::deriveFresh(kPassword, KdfParameters::smallest());
            QVERIFY(key.ok());
            QVERIFY(saveSealedUserFile(list, f->dataDir(), user, **key).ok());
        } else {
            QVERIFY(saveUserFile(list, f->dataDir(), user, kPassword).ok());
        }
    }
    // A never-ask record that holds the password, as one is kept where no keyring answers.
    void seedRecord(const QString& user) const
    {
        QDir().mkpath(f->home->config() + QStringLiteral("/Torvane"));
        QVERIFY(SettingsStore().writeString(user + QStringLiteral("_MasterPassword"),
                                            MasterRecord::toStored(QStringLiteral("1010") + kPassword,
                                                                   QStringLiteral("Qzeburnifta"))).ok());
    }

    // The homes of the table; anna's file is in each.
    void seedHome(const QString& home) const
    {
        if (home == u"settings name it") {
            seedFile(QStringLiteral("anna"), true);
            seedRecord(QStringLiteral("anna"));
            f->seed(QStringLiteral("LastUser"), QStringLiteral("anna"));
        } else if (home == u"settings empty") {
            seedFile(QStringLiteral("anna"), true);
            QDir().mkpath(f->home->config() + QStringLiteral("/Torvane"));
            QFile empty(f->home->settingsFile());
            QVERIFY(empty.open(QIODevice::WriteOnly));
        } else if (home == u"settings missing") {
            seedFile(QStringLiteral("anna"), true);
        } else if (home == u"last user's file gone") {
            seedFile(QStringLiteral("anna"), true);
            seedRecord(QStringLiteral("anna"));
            seedRecord(QStringLiteral("gone"));
            f->seed(QStringLiteral("LastUser"), QStringLiteral("gone"));
        } else if (home == u"a record, no last user") {
            seedFile(QStringLiteral("anna"), true);
            seedRecord(QStringLiteral("anna"));
        } else if (home == u"no record for a sealed file") {
            seedFile(QStringLiteral("anna"), true);
            f->seed(QStringLiteral("LastUser"), QStringLiteral("anna"));
        } else if (home == u"no record for an older file") {
            seedFile(QStringLiteral("anna"), false);
            f->seed(QStringLiteral("LastUser"), QStringLiteral("anna"));
        } else if (home == u"two users, one with a record") {
            seedFile(QStringLiteral("ewa"), true);
            seedFile(QStringLiteral("anna"), true);
            seedRecord(QStringLiteral("anna"));
        } else {
            QFAIL("no such home");
        }
    }

    // Starts the real program in the test's home; false when its port does not answer.
    bool startProcess(QProcess& program, quint16 port) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TORVANE_LINK_PORT"), QString::number(port));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(TORVANE_EXE), QStringList());
        if (!program.waitForStarted(10000))
            return false;
        for (int waited = 0; waited < 20000; waited += 50) {
            const int fd = connectTo(port);
            if (fd >= 0) {
                ::close(fd);
                return true;
            }
            QTest::qWait(50);
        }
        return false;
    }
    // Ends it as the session's end does; true when it ended by itself, in order, at once.
    static bool endBySignal(QProcess& program)
    {
        ::kill(pid_t(program.processId()), SIGTERM);
        return program.waitForFinished(10000) && program.exitStatus() == QProcess::NormalExit &&
               program.exitCode() == 0;
    }

private slots:
    void init()
    {
        MessageBoxes::takeUnusedAnswer();
        f = std::make_unique<ProgramFixture>();
    }
    void cleanup() { f.reset(); }

    void everyHomeOpensItsUser_data()
    {
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<int>("listed");
        QTest::newRow("settings name it") << QStringLiteral("settings name it") << QStringLiteral("anna") << false << 1;
        QTest::newRow("settings empty") << QStringLiteral("settings empty") << QStringLiteral("anna") << true << 1;
        QTest::newRow("settings missing") << QStringLiteral("settings missing") << QStringLiteral("anna") << true << 1;
        QTest::newRow("last user's file gone") << QStringLiteral("last user's file gone") << QStringLiteral("anna") << false << 1;
        QTest::newRow("a record, no last user") << QStringLiteral("a record, no last user") << QStringLiteral("anna") << false << 1;
        QTest::newRow("no record for a sealed file") << QStringLiteral("no record for a sealed file") << QStringLiteral("anna") << true << 1;
        QTest::newRow("no record for an older file") << QStringLiteral("no record for an older file") << QStringLiteral("anna") << true << 1;
        QTest::newRow("two users, one with a record") << QStringLiteral("two users, one with a record") << QStringLiteral("anna") << false << 2;
    }
    void everyHomeOpensItsUser()
    {
        QFETCH(QString, home);
        QFETCH(QString, user);
        QFETCH(bool, asks);
        QFETCH(int, listed);
        seedHome(home);
        const QString file = f->usersFolder() + user + QStringLiteral(".apm");
        const QByteArray before = fileBytes(file);

        f->program = std::make_unique<Program>(KdfParameters::smallest());
        bool asked = false;
        QString askedFor;
        const auto answer = [&] {
            asked = true;
            askedFor = f->prompt()->userBox()->currentText();
            // Not yet opened: a wrong password keeps the prompt and the list closed.
            control<QLineEdit>(f->prompt(), "EPassword")->setText(QStringLiteral("falsch"));
            control<QPushButton>(f->prompt(), "BOK")->click();
            QVERIFY(f->prompt()->isVisible());
            QVERIFY(!f->program->core().users.isListOpen());
            control<QLineEdit>(f->prompt(), "EPassword")->setText(kPassword);
            control<QPushButton>(f->prompt(), "BOK")->click();
        };
        f->runStart(5000, [&] { ProgramFixture::whenPromptShows(f->prompt(), answer); });
        if (asks)
            QTRY_VERIFY(asked);
        QTRY_VERIFY(f->form()->isLoggedIn());
        QCOMPARE(asked, asks);
        if (asks)
            QCOMPARE(askedFor, user);
        QCOMPARE(f->session().currentUser(), user);
        QCOMPARE(control<QComboBox>(f->form(), "CUser")->count(), listed);
        QCOMPARE(control<QComboBox>(f->form(), "CUser")->currentText(), user);
        QVERIFY(!f->program->newUserDialog()->isVisible());
        QCOMPARE(f->link().fillReplyFor(QString::fromLatin1(kSite)), fillOf(user));
        QVERIFY(f->program->core().users.hasRecord(user));
        if (asks && looksSealed(before)) {
            // A file from another machine is not written until its list changes.
            QCOMPARE(fileBytes(file), before);
        }
        // Sealed from now on: the older file at its first log-in.
        QVERIFY(looksSealed(fileBytes(file)));

        // The next start opens the same user without asking, as a new user is.
        f->program.reset();
        f->start();
        QVERIFY(f->form()->isLoggedIn());
        QCOMPARE(f->session().currentUser(), user);
        QCOMPARE(f->link().fillReplyFor(QString::fromLatin1(kSite)), fillOf(user));
    }

    void theRealProgramOpensItsUser_data()
    {
        QTest::addColumn<QString>("home");
        QTest::addColumn<bool>("asks");
        QTest::newRow("settings name it") << QStringLiteral("settings name it") << false;
        QTest::newRow("last user's file gone") << QStringLiteral("last user's file gone") << false;
        QTest::newRow("two users, one with a record") << QStringLiteral("two users, one with a record") << false;
        QTest::newRow("settings missing") << QStringLiteral("settings missing") << true;
        QTest::newRow("no record for a sealed file") << QStringLiteral("no record for a sealed file") << true;
    }
    void theRealProgramOpensItsUser()
    {
        QFETCH(QString, home);
        QFETCH(bool, asks);
        seedHome(home);
        const quint16 port = freePort();
        QProcess program;
        QVERIFY(startProcess(program, port));
        // The fill from the port's first listening waits for the start: the entry when the user
        // is open without asking; nothing (and the connection left open) while it asks.
        const QByteArray answer = askFill(port, kSite, asks ? 1500 : 10000);
        QCOMPARE(QString::fromLatin1(answer), asks ? QString() : fillOf(QStringLiteral("anna")) + QStringLiteral("\r\n"));
        // The start wrote the settings: the user it opened is the last user.
        QTRY_COMPARE(f->stored(QStringLiteral("LastUser")).toString(), QStringLiteral("anna"));
        QVERIFY(program.state() == QProcess::Running);
        QVERIFY(endBySignal(program));
    }

    void aSignalEndsTheProgramAsItsQuitCommand_data()
    {
        QTest::addColumn<bool>("capture");
        QTest::newRow("idle") << false;
        QTest::newRow("right after a capture") << true;
    }
    void aSignalEndsTheProgramAsItsQuitCommand()
    {
        QFETCH(bool, capture);
        seedHome(QStringLiteral("settings name it"));
        const quint16 port = freePort();
        QProcess program;
        QVERIFY(startProcess(program, port));
        QCOMPARE(QString::fromLatin1(askFill(port, kSite, 10000)), fillOf(QStringLiteral("anna")) + QStringLiteral("\r\n"));
        if (capture) {
            const int fd = connectTo(port);
            QVERIFY(fd >= 0);
            QVERIFY(readFor(fd, 2000, 20).startsWith("Welcome"));
            // The capture, then a fill of its page on the same connection: its answer says the
            // capture is stored, and the signal follows at once.
            QVERIFY(sendAll(fd, "EName:nowa\r\nEWWW:https://nowa.pl/\r\nELogin:login=x\r\nEPass:pass=y\r\n"
                                "E1:\r\nE2:\r\nURL:https://nowa.pl/\r\n"));
            QVERIFY(readFor(fd, 10000, 10).startsWith("EL:login=x"));
            ::close(fd);
        }
        const QByteArray settingsBefore = fileBytes(f->home->settingsFile());
        QVERIFY(endBySignal(program));
        // The settings were written again at the end, to the same values, and nothing is lost.
        QCOMPARE(fileBytes(f->home->settingsFile()), settingsBefore);
        QVERIFY(QDir(f->usersFolder()).entryList({QStringLiteral("*.tmp*"), QStringLiteral("*~*")}, QDir::Files).isEmpty());
        f->start();
        QCOMPARE(f->session().currentUser(), QStringLiteral("anna"));
        QVERIFY(f->form()->isLoggedIn());
        QCOMPARE(f->program->core().list.count(), capture ? 2 : 1);
        if (capture)
            QCOMPARE(f->link().fillReplyFor(QStringLiteral("https://nowa.pl/")),
                     QStringLiteral("EL:login=x\r\nEP:pass=y\r\nE1:\r\nE2:"));
    }

    void aNewUserKilledAfterAnyWriteIsWholeOrAbsent_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("whole");
        QTest::newRow("after the record") << 11 << false;
        QTest::newRow("after the settings") << 12 << false;
        QTest::newRow("after the file") << 13 << true;
        QTest::newRow("not killed") << 0 << true;
    }
    void aNewUserKilledAfterAnyWriteIsWholeOrAbsent()
    {
        QFETCH(int, step);
        QFETCH(bool, whole);
        QDir().mkpath(f->usersFolder());
        QProcess child;
        child.start(QStringLiteral(NEW_USER_STEP), {f->dataDir(), QStringLiteral("nowy"), kPassword, QString::number(step)});
        QVERIFY(child.waitForFinished(20000));
        if (step == 0)
            QCOMPARE(child.exitCode(), 6);
        else
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(QFile::exists(f->usersFolder() + QStringLiteral("nowy.apm")), whole);

        f->start();
        if (whole) {
            QCOMPARE(f->session().currentUser(), QStringLiteral("nowy"));
            QVERIFY(f->form()->isLoggedIn());
            QVERIFY(f->program->core().users.isListOpen());
            QTRY_VERIFY(!f->program->newUserDialog()->isVisible());
        } else {
            // The first-run view, and the name is free to be made again.
            QTRY_VERIFY(f->program->newUserDialog()->isVisible());
            QCOMPARE(control<QComboBox>(f->form(), "CUser")->count(), 0);
            QVERIFY(!f->program->core().users.exists(QStringLiteral("nowy")));
        }
        // Nothing of a half-made user is left beside the files.
        QStringList left = QDir(f->usersFolder()).entryList(QDir::Files | QDir::Hidden);
        left.removeAll(QStringLiteral(".torvane-lock"));
        QCOMPARE(left, whole ? QStringList{QStringLiteral("nowy.apm")} : QStringList());
    }
};

QTEST_MAIN(TestStartHomes)
#include "tst_starthomes.moc"
