// Users: creating, switching, deleting, changing the master password, on the real windows.
#include "gui/DesktopAlert.h"
#include "ProgramFixture.h"
#include "gui/TorvaneApplication.h"
#include "gui/MessageBoxes.h"
#include "gui/ChangePasswordDialog.h"
#include "gui/NewUserDialog.h"

#include <QActionGroup>
#include <QApplication>
#include <QTimer>
#include <QMenu>
#include <QRandomGenerator>

// Drives account work through the program's own windows and checks what follows in the widgets,
// the session, the settings and the user files. Qt Test calls init() and cleanup() around each
// test function and each data row, so the tests share nothing but the fixture pointer, which is
// rebuilt each time. A test seeds users and settings first, calls start(), then acts on controls
// found by object name. Clicks run synchronously, so the answer to a message box, or the callback
// that works the password prompt, has to be set before the action that opens it.
class TestAccounts : public QObject
{
    Q_OBJECT

private:
    // Empty outside init() and cleanup(). The helpers below dereference it unchecked, and those
    // that reach a window also need start() to have been called.
    std::unique_ptr<ProgramFixture> f;

    MainWindow* form() const { return f->form(); }
    NewUserDialog* newUser() const { return f->program->newUserDialog(); }
    ChangePasswordDialog* changePass() const { return f->program->changePassDialog(); }

    // Fills the new-user dialog and presses "Zapisz"; returns the text of a refusal, if any.
    QString createUser(const QString& name, const QString& password, const QString& again)
    {
        control<QLineEdit>(newUser(), "EUser")->setText(name);
        control<QLineEdit>(newUser(), "EPass")->setText(password);
        control<QLineEdit>(newUser(), "EPass2")->setText(again);
        // The answer is set before the click because the refusal box appears inside click(). Set
        // afterwards, it would come too late for that box.
        MessageBoxes::setNextAnswer(QMessageBox::Ok);
        control<QPushButton>(newUser(), "BPassSave")->click();
        // An answer still unused means no box was shown, so the user was accepted and the result
        // is empty. Otherwise the result is the text of the box that took the answer.
        return MessageBoxes::takeUnusedAnswer() ? QString() : MessageBoxes::lastAnsweredText();
    }

    // Returns the items in box order with duplicates kept, so a comparison also catches a user
    // listed twice.
    QStringList box(QComboBox* combo) const
    {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i);
        return out;
    }
    QStringList submenu() const
    {
        QStringList out;
        // A checked entry gets a trailing "*", so one comparison covers both the names and the
        // mark on the current user: "Anna*" is Anna, listed and checked.
        for (QAction* a : control<QMenu>(form(), "MUser")->actions())
            out << a->text() + (a->isChecked() ? QStringLiteral("*") : QString());
        return out;
    }
    // A pick in the user box, as the user makes it.
    void pickUser(const QString& name)
    {
        const int index = control<QComboBox>(form(), "CUser")->findText(name);
        // A failed QVERIFY in a helper returns from the helper only. The failure is recorded, but
        // the calling test goes on with its next line.
        QVERIFY(index >= 0);
        control<QComboBox>(form(), "CUser")->setCurrentIndex(index);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
        // user. Without this line the box would show the new name but a slot connected to
        // activated() would not run.
        emit control<QComboBox>(form(), "CUser")->activated(index);
    }

