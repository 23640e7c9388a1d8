// The lock state, the levels, the time-out and the password prompt, on the real windows.
#include "ProgramFixture.h"
#include "gui/TorvaneApplication.h"
#include "gui/MessageBoxes.h"
#include "gui/ChangePasswordDialog.h"

class TestAccess : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ProgramFixture> f;

    MainWindow* form() const { return f->form(); }
    PasswordDialog* prompt() const { return f->prompt(); }

    // Ewa, asked at Medium, with the time-out at its first position, "5" minutes.
    void startWithEwa(const QString& record = QStringLiteral("0010ewa-12"))
    {
        f->seedUser(QStringLiteral("Ewa"), record, 1);
        f->seed(QStringLiteral("LastUser"), QStringLiteral("Ewa"));
        f->seed(QStringLiteral("LUAutoUpdate"), QStringLiteral("0"));
        f->seed(QStringLiteral("SecureTime"), QStringLiteral("0"));
        f->start();
    }
    void openWithPassword(const QString& password)
    {
        ProgramFixture::answerPrompt(prompt(), password);
        control<QAction>(form(), "MOpen")->trigger();
    }
    void typeMinutes(const QString& text)
    {
        QLineEdit* edit = control<QComboBox>(form(), "CSecureTime")->lineEdit();
        edit->clear();
        QTest::keyClicks(edit, text);
    }

