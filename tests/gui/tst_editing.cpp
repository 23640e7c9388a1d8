// The editor, the list menu, backups and the CSV export, on the real windows.
#include "gui/DesktopAlert.h"
#include "gui/FileDialogs.h"
#include "gui/MessageBoxes.h"
#include "ProgramFixture.h"
#include "gui/TorvaneApplication.h"
#include "../TestFiles.h"
#include "store/ListCommands.h"

#include <QDesktopServices>
#include <QFile>

#include <sys/stat.h>

class TestEditing : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ProgramFixture> f;
    QList<QUrl> m_opened;

    MainWindow* form() const { return f->form(); }
    CredentialList& list() const { return f->program->core().list; }

    // Anna, never asked, with three entries, logged in.
    void start()
    {
        f->seedUser(QStringLiteral("Anna"), QStringLiteral("1000haslo1"), 0);
        f->seed(QStringLiteral("LastUser"), QStringLiteral("Anna"));
        f->start();
        list().addEntry(QStringLiteral("Poczta"), QStringLiteral("https://poczta.pl/index.php?a=1"),
                        QStringLiteral("user=anna"), QStringLiteral("pass=tajne"), QStringLiteral("x=1"), {});
        list().addEntry(QStringLiteral("Bank"), QStringLiteral("https://bank.pl/"), QStringLiteral("anna"),
                        QStringLiteral("pin=1"), {}, {});
        list().addEntry(QStringLiteral("Forum"), QStringLiteral("https://forum.pl/"), QStringLiteral("nick=a"),
                        QStringLiteral("p=2"), {}, {});
        control<QTabWidget>(form(), "PageControl")->setCurrentWidget(control<QWidget>(form(), "TabSheet1"));
    }
    // The user's file as it is now.
    std::unique_ptr<CredentialList> m_saved;
    const CredentialList& saved()
    {
        m_saved = std::make_unique<CredentialList>();
        loadUserFile(*m_saved, f->dataDir(), f->session().currentUser(), f->session().masterPassword());
        return *m_saved;
    }
    QStringList names(const CredentialList& l) const
    {
        QStringList out;
        for (int i = 0; i < l.count(); ++i)
            out << l.cell(i, CredentialEntry::Name);
        return out;
    }

public slots:
    void openUrl(const QUrl& url) { m_opened << url; }

