#include "gui/MessageBoxes.h"
#include "ProgramFixture.h"
#include "gui/TorvaneApplication.h"
#include "gui/UrlLabel.h"
#include "store/UserDatabase.h"
#include "users/MasterRecord.h"
#include "gui/NewUserDialog.h"
#include "gui/PasswordDialog.h"

#include <QActionGroup>
#include <QDesktopServices>
#include <QMenu>
#include <QSettings>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>

// Closes every real message box as it opens, noting its text and whether the start had
// made all its windows by then.
struct BoxCloser
{
    QStringList texts;
    QList<bool> dialogsExisted;
    QTimer poll;
    BoxCloser(ProgramFixture& fixture)
    {
        QObject::connect(&poll, &QTimer::timeout, &poll, [this, &fixture] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            texts << box->text();
            dialogsExisted << (fixture.program && fixture.program->passwordDialog() &&
                               fixture.program->newUserDialog());
            box->button(QMessageBox::Ok)->click();
        });
        poll.start(20);
    }
};

class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ProgramFixture> f;
    QList<QUrl> m_opened;

    MainWindow* form() const { return f->form(); }
    QString usersFolder() const { return f->usersFolder(); }
    void seed(const QString& name, const QVariant& value) { f->seed(name, value); }
    QVariant stored(const QString& name) const { return f->stored(name); }
    void start() { f->start(); }
    bool tabShown(QWidget* tab) const { return f->tabShown(tab); }

public slots:
    void openUrl(const QUrl& url) { m_opened << url; }

