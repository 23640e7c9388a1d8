// The search above the list and the copies to the clipboard, on the real windows offscreen and
// the offscreen platform's real clipboard.
#include "ProgramFixture.h"
#include "gui/TorvaneApplication.h"
#include "store/UserDatabase.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QMimeData>

// Drives the program's real main window and checks what the search shows, which entry the commands
// act on and what reaches the clipboard. Each test gets a new ProgramFixture from init(); settings
// it needs are seeded before start(), which logs Anna in and adds five entries in a fixed order.
// The tests then click rows, trigger actions or send keys, and compare the filtered view, read by
// shown(), with the full list, read by list(). The two count rows differently while a search is
// on. The clipboard belongs to the whole process, so it is emptied before and after each test.
class TestSearchCopy : public QObject
{
    Q_OBJECT

private:
    // Null outside init() and cleanup(), so the helpers below may be called only between the two.
    std::unique_ptr<ProgramFixture> f;
    // Filled by openUrl() while it is registered as the handler for https, and emptied in init().
    QList<QUrl> m_opened;

    MainWindow* form() const { return f->form(); }
    // Row numbers here are those of the full list; the rows of view() are the filtered ones.
    CredentialList& list() const { return f->program->core().list; }
    QLineEdit* search() const { return control<QLineEdit>(form(), "ESearch"); }
    QTableView* view() const { return control<QTableView>(form(), "ListPass"); }
    static QClipboard* clipboard() { return QGuiApplication::clipboard(); }

    // Anna, never asked, logged in, with five entries.
    void start()
    {
        f->seedUser(QStringLiteral("Anna"), QStringLiteral("1000haslo1"), 0);
        f->seed(QStringLiteral("LastUser"), QStringLiteral("Anna"));
        f->start();
        QVERIFY(form()->isLoggedIn());
        // The order of these calls matters, because the tests name list rows by number: Poczta 0,
        // Bank Śląski 1, Forum 2, Sklep 3, Kino 4. This password holds a second equals sign, to
        // show that only the first one ends the field name.
        list().addEntry(QStringLiteral("Poczta"), QStringLiteral("https://poczta.pl/"), QStringLiteral("user=anna"),
                        QStringLiteral("pass=tajne=1"), {}, {});
        // Has a name beyond ASCII and a login with no field name in front, so the login has to be
        // searched and copied whole.
        list().addEntry(QStringLiteral("Bank Śląski"), QStringLiteral("https://bank.pl/"), QStringLiteral("klient"),
                        QStringLiteral("pin=1234"), {}, {});
        list().addEntry(QStringLiteral("Forum"), QStringLiteral("https://forum.example/"),
                        QStringLiteral("nick=zbyszek"), QStringLiteral("p=2"), {}, {});
        // The login holds "poczta", so one search finds this entry together with Poczta. The
        // password is a field name with nothing after it, which counts as empty.
        list().addEntry(QStringLiteral("Sklep"), QStringLiteral("https://sklep.pl/konto"),
                        QStringLiteral("email=ewa@poczta.pl"), QStringLiteral("haslo="), {}, {});
        // The password's value is searched for in filtersAsOneTypes(); this entry would turn up if
        // passwords were matched.
        list().addEntry(QStringLiteral("Kino"), QStringLiteral("https://kino.pl/"), QStringLiteral("user=ola"),
                        QStringLiteral("user=bankowe"), {}, {});
        control<QTabWidget>(form(), "PageControl")->setCurrentWidget(control<QWidget>(form(), "TabSheet1"));
    }
    // The names the list view shows, top to bottom.
    QStringList shown() const
    {
        QStringList out;
        // Read through the view's own model, so a filter between the list and the view counts.
        const QAbstractItemModel* model = view()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            out << model->index(row, CredentialEntry::Name).data().toString();
        return out;
    }
    // Clicks the view's row that shows `name`.
    void clickShown(const QString& name)
    {
        // A position among the rows shown, not in the list. It is -1 for a name the search hides,
        // and the check stops there before an invalid index is used.
        const int row = int(shown().indexOf(name));
        QVERIFY2(row >= 0, qPrintable(name));
        const QModelIndex index = view()->model()->index(row, CredentialEntry::Name);
        // Item views take mouse events on their viewport, and visualRect() gives its coordinates
        // there.
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, view()->visualRect(index).center());
    }
    // Shortcuts and hasFocus() need an active window, and activation may come only after events
    // are processed, hence the wait. Call it after start().
    void focusWindow()
    {
        form()->show();
        form()->activateWindow();
        QApplication::setActiveWindow(form());
        QTRY_VERIFY(form()->isActiveWindow());
    }
    QString selectedName() const
    {
        // With nothing selected, value(0) gives an invalid index, whose data turns into an empty
        // string.
        return view()->selectionModel()->selectedRows(CredentialEntry::Name).value(0).data().toString();
    }
    // The format by which a program tells KDE's clipboard history that a text is a password. Empty
    // when the clipboard holds no such format or no data.
    QByteArray hint() const
    {
        const QMimeData* data = clipboard()->mimeData();
        return data ? data->data(QStringLiteral("x-kde-passwordManagerHint")) : QByteArray();
    }