private slots:
    // Builds the fixture but leaves start() to the test, because seeded users and settings must be
    // in place before the program reads them.
    void init() { f = std::make_unique<ProgramFixture>(); }
    void cleanup() { f.reset(); }

    // Several rows break more than one rule at once, and the expected message then fixes the order
    // of the checks: name first, then password length, then the confirmation.
    void newUserRefusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("again");
        QTest::addColumn<int>("message");
        QTest::addColumn<QString>("focus");
        // The password "x" is also too short and differs from "y", yet the message about the name
        // must win.
        QTest::newRow("name too short") << QStringLiteral("Jo") << QStringLiteral("x") << QStringLiteral("y") << 13 << QStringLiteral("EUser");
        // The seeded user is "Anna", so "anna" is taken only if names are compared without regard
        // to case.
        QTest::newRow("name exists, other case") << QStringLiteral("anna") << QStringLiteral("x") << QStringLiteral("y") << 14 << QStringLiteral("EUser");
        // A user's name becomes a file name, as in Anna.apm, and a slash would make it a path. The
        // passwords are valid and equal here, so only the name can cause the refusal.
        QTest::newRow("no file name") << QStringLiteral("a/b") << QStringLiteral("haslo1") << QStringLiteral("haslo1") << 19 << QStringLiteral("EUser");
        QTest::newRow("control character") << QStringLiteral("an\tna") << QStringLiteral("haslo1") << QStringLiteral("haslo1") << 19 << QStringLiteral("EUser");
        // Four characters are too few, and the two fields differ as well. Message 2 rather than 1
        // shows that length is checked before the match.
        QTest::newRow("password too short, before the match") << QStringLiteral("Ewa") << QStringLiteral("abcd") << QStringLiteral("zzzz") << 2 << QStringLiteral("EPass");
        // Five characters get past the length check, so together with the row above this sets the
        // minimum at five.
        QTest::newRow("confirmation differs") << QStringLiteral("Ewa") << QStringLiteral("abcde") << QStringLiteral("abcdf") << 1 << QStringLiteral("EPass");
        // The ł is acceptable, as a later test saves a password containing it. The Chinese
        // character alone causes the refusal.
        QTest::newRow("password the code page cannot hold") << QStringLiteral("Ewa") << QStringLiteral("hasło中") << QStringLiteral("hasło中") << 20 << QStringLiteral("EPass");
        // 256 is one over the limit; recordsSurviveARestart has the accepted side of it with 255
        // characters.
        QTest::newRow("password over 255") << QStringLiteral("Ewa") << QString(256, u'p') << QString(256, u'p') << 20 << QStringLiteral("EPass");
    }
    void newUserRefusals()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, again);
        QFETCH(int, message);
        QFETCH(QString, focus);
        // A record is four digits for the security level followed by the password, here "1000" and
        // "haslo1". The last argument is the number of entries put in the user's list.
        f->seedUser(QStringLiteral("Anna"), QStringLiteral("1000haslo1"), 0);
        f->seed(QStringLiteral("LastUser"), QStringLiteral("Anna"));
        f->start();
        newUser()->showDialog();
        QCOMPARE(createUser(name, password, again), f->program->core().messages.text(message));
        // createUser() returns an empty string when nothing is refused. If the expected message
        // were empty too, the comparison above would pass without any refusal, and this line rules
        // that out.
        QVERIFY(!f->program->core().messages.text(message).isEmpty());
        // Asks the dialog for its own focus widget instead of using hasFocus(), so the result does
        // not depend on the window being active on the desktop.
        QCOMPARE(newUser()->focusWidget() ? newUser()->focusWidget()->objectName() : QString(), focus);
        // Nothing was written.
        QCOMPARE(box(control<QComboBox>(form(), "CUser")), QStringList{QStringLiteral("Anna")});
        QCOMPARE(QDir(f->usersFolder()).entryList(QDir::Files), QStringList{QStringLiteral("Anna.apm")});
        QVERIFY(newUser()->isVisible());
    }

    // Nothing is seeded: with no users at all, start() must open the new-user dialog by itself.
    void createTheFirstUser()
    {
        f->start();
        QVERIFY(newUser()->isVisible());
        QCOMPARE(createUser(QStringLiteral("Anna"), QStringLiteral("haslo1"), QStringLiteral("haslo1")), QString());
        QVERIFY(!newUser()->isVisible());
        Session& session = f->session();
        QCOMPARE(session.currentUser(), QStringLiteral("Anna"));
        QCOMPARE(session.masterPassword(), QStringLiteral("haslo1"));
        // The record written for a new user is "1010...", with both the first and the third digit
        // set. The third alone gives Medium, as for Ewa in switchUsers, so the first digit has to
        // take precedence.
        QCOMPARE(session.level(), SecurityLevel::NeverAsk);
        QVERIFY(session.passwordAccepted());
        QVERIFY(control<QCheckBox>(form(), "CSecureNever")->isChecked());
        // While the never-ask box is checked, the controls for choosing a level and a time have to
        // be disabled.
        QVERIFY(!control<QRadioButton>(form(), "RSecure1")->isEnabled() &&
                !control<QComboBox>(form(), "CSecureTime")->isEnabled());
        QVERIFY(form()->isLoggedIn());
        QVERIFY(f->tabShown(control<QWidget>(form(), "TabSheet1")) &&
                f->tabShown(control<QWidget>(form(), "TabSheet2")));
        QCOMPARE(control<QTabWidget>(form(), "PageControl")->currentWidget(), control<QWidget>(form(), "TabSheet1"));
        // The record begins with "1"; the file holds an empty list, sealed: a 58-byte header,
        // the layout's length, the 11 bytes of the empty layout, the history section (tag and
        // length, no entry, no deletion) and the 16-byte tag.
        QCOMPARE(f->record(QStringLiteral("Anna")), QStringLiteral("1010haslo1"));
        // The sum is 58 + 4 + 11 + 16 + 16 = 105 bytes. A change to the file layout, even for an
        // empty list, has to be followed here.
        QCOMPARE(QFileInfo(f->usersFolder() + QStringLiteral("Anna.apm")).size(), 58 + 4 + 11 + (8 + 4 + 4) + 16);
        CredentialList written;
        // The list starts with one entry so that the count of 0 below proves that loading replaced
        // its contents. An empty list would pass even if loading had not touched it.
        written.addEntry(QStringLiteral("x"), {}, {}, {}, {}, {});
        QCOMPARE(loadUserFile(written, f->dataDir(), QStringLiteral("Anna"), QStringLiteral("haslo1")).outcome,
                 UserFileLoad::Outcome::Loaded);
        QCOMPARE(written.count(), 0);
        QCOMPARE(f->stored(QStringLiteral("LastUser")).toString(), QStringLiteral("Anna"));
        QCOMPARE(box(control<QComboBox>(form(), "CUser")), QStringList{QStringLiteral("Anna")});
        QCOMPARE(box(f->prompt()->userBox()), QStringList{QStringLiteral("Anna")});
        QCOMPARE(submenu(), QStringList{QStringLiteral("Anna*")});
        QCOMPARE(noticeOf(form())->message(), f->program->core().messages.text(18));

        // The dialog keeps what was typed: saving again reports the name as taken.
        control<QPushButton>(form(), "BAddUser")->click();
        QVERIFY(newUser()->isVisible());
        QCOMPARE(control<QLineEdit>(newUser(), "EUser")->text(), QStringLiteral("Anna"));
        MessageBoxes::setNextAnswer(QMessageBox::Ok);
        // Pressed directly rather than through createUser(), which would fill the fields again and
        // hide whether the dialog had kept them.
        control<QPushButton>(newUser(), "BPassSave")->click();
        QCOMPARE(MessageBoxes::lastAnsweredText(), f->program->core().messages.text(14));
    }

    // No answer is set in advance here, so a real QMessageBox opens. Its modal loop holds up
    // click() until something closes it.
    void aRefusalKeepsItsDialogInFront()
    {
        f->start();
        QTRY_VERIFY(newUser()->isVisible());
        // A real box: whose window it belongs to decides what is in front when it closes.
        QWidget* parentOfBox = nullptr;
        QTimer poll;
        // The timer fires inside the box's own event loop, notes the box's parent and accepts it,
        // which lets click() return. Without it the test would hang on the open box.
        connect(&poll, &QTimer::timeout, this, [&] {
            if (auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                parentOfBox = shown->parentWidget();
                shown->accept();
            }
        });
        poll.start(20);
        // Two characters are too few for a name, which is the simplest way to get a refusal.
        control<QLineEdit>(newUser(), "EUser")->setText(QStringLiteral("ab"));
        control<QPushButton>(newUser(), "BPassSave")->click();
        QCOMPARE(parentOfBox, static_cast<QWidget*>(newUser()));
        QVERIFY(newUser()->isVisible());
        // Window activation is reported by the window system some time after the box closes, so
        // the check is repeated until it holds or times out.
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(newUser()));
        QVERIFY(control<QLineEdit>(newUser(), "EUser")->hasFocus());
    }

    void aNewUserIsWrittenWholeOrNotAtAll()
    {
        f->start();
        // Settings that cannot be written: the record fails after the file was written.
        const QString settings = f->home->settingsFile();
        QVERIFY(QFile::remove(settings));
        // Puts a directory with something in it where the settings file should be. It can be
        // neither opened for writing as a file nor replaced by renaming a file over it.
        QVERIFY(QDir().mkpath(settings + QStringLiteral("/blocker")));
        const QString said = createUser(QStringLiteral("Anna"), QStringLiteral("haslo1"), QStringLiteral("haslo1"));
        QVERIFY2(said.contains(QStringLiteral("settings")), qPrintable(said));
        // The user file had already been written when the record failed, so its absence shows that
        // creation was undone.
        QVERIFY(!QFile::exists(f->usersFolder() + QStringLiteral("Anna.apm")));
        QCOMPARE(box(control<QComboBox>(form(), "CUser")), QStringList());
        QCOMPARE(f->session().currentUser(), QString());
        QVERIFY(newUser()->isVisible());

        // Written, once the settings can be: file and record both, and the user is current.
        QVERIFY(QDir(settings).removeRecursively());
        // The same name in the same open dialog must now be accepted, so the failed attempt may
        // leave nothing behind that makes the name count as taken.
        QCOMPARE(createUser(QStringLiteral("Anna"), QStringLiteral("haslo1"), QStringLiteral("haslo1")), QString());
        QVERIFY(QFile::exists(f->usersFolder() + QStringLiteral("Anna.apm")));
        QCOMPARE(f->record(QStringLiteral("Anna")).mid(4), QStringLiteral("haslo1"));
        QCOMPARE(f->session().currentUser(), QStringLiteral("Anna"));
    }

    // The first column chooses the kind of damage. The second says whether the old bytes can be
    // read and so kept in a copy; the later checks on copies and saving follow from it.
    void aFileThatDoesNotReadIsNeverLost_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("copyKept");
        QTest::newRow("random bytes") << QStringLiteral("random") << true;
        QTest::newRow("the record's password cut short") << QStringLiteral("short record") << true;
        QTest::newRow("cannot be read") << QStringLiteral("unreadable") << false;
    }
    void aFileThatDoesNotReadIsNeverLost()
    {
        QFETCH(QString, damage);
        QFETCH(bool, copyKept);
        f->seedUser(QStringLiteral("Anna"), QStringLiteral("1000haslo-dlugie"), 5);
        f->seed(QStringLiteral("LastUser"), QStringLiteral("Anna"));
        const QString file = f->usersFolder() + QStringLiteral("Anna.apm");
        if (damage == u"random") {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            // The buffer may start uninitialized because the loop below sets each of its 3000
            // bytes.
            QByteArray noise(3000, Qt::Uninitialized);
            for (char& c : noise)
                c = char(QRandomGenerator::global()->bounded(256));
            out.write(noise);
        } else if (damage == u"short record") {
            // The file itself stays intact. Only the stored password changes, from "haslo-dlugie"
            // to "has", so a good file no longer opens with what the record gives.
            QVERIFY(SettingsStore().writeString(QStringLiteral("Anna_MasterPassword"),
                                        MasterRecord::toStored(QStringLiteral("1000has"), QStringLiteral("Qzeburnifta"))).ok());
        } else {
            // A directory under the file's name makes the path exist but not open for reading. The
            // subdirectory keeps it from being empty and so from being replaced by a plain file.
            QVERIFY(QFile::remove(file));
            QVERIFY(QDir().mkpath(file + QStringLiteral("/blocker")));
        }
        // Taken after the damage and before start(), as this is what the copy must match. A
        // directory does not open, which leaves it empty; that case makes no use of it.
        const QByteArray before = [&] { QFile in(file); return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray(); }();

        // The box about the damaged file comes up during start(), so the answer must be ready
        // before it.
        MessageBoxes::setNextAnswer(QMessageBox::Ok);
        f->start();
        QVERIFY(!MessageBoxes::takeUnusedAnswer());
        const QString said = MessageBoxes::lastAnsweredText();
        QVERIFY2(said.contains(QDir::toNativeSeparators(file)), qPrintable(said));
        QCOMPARE(f->program->core().list.count(), 0);
        QVERIFY(form()->isLoggedIn());
        // The pattern needs a further suffix after "Anna.apm.", so it finds copies but not the
        // user's file itself.
        const QStringList copies = QDir(f->usersFolder()).entryList({QStringLiteral("Anna.apm.*")}, QDir::Files);
        QCOMPARE(copies.size(), copyKept ? 1 : 0);
        if (copyKept) {
            QVERIFY2(said.contains(copies.first()), qPrintable(said));
            QFile copy(f->usersFolder() + copies.first());
            QVERIFY(copy.open(QIODevice::ReadOnly));
            QCOMPARE(copy.readAll(), before);
            // Qt reports the owner's rights and those of the current user as separate flags, so
            // both pairs are expected. Any right for the group or for others would make the
            // comparison fail.
            QCOMPARE(copy.permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
        }

        // A save: over a file whose bytes are kept, it goes ahead; over one that could not be
        // read, it is refused and said.
        MessageBoxes::setNextAnswer(QMessageBox::Ok);
        control<QPushButton>(form(), "BSave")->click();
        // The answer is left over exactly when the save went ahead without a box. With copyKept
        // true it must be unused; with false the refusal has to have taken it.
        QCOMPARE(MessageBoxes::takeUnusedAnswer(), copyKept);
        if (copyKept) {
            CredentialList reread;
            // Reads with the session's password, not the seeded one: in the short-record case the
            // file is now sealed with "has".
            QCOMPARE(loadUserFile(reread, f->dataDir(), QStringLiteral("Anna"), f->session().masterPassword()).outcome,
                     UserFileLoad::Outcome::Loaded);
        } else {
            QVERIFY2(MessageBoxes::lastAnsweredText().startsWith(QStringLiteral("Nothing was saved")),
                     qPrintable(MessageBoxes::lastAnsweredText()));
            // The refused save must leave the directory as it was, not clear it away to make room
            // for a file.
            QVERIFY(QFileInfo(file + QStringLiteral("/blocker")).isDir());
        }
    }

    void recordsSurviveARestart_data()
    {
        QTest::addColumn<QString>("password");
        // Its first letter equals the key letter it meets: the stored text holds a NUL.
        QTest::newRow("nul in the record") << QStringLiteral("ufo-haslo");
        QTest::newRow("letters above 0x7F") << QStringLiteral("Zażółć-€");
        // The longest password accepted. The limit counts characters, not UTF-8 bytes, of which
        // this one would need 510.
        QTest::newRow("255 characters") << QString(255, u'ą');
    }
    void recordsSurviveARestart()
    {
        QFETCH(QString, password);
        f->start();
        QCOMPARE(createUser(QStringLiteral("Ewa"), password, password), QString());
        f->program->core().list.addEntry(QStringLiteral("Bank"), QStringLiteral("https://b.pl/"), QStringLiteral("u=e"),
                                         QStringLiteral("p=1"), {}, {});
        // Saved explicitly, so the entry found after the restart does not depend on what the
        // program does when it closes.
        QVERIFY(f->program->core().users.saveList().ok());
        // Destroys the program but keeps the fixture with its home folder. The next start()
        // therefore has only the files and settings on disk to go by.
        f->program.reset();

        f->start();
        QCOMPARE(f->session().currentUser(), QStringLiteral("Ewa"));
        QCOMPARE(f->session().masterPassword(), password);
        QCOMPARE(f->program->core().list.count(), 1);
        QCOMPARE(f->program->core().list.cell(0, CredentialEntry::Name), QStringLiteral("Bank"));
    }

    // The three users differ in level (never asked, Medium, Low) and in list size (2, 1 and 0), so
    // the count alone tells whose list is loaded at each step.
    void switchUsers()
    {
        f->seedUser(QStringLiteral("Anna"), QStringLiteral("1000haslo1"), 2);
        f->seedUser(QStringLiteral("Ewa"), QStringLiteral("0010ewa-12"), 1);
        f->seedUser(QStringLiteral("Olek"), QStringLiteral("0001olek-1"), 0);
        f->seed(QStringLiteral("LastUser"), QStringLiteral("Anna"));
        f->start();
        QCOMPARE(f->program->core().list.count(), 2);
        QVERIFY(form()->isLoggedIn());

        // From the box: Ewa is asked for her password; her list is loaded before that.
        int listAtPrompt = -1;
        // The callback is registered before the pick that opens the prompt. It records the count
        // while the prompt is up; the initial -1 is no possible count, so a prompt that never
        // showed would be noticed.
        ProgramFixture::whenPromptShows(f->prompt(), [&] {
            listAtPrompt = f->program->core().list.count();
            control<QLineEdit>(f->prompt(), "EPassword")->setText(QStringLiteral("ewa-12"));
            control<QPushButton>(f->prompt(), "BOK")->click();
        });
        pickUser(QStringLiteral("Ewa"));
        QCOMPARE(listAtPrompt, 1);
        QCOMPARE(f->session().currentUser(), QStringLiteral("Ewa"));
        QCOMPARE(f->session().masterPassword(), QStringLiteral("ewa-12"));
        QCOMPARE(f->session().level(), SecurityLevel::Medium);
        QVERIFY(form()->isLoggedIn());
        QVERIFY(f->session().timeOut().isOn());
        QCOMPARE(f->prompt()->userBox()->currentText(), QStringLiteral("Ewa"));
        QCOMPARE(f->stored(QStringLiteral("LastUser")).toString(), QStringLiteral("Anna")); // saved before the switch

        // From the tray submenu, case ignored in the box: Anna is never asked.
        QAction* annaItem = nullptr;
        for (QAction* a : control<QMenu>(form(), "MUser")->actions())
            annaItem = a->text() == u"Anna" ? a : annaItem;
        QVERIFY(annaItem);
        // No prompt callback is registered for this step, because Anna's record "1000" must let
        // her in without one.
        annaItem->trigger();
        QCOMPARE(f->session().currentUser(), QStringLiteral("Anna"));
        QCOMPARE(f->program->core().list.count(), 2);
        QVERIFY(form()->isLoggedIn());
        QCOMPARE(control<QComboBox>(form(), "CUser")->currentText(), QStringLiteral("Anna"));

        // From the prompt: choosing Olek, who is asked, keeps it open for his password.
        bool stillOpen = false;
        // Two things happen within one prompt: the user changes from Ewa to Olek, then a wrong
        // password is tried before the right one. After the refusal the prompt must still be open
        // with its field emptied.
        ProgramFixture::whenPromptShows(f->prompt(), [&] {
            QComboBox* select = f->prompt()->userBox();
            select->setCurrentIndex(select->findText(QStringLiteral("Olek")));
            emit select->activated(select->currentIndex());
            stillOpen = f->prompt()->isVisible();
            control<QLineEdit>(f->prompt(), "EPassword")->setText(QStringLiteral("ewa-12")); // Ewa's: now refused
            control<QPushButton>(f->prompt(), "BOK")->click();
            stillOpen =
                stillOpen && f->prompt()->isVisible() && control<QLineEdit>(f->prompt(), "EPassword")->text().isEmpty();
            control<QLineEdit>(f->prompt(), "EPassword")->setText(QStringLiteral("olek-1"));
            control<QPushButton>(f->prompt(), "BOK")->click();
        });
        // The pick is Ewa, who is asked for her password, so the prompt opens; the callback then
        // moves on to Olek. The checks below expect Olek, and the main window's box must have
        // followed.
        pickUser(QStringLiteral("Ewa"));
        QVERIFY(stillOpen);
        QCOMPARE(f->session().currentUser(), QStringLiteral("Olek"));
        QCOMPARE(control<QComboBox>(form(), "CUser")->currentText(), QStringLiteral("Olek"));
        // Olek's list is empty, so entries left over from Anna (2) or Ewa (1) would show here.
        QCOMPARE(f->program->core().list.count(), 0);
        QCOMPARE(f->session().level(), SecurityLevel::Low);
        QVERIFY(form()->isLoggedIn());

        // Choosing a user who is never asked closes the prompt: the log-in gets false, yet
        // that user is logged in by the record.
        form()->logOut();
        // No password is typed and no button pressed in this callback; choosing Anna alone has to
        // close the prompt.
        ProgramFixture::whenPromptShows(f->prompt(), [&] {
            QComboBox* select = f->prompt()->userBox();
            select->setCurrentIndex(select->findText(QStringLiteral("Anna")));
            emit select->activated(select->currentIndex());
        });
        form()->logIn();
        QVERIFY(!f->prompt()->isVisible());
        QCOMPARE(f->session().currentUser(), QStringLiteral("Anna"));
        QCOMPARE(f->program->core().list.count(), 2);
        QVERIFY(form()->isLoggedIn());
        QVERIFY(f->tabShown(control<QWidget>(form(), "TabSheet1")));
    }

    void switchToAUserWithoutARecord()
    {
        // A user whose file has no record here (it came from another machine): the switch asks
        // for its password, and until that is given no list is saved, least of all Anna's
        // under its name.
        f->seedUser(QStringLiteral("Anna"), QStringLiteral("1000haslo1"), 2);
        QFile ghost(f->usersFolder() + QStringLiteral("Ghost.apm"));
        // Opening for writing creates the file with no content. Its size of 0 is checked again at
        // the end to show that no save reached it.
        QVERIFY(ghost.open(QIODevice::WriteOnly));
        ghost.close();
        f->seed(QStringLiteral("LastUser"), QStringLiteral("Anna"));
        f->start();
        QCOMPARE(f->session().currentUser(), QStringLiteral("Anna"));
        const QByteArray annaFile = [&] { QFile a(f->usersFolder() + QStringLiteral("Anna.apm")); a.open(QIODevice::ReadOnly); return a.readAll(); }();

        bool asked = false;
        ProgramFixture::whenPromptShows(f->prompt(), [&] {
            asked = true;
            control<QPushButton>(f->prompt(), "BCancel")->click();
        });
        pickUser(QStringLiteral("Ghost"));
        // Waits, so the prompt may also open from the event loop after the pick has returned.
        QTRY_VERIFY(asked);
        QCOMPARE(f->session().currentUser(), QStringLiteral("Ghost"));
        QCOMPARE(control<QComboBox>(form(), "CUser")->currentText(), QStringLiteral("Ghost"));
        QCOMPARE(f->prompt()->userBox()->currentText(), QStringLiteral("Ghost"));
        QCOMPARE(f->program->core().list.count(), 0);
        QVERIFY(!form()->isLoggedIn());
        QVERIFY(!f->program->core().users.saveList().ok());
        QCOMPARE(QFileInfo(f->usersFolder() + QStringLiteral("Ghost.apm")).size(), 0);
        QFile a(f->usersFolder() + QStringLiteral("Anna.apm"));
        QVERIFY(a.open(QIODevice::ReadOnly));
        // Compares whole contents, so a save of the emptied list into Anna's file would be caught
        // as well.
        QCOMPARE(a.readAll(), annaFile);
        // Cancelling must not create a record for a password that was never given.
        QVERIFY(!f->program->core().users.hasRecord(QStringLiteral("Ghost")));
    }

    // Presses the same button in three states: before log-in, which is refused; logged in but
    // answered No, which keeps the file; and answered Yes, which deletes it.
    void deleteUsers()
    {
        f->seedUser(QStringLiteral("Anna"), QStringLiteral("0010haslo1"), 1);
        f->seed(QStringLiteral("LastUser"), QStringLiteral("Anna"));
        f->start();
        // Not logged in yet: refused.
        MessageBoxes::setNextAnswer(QMessageBox::Ok);
        control<QPushButton>(form(), "BDelUser")->click();
        QCOMPARE(MessageBoxes::lastAnsweredText(), f->program->core().messages.text(17));
        QVERIFY(QFile::exists(f->usersFolder() + QStringLiteral("Anna.apm")));

        // Marks the password as accepted directly in the session, which spares the test from
        // working the prompt.
        f->session().accept();
        MessageBoxes::setNextAnswer(QMessageBox::No);
        control<QPushButton>(form(), "BDelUser")->click();
        QVERIFY(QFile::exists(f->usersFolder() + QStringLiteral("Anna.apm")));

        control<QAction>(form(), "MRegister1")->setVisible(false);
        control<QAction>(form(), "MRegister0")->setVisible(true);
        MessageBoxes::setNextAnswer(QMessageBox::Yes);
        control<QPushButton>(form(), "BDelUser")->click();
        QCOMPARE(MessageBoxes::lastAnsweredText(), f->program->core().messages.text(16));
        QVERIFY(!QFile::exists(f->usersFolder() + QStringLiteral("Anna.apm")));
        QCOMPARE(box(control<QComboBox>(form(), "CUser")), QStringList());
        QCOMPARE(box(f->prompt()->userBox()), QStringList());
        QCOMPARE(submenu(), QStringList());
        QVERIFY(!form()->isLoggedIn());
        QVERIFY(!f->tabShown(control<QWidget>(form(), "TabSheet1")) &&
                !f->tabShown(control<QWidget>(form(), "TabSheet2")));
        // The record stays; the deleted user is no longer current, nor the last user.
        QVERIFY(SettingsStore().exists(QStringLiteral("Anna_MasterPassword")));
        QCOMPARE(f->session().currentUser(), QString());
        QCOMPARE(f->session().masterPassword(), QString());
        QCOMPARE(f->stored(QStringLiteral("LastUser")).toString(), QString());
        QVERIFY(!f->program->core().users.saveList());
        // The save just above was refused with no current user, and it must not have brought the
        // deleted file back.
        QVERIFY(!QFile::exists(f->usersFolder() + QStringLiteral("Anna.apm")));
    }

    void deletingNeverLeavesTheDeletedUserCurrent_data()
    {
        // The users left behind, in the order the box lists them; those marked * have a record.
        QTest::addColumn<QStringList>("others");
        QTest::addColumn<QString>("next");
        // Whether the next user is open at once (never asked); one without a record here is
        // asked for its password, and the prompt is cancelled.
        QTest::addColumn<bool>("opened");
        // Ghost comes first in the box, but Ewa has a record and must be preferred. She is never
        // asked, so her list opens at once.
        QTest::newRow("first left has no record") << QStringList{QStringLiteral("Ghost"), QStringLiteral("*Ewa")} << QStringLiteral("Ewa") << true;
        // With no recorded user left, Ghost becomes current all the same, but stays closed once
        // the prompt is cancelled.
        QTest::newRow("none left has a record") << QStringList{QStringLiteral("Ghost")} << QStringLiteral("Ghost") << false;
    }
    void deletingNeverLeavesTheDeletedUserCurrent()
    {
        QFETCH(QStringList, others);
        QFETCH(QString, next);
        QFETCH(bool, opened);
        f->seedUser(QStringLiteral("Anna"), QStringLiteral("1000haslo1"), 2);
        for (const QString& other : others) {
            const QString name = other.startsWith(u'*') ? other.mid(1) : other;
            // A starred name gets a record and one entry. The others get only an empty file, which
            // lists them in the box without any record in the settings.
            if (other.startsWith(u'*'))
                f->seedUser(name, QStringLiteral("1000haslo2"), 1);
            else
                QFile(f->usersFolder() + name + QStringLiteral(".apm")).open(QIODevice::WriteOnly);
        }
        f->seed(QStringLiteral("LastUser"), QStringLiteral("Anna"));
        f->start();
        QVERIFY(form()->isLoggedIn());
        // The box lists the folder unsorted: put the users in the order of the case.
        control<QComboBox>(form(), "CUser")->clear();
        // replaceInStrings() changes the list it is called on, so it works on a copy of the row's
        // names, whose stars are only marks for this test.
        control<QComboBox>(form(), "CUser")
            ->addItems(QStringList{QStringLiteral("Anna")} +
                       QStringList(others).replaceInStrings(QStringLiteral("*"), QString()));
        control<QComboBox>(form(), "CUser")->setCurrentIndex(0);

        bool asked = false;
        ProgramFixture::whenPromptShows(f->prompt(), [&] {
            asked = true;
            control<QPushButton>(f->prompt(), "BCancel")->click();
        });
        MessageBoxes::setNextAnswer(QMessageBox::Yes);
        control<QPushButton>(form(), "BDelUser")->click();
        QVERIFY(!QFile::exists(f->usersFolder() + QStringLiteral("Anna.apm")));
        QCOMPARE(asked, !opened);
        QCOMPARE(f->session().currentUser(), next);
        QCOMPARE(form()->isLoggedIn(), opened);
        // Ewa's single entry or nothing at all; a count of 2 would mean that Anna's list had
        // stayed in memory.
        QCOMPARE(f->program->core().list.count(), opened ? 1 : 0);
        // The switch saves the user before it: nobody, not the deleted one.
        QCOMPARE(f->stored(QStringLiteral("LastUser")).toString(), QString());
        // Whatever saves next, Anna's file does not come back.
        QCOMPARE(f->program->core().users.saveList().ok(), opened);
        QVERIFY(!QFile::exists(f->usersFolder() + QStringLiteral("Anna.apm")));
    }

    void changeThePassword()
    {
        f->seedUser(QStringLiteral("Anna"), QStringLiteral("0010stare1"), 3);
        f->seed(QStringLiteral("LastUser"), QStringLiteral("Anna"));
        f->start();
        control<QPushButton>(form(), "BChangeUserPass")->click();
        QVERIFY(changePass()->isVisible());
        // Works like createUser(): fills the three fields, presses save, and returns an empty
        // string on success or the text of the refusal.
        auto attempt = [&](const QString& old, const QString& new1, const QString& new2) {
            control<QLineEdit>(changePass(), "EPassOld")->setText(old);
            control<QLineEdit>(changePass(), "EPasNew1")->setText(new1);
            control<QLineEdit>(changePass(), "EPasNew2")->setText(new2);
            MessageBoxes::setNextAnswer(QMessageBox::Ok);
            control<QPushButton>(changePass(), "BPassSave")->click();
            return MessageBoxes::takeUnusedAnswer() ? QString() : MessageBoxes::lastAnsweredText();
        };
        QCOMPARE(attempt(QStringLiteral("zle"), QStringLiteral("nowe12"), QStringLiteral("nowe12")),
                 f->program->core().messages.text(0));
        // After a wrong old password its field is emptied, which is why later attempts fill in all
        // three fields again.
        QCOMPARE(control<QLineEdit>(changePass(), "EPassOld")->text(), QString());
        QCOMPARE(attempt(QStringLiteral("stare1"), QStringLiteral("nowe12"), QStringLiteral("nowe13")),
                 f->program->core().messages.text(1));
        // Both new fields hold the same four characters, so length is the only rule broken.
        QCOMPARE(attempt(QStringLiteral("stare1"), QStringLiteral("abcd"), QStringLiteral("abcd")),
                 f->program->core().messages.text(2));
        QCOMPARE(f->session().masterPassword(), QStringLiteral("stare1"));

        // A file that cannot be replaced: the old password stays in force everywhere.
        const QString file = f->usersFolder() + QStringLiteral("Anna.apm");
        // The real file is moved aside, not deleted, so that its three entries can be put back for
        // the attempt that succeeds.
        QVERIFY(QFile::rename(file, file + QStringLiteral(".keep")));
        QVERIFY(QDir().mkpath(file + QStringLiteral("/blocker")));
        const QString said = attempt(QStringLiteral("stare1"), QStringLiteral("nowe12"), QStringLiteral("nowe12"));
        QVERIFY2(said.startsWith(QStringLiteral("Cannot write file")), qPrintable(said));
        QVERIFY(changePass()->isVisible());
        QCOMPARE(f->session().masterPassword(), QStringLiteral("stare1"));
        // The record in the settings must agree with the session. If only one of them had moved to
        // the new password, the file would not open at the next start.
        QCOMPARE(f->record(QStringLiteral("Anna")).mid(4), QStringLiteral("stare1"));
        QVERIFY(QDir(file).removeRecursively());
        QVERIFY(QFile::rename(file + QStringLiteral(".keep"), file));

        QCOMPARE(attempt(QStringLiteral("stare1"), QStringLiteral("nowe12"), QStringLiteral("nowe12")), QString());
        QVERIFY(!changePass()->isVisible());
        QCOMPARE(f->session().masterPassword(), QStringLiteral("nowe12"));
        // Only the password part changes; the level digits "0010" in front of it are carried over.
        QCOMPARE(f->record(QStringLiteral("Anna")), QStringLiteral("0010nowe12"));
        QCOMPARE(noticeOf(form())->message(), f->program->core().messages.text(8));
        // The file opens with the new password only.
        CredentialList list;
        loadUserFile(list, f->dataDir(), QStringLiteral("Anna"), QStringLiteral("nowe12"));
        QCOMPARE(list.count(), 3);
        loadUserFile(list, f->dataDir(), QStringLiteral("Anna"), QStringLiteral("stare1"));
        // The list still holds the three entries from the load before. An attempt with the old
        // password must therefore not leave them standing, or this check fails.
        QVERIFY(list.count() != 3 || list.cell(0, CredentialEntry::Name) != QStringLiteral("Anna site 0"));
    }

    // Anna's record "0010" means she is asked for her password, and nobody logs her in here.
    // Saving then has to change the level in her record, from "0010" to "0100", and leave her list
    // file alone.
    void saveSecuritySettings()
    {
        f->seedUser(QStringLiteral("Anna"), QStringLiteral("0010haslo1"), 2);
        f->seed(QStringLiteral("LastUser"), QStringLiteral("Anna"));
        f->start();
        const QString file = f->usersFolder() + QStringLiteral("Anna.apm");
        const QByteArray before = [&] { QFile a(file); a.open(QIODevice::ReadOnly); return a.readAll(); }();
        control<QRadioButton>(form(), "RSecure1")->click();
        control<QPushButton>(form(), "BSave")->click();
        QCOMPARE(f->record(QStringLiteral("Anna")), QStringLiteral("0100haslo1"));
        QCOMPARE(noticeOf(form())->message(), f->program->core().messages.text(15));
        QFile after(file);
        QVERIFY(after.open(QIODevice::ReadOnly));
        // Byte for byte, so even saving the same entries again would be noticed if it changed the
        // sealed contents.
        QCOMPARE(after.readAll(), before);
    }
};

// Written out instead of using QTEST_MAIN, which would create a plain QApplication; the tests run
// under the program's own application class.
int main(int argc, char** argv)
{
    TorvaneApplication app(argc, argv);
    TestAccounts test;
    // qExec() returns 0 only when no test failed, and that becomes the exit code that a test
    // runner reads.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_accounts.moc"