private slots:
    void init()
    {
        // No answer meant for an earlier test's box may answer this one's.
        MessageBoxes::takeUnusedAnswer();
        f = std::make_unique<ProgramFixture>();
        m_opened.clear();
    }
    void cleanup() { f.reset(); }

    void firstStartOnAnEmptyStore()
    {
        f->program = std::make_unique<Program>(KdfParameters::smallest());
        f->program->start();
        // Before the first tick: folders, settings read, titles, the autostart entry.
        AppState& state = f->program->core().state;
        QCOMPARE(stored(QStringLiteral("DirApp")).toString(), state.AppDir);
        QCOMPARE(state.AppDir, QCoreApplication::applicationDirPath() + u'/');
        QCOMPARE(state.DataDir, f->home->data() + QStringLiteral("/Torvane/"));
        QVERIFY(QFileInfo(usersFolder()).isDir());
        QVERIFY(QFile::exists(f->home->autostartEntry()));
        QVERIFY(control<QCheckBox>(form(), "CLUAutoUpdate")->isChecked());
        QVERIFY(!control<QTimer>(form(), "TimerCheckVersion")->isActive());
        QCOMPARE(f->program->core().link.captureMode(), 2);
        QVERIFY(control<QAction>(form(), "MScan2")->isChecked());
        QCOMPARE(form()->windowTitle(), QStringLiteral("Torvane 2.3"));
        QCOMPARE(control<QLabel>(form(), "LPrgName")->text(), QStringLiteral("Torvane V2.3"));
        // Offscreen has no tray: the window is shown instead of hidden.
        QVERIFY(!form()->hasTray());
        QVERIFY(form()->isVisible());

        QTRY_VERIFY(form()->startDone());
        // The first-run view.
        QCOMPARE(control<QTabWidget>(form(), "PageControl")->currentWidget(), control<QWidget>(form(), "TabSheet3"));
        QVERIFY(!tabShown(control<QWidget>(form(), "TabSheet1")));
        QVERIFY(!tabShown(control<QWidget>(form(), "TabSheet2")));
        QVERIFY(control<QAction>(form(), "MRegister0")->isVisible());
        QVERIFY(!control<QAction>(form(), "MRegister1")->isVisible());
        QCOMPARE(control<QPushButton>(form(), "BRegister")->text(), QStringLiteral("Wyrejestruj"));
        QVERIFY(f->program->newUserDialog()->isVisible());
        QCOMPARE(f->program->newUserDialog()->windowTitle(), QStringLiteral("Nowy Użytkownik"));

        // The whole settings group is in the store now.
        QCOMPARE(stored(QStringLiteral("SecureTime")).toString(), QStringLiteral("1"));
        QCOMPARE(stored(QStringLiteral("Language")).toString(), QString());
        QVERIFY(stored(QStringLiteral("Language")).isValid());
        QCOMPARE(stored(QStringLiteral("AutoStart")).toString(), QStringLiteral("1"));
        QCOMPARE(stored(QStringLiteral("LUAutoUpdate")).toString(), QStringLiteral("1"));
        QCOMPARE(stored(QStringLiteral("MScan")).toString(), QStringLiteral("2"));
        QVERIFY(stored(QStringLiteral("LastUser")).isValid());
    }

    void storedSettingsAtStart_data()
    {
        QTest::addColumn<QVariantMap>("values");
        QTest::addColumn<bool>("autoUpdate");
        QTest::addColumn<int>("secureTime");
        QTest::addColumn<int>("scanMode");
        const auto s = [](const char* v) { return QVariant(QString::fromLatin1(v)); };
        QTest::newRow("check off, others still read")
            << QVariantMap{{QStringLiteral("LUAutoUpdate"), s("0")}, {QStringLiteral("SecureTime"), s("3")}, {QStringLiteral("MScan"), s("1")}}
            << false << 3 << 1;
        QTest::newRow("check on") << QVariantMap{{QStringLiteral("LUAutoUpdate"), s("1")}, {QStringLiteral("SecureTime"), s("6")}, {QStringLiteral("MScan"), s("3")}}
                                  << true << 6 << 3;
        QTest::newRow("not read without LUAutoUpdate")
            << QVariantMap{{QStringLiteral("SecureTime"), s("5")}, {QStringLiteral("MScan"), s("3")}} << true << 1 << 2;
        QTest::newRow("none chosen") << QVariantMap{{QStringLiteral("LUAutoUpdate"), s("1")}, {QStringLiteral("SecureTime"), s("-1")}}
                                     << true << -1 << 2;
        QTest::newRow("wrong types read as defaults")
            << QVariantMap{{QStringLiteral("LUAutoUpdate"), s("yes")}, {QStringLiteral("SecureTime"), s("ten")}, {QStringLiteral("MScan"), s("two")}}
            << true << 1 << 2;
        QTest::newRow("out of range reads as defaults")
            << QVariantMap{{QStringLiteral("LUAutoUpdate"), s("5")}, {QStringLiteral("SecureTime"), s("7")}, {QStringLiteral("MScan"), s("4")}}
            << true << 1 << 2;
    }
    void storedSettingsAtStart()
    {
        QFETCH(QVariantMap, values);
        QFETCH(bool, autoUpdate);
        QFETCH(int, secureTime);
        QFETCH(int, scanMode);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            seed(it.key(), it.value());
        const bool timerExpected = autoUpdate && values.contains(QStringLiteral("LUAutoUpdate"));
        // The first-run view opens the window, which re-arms the time-out at Medium.
        MessageBoxes::setNextAnswer(QMessageBox::Ok);
        start();
        const bool errorShown = !MessageBoxes::takeUnusedAnswer();
        // With no time chosen the box is empty, which is no number of minutes.
        QCOMPARE(errorShown, secureTime == -1);
        if (errorShown)
            QCOMPARE(MessageBoxes::lastAnsweredText(), QStringLiteral("'' is not a valid integer value"));
        QCOMPARE(control<QCheckBox>(form(), "CLUAutoUpdate")->isChecked(), autoUpdate);
        QCOMPARE(control<QTimer>(form(), "TimerCheckVersion")->isActive(), timerExpected);
        QCOMPARE(control<QComboBox>(form(), "CSecureTime")->currentIndex(), secureTime);
        QCOMPARE(f->program->core().link.captureMode(), scanMode);
        QCOMPARE(form()->findChild<QAction*>(QStringLiteral("MScan%1").arg(scanMode))->isChecked(), true);
        // Written back as read.
        QCOMPARE(stored(QStringLiteral("SecureTime")).toString(), QString::number(secureTime));
        QCOMPARE(stored(QStringLiteral("MScan")).toString(), QString::number(scanMode));
    }

    void autostartAsStored()
    {
        // Stored as 0: the entry goes, also when something else put it back.
        seed(QStringLiteral("AutoStart"), QStringLiteral("0"));
        QDir().mkpath(QFileInfo(f->home->autostartEntry()).absolutePath());
        QFile entry(f->home->autostartEntry());
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.close();
        start();
        QVERIFY(!control<QCheckBox>(form(), "CAutoStart")->isChecked());
        QVERIFY(!QFile::exists(f->home->autostartEntry()));
        f->program.reset();

        // Stored as 1 with the entry removed by hand: it stays away until the box is clicked.
        seed(QStringLiteral("AutoStart"), QStringLiteral("1"));
        start();
        QVERIFY(control<QCheckBox>(form(), "CAutoStart")->isChecked());
        QVERIFY(!QFile::exists(f->home->autostartEntry()));
        control<QCheckBox>(form(), "CAutoStart")->click();
        control<QCheckBox>(form(), "CAutoStart")->click();
        QVERIFY(QFile::exists(f->home->autostartEntry()));
    }

    void closeButtonHidesAndZamknijEnds()
    {
        start();
        control<QComboBox>(form(), "CSecureTime")->setCurrentIndex(4);
        control<QComboBox>(form(), "CLanguage")->setEditText(QStringLiteral("typed text"));
        QVERIFY(!form()->close());
        QVERIFY(!f->program->core().state.QuitRequested);
        QCOMPARE(stored(QStringLiteral("SecureTime")).toString(), QStringLiteral("4"));
        QCOMPARE(stored(QStringLiteral("Language")).toString(), QStringLiteral("typed text"));

        // At level High every close request logs out.
        f->program->core().session.setLevel(SecurityLevel::High);
        control<QAction>(form(), "MRegister0")->setVisible(true);
        control<QAction>(form(), "MRegister1")->setVisible(false);
        QVERIFY(!form()->close());
        QVERIFY(!control<QAction>(form(), "MRegister0")->isVisible());
        QVERIFY(control<QAction>(form(), "MRegister1")->isVisible());

        control<QAction>(form(), "MClose")->trigger();
        QVERIFY(f->program->core().state.QuitRequested);
        QVERIFY(!form()->isVisible());
        // exit() leaves every later nested loop returning at once until an exec() has run:
        // the tests after this one need real message boxes.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }

    void lastUserIsOpened()
    {
        f->seedUser(QStringLiteral("Ewa"), QStringLiteral("0001inne1"), 1);
        f->seedUser(QStringLiteral("Anna"), QStringLiteral("0010haslo1"), 2);
        seed(QStringLiteral("LastUser"), QStringLiteral("Anna"));
        start();
        QCOMPARE(f->program->core().session.currentUser(), QStringLiteral("Anna"));
        QCOMPARE(control<QComboBox>(form(), "CUser")->count(), 2);
        QCOMPARE(control<QComboBox>(form(), "CUser")->currentText(), QStringLiteral("Anna"));
        QCOMPARE(f->program->passwordDialog()->userBox()->currentText(), QStringLiteral("Anna"));
        QCOMPARE(f->program->passwordDialog()->userBox()->currentIndex(),
                 control<QComboBox>(form(), "CUser")->currentIndex());
        QCOMPARE(f->program->core().session.masterPassword(), QStringLiteral("haslo1"));
        QCOMPARE(f->program->core().session.level(), SecurityLevel::Medium);
        QCOMPARE(f->program->core().list.count(), 2);
        QVERIFY(!f->program->newUserDialog()->isVisible());
        // The tray's user submenu lists both, with the current one checked.
        const QList<QAction*> items = control<QMenu>(form(), "MUser")->actions();
        QCOMPARE(items.size(), 2);
        for (QAction* item : items)
            QCOMPARE(item->isChecked(), item->text() == u"Anna");
    }

    void portTakenAtStart()
    {
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress(QHostAddress::LocalHost)));
        qputenv("TORVANE_LINK_PORT", QByteArray::number(taken.serverPort()));
        f->seedUser(QStringLiteral("Anna"), QStringLiteral("0010haslo1"), 2);
        seed(QStringLiteral("LastUser"), QStringLiteral("Anna"));
        BoxCloser closer(*f);
        f->program = std::make_unique<Program>(KdfParameters::smallest());
        f->program->start();
        // The real box opens only once the start sequence runs, with every window made.
        QTRY_COMPARE(closer.texts.size(), 1);
        QVERIFY2(closer.texts.first().contains(QStringLiteral("(bind)")), qPrintable(closer.texts.first()));
        QVERIFY(closer.dialogsExisted.first());
        QTRY_VERIFY(form()->startDone());
        QVERIFY(!f->lineServer().isListening());
        // The program runs on, and the last user logs in.
        ProgramFixture::answerPrompt(f->prompt(), QStringLiteral("haslo1"));
        control<QPushButton>(form(), "BRegister")->click();
        QVERIFY(form()->isLoggedIn());
        QCOMPARE(f->session().currentUser(), QStringLiteral("Anna"));
        QCOMPARE(f->program->core().list.count(), 2);
        qputenv("TORVANE_LINK_PORT", "0");
    }

    void settingsThatCannotBeWrittenAtStart()
    {
        // A folder where the settings file should be: nothing can be written there.
        QVERIFY(QDir().mkpath(f->home->settingsFile() + QStringLiteral("/blocker")));
        BoxCloser closer(*f);
        f->program = std::make_unique<Program>(KdfParameters::smallest());
        f->program->start();
        QTRY_VERIFY(form()->startDone());
        // Said once, after the windows exist; the program runs on with the first-run view.
        QTRY_COMPARE(closer.texts.size(), 1);
        QVERIFY2(closer.texts.first().contains(QStringLiteral("settings")), qPrintable(closer.texts.first()));
        QVERIFY(closer.dialogsExisted.first());
        QVERIFY(form()->isVisible());
        QTRY_VERIFY(f->program->newUserDialog()->isVisible());
        QTest::qWait(100);
        QCOMPARE(closer.texts.size(), 1);
    }

    void damagedSettingsAtStart()
    {
        f->seedUser(QStringLiteral("Anna"), QStringLiteral("1000haslo1"), 2);
        seed(QStringLiteral("LastUser"), QStringLiteral("Anna"));
        // A line that does not parse and a value that would choose its own type and size.
        {
            QFile file(f->home->settingsFile());
            QVERIFY(file.open(QIODevice::Append));
            file.write("x\nMScan=@Variant(\\0\\0\\0\\x7f\\xff\\xff\\xff\\xff)\n");
        }
        const QByteArray damaged = [&] { QFile in(f->home->settingsFile()); in.open(QIODevice::ReadOnly); return in.readAll(); }();
        BoxCloser closer(*f);
        f->program = std::make_unique<Program>(KdfParameters::smallest());
        f->program->start();
        QTRY_VERIFY(form()->startDone());
        QTRY_COMPARE(closer.texts.size(), 1);
        const QStringList copies = QDir(f->home->config() + QStringLiteral("/Torvane")).entryList({QStringLiteral("Torvane.conf.*")});
        QCOMPARE(copies.size(), 1);
        QVERIFY2(closer.texts.first().contains(copies.first()), qPrintable(closer.texts.first()));
        QFile copy(f->home->config() + QStringLiteral("/Torvane/") + copies.first());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), damaged);
        // What could be read is used: the user's record opens her list.
        QCOMPARE(f->session().currentUser(), QStringLiteral("Anna"));
        QVERIFY(form()->isLoggedIn());
        QCOMPARE(f->program->core().list.count(), 2);
        QCOMPARE(f->link().captureMode(), 2);
        // Writes work again, and nothing more is said.
        control<QComboBox>(form(), "CSecureTime")->setCurrentIndex(4);
        QVERIFY(!form()->close());
        QCOMPARE(stored(QStringLiteral("SecureTime")).toString(), QStringLiteral("4"));
        QCOMPARE(closer.texts.size(), 1);
    }

    void secondStartRestoresAMinimizedWindow()
    {
        start();
        form()->showMinimized();
        QTRY_VERIFY(form()->isMinimized());
        f->program->bringToFront();
        QTRY_VERIFY(!form()->isMinimized());
        QVERIFY(form()->isVisible());
    }

    void lastUserDiffersInCase()
    {
        QDir().mkpath(usersFolder());
        QFile file(usersFolder() + QStringLiteral("anna.apm"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        seed(QStringLiteral("LastUser"), QStringLiteral("Anna"));
        // "Anna" names no file (the names differ in case): the one user on disk is opened, and
        // it has no record here, so its password is asked.
        bool asked = false;
        f->program = std::make_unique<Program>(KdfParameters::smallest());
        f->program->start();
        ProgramFixture::whenPromptShows(f->prompt(), [&] {
            asked = true;
            control<QPushButton>(f->prompt(), "BCancel")->click();
        });
        QTRY_VERIFY(form()->startDone());
        QTRY_VERIFY(asked);
        QCOMPARE(control<QComboBox>(form(), "CUser")->count(), 1);
        QCOMPARE(control<QComboBox>(form(), "CUser")->currentText(), QStringLiteral("anna"));
        QCOMPARE(f->program->passwordDialog()->userBox()->currentText(), QStringLiteral("anna"));
        QCOMPARE(f->session().currentUser(), QStringLiteral("anna"));
        QVERIFY(!form()->isLoggedIn());
        QVERIFY(!f->program->newUserDialog()->isVisible());
    }

    void showEntryAndSelect()
    {
        start();
        CredentialList& list = f->program->core().list;
        list.addEntry(QStringLiteral("Mail"), QStringLiteral("https://m.pl/"), QStringLiteral("user=anna"),
                      QStringLiteral("pass=x=y"), QStringLiteral("anna"), {});
        list.addEntry(QStringLiteral("Long"), {}, {}, QStringLiteral("p=") + QString(1500, u'z'), {}, {});
        form()->showEntry(0);
        QCOMPARE(control<QLineEdit>(form(), "EName")->text(), QStringLiteral("Mail"));
        QCOMPARE(control<QLineEdit>(form(), "EWWW")->text(), QStringLiteral("https://m.pl/"));
        QCOMPARE(control<QLineEdit>(form(), "ELogin")->text(), QStringLiteral("anna"));
        QCOMPARE(control<QLineEdit>(form(), "EPass")->text(), QStringLiteral("x=y"));
        QCOMPARE(control<QLineEdit>(form(), "E1")->text(), QStringLiteral("anna"));
        QCOMPARE(control<QLineEdit>(form(), "E2")->text(), QString());
        form()->showEntry(1);
        QCOMPARE(control<QLineEdit>(form(), "EPass")->text().size(), 1000);

        // The list tab is hidden in the first-run view: the focus cannot go there, silently.
        form()->selectRow(1);
        QCOMPARE(list.currentRow(), 1);
        QCOMPARE(control<QTableView>(form(), "ListPass")->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(control<QTableView>(form(), "ListPass")->selectionModel()->selectedRows().first().row(), 1);
        // Only the Name column shows.
        for (int c = 0; c < CredentialEntry::CellCount; ++c)
            QCOMPARE(control<QTableView>(form(), "ListPass")->isColumnHidden(c), c != CredentialEntry::Name);
    }

    void linkLabels()
    {
        start();
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
        auto* withUrl = form()->findChild<UrlLabel*>(QStringLiteral("UrlLabel1"));
        auto* captionOnly = form()->findChild<UrlLabel*>(QStringLiteral("UrlLabel2"));
        QVERIFY(withUrl && captionOnly);
        QVERIFY(withUrl->font().underline() && withUrl->font().bold());
        QCOMPARE(withUrl->cursor().shape(), Qt::PointingHandCursor);

        QTest::mouseRelease(withUrl, Qt::LeftButton, {}, QPoint(withUrl->width(), withUrl->height()));
        QTest::mouseRelease(captionOnly, Qt::LeftButton, {}, QPoint(0, 0));
        QTest::mouseRelease(withUrl, Qt::LeftButton, {}, QPoint(withUrl->width() + 1, 2));
        QTest::mouseRelease(withUrl, Qt::RightButton, {}, QPoint(2, 2));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(m_opened, (QList<QUrl>{QUrl(withUrl->url()), QUrl(captionOnly->text())}));
    }

    void windowAndMenus()
    {
        start();
        QCOMPARE(form()->objectName(), QStringLiteral("Form1"));
        QCOMPARE(form()->size(), QSize(350, 527));
        QCOMPARE(form()->minimumSize(), form()->maximumSize());
        QVERIFY(form()->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!(form()->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(form()->palette().color(QPalette::Window), QColor(240, 251, 255));

        auto names = [](QMenu* menu) {
            QStringList out;
            for (QAction* a : menu->actions())
                out << a->objectName() + u'=' + (a->isSeparator() ? QStringLiteral("-") : a->text());
            return out;
        };
        QCOMPARE(names(control<QMenu>(form(), "TrayMenu")),
                 (QStringList{QStringLiteral("MRegister1=Zarejestruj"), QStringLiteral("MRegister0=Wyrejestruj"),
                              QStringLiteral("MUser=Użytkownik"), QStringLiteral("N3=-"),
                              QStringLiteral("MScan1=Przechwytuj Wszystko"),
                              QStringLiteral("MScan2=Przechwytuj tylko typu login/hasło"),
                              QStringLiteral("MScan3=Nie przechwytuj - tylko wypełniaj"), QStringLiteral("N1=-"),
                              QStringLiteral("MOpen=Otwórz Program"), QStringLiteral("MClose=Zamknij")}));
        QCOMPARE(names(control<QMenu>(form(), "ListMenu")),
                 (QStringList{QStringLiteral("MAdd=Dodaj pozycję"), QStringLiteral("MDelete=Usuń pozycję"),
                              QStringLiteral("N2=-"), QStringLiteral("MSort=Sortuj"), QStringLiteral("N4=-"),
                              QStringLiteral("MGoOnline=Otwórz Stronę"), QStringLiteral("N5=-"),
                              QStringLiteral("MCopyLogin=Kopiuj login"), QStringLiteral("MCopyPassword=Kopiuj hasło"), QStringLiteral("MCopyCode=Kopiuj kod")}));
        QCOMPARE(names(control<QMenu>(form(), "MSort")),
                 (QStringList{QStringLiteral("MSortName=wg Nazwy"), QStringLiteral("MSortURL=wg Adresu (URL)")}));
        QVERIFY(!control<QAction>(form(), "MAdd")->isEnabled());

        control<QAction>(form(), "MScan3")->trigger();
        QCOMPARE(f->program->core().link.captureMode(), 3);
        QVERIFY(control<QAction>(form(), "MScan3")->isChecked() && !control<QAction>(form(), "MScan2")->isChecked());
        control<QAction>(form(), "MScan1")->trigger();
        QCOMPARE(f->program->core().link.captureMode(), 1);
    }
};

int main(int argc, char** argv)
{
    TorvaneApplication app(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mainwindow.moc"