private slots:
    void init()
    {
        f = std::make_unique<ProgramFixture>();
        m_opened.clear();
    }
    void cleanup() { f.reset(); }

    // What the list view's model gives: every column but the name empty in every role, and no
    // row at all once logged out, with nothing selected and the editor empty; back on log-in.
    void viewHoldsNamesOnly()
    {
        start();
        form()->selectRow(0);
        QCOMPARE(control<QLineEdit>(form(), "EPass")->text(), QStringLiteral("tajne"));
        const QAbstractItemModel* model = control<QTableView>(form(), "ListPass")->model();
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(model->index(1, CredentialEntry::Name).data().toString(), QStringLiteral("Bank"));
        for (int row = 0; row < model->rowCount(); ++row) {
            for (int column = 0; column < model->columnCount(); ++column) {
                if (column == CredentialEntry::Name)
                    continue;
                const QModelIndex index = model->index(row, column);
                for (int role = 0; role <= Qt::UserRole; ++role)
                    QVERIFY2(!index.data(role).isValid(), qPrintable(QStringLiteral("column %1 role %2").arg(column).arg(role)));
                QVERIFY(model->itemData(index).isEmpty());
            }
        }

        form()->logOut();
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(list().count(), 3);
        QCOMPARE(list().currentRow(), -1);
        for (const char* name : {"EName", "EWWW", "ELogin", "EPass", "E1", "E2"})
            QCOMPARE(control<QLineEdit>(form(), name)->text(), QString());

        form()->logIn();
        QVERIFY(form()->isLoggedIn());
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(list().currentRow(), -1);
    }

    void editCells()
    {
        start();
        form()->selectRow(0);
        QCOMPARE(control<QLineEdit>(form(), "EName")->text(), QStringLiteral("Poczta"));
        QVERIFY(control<QToolButton>(form(), "BName")->isEnabled());

        control<QLineEdit>(form(), "ELogin")->setText(QStringLiteral("ewa"));
        control<QLineEdit>(form(), "EPass")->setText(QStringLiteral("nowe"));
        control<QLineEdit>(form(), "EWWW")->setText(QStringLiteral("https://p.pl/"));
        control<QToolButton>(form(), "BLogin")->click();
        QCOMPARE(list().cell(0, CredentialEntry::Login), QStringLiteral("user=ewa"));
        // Only the cell of the clicked button is saved.
        QCOMPARE(list().cell(0, CredentialEntry::Password), QStringLiteral("pass=tajne"));
        QCOMPARE(saved().cell(0, CredentialEntry::Login), QStringLiteral("user=ewa"));
        control<QToolButton>(form(), "BPass2")->click();
        QCOMPARE(list().cell(0, CredentialEntry::Password), QStringLiteral("pass=nowe"));
        control<QToolButton>(form(), "BWWW")->click();
        QCOMPARE(saved().cell(0, CredentialEntry::WWW), QStringLiteral("https://p.pl/"));

        // A cell without "=" is replaced whole.
        form()->selectRow(1);
        control<QLineEdit>(form(), "ELogin")->setText(QStringLiteral("ewa"));
        control<QToolButton>(form(), "BLogin")->click();
        QCOMPARE(list().cell(1, CredentialEntry::Login), QStringLiteral("ewa"));

        // The Save buttons follow EName alone.
        control<QLineEdit>(form(), "EName")->clear();
        QVERIFY(!control<QToolButton>(form(), "BName")->isEnabled() &&
                !control<QToolButton>(form(), "BPass2")->isEnabled());
        control<QLineEdit>(form(), "EName")->setText(QStringLiteral("N"));
        QVERIFY(control<QToolButton>(form(), "BWWW")->isEnabled());
        control<QToolButton>(form(), "BName")->click();
        QCOMPARE(saved().cell(1, CredentialEntry::Name), QStringLiteral("N"));

        // Masking.
        QCOMPARE(control<QLineEdit>(form(), "EPass")->echoMode(), QLineEdit::Password);
        control<QToolButton>(form(), "BPass")->click();
        QCOMPARE(control<QLineEdit>(form(), "EPass")->echoMode(), QLineEdit::Normal);
        control<QToolButton>(form(), "BPass")->click();
        QCOMPARE(control<QLineEdit>(form(), "EPass")->echoMode(), QLineEdit::Password);
    }

    // A name the list's layout cannot hold (the field takes 32767 characters, two bytes each
    // here): the save is refused with its reason and the program goes on; the file keeps what
    // was last saved.
    void aNameTooLongToSaveIsRefused()
    {
        start();
        form()->selectRow(0);
        control<QToolButton>(form(), "BName")->click();
        QCOMPARE(saved().count(), 3);
        control<QLineEdit>(form(), "EName")->setText(QString(control<QLineEdit>(form(), "EName")->maxLength(), u'ł'));
        MessageBoxes::setNextAnswer(QMessageBox::Ok);
        control<QToolButton>(form(), "BName")->click();
        QVERIFY(!MessageBoxes::takeUnusedAnswer());
        QVERIFY2(MessageBoxes::lastAnsweredText().startsWith(
                     QStringLiteral("Entry 1 (\"łłł")) &&
                     MessageBoxes::lastAnsweredText().contains(QStringLiteral("has a cell of 65534 bytes")),
                 qPrintable(MessageBoxes::lastAnsweredText().left(200)));
        QCOMPARE(saved().cell(0, CredentialEntry::Name), QStringLiteral("Poczta"));
        // A shorter name saves again.
        control<QLineEdit>(form(), "EName")->setText(QStringLiteral("Poczta 2"));
        control<QToolButton>(form(), "BName")->click();
        QCOMPARE(saved().cell(0, CredentialEntry::Name), QStringLiteral("Poczta 2"));
    }

    void noSelectionDoesNothing()
    {
        start();
        list().setCurrentRow(-1);
        control<QTableView>(form(), "ListPass")->clearSelection();
        QCOMPARE(list().currentRow(), -1);
        control<QLineEdit>(form(), "EName")->setText(QStringLiteral("x"));
        control<QToolButton>(form(), "BName")->click();
        control<QAction>(form(), "MDelete")->trigger();
        QCOMPARE(names(list()), (QStringList{QStringLiteral("Poczta"), QStringLiteral("Bank"), QStringLiteral("Forum")}));
    }

    void deleteEntries()
    {
        start();
        // The last of three: the new last one is selected and shown.
        form()->selectRow(2);
        control<QAction>(form(), "MDelete")->trigger();
        QCOMPARE(names(saved()), (QStringList{QStringLiteral("Poczta"), QStringLiteral("Bank")}));
        QCOMPARE(list().currentRow(), 1);
        QCOMPARE(control<QLineEdit>(form(), "EName")->text(), QStringLiteral("Bank"));
        // The first: the one that moved to position 0.
        form()->selectRow(0);
        control<QAction>(form(), "MDelete")->trigger();
        QCOMPARE(list().currentRow(), 0);
        QCOMPARE(control<QLineEdit>(form(), "EName")->text(), QStringLiteral("Bank"));
        // The only one: an empty list, saved as such, nothing selected, nothing shown.
        control<QAction>(form(), "MDelete")->trigger();
        QCOMPARE(list().count(), 0);
        // Sealed since the first log-in: header, layout length, the 11 bytes of the layout, the
        // history (tag and length, no entry, the three deletion records of 24 bytes), tag.
        QCOMPARE(QFileInfo(f->usersFolder() + QStringLiteral("Anna.apm")).size(),
                 58 + 4 + 11 + (8 + 4 + 4 + 3 * 24) + 16);
        QCOMPARE(list().currentRow(), -1);
        QVERIFY(control<QLineEdit>(form(), "EPass")->text().isEmpty());
    }

    void sortCommands()
    {
        start();
        control<QAction>(form(), "MSortURL")->trigger();
        QCOMPARE(names(list()), (QStringList{QStringLiteral("Bank"), QStringLiteral("Forum"), QStringLiteral("Poczta")}));
        // Sorting by address changes no text.
        QCOMPARE(list().cell(2, CredentialEntry::WWW), QStringLiteral("https://poczta.pl/index.php?a=1"));
        QCOMPARE(names(saved()), names(list()));

        control<QAction>(form(), "MSortName")->trigger();
        QCOMPARE(names(list()), (QStringList{QStringLiteral("Bank"), QStringLiteral("Forum"), QStringLiteral("Poczta")}));
        // Sorting by name normalises every address.
        QCOMPARE(list().cell(2, CredentialEntry::WWW), QStringLiteral("https://poczta.pl/"));
        QCOMPARE(saved().cell(2, CredentialEntry::WWW), QStringLiteral("https://poczta.pl/"));
    }

    void sortKeepsTheEditorOnTheSelectedEntry_data()
    {
        QTest::addColumn<bool>("byName");
        QTest::newRow("by name") << true;
        QTest::newRow("by address") << false;
    }
    void sortKeepsTheEditorOnTheSelectedEntry()
    {
        QFETCH(bool, byName);
        start();
        // Poczta is first in the list and last in either order.
        form()->selectRow(0);
        form()->showEntry(0);
        QCOMPARE(control<QLineEdit>(form(), "EName")->text(), QStringLiteral("Poczta"));
        (byName ? control<QAction>(form(), "MSortName") : control<QAction>(form(), "MSortURL"))->trigger();
        const int row = list().currentRow();
        QCOMPARE(row, 2);
        QCOMPARE(list().cell(row, CredentialEntry::Name), QStringLiteral("Poczta"));
        QCOMPARE(control<QTableView>(form(), "ListPass")->selectionModel()->selectedRows().value(0).row(), row);
        QCOMPARE(control<QLineEdit>(form(), "EName")->text(), QStringLiteral("Poczta"));
        QCOMPARE(control<QLineEdit>(form(), "EWWW")->text(), list().cell(row, CredentialEntry::WWW));
        QCOMPARE(control<QLineEdit>(form(), "EPass")->text(), QStringLiteral("tajne"));
        // A Save button now writes into the entry that the editor shows.
        control<QLineEdit>(form(), "EPass")->setText(QStringLiteral("nowe"));
        control<QToolButton>(form(), "BPass2")->click();
        QCOMPARE(saved().cell(row, CredentialEntry::Name), QStringLiteral("Poczta"));
        QCOMPARE(saved().cell(row, CredentialEntry::Password), QStringLiteral("pass=nowe"));
        QCOMPARE(saved().cell(0, CredentialEntry::Password), QStringLiteral("pin=1"));
    }

    void replacingTheListEmptiesTheEditor()
    {
        start();
        f->seedUser(QStringLiteral("Ewa"), QStringLiteral("1000haslo2"), 1);
        control<QComboBox>(form(), "CUser")->addItem(QStringLiteral("Ewa"));
        form()->selectRow(0);
        form()->showEntry(0);
        QCOMPARE(control<QLineEdit>(form(), "EPass")->text(), QStringLiteral("tajne"));
        // Another user's list: nothing of Anna's entry stays on screen.
        control<QComboBox>(form(), "CUser")
            ->setCurrentIndex(control<QComboBox>(form(), "CUser")->findText(QStringLiteral("Ewa")));
        form()->switchUser(MainWindow::Origin::UserBox);
        QCOMPARE(f->session().currentUser(), QStringLiteral("Ewa"));
        for (QLineEdit* field : {control<QLineEdit>(form(), "EName"), control<QLineEdit>(form(), "EWWW"),
                                 control<QLineEdit>(form(), "ELogin"), control<QLineEdit>(form(), "EPass"),
                                 control<QLineEdit>(form(), "E1"), control<QLineEdit>(form(), "E2")})
            QCOMPARE(field->text(), QString());
        QVERIFY(list().currentRow() < 0);
        // The Save buttons have no entry to write into.
        control<QLineEdit>(form(), "EName")->setText(QStringLiteral("Poczta"));
        control<QToolButton>(form(), "BName")->click();
        QCOMPARE(names(saved()), (QStringList{QStringLiteral("Ewa site 0")}));
    }

    void openThePage()
    {
        start();
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
        form()->selectRow(1);
        control<QLineEdit>(form(), "EWWW")->setText(QStringLiteral("https://edited.pl/"));
        control<QAction>(form(), "MGoOnline")->trigger();
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(m_opened, QList<QUrl>{QUrl(QStringLiteral("https://edited.pl/"))});
    }

    void backupAndRestore()
    {
        start();
        const Umask umask(022); // the usual one: backups and exports are private all the same
        const QString backup = f->home->path() + QStringLiteral("/kopia");
        FileDialogs::setNextFileName(backup);
        control<QPushButton>(form(), "BSaveBackup")->click();
        // The extension was added to the name typed without one.
        QVERIFY(QFile::exists(backup + QStringLiteral(".apm")));
        QCOMPARE(fileMode(backup + QStringLiteral(".apm")), 0600);
        QCOMPARE(noticeOf(form())->message(), f->program->core().messages.text(9));

        // A restore after a change of password needs the old one, and saves with the new.
        f->session().setMasterPassword(QStringLiteral("nowe-haslo"));
        // The key goes with the old password: the next save derives one of the new.
        f->session().setKey(nullptr);
        QVERIFY(f->program->core()
                    .users
                    .writeRecord(f->session().currentUser(), form()->currentRecordFields(f->session().masterPassword()))
                    .ok());
        list().clear();
        QVERIFY(f->program->core().users.saveList().ok());

        auto restore = [&](const QString& typed, QMessageBox::StandardButton box = QMessageBox::Ok) {
            FileDialogs::setNextFileName(backup + QStringLiteral(".apm"));
            MessageBoxes::setNextAnswer(box);
            ProgramFixture::answerPrompt(f->prompt(), typed);
            control<QPushButton>(form(), "BOpenBackup")->click();
            return MessageBoxes::takeUnusedAnswer() ? QString() : MessageBoxes::lastAnsweredText();
        };
        QCOMPARE(restore(QStringLiteral("nowe-haslo")), f->program->core().messages.text(3));
        QCOMPARE(list().count(), 0);
        // Too short: nothing at all happens, not even a message.
        QCOMPARE(restore(QStringLiteral("has")), QString());
        QCOMPARE(list().count(), 0);

        QCOMPARE(restore(QStringLiteral("haslo1")), QString());
        QCOMPARE(list().count(), 3);
        QCOMPARE(noticeOf(form())->message(), f->program->core().messages.text(10));
        QCOMPARE(f->prompt()->role(), PasswordDialog::Role::MasterPassword);
        QVERIFY(control<QLineEdit>(f->prompt(), "EPassword")->text().isEmpty());
        QCOMPARE(names(saved()), names(list())); // saved with "nowe-haslo"

        // Into another user's list.
        f->seedUser(QStringLiteral("Ewa"), QStringLiteral("1000ewa-12"), 1);
        control<QComboBox>(form(), "CUser")->addItem(QStringLiteral("Ewa"));
        f->prompt()->userBox()->addItem(QStringLiteral("Ewa"));
        control<QComboBox>(form(), "CUser")->setCurrentIndex(1);
        form()->switchUser(MainWindow::Origin::Button);
        QCOMPARE(f->session().currentUser(), QStringLiteral("Ewa"));
        QCOMPARE(list().count(), 1);
        QCOMPARE(restore(QStringLiteral("haslo1")), QString());
        QCOMPARE(list().count(), 3);
        QCOMPARE(names(saved()), names(list()));
    }

    void exportCsv()
    {
        start();
        const Umask umask(022); // the usual one: backups and exports are private all the same
        const QString csv = f->home->path() + QStringLiteral("/lista");
        FileDialogs::setNextFileName(csv);
        control<QPushButton>(form(), "BSaveTxt")->click();
        QFile file(csv + QStringLiteral(".csv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), csvBytes(list(), u';'));
        // Every password in plain text: for its owner only.
        QCOMPARE(fileMode(file.fileName()), 0600);

        // A cancelled dialog writes nothing.
        FileDialogs::setNextFileName(QString());
        control<QPushButton>(form(), "BSaveTxt")->click();
        QCOMPARE(QDir(f->home->path()).entryList(QStringList{QStringLiteral("*.csv")}).size(), 1);
    }
};

int main(int argc, char** argv)
{
    TorvaneApplication app(argc, argv);
    TestEditing test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_editing.moc"
