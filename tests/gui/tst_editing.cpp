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
    CredentialList& list() const { return f->program->core.list; }

    // Anna, never asked, with three entries, logged in.
    void start()
    {
        f->seedUser(QStringLiteral("Anna"), QStringLiteral("1000haslo1"), 0);
        f->seed(QStringLiteral("LastUser"), QStringLiteral("Anna"));
        f->start();
        list().AddEntry(QStringLiteral("Poczta"), QStringLiteral("https://poczta.pl/index.php?a=1"), QStringLiteral("user=anna"),
                        QStringLiteral("pass=tajne"), QStringLiteral("x=1"), {});
        list().AddEntry(QStringLiteral("Bank"), QStringLiteral("https://bank.pl/"), QStringLiteral("anna"),
                        QStringLiteral("pin=1"), {}, {});
        list().AddEntry(QStringLiteral("Forum"), QStringLiteral("https://forum.pl/"), QStringLiteral("nick=a"),
                        QStringLiteral("p=2"), {}, {});
        form()->ui.PageControl->setCurrentWidget(form()->ui.TabSheet1);
    }
    // The user's file as it is now.
    std::unique_ptr<CredentialList> m_saved;
    const CredentialList& saved()
    {
        m_saved = std::make_unique<CredentialList>();
        loadUserFile(*m_saved, f->dataDir(), f->session().currentUser, f->session().masterPassword);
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

    void editCells()
    {
        start();
        form()->selectRow(0);
        QCOMPARE(form()->ui.EName->text(), QStringLiteral("Poczta"));
        QVERIFY(form()->ui.BName->isEnabled());

        form()->ui.ELogin->setText(QStringLiteral("ewa"));
        form()->ui.EPass->setText(QStringLiteral("nowe"));
        form()->ui.EWWW->setText(QStringLiteral("https://p.pl/"));
        form()->ui.BLogin->click();
        QCOMPARE(list().cell(0, CredentialEntry::Login), QStringLiteral("user=ewa"));
        // Only the cell of the clicked button is saved.
        QCOMPARE(list().cell(0, CredentialEntry::Password), QStringLiteral("pass=tajne"));
        QCOMPARE(saved().cell(0, CredentialEntry::Login), QStringLiteral("user=ewa"));
        form()->ui.BPass2->click();
        QCOMPARE(list().cell(0, CredentialEntry::Password), QStringLiteral("pass=nowe"));
        form()->ui.BWWW->click();
        QCOMPARE(saved().cell(0, CredentialEntry::WWW), QStringLiteral("https://p.pl/"));

        // A cell without "=" is replaced whole.
        form()->selectRow(1);
        form()->ui.ELogin->setText(QStringLiteral("ewa"));
        form()->ui.BLogin->click();
        QCOMPARE(list().cell(1, CredentialEntry::Login), QStringLiteral("ewa"));

        // The Save buttons follow EName alone.
        form()->ui.EName->clear();
        QVERIFY(!form()->ui.BName->isEnabled() && !form()->ui.BPass2->isEnabled());
        form()->ui.EName->setText(QStringLiteral("N"));
        QVERIFY(form()->ui.BWWW->isEnabled());
        form()->ui.BName->click();
        QCOMPARE(saved().cell(1, CredentialEntry::Name), QStringLiteral("N"));

        // Masking.
        QCOMPARE(form()->ui.EPass->echoMode(), QLineEdit::Password);
        form()->ui.BPass->click();
        QCOMPARE(form()->ui.EPass->echoMode(), QLineEdit::Normal);
        form()->ui.BPass->click();
        QCOMPARE(form()->ui.EPass->echoMode(), QLineEdit::Password);
    }

    // A name the list's layout cannot hold (the field takes 32767 characters, two bytes each
    // here): the save is refused with its reason and the program goes on; the file keeps what
    // was last saved.
    void aNameTooLongToSaveIsRefused()
    {
        start();
        form()->selectRow(0);
        form()->ui.BName->click();
        QCOMPARE(saved().count(), 3);
        form()->ui.EName->setText(QString(form()->ui.EName->maxLength(), u'ł'));
        MessageBoxes::setNextAnswer(QMessageBox::Ok);
        form()->ui.BName->click();
        QVERIFY(!MessageBoxes::takeUnusedAnswer());
        QVERIFY2(MessageBoxes::lastAnsweredText().startsWith(
                     QStringLiteral("Entry 1 (\"łłł")) &&
                     MessageBoxes::lastAnsweredText().contains(QStringLiteral("has a cell of 65534 bytes")),
                 qPrintable(MessageBoxes::lastAnsweredText().left(200)));
        QCOMPARE(saved().cell(0, CredentialEntry::Name), QStringLiteral("Poczta"));
        // A shorter name saves again.
        form()->ui.EName->setText(QStringLiteral("Poczta 2"));
        form()->ui.BName->click();
        QCOMPARE(saved().cell(0, CredentialEntry::Name), QStringLiteral("Poczta 2"));
    }

    void noSelectionDoesNothing()
    {
        start();
        list().setCurrentRow(-1);
        form()->ui.ListPass->clearSelection();
        QCOMPARE(list().currentRow(), -1);
        form()->ui.EName->setText(QStringLiteral("x"));
        form()->ui.BName->click();
        form()->MDelete->trigger();
        QCOMPARE(names(list()), (QStringList{QStringLiteral("Poczta"), QStringLiteral("Bank"), QStringLiteral("Forum")}));
    }

    void deleteEntries()
    {
        start();
        // The last of three: the new last one is selected and shown.
        form()->selectRow(2);
        form()->MDelete->trigger();
        QCOMPARE(names(saved()), (QStringList{QStringLiteral("Poczta"), QStringLiteral("Bank")}));
        QCOMPARE(list().currentRow(), 1);
        QCOMPARE(form()->ui.EName->text(), QStringLiteral("Bank"));
        // The first: the one that moved to position 0.
        form()->selectRow(0);
        form()->MDelete->trigger();
        QCOMPARE(list().currentRow(), 0);
        QCOMPARE(form()->ui.EName->text(), QStringLiteral("Bank"));
        // The only one: an empty list, saved as such, nothing selected, nothing shown.
        form()->MDelete->trigger();
        QCOMPARE(list().count(), 0);
        // Sealed since the first log-in: header, layout length, the 11 bytes of the layout, the
        // history (tag and length, no entry, the three deletion records of 24 bytes), tag.
        QCOMPARE(QFileInfo(f->usersFolder() + QStringLiteral("Anna.apm")).size(),
                 58 + 4 + 11 + (8 + 4 + 4 + 3 * 24) + 16);
        QCOMPARE(list().currentRow(), -1);
        QVERIFY(form()->ui.EPass->text().isEmpty());
    }

    void sortCommands()
    {
        start();
        form()->MSortURL->trigger();
        QCOMPARE(names(list()), (QStringList{QStringLiteral("Bank"), QStringLiteral("Forum"), QStringLiteral("Poczta")}));
        // Sorting by address changes no text.
        QCOMPARE(list().cell(2, CredentialEntry::WWW), QStringLiteral("https://poczta.pl/index.php?a=1"));
        QCOMPARE(names(saved()), names(list()));

        form()->MSortName->trigger();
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
        QCOMPARE(form()->ui.EName->text(), QStringLiteral("Poczta"));
        (byName ? form()->MSortName : form()->MSortURL)->trigger();
        const int row = list().currentRow();
        QCOMPARE(row, 2);
        QCOMPARE(list().cell(row, CredentialEntry::Name), QStringLiteral("Poczta"));
        QCOMPARE(form()->ui.ListPass->selectionModel()->selectedRows().value(0).row(), row);
        QCOMPARE(form()->ui.EName->text(), QStringLiteral("Poczta"));
        QCOMPARE(form()->ui.EWWW->text(), list().cell(row, CredentialEntry::WWW));
        QCOMPARE(form()->ui.EPass->text(), QStringLiteral("tajne"));
        // A Save button now writes into the entry that the editor shows.
        form()->ui.EPass->setText(QStringLiteral("nowe"));
        form()->ui.BPass2->click();
        QCOMPARE(saved().cell(row, CredentialEntry::Name), QStringLiteral("Poczta"));
        QCOMPARE(saved().cell(row, CredentialEntry::Password), QStringLiteral("pass=nowe"));
        QCOMPARE(saved().cell(0, CredentialEntry::Password), QStringLiteral("pin=1"));
    }

    void replacingTheListEmptiesTheEditor()
    {
        start();
        f->seedUser(QStringLiteral("Ewa"), QStringLiteral("1000haslo2"), 1);
        form()->ui.CUser->addItem(QStringLiteral("Ewa"));
        form()->selectRow(0);
        form()->showEntry(0);
        QCOMPARE(form()->ui.EPass->text(), QStringLiteral("tajne"));
        // Another user's list: nothing of Anna's entry stays on screen.
        form()->ui.CUser->setCurrentIndex(form()->ui.CUser->findText(QStringLiteral("Ewa")));
        form()->switchUser(MainWindow::Origin::UserBox);
        QCOMPARE(f->session().currentUser, QStringLiteral("Ewa"));
        for (QLineEdit* field : {form()->ui.EName, form()->ui.EWWW, form()->ui.ELogin, form()->ui.EPass,
                                 form()->ui.E1, form()->ui.E2})
            QCOMPARE(field->text(), QString());
        QVERIFY(list().currentRow() < 0);
        // The Save buttons have no entry to write into.
        form()->ui.EName->setText(QStringLiteral("Poczta"));
        form()->ui.BName->click();
        QCOMPARE(names(saved()), (QStringList{QStringLiteral("Ewa site 0")}));
    }

    void openThePage()
    {
        start();
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
        form()->selectRow(1);
        form()->ui.EWWW->setText(QStringLiteral("https://edited.pl/"));
        form()->MGoOnline->trigger();
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(m_opened, QList<QUrl>{QUrl(QStringLiteral("https://edited.pl/"))});
    }

    void backupAndRestore()
    {
        start();
        const Umask umask(022); // the usual one: backups and exports are private all the same
        const QString backup = f->home->path() + QStringLiteral("/kopia");
        FileDialogs::setNextFileName(backup);
        form()->ui.BSaveBackup->click();
        // The extension was added to the name typed without one.
        QVERIFY(QFile::exists(backup + QStringLiteral(".apm")));
        QCOMPARE(fileMode(backup + QStringLiteral(".apm")), 0600);
        QCOMPARE(form()->notice->message(), f->program->core.messages.text(9));

        // A restore after a change of password needs the old one, and saves with the new.
        f->session().masterPassword = QStringLiteral("nowe-haslo");
        // The key goes with the old password: the next save derives one of the new.
        f->session().key.reset();
        QVERIFY(f->program->core.users.writeRecord(f->session().currentUser,
                                                   form()->currentRecordFields(f->session().masterPassword)).ok());
        list().clear();
        QVERIFY(f->program->core.users.saveList().ok());

        auto restore = [&](const QString& typed, QMessageBox::StandardButton box = QMessageBox::Ok) {
            FileDialogs::setNextFileName(backup + QStringLiteral(".apm"));
            MessageBoxes::setNextAnswer(box);
            ProgramFixture::answerPrompt(f->prompt(), typed);
            form()->ui.BOpenBackup->click();
            return MessageBoxes::takeUnusedAnswer() ? QString() : MessageBoxes::lastAnsweredText();
        };
        QCOMPARE(restore(QStringLiteral("nowe-haslo")), f->program->core.messages.text(3));
        QCOMPARE(list().count(), 0);
        // Too short: nothing at all happens, not even a message.
        QCOMPARE(restore(QStringLiteral("has")), QString());
        QCOMPARE(list().count(), 0);

        QCOMPARE(restore(QStringLiteral("haslo1")), QString());
        QCOMPARE(list().count(), 3);
        QCOMPARE(form()->notice->message(), f->program->core.messages.text(10));
        QCOMPARE(f->prompt()->role, PasswordDialog::Role::MasterPassword);
        QVERIFY(f->prompt()->ui.EPassword->text().isEmpty());
        QCOMPARE(names(saved()), names(list())); // saved with "nowe-haslo"

        // Into another user's list.
        f->seedUser(QStringLiteral("Ewa"), QStringLiteral("1000ewa-12"), 1);
        form()->ui.CUser->addItem(QStringLiteral("Ewa"));
        f->prompt()->ui.CSelectUser->addItem(QStringLiteral("Ewa"));
        form()->ui.CUser->setCurrentIndex(1);
        form()->switchUser(MainWindow::Origin::Button);
        QCOMPARE(f->session().currentUser, QStringLiteral("Ewa"));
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
        form()->ui.BSaveTxt->click();
        QFile file(csv + QStringLiteral(".csv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), CsvBytes(list(), u';'));
        // Every password in plain text: for its owner only.
        QCOMPARE(fileMode(file.fileName()), 0600);

        // A cancelled dialog writes nothing.
        FileDialogs::setNextFileName(QString());
        form()->ui.BSaveTxt->click();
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