private slots:
    void init() { f = std::make_unique<ProgramFixture>(); }
    void cleanup() { f.reset(); }

    void mediumLogsOutWhenTheTimeOutFires()
    {
        startWithEwa();
        QVERIFY(!form()->isLoggedIn());
        // Without a tray the window is on screen from the start, so nothing locked shows.
        QVERIFY(!f->tabShown(control<QWidget>(form(), "TabSheet1")) &&
                !f->tabShown(control<QWidget>(form(), "TabSheet2")));
        openWithPassword(QStringLiteral("ewa-12"));
        QVERIFY(form()->isLoggedIn());
        QVERIFY(f->tabShown(control<QWidget>(form(), "TabSheet1")));
        QVERIFY(f->session().passwordAccepted());
        QCOMPARE(f->session().level(), SecurityLevel::Medium);
        QVERIFY(f->session().timeOut().timer().isActive());
        QCOMPARE(f->session().timeOut().timer().interval(), 5 * 60000);
        QVERIFY(!f->session().timeOut().timer().isSingleShot());

        f->session().timeOut().fire();
        QVERIFY(!form()->isLoggedIn());
        QVERIFY(!f->session().passwordAccepted());
        QVERIFY(!f->tabShown(control<QWidget>(form(), "TabSheet1")));
        // It keeps running, and keeps logging out.
        QVERIFY(f->session().timeOut().timer().isActive());
        f->session().timeOut().fire();
        QVERIFY(!form()->isLoggedIn());

        // Opening again asks, and starts the count anew.
        f->session().timeOut().stop();
        openWithPassword(QStringLiteral("ewa-12"));
        QVERIFY(f->session().timeOut().timer().isActive());
        QVERIFY(f->session().timeOut().timer().remainingTime() > 4 * 60000);
    }

    void minutesTypedIntoTheBox()
    {
        startWithEwa();
        openWithPassword(QStringLiteral("ewa-12"));
        QVERIFY(f->session().timeOut().timer().isActive());

        typeMinutes(QStringLiteral("20"));
        QVERIFY(f->session().timeOut().timer().isActive());
        QCOMPARE(f->session().timeOut().timer().interval(), 20 * 60000);

        // Zero never fires; the next number starts it again.
        typeMinutes(QStringLiteral("0"));
        QVERIFY(f->session().timeOut().isOn());
        QVERIFY(!f->session().timeOut().timer().isActive());
        typeMinutes(QStringLiteral("7"));
        QCOMPARE(f->session().timeOut().timer().interval(), 7 * 60000);
        QVERIFY(f->session().timeOut().timer().isActive());

        // Not a number: the conversion error is shown and the time-out stays off.
        MessageBoxes::setNextAnswer(QMessageBox::Ok);
        typeMinutes(QStringLiteral("x"));
        QVERIFY(!MessageBoxes::takeUnusedAnswer());
        QCOMPARE(MessageBoxes::lastAnsweredText(), QStringLiteral("'x' is not a valid integer value"));
        QVERIFY(!f->session().timeOut().timer().isActive());
        QVERIFY(!f->session().timeOut().isOn());
        // While off, a change of the minutes does nothing.
        typeMinutes(QStringLiteral("9"));
        QVERIFY(!f->session().timeOut().timer().isActive());
    }

    void minutesBeyondTheTimer_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the longest time the timer holds") << QStringLiteral("35791") << true;
        QTest::newRow("one minute more") << QStringLiteral("35792") << false;
        QTest::newRow("beyond 32 bits of milliseconds") << QStringLiteral("555555555555500") << false;
        QTest::newRow("beyond 32 bits of minutes") << QStringLiteral("2147483648") << false;
        QTest::newRow("negative") << QStringLiteral("-1") << false;
    }
    void minutesBeyondTheTimer()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        startWithEwa();
        openWithPassword(QStringLiteral("ewa-12"));
        QVERIFY(f->session().timeOut().isOn());
        // All but the last character at once, then the last typed: one change of the box.
        QLineEdit* edit = control<QComboBox>(form(), "CSecureTime")->lineEdit();
        edit->setText(text.chopped(1));
        edit->end(false);
        MessageBoxes::setNextAnswer(QMessageBox::Ok);
        QTest::keyClicks(edit, text.right(1));
        if (accepted) {
            QVERIFY(MessageBoxes::takeUnusedAnswer());
            QCOMPARE(qint64(f->session().timeOut().timer().interval()), text.toLongLong() * 60000);
            QVERIFY(f->session().timeOut().timer().isActive());
        } else {
            QVERIFY(!MessageBoxes::takeUnusedAnswer());
            QCOMPARE(MessageBoxes::lastAnsweredText(), QStringLiteral("'%1' is not a valid integer value").arg(text));
            QVERIFY(!f->session().timeOut().timer().isActive());
            QVERIFY(!f->session().timeOut().isOn());
        }
    }

    void highLowAndNeverAsk()
    {
        startWithEwa();
        openWithPassword(QStringLiteral("ewa-12"));

        control<QRadioButton>(form(), "RSecure1")->click();
        QCOMPARE(f->session().level(), SecurityLevel::High);
        QVERIFY(!f->session().timeOut().isOn());
        // At High every close request logs out.
        QVERIFY(!form()->close());
        QVERIFY(!form()->isLoggedIn());

        control<QRadioButton>(form(), "RSecure3")->click();
        QCOMPARE(f->session().level(), SecurityLevel::Low);
        openWithPassword(QStringLiteral("ewa-12"));
        QVERIFY(form()->isLoggedIn());
        QVERIFY(!f->session().timeOut().isOn());

        // Never ask: the level controls are disabled, the level stays until a record is read.
        control<QRadioButton>(form(), "RSecure1")->click();
        control<QCheckBox>(form(), "CSecureNever")->click();
        QCOMPARE(f->session().level(), SecurityLevel::High);
        for (QWidget* w : std::initializer_list<QWidget*>{
                 control<QRadioButton>(form(), "RSecure1"), control<QRadioButton>(form(), "RSecure2"),
                 control<QRadioButton>(form(), "RSecure3"), control<QComboBox>(form(), "CSecureTime")})
            QVERIFY(!w->isEnabled());
        form()->logOut();
        form()->logIn(); // no prompt
        QVERIFY(form()->isLoggedIn());
        QVERIFY(!prompt()->isVisible());

        // Unchecking it at Medium re-arms the time-out.
        control<QRadioButton>(form(), "RSecure2")->setChecked(true);
        control<QCheckBox>(form(), "CSecureNever")->click();
        QVERIFY(control<QRadioButton>(form(), "RSecure2")->isEnabled());
        QVERIFY(f->session().timeOut().timer().isActive());
        QCOMPARE(f->session().level(), SecurityLevel::Medium);
    }

    void recordWithNeverAskLogsInAtOnce()
    {
        startWithEwa(QStringLiteral("1100ewa-12"));
        // Not logged out after all: the record logged the user in.
        QVERIFY(form()->isLoggedIn());
        QVERIFY(f->tabShown(control<QWidget>(form(), "TabSheet1")));
        QCOMPARE(f->session().level(), SecurityLevel::NeverAsk);
        QVERIFY(f->session().passwordAccepted());
        QVERIFY(control<QRadioButton>(form(), "RSecure1")->isChecked());
        QCOMPARE(control<QPushButton>(form(), "BRegister")->text(), QStringLiteral("Wyrejestruj"));
    }

    void promptRefusesWrongPasswords()
    {
        startWithEwa();
        bool keptOpen = true;
        ProgramFixture::whenPromptShows(prompt(), [&] {
            MessageBoxes::setNextAnswer(QMessageBox::Ok);
            for (const char* wrong : {"ewa", "EWA-12", "", "ewa-123"}) {
                control<QLineEdit>(prompt(), "EPassword")->setText(QString::fromLatin1(wrong));
                control<QPushButton>(prompt(), "BOK")->click();
                keptOpen =
                    keptOpen && prompt()->isVisible() && control<QLineEdit>(prompt(), "EPassword")->text().isEmpty();
            }
            // No message box for a refusal.
            keptOpen = keptOpen && MessageBoxes::takeUnusedAnswer();
            control<QLineEdit>(prompt(), "EPassword")->setText(QStringLiteral("ewa-12"));
            control<QPushButton>(prompt(), "BOK")->click();
        });
        form()->logIn();
        QVERIFY(keptOpen);
        QVERIFY(form()->isLoggedIn());
        QVERIFY(f->tabShown(control<QWidget>(form(), "TabSheet1")));
        QCOMPARE(control<QTabWidget>(form(), "PageControl")->currentWidget(), control<QWidget>(form(), "TabSheet1"));
    }

    void rightPasswordAndCancel()
    {
        startWithEwa();
        ProgramFixture::whenPromptShows(prompt(), [&] {
            control<QLineEdit>(prompt(), "EPassword")->setText(QStringLiteral("ewa-12"));
            control<QPushButton>(prompt(), "BCancel")->click();
        });
        QVERIFY(prompt()->askMasterPassword());
        // The OK button's own steps did not run.
        QVERIFY(!f->tabShown(control<QWidget>(form(), "TabSheet1")));
        QVERIFY(!f->session().passwordAccepted());
        QVERIFY(!f->session().timeOut().isOn());

        ProgramFixture::whenPromptShows(prompt(), [&] { QTest::keyClick(prompt(), Qt::Key_Escape); });
        QVERIFY(!prompt()->askMasterPassword());
        QVERIFY(!prompt()->isVisible());
    }

    void nestedPrompts()
    {
        startWithEwa();
        QStringList order;
        ProgramFixture::whenPromptShows(prompt(), [&] {
            // A second request while the first waits: it waits inside the first.
            ProgramFixture::whenPromptShows(prompt(), [&] {
                control<QLineEdit>(prompt(), "EPassword")->setText(QStringLiteral("ewa-12"));
                QTest::keyClick(control<QLineEdit>(prompt(), "EPassword"), Qt::Key_Return);
            });
            order << (prompt()->askMasterPassword() ? QStringLiteral("inner true") : QStringLiteral("inner false"));
        });
        order << (prompt()->askMasterPassword() ? QStringLiteral("outer true") : QStringLiteral("outer false"));
        QCOMPARE(order, (QStringList{QStringLiteral("inner true"), QStringLiteral("outer true")}));
    }

    void restoreMode()
    {
        startWithEwa();
        prompt()->setRole(PasswordDialog::Role::BackupPassword);
        ProgramFixture::whenPromptShows(prompt(), [&] { control<QPushButton>(prompt(), "BOK")->click(); });
        QVERIFY(prompt()->askMasterPassword()); // an empty field, confirmed
        QCOMPARE(prompt()->role(), PasswordDialog::Role::BackupPasswordGiven);

        prompt()->setRole(PasswordDialog::Role::BackupPassword);
        ProgramFixture::whenPromptShows(prompt(), [&] {
            control<QLineEdit>(prompt(), "EPassword")->setText(QStringLiteral("other"));
            control<QPushButton>(prompt(), "BCancel")->click();
        });
        QVERIFY(!prompt()->askMasterPassword());
        prompt()->setRole(PasswordDialog::Role::MasterPassword);
    }

    void changePasswordDialogIgnoresEnterAndEscape()
    {
        startWithEwa();
        ChangePasswordDialog* dialog = f->program->changePassDialog();
        dialog->showDialog();
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        control<QLineEdit>(dialog, "EPasNew1")->setFocus();
        QTest::keyClick(control<QLineEdit>(dialog, "EPasNew1"), Qt::Key_Escape);
        QTest::keyClick(control<QLineEdit>(dialog, "EPasNew1"), Qt::Key_Return);
        QVERIFY(dialog->isVisible());
        // The old password is emptied whenever it gets the focus.
        control<QLineEdit>(dialog, "EPassOld")->setText(QStringLiteral("typed"));
        control<QLineEdit>(dialog, "EPasNew2")->setFocus();
        control<QLineEdit>(dialog, "EPassOld")->setFocus();
        QCOMPARE(control<QLineEdit>(dialog, "EPassOld")->text(), QString());
    }
};

int main(int argc, char** argv)
{
    TorvaneApplication app(argc, argv);
    TestAccess test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_access.moc"