public slots:
    // Has to stay a slot, since QDesktopServices calls it by name. It is public because Qt Test
    // runs private slots as tests.
    void openUrl(const QUrl& url) { m_opened << url; }

private slots:
    void init()
    {
        clipboard()->clear();
        f = std::make_unique<ProgramFixture>();
        m_opened.clear();
    }
    void cleanup()
    {
        // The program goes first, so whatever it still leaves on the clipboard while ending is
        // emptied by the next line.
        f.reset();
        clipboard()->clear();
    }

    void filtersAsOneTypes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        const QStringList all = {QStringLiteral("Poczta"), QStringLiteral("Bank Śląski"), QStringLiteral("Forum"),
                                 QStringLiteral("Sklep"), QStringLiteral("Kino")};
        QTest::newRow("nothing typed") << QString() << all;
        QTest::newRow("name, case aside") << QStringLiteral("BANK") << QStringList{QStringLiteral("Bank Śląski")};
        // Needs Ś and Ą folded to ś and ą, which a comparison that folds only ASCII letters would
        // miss.
        QTest::newRow("name beyond ASCII, case aside") << QStringLiteral("ŚLĄ") << QStringList{QStringLiteral("Bank Śląski")};
        QTest::newRow("address") << QStringLiteral("example") << QStringList{QStringLiteral("Forum")};
        // Poczta by its address, Sklep by its login.
        QTest::newRow("address or login") << QStringLiteral("poczta") << QStringList{QStringLiteral("Poczta"), QStringLiteral("Sklep")};
        QTest::newRow("login without a field name") << QStringLiteral("klient") << QStringList{QStringLiteral("Bank Śląski")};
        QTest::newRow("login's value") << QStringLiteral("zbysz") << QStringList{QStringLiteral("Forum")};
        // Neither the form field's name nor the password is searched.
        QTest::newRow("field name") << QStringLiteral("nick") << QStringList{};
        QTest::newRow("password") << QStringLiteral("tajne") << QStringList{};
        // No name contains "bankowe", since an entry has to contain the typed text and not the
        // other way round. Only Kino's password does, so an empty result shows that it was not
        // searched.
        QTest::newRow("password holding a name") << QStringLiteral("bankowe") << QStringList{};
        QTest::newRow("nothing matches") << QStringLiteral("qqq") << QStringList{};
    }
    // No Enter is sent and nothing is waited for: the filter has to follow each change of the text
    // at once.
    void filtersAsOneTypes()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        start();
        // Typed key by key, as the person does (keyClicks takes Latin-1 only).
        for (QChar c : text)
            QTest::sendKeyEvent(QTest::Click, search(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        // Makes sure every character arrived, so that a wrong result below cannot come from lost
        // keys.
        QCOMPARE(search()->text(), text);
        QCOMPARE(shown(), names);
        // The list itself keeps every entry in its order.
        QCOMPARE(list().count(), 5);
    }

    // One running scenario of editing, opening, sorting and deleting. Each step relies on the
    // selection and the order the step before it left.
    void commandsActOnTheShownEntry()
    {
        start();
        // Only Bank Śląski has no "o" in its name, address or login, so shown rows 0 to 3 stand
        // for list rows 0, 2, 3 and 4.
        search()->setText(QStringLiteral("o"));
        QCOMPARE(shown(), (QStringList{QStringLiteral("Poczta"), QStringLiteral("Forum"), QStringLiteral("Sklep"),
                                       QStringLiteral("Kino")}));
        // The fourth row shown is the list's fifth entry.
        clickShown(QStringLiteral("Kino"));
        QCOMPARE(list().currentRow(), 4);
        QCOMPARE(control<QLineEdit>(form(), "EName")->text(), QStringLiteral("Kino"));
        // The edit field shows the value alone; the "user=" before it stays with the entry and is
        // there again when the button stores the new login.
        QCOMPARE(control<QLineEdit>(form(), "ELogin")->text(), QStringLiteral("ola"));

        control<QLineEdit>(form(), "ELogin")->setText(QStringLiteral("ala"));
        control<QToolButton>(form(), "BLogin")->click();
        QCOMPARE(list().cell(4, CredentialEntry::Login), QStringLiteral("user=ala"));
        QCOMPARE(list().cell(0, CredentialEntry::Login), QStringLiteral("user=anna"));

        // The handler keeps a browser from starting. It applies to the whole process, so it is
        // removed right after the action.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
        control<QAction>(form(), "MGoOnline")->trigger();
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(m_opened, QList<QUrl>{QUrl(QStringLiteral("https://kino.pl/"))});

        // A sort reorders the list; the view shows what it shows in the new order, and the
        // selection stays with its entry.
        clickShown(QStringLiteral("Sklep"));
        control<QAction>(form(), "MSortName")->trigger();
        QCOMPARE(shown(), (QStringList{QStringLiteral("Forum"), QStringLiteral("Kino"), QStringLiteral("Poczta"),
                                       QStringLiteral("Sklep")}));
        // Sorted, the list is Bank Śląski, Forum, Kino, Poczta, Sklep, so Sklep has moved from row
        // 3 to row 4 and the current row has to follow it.
        QCOMPARE(list().currentRow(), 4);
        QCOMPARE(list().cell(4, CredentialEntry::Name), QStringLiteral("Sklep"));
        QCOMPARE(selectedName(), QStringLiteral("Sklep"));

        // Bank, Forum, Kino, Poczta, Sklep; the search hides Poczta. Deleting Kino selects the
        // next one shown (Sklep), not the next in the list (Poczta).
        search()->setText(QStringLiteral("k"));
        // Forum is found by the "k" in its login's value, "zbyszek". Poczta has none in its name,
        // address or login value.
        QCOMPARE(shown(), (QStringList{QStringLiteral("Bank Śląski"), QStringLiteral("Forum"), QStringLiteral("Kino"),
                                       QStringLiteral("Sklep")}));
        clickShown(QStringLiteral("Kino"));
        control<QAction>(form(), "MDelete")->trigger();
        QCOMPARE(shown(), (QStringList{QStringLiteral("Bank Śląski"), QStringLiteral("Forum"), QStringLiteral("Sklep")}));
        QCOMPARE(list().count(), 4);
        // The list is now Bank Śląski, Forum, Poczta, Sklep. Keeping row 2 after the deletion
        // would have landed on the hidden Poczta; the right row is 3.
        QCOMPARE(list().cell(list().currentRow(), CredentialEntry::Name), QStringLiteral("Sklep"));
        QCOMPARE(selectedName(), QStringLiteral("Sklep"));
        QCOMPARE(control<QLineEdit>(form(), "EName")->text(), QStringLiteral("Sklep"));
        // The last one shown deleted: the one shown before it (Forum), not the list's last (Poczta).
        control<QAction>(form(), "MDelete")->trigger();
        QCOMPARE(shown(), (QStringList{QStringLiteral("Bank Śląski"), QStringLiteral("Forum")}));
        QCOMPARE(list().cell(list().currentRow(), CredentialEntry::Name), QStringLiteral("Forum"));
        QCOMPARE(control<QLineEdit>(form(), "EName")->text(), QStringLiteral("Forum"));
        // The file holds what the list holds.
        CredentialList saved;
        // Read into a separate list with the session's own master password. The test asks for no
        // save, so the deletions must have written the file themselves.
        QCOMPARE(loadUserFile(saved, f->dataDir(), QStringLiteral("Anna"), f->session().masterPassword()).outcome,
                 UserFileLoad::Outcome::Loaded);
        QCOMPARE(saved.count(), 3);
        // Poczta was hidden during both deletions, so finding it here shows that the whole list
        // was written and not just the rows shown.
        QCOMPARE(saved.cell(2, CredentialEntry::Name), QStringLiteral("Poczta"));
        QCOMPARE(saved.cell(2, CredentialEntry::Login), QStringLiteral("user=anna"));
    }

    void fillShowsAnEntryTheSearchHides()
    {
        start();
        search()->setText(QStringLiteral("forum"));
        // The reply is four lines joined by CR LF. The password goes to the page with its field
        // name, while a copy to the clipboard takes only what follows the equals sign.
        QCOMPARE(f->link().fillReplyFor(QStringLiteral("https://bank.pl/")),
                 QStringLiteral("EL:klient\r\nEP:pin=1234\r\nE1:\r\nE2:"));
        // The search gives way so that the entry the page got is the one on screen.
        QVERIFY(search()->text().isEmpty());
        QCOMPARE(shown().size(), 5);
        QCOMPARE(list().currentRow(), 1);
        QCOMPARE(selectedName(), QStringLiteral("Bank Śląski"));
        QCOMPARE(control<QLineEdit>(form(), "EName")->text(), QStringLiteral("Bank Śląski"));
    }

    void ctrlFGoesToTheSearchAndEscapeClearsIt()
    {
        start();
        focusWindow();
        // Starts from another tab, so the shortcut has to bring the right tab forward as well as
        // move the focus.
        control<QTabWidget>(form(), "PageControl")->setCurrentWidget(control<QWidget>(form(), "TabSheet3"));
        QTest::keyClick(form(), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(control<QTabWidget>(form(), "PageControl")->currentWidget(), control<QWidget>(form(), "TabSheet1"));
        QTRY_VERIFY(search()->hasFocus());
        QTest::keyClicks(search(), QStringLiteral("kin"));
        QCOMPARE(shown(), QStringList{QStringLiteral("Kino")});
        // Enter goes to the first entry found.
        QTest::keyClick(search(), Qt::Key_Return);
        // The only row shown is view row 0, which is list row 4.
        QCOMPARE(list().currentRow(), 4);
        QTRY_VERIFY(view()->hasFocus());
        search()->setFocus();
        QTRY_VERIFY(search()->hasFocus());
        QTest::keyClick(search(), Qt::Key_Escape);
        QVERIFY(search()->text().isEmpty());
        QCOMPARE(shown().size(), 5);

        // Logged out, the tab is hidden and Ctrl+F finds nothing to go to.
        form()->logOut();
        // Set again after the log-out, so the page in front is known whatever the log-out did to
        // the tabs.
        control<QTabWidget>(form(), "PageControl")->setCurrentWidget(control<QWidget>(form(), "TabSheet3"));
        QTest::keyClick(form(), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(control<QTabWidget>(form(), "PageControl")->currentWidget(), control<QWidget>(form(), "TabSheet3"));
    }

    // Each row uses one of two ways: a menu action named by item, or, when item is empty, the key
    // pressed with Ctrl in the list view.
    void copyTakesTheValueMarkedSecret_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("expected");
        QTest::newRow("password from the menu") << QStringLiteral("MCopyPassword") << 0 << QStringLiteral("Poczta") << QStringLiteral("tajne=1");
        QTest::newRow("login from the menu") << QStringLiteral("MCopyLogin") << 0 << QStringLiteral("Poczta") << QStringLiteral("anna");
        QTest::newRow("Ctrl+C: the password") << QString() << int(Qt::Key_C) << QStringLiteral("Bank Śląski") << QStringLiteral("1234");
        QTest::newRow("Ctrl+B: a login without a field name") << QString() << int(Qt::Key_B) << QStringLiteral("Bank Śląski") << QStringLiteral("klient");
    }
    void copyTakesTheValueMarkedSecret()
    {
        QFETCH(QString, item);
        QFETCH(int, key);
        QFETCH(QString, entry);
        QFETCH(QString, expected);
        start();
        focusWindow();
        clickShown(entry);
        // The key rows send their shortcut to the view, so the focus has to have arrived there
        // first.
        QTRY_VERIFY(view()->hasFocus());
        if (!item.isEmpty())
            control<QAction>(form(), qPrintable(item))->trigger();
        else
            QTest::keyClick(view(), Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(clipboard()->text(), expected);
        QCOMPARE(hint(), QByteArray("secret"));
        // A running timer means the clearing is due; clearedAfterTheDelay() checks that it
        // happens.
        QVERIFY(control<QTimer>(form(), "TimerClipboard")->isActive());
    }

    void editFieldsKeepTheirOwnCopy()
    {
        start();
        focusWindow();
        // Selects an entry, so Ctrl+C in the search field has a password it could wrongly take.
        clickShown(QStringLiteral("Poczta"));
        // Text selected in the search field: Ctrl+C copies that, as edit fields do.
        search()->setFocus();
        QTRY_VERIFY(search()->hasFocus());
        // "pocz" still finds Poczta, so the selected entry stays shown and its login can be copied
        // below.
        QTest::keyClicks(search(), QStringLiteral("pocz"));
        search()->selectAll();
        QTest::keyClick(search(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard()->text(), QStringLiteral("pocz"));
        // An ordinary copy by the field carries no hint and must not start the clearing.
        QVERIFY(hint().isEmpty());
        QVERIFY(!control<QTimer>(form(), "TimerClipboard")->isActive());
        // Ctrl+B means nothing to an edit field: the login.
        QTest::keyClick(search(), Qt::Key_B, Qt::ControlModifier);
        QCOMPARE(clipboard()->text(), QStringLiteral("anna"));
    }

    void nothingCopiedWithoutAValueOrLoggedOut()
    {
        start();
        // A known text, because an empty clipboard could not show the difference between nothing
        // copied and something emptied.
        clipboard()->setText(QStringLiteral("mine"));
        // No entry selected.
        control<QAction>(form(), "MCopyPassword")->trigger();
        QCOMPARE(clipboard()->text(), QStringLiteral("mine"));
        // An empty password.
        clickShown(QStringLiteral("Sklep"));
        control<QAction>(form(), "MCopyPassword")->trigger();
        QCOMPARE(clipboard()->text(), QStringLiteral("mine"));
        // Logged out, the selected entry stays where it is.
        clickShown(QStringLiteral("Poczta"));
        // Poczta has a password to copy, so only the log-out can be what keeps the text in place.
        form()->logOut();
        control<QAction>(form(), "MCopyPassword")->trigger();
        QCOMPARE(clipboard()->text(), QStringLiteral("mine"));
    }

    void clearedAfterTheDelay()
    {
        // Seeded before start(), since the timer's interval is expected to be set by the time that
        // returns.
        f->seed(QStringLiteral("ClipboardSeconds"), 1);
        start();
        QCOMPARE(control<QTimer>(form(), "TimerClipboard")->interval(), 1000);
        clickShown(QStringLiteral("Poczta"));
        control<QAction>(form(), "MCopyPassword")->trigger();
        QCOMPARE(clipboard()->text(), QStringLiteral("tajne=1"));
        // Ends as soon as the text is gone; ten seconds for a delay of one leave room for a slow
        // machine.
        QTRY_VERIFY_WITH_TIMEOUT(clipboard()->text().isEmpty(), 10000);
        QVERIFY(hint().isEmpty());
    }

    void somethingCopiedSinceIsLeftAlone()
    {
        f->seed(QStringLiteral("ClipboardSeconds"), 1);
        start();
        clickShown(QStringLiteral("Poczta"));
        control<QAction>(form(), "MCopyLogin")->trigger();
        QCOMPARE(clipboard()->text(), QStringLiteral("anna"));
        clipboard()->setText(QStringLiteral("copied elsewhere"));
        QTimer* timer = control<QTimer>(form(), "TimerClipboard");
        // Until the delay has run out, an untouched text would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(!timer->isActive(), 10000);
        QCOMPARE(clipboard()->text(), QStringLiteral("copied elsewhere"));
    }

    // An invalid QVariant means that nothing is seeded. Values that cannot be used fall back to 20
    // seconds; 3601 is the first whole number above an hour.
    void delayIsASetting_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("seconds");
        QTest::newRow("none stored") << QVariant() << 20;
        QTest::newRow("45") << QVariant(45) << 45;
        QTest::newRow("zero") << QVariant(0) << 20;
        QTest::newRow("not a number") << QVariant(QStringLiteral("soon")) << 20;
        QTest::newRow("over an hour") << QVariant(3601) << 20;
    }
    void delayIsASetting()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, seconds);
        if (stored.isValid())
            f->seed(QStringLiteral("ClipboardSeconds"), stored);
        start();
        QCOMPARE(control<QTimer>(form(), "TimerClipboard")->interval(), seconds * 1000);
        // Written with the settings group, where it can be changed.
        QVERIFY(!form()->close());
        // close() returned false, so the window refused to close, yet the settings were written. A
        // refused value such as 3601 is stored as the 20 that took its place.
        QCOMPARE(f->stored(QStringLiteral("ClipboardSeconds")).toString(), QString::number(seconds));
    }

    void quittingClearsIt()
    {
        start();
        clickShown(QStringLiteral("Poczta"));
        control<QAction>(form(), "MCopyPassword")->trigger();
        QCOMPARE(clipboard()->text(), QStringLiteral("tajne=1"));
        control<QAction>(form(), "MClose")->trigger();
        // Checked with no event loop in between and long before the default 20 seconds, so
        // quitting itself has to empty the clipboard.
        QVERIFY(clipboard()->text().isEmpty());
        // exit() leaves every later nested loop returning at once until an exec() has run.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();

        // Something else copied before the end is left for the person.
        cleanup();
        // Called by hand to get a second program within one test; the first one is gone by then.
        init();
        start();
        clickShown(QStringLiteral("Poczta"));
        control<QAction>(form(), "MCopyPassword")->trigger();
        clipboard()->setText(QStringLiteral("copied elsewhere"));
        control<QAction>(form(), "MClose")->trigger();
        QCOMPARE(clipboard()->text(), QStringLiteral("copied elsewhere"));
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
};

// The application has to exist before any widget or the clipboard is used. The result is the
// number of failed tests, so 0 means that all passed.
int main(int argc, char** argv)
{
    TorvaneApplication app(argc, argv);
    TestSearchCopy test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_searchcopy.moc"
