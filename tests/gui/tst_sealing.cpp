// Sealed user files as the person meets them: logged out until the typed password opens the
// list, the upgrade of an older user at the first log-in, the installation that keeps the older
// form, and what a copied home gives away afterwards: nothing.
#include "ProgramFixture.h"
#include "TestFiles.h"

#include "gui/ChangePasswordDialog.h"
#include "gui/DesktopAlert.h"
#include "gui/FileDialogs.h"
#include "gui/MessageBoxes.h"
#include "gui/NewUserDialog.h"
#include "platform/DesktopKeyring.h"
#include "platform/AnsiCodePage.h"
#include "store/CredentialList.h"
#include "store/ListCommands.h"
#include "store/SealedFile.h"

#include <QDirIterator>
#include <QSignalSpy>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

using testfiles::readAll;

class TestSealing : public QObject
{
    Q_OBJECT

    std::unique_ptr<ProgramFixture> f;
    MainWindow* form() const { return f->form(); }
    CredentialList& list() const { return f->program->core.list; }
    QString file(const QString& user) const { return f->usersFolder() + user + QStringLiteral(".apm"); }

    // Answers the prompt with each password in turn, pressing OK after each.
    void typeAtPrompt(const QStringList& passwords, QStringList* fieldsAfter)
    {
        ProgramFixture::whenPromptShows(f->prompt(), [this, passwords, fieldsAfter] {
            for (const QString& password : passwords) {
                f->prompt()->ui.EPassword->setText(password);
                f->prompt()->ui.BOK->click();
                fieldsAfter->append(f->prompt()->isVisible() ? f->prompt()->ui.EPassword->text()
                                                              : QStringLiteral("(closed)"));
            }
        });
    }

private slots:
    void init() { f = std::make_unique<ProgramFixture>(); }
    void cleanup() { f.reset(); }

    void loggedOutUntilTheTypedPasswordOpensIt()
    {
        f->seedSealedUser(QStringLiteral("Ewa"), QStringLiteral("0010ewa-hasło"), 2);
        f->seed(QStringLiteral("LastUser"), QStringLiteral("Ewa"));
        const QByteArray sealed = readAll(file(QStringLiteral("Ewa")));
        f->start();
        // As before: logged out, the list tabs hidden; and now nothing of the list in memory.
        QVERIFY(!form()->isLoggedIn());
        QVERIFY(!f->tabShown(form()->ui.TabSheet1));
        QCOMPARE(list().count(), 0);
        QVERIFY(f->session().masterPassword.isEmpty());
        QVERIFY(!f->program->core.users.isListOpen());

        QStringList after;
        typeAtPrompt({QStringLiteral("ewa-haslo"), QStringLiteral("ewa-hasło")}, &after);
        form()->logIn();
        // The wrong one: the field emptied, the prompt kept; the right one opens the list.
        QCOMPARE(after, (QStringList{QString(), QStringLiteral("(closed)")}));
        QVERIFY(form()->isLoggedIn());
        QVERIFY(f->tabShown(form()->ui.TabSheet1));
        QCOMPARE(list().count(), 2);
        QCOMPARE(list().entry(1)[CredentialEntry::Name], QStringLiteral("Ewa site 1"));
        // Nothing was written by the opening, and the prompt is back as it was.
        QCOMPARE(readAll(file(QStringLiteral("Ewa"))), sealed);
        QVERIFY(!f->prompt()->ui.LOpening->isVisibleTo(f->prompt()));
        QVERIFY(f->prompt()->ui.BOK->isEnabled() && f->prompt()->ui.EPassword->isEnabled());
        QCOMPARE(f->record(QStringLiteral("Ewa")), QStringLiteral("S0010"));

        // Once open, the prompt compares with the password in memory.
        after.clear();
        typeAtPrompt({QStringLiteral("zle-haslo"), QStringLiteral("ewa-hasło")}, &after);
        QVERIFY(f->prompt()->askMasterPassword());
        QCOMPARE(after, (QStringList{QString(), QStringLiteral("(closed)")}));
    }

    // While the key is derived the prompt says that it is opening the list and takes nothing.
    void thePromptSaysItIsOpening()
    {
        f->seedSealedUser(QStringLiteral("Ewa"), QStringLiteral("0010ewa-hasło"), 1);
        f->seed(QStringLiteral("LastUser"), QStringLiteral("Ewa"));
        f->start();
        bool sawOpening = false;
        // The derivation runs off the GUI thread: a timer of the GUI thread fires meanwhile.
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (f->prompt()->ui.LOpening->isVisibleTo(f->prompt()) && !f->prompt()->ui.BOK->isEnabled())
                sawOpening = true;
        });
        watch.start(0);
        ProgramFixture::answerPrompt(f->prompt(), QStringLiteral("ewa-hasło"));
        form()->logIn();
        watch.stop();
        QVERIFY(form()->isLoggedIn());
        QVERIFY(sawOpening);
        QCOMPARE(f->prompt()->ui.LOpening->text(), QStringLiteral("Otwieram listę haseł…"));
    }

    void anOlderUserIsUpgradedAtTheFirstLogIn()
    {
        f->seedUser(QStringLiteral("Ewa"), QStringLiteral("0010ewa-12"), 3);
        f->seed(QStringLiteral("LastUser"), QStringLiteral("Ewa"));
        f->start();
        QVERIFY(!looksSealed(readAll(file(QStringLiteral("Ewa")))));
        QSignalSpy notices(form()->notice, &DesktopAlert::noticeShown);
        ProgramFixture::answerPrompt(f->prompt(), QStringLiteral("ewa-12"));
        form()->logIn();
        QVERIFY(form()->isLoggedIn());
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), f->program->core.messages.text(Message::FilesSealed));
        QVERIFY(looksSealed(readAll(file(QStringLiteral("Ewa")))));
        QCOMPARE(f->record(QStringLiteral("Ewa")), QStringLiteral("S0010"));
        QCOMPARE(QDir(f->usersFolder()).entryList(QDir::Files), QStringList{QStringLiteral("Ewa.apm")});

        // Said once: the next log-in has nothing to upgrade; after a restart the typed password
        // opens the sealed file.
        form()->logOut();
        ProgramFixture::answerPrompt(f->prompt(), QStringLiteral("ewa-12"));
        form()->logIn();
        QCOMPARE(notices.size(), 1);
        f->program.reset();
        f->start();
        QCOMPARE(list().count(), 0);
        ProgramFixture::answerPrompt(f->prompt(), QStringLiteral("ewa-12"));
        form()->logIn();
        QCOMPARE(list().count(), 3);
    }

    // Never asked: the password goes to the desktop keyring where one answers (this test runs
    // once in a private session with a real gnome-keyring, once where nothing answers); without
    // one it stays in the record, and the security tab says where it is.
    void neverAskKeepsItsPasswordWhereItCan()
    {
        const bool keyring = qgetenv("TORVANE_TEST_KEYRING") == "gnome-keyring";
        if (keyring)
            QVERIFY(f->program == nullptr && DesktopKeyring().removeNow(QStringLiteral("Anna")).ok());
        f->seedUser(QStringLiteral("Anna"), QStringLiteral("1000haslo-anny"), 2);
        f->seed(QStringLiteral("LastUser"), QStringLiteral("Anna"));
        f->start();
        QVERIFY(form()->isLoggedIn());
        QCOMPARE(list().count(), 2);
        QVERIFY(looksSealed(readAll(file(QStringLiteral("Anna")))));
        QCOMPARE(form()->notice->message(), f->program->core.messages.text(Message::FilesSealed));
        if (keyring) {
            QCOMPARE(f->record(QStringLiteral("Anna")), QStringLiteral("S1000"));
            QCOMPARE(DesktopKeyring().readNow(QStringLiteral("Anna")).secret, QStringLiteral("haslo-anny"));
            QVERIFY(form()->ui.LSecureKept->isHidden());
            // Started again: the keyring opens the list, nobody is asked.
            f->program.reset();
            f->start();
            QVERIFY(form()->isLoggedIn());
            QVERIFY(!f->prompt()->isVisible());
            QCOMPARE(list().count(), 2);
        } else {
            QCOMPARE(f->record(QStringLiteral("Anna")), QStringLiteral("1000haslo-anny"));
            QVERIFY(!form()->ui.LSecureKept->isHidden());
        }
        // Never-ask undone: neither the record nor the keyring keeps the password, nor the line.
        form()->ui.CSecureNever->click();
        form()->ui.RSecure2->click();
        form()->ui.BSave->click();
        QCOMPARE(f->record(QStringLiteral("Anna")), QStringLiteral("S0010"));
        QVERIFY(form()->ui.LSecureKept->isHidden());
        if (keyring)
            QCOMPARE(DesktopKeyring().readNow(QStringLiteral("Anna")).outcome, DesktopKeyring::Read::Outcome::NotFound);
    }

    // [Installation] SealFiles=0: files, backups and records exactly as before.
    void theInstallationMayKeepTheOlderForm()
    {
        const QString system = f->home->path() + QStringLiteral("/system");
        QVERIFY(QDir().mkpath(system + QStringLiteral("/torvane")));
        QFile ini(system + QStringLiteral("/torvane/installation.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Installation]\nSealFiles=0\n");
        ini.close();
        qputenv("XDG_DATA_DIRS", QFile::encodeName(system));
        f->seedUser(QStringLiteral("Ewa"), QStringLiteral("0010ewa-12"), 2);
        f->seed(QStringLiteral("LastUser"), QStringLiteral("Ewa"));
        const QByteArray older = readAll(file(QStringLiteral("Ewa")));
        f->start();
        qunsetenv("XDG_DATA_DIRS");
        QSignalSpy notices(form()->notice, &DesktopAlert::noticeShown);
        ProgramFixture::answerPrompt(f->prompt(), QStringLiteral("ewa-12"));
        form()->logIn();
        QCOMPARE(notices.size(), 0);
        QVERIFY(f->program->core.users.saveList().ok());
        QCOMPARE(readAll(file(QStringLiteral("Ewa"))), older);
        QCOMPARE(f->record(QStringLiteral("Ewa")), QStringLiteral("0010ewa-12"));
        const QString backup = f->home->path() + QStringLiteral("/kopia.apm");
        FileDialogs::setNextFileName(backup);
        form()->ui.BSaveBackup->click();
        QCOMPARE(readAll(backup), BackupBytes(list(), QStringLiteral("ewa-12")).value());
    }

    // From outside: after captures, edits, a backup and a change of password, no file under the
    // home holds the master password or an entry's password, in UTF-8 or in the code page; and
    // two saves of the same list differ.
    void aCopiedHomeGivesNothingAway()
    {
        const QString first = QStringLiteral("Żółw-hasło-1");
        const QString second = QStringLiteral("Źdźbło-hasło-2");
        f->start();
        NewUserDialog* newUser = f->program->newUserDialog();
        newUser->ui.EUser->setText(QStringLiteral("Anna"));
        newUser->ui.EPass->setText(first);
        newUser->ui.EPass2->setText(first);
        newUser->ui.BPassSave->click();
        QVERIFY(form()->isLoggedIn());
        // Asked at the Medium level, so that the settings hold nothing of the password either.
        form()->ui.CSecureNever->click();
        form()->ui.RSecure2->click();
        form()->ui.BSave->click();
        QCOMPARE(f->record(QStringLiteral("Anna")), QStringLiteral("S0010"));

        QTcpSocket client;
        client.connectToHost(QHostAddress(QHostAddress::LocalHost), form()->lineServer().port());
        QVERIFY(client.waitForConnected(5000));
        const QStringList captured{QStringLiteral("pass=Gęś-tajna-1"), QStringLiteral("pass=Jaźń-tajna-2")};
        for (int i = 0; i < captured.size(); ++i) {
            client.write("EName:Strona\r\nEWWW:https://s" + QByteArray::number(i) + ".pl/\r\nELogin:login=anna\r\nEPass:" +
                         AnsiCodePage::fromUnicode(captured[i]) + "\r\nE1:\r\nE2:\r\n");
            client.flush();
            QTRY_COMPARE(list().count(), i + 1);
        }
        // An edit of a password in the editor.
        const QString edited = QStringLiteral("Ćma-zmieniona-3");
        form()->selectRow(0);
        form()->ui.EPass->setText(edited);
        form()->ui.BPass2->click();
        QTRY_VERIFY(list().entry(0)[CredentialEntry::Password].endsWith(edited));
        const QString backup = f->home->path() + QStringLiteral("/kopia.apm");
        FileDialogs::setNextFileName(backup);
        form()->ui.BSaveBackup->click();
        QVERIFY(looksSealed(readAll(backup)));

        ChangePasswordDialog* change = f->program->changePassDialog();
        form()->ui.BChangeUserPass->click();
        change->ui.EPassOld->setText(first);
        change->ui.EPasNew1->setText(second);
        change->ui.EPasNew2->setText(second);
        change->ui.BPassSave->click();
        QCOMPARE(f->session().masterPassword, second);

        const QByteArray one = readAll(file(QStringLiteral("Anna")));
        QVERIFY(f->program->core.users.saveList().ok());
        const QByteArray two = readAll(file(QStringLiteral("Anna")));
        QVERIFY(one != two);
        CredentialList back;
        QCOMPARE(loadUserFile(back, f->dataDir(), QStringLiteral("Anna"), second).outcome, UserFileLoad::Outcome::Loaded);
        QCOMPARE(back.count(), 2);

        QStringList secrets{first, second, edited, QStringLiteral("Gęś-tajna-1"), QStringLiteral("Jaźń-tajna-2")};
        int files = 0;
        QDirIterator it(f->home->path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QByteArray bytes = readAll(path);
            ++files;
            for (const QString& secret : secrets) {
                QVERIFY2(!bytes.contains(secret.toUtf8()), qPrintable(path + u' ' + secret));
                QVERIFY2(!bytes.contains(AnsiCodePage::fromUnicode(secret)), qPrintable(path + u' ' + secret));
            }
        }
        // The user file, the backup and the settings file at least were looked into.
        QVERIFY(files >= 3);
    }
};

QTEST_MAIN(TestSealing)
#include "tst_sealing.moc"
