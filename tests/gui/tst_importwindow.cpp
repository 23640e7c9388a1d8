// The import command on the real windows: the summary, the confirm, and files that are refused.
#include "gui/DesktopAlert.h"
#include "gui/FileDialogs.h"
#include "gui/MessageBoxes.h"
#include "ProgramFixture.h"
#include "gui/TorvaneApplication.h"
#include "../TestFiles.h"

#include <QFile>
#include <QMessageBox>

class TestImportWindow : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ProgramFixture> f;

    MainWindow* form() const { return f->form(); }
    CredentialList& list() const { return f->program->core().list; }
    const MessageTable& messages() const { return f->program->core().messages; }
    QString userFile() const { return f->usersFolder() + QStringLiteral("Anna.apm"); }

    // Anna, never asked, logged in, with two entries saved.
    void start()
    {
        f->seedUser(QStringLiteral("Anna"), QStringLiteral("1000haslo1"), 0);
        f->seed(QStringLiteral("LastUser"), QStringLiteral("Anna"));
        f->start();
        list().addEntry(QStringLiteral("Poczta"), QStringLiteral("https://poczta.pl/login"), QStringLiteral("user=anna"),
                        QStringLiteral("pass=stare"), {}, {});
        list().addEntry(QStringLiteral("Bank"), QStringLiteral("https://bank.pl/"), QStringLiteral("id=7"),
                        QStringLiteral("pin=1"), {}, {});
        QVERIFY(f->program->core().users.saveList().ok());
        control<QTabWidget>(form(), "PageControl")->setCurrentWidget(control<QWidget>(form(), "TabSheet2"));
    }
    QString writeFile(const char* name, const QByteArray& bytes) const
    {
        const QString path = f->home->path() + u'/' + QString::fromLatin1(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", name);
        return path;
    }
    // Clicks Import on `path`, the summary answered with `answer`; the text of the box answered.
    QString importAnswering(const QString& path, QMessageBox::StandardButton answer)
    {
        FileDialogs::setNextFileName(path);
        MessageBoxes::setNextAnswer(answer);
        control<QPushButton>(form(), "BImport")->click();
        return MessageBoxes::takeUnusedAnswer() ? QString() : MessageBoxes::lastAnsweredText();
    }
    std::unique_ptr<CredentialList> m_saved;
    const CredentialList& saved()
    {
        m_saved = std::make_unique<CredentialList>();
        loadUserFile(*m_saved, f->dataDir(), f->session().currentUser(), f->session().masterPassword());
        return *m_saved;
    }
    static QStringList cellsOf(const CredentialList& l)
    {
        QStringList out;
        for (int i = 0; i < l.count(); ++i)
            out << QStringList(l.entry(i).cells.begin(), l.entry(i).cells.end()).join(u'|');
        return out;
    }

    const QByteArray m_chromium = "name,url,username,password,note\n"
                                  "Poczta,https://poczta.pl/login,anna,nowe,\n"
                                  "Git,https://git.pl/,dev,abc,\n"
                                  "Wiki,https://wiki.pl/,dev,\"a,\"\"b\",\n"
                                  "Zepsuty,https://z.pl/\n";

private slots:
    void init() { f = std::make_unique<ProgramFixture>(); }
    void cleanup() { f.reset(); }

    void theButtonSitsWithTheBackups()
    {
        start();
        QPushButton* button = control<QPushButton>(form(), "BImport");
        QCOMPARE(button->parentWidget(), control<QWidget>(form(), "GBackup"));
        QCOMPARE(button->text(), QStringLiteral("Importuj hasła"));
        QVERIFY(button->isVisibleTo(form()));
    }

    void summaryThenImport_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("poczta"); // its Password cell afterwards
        QTest::newRow("import") << int(QMessageBox::Yes) << QStringLiteral("pass=stare");
        QTest::newRow("import and update passwords") << int(QMessageBox::YesToAll) << QStringLiteral("pass=nowe");
    }
    void summaryThenImport()
    {
        QFETCH(int, answer);
        QFETCH(QString, poczta);
        start();
        const QString path = writeFile("chrome.csv", m_chromium);
        const QString summary = importAnswering(path, QMessageBox::StandardButton(answer));
        // What the box said: two to add, one already there with another password, one row left out.
        QCOMPARE(summary, messages().text(Message::ImportToAdd).arg(2) + u'\n' +
                              messages().text(Message::ImportAlreadyThere).arg(1).arg(1) + u'\n' +
                              messages().text(Message::ImportRowsLeftOut).arg(1) + u'\n' +
                              messages().text(Message::ImportLine)
                                  .arg(5)
                                  .arg(messages().text(Message::ImportFieldCount).arg(2).arg(5)));
        const QStringList expected = {
            QStringLiteral("P|Poczta|https://poczta.pl/login|user=anna|") + poczta + QStringLiteral("||"),
            QStringLiteral("P|Bank|https://bank.pl/|id=7|pin=1||"),
            QStringLiteral("P|Git|https://git.pl/|@username=dev|@password=abc||"),
            QStringLiteral("P|Wiki|https://wiki.pl/|@username=dev|@password=a,\"b||"),
        };
        QCOMPARE(cellsOf(list()), expected);
        // Saved at once, sealed in the user's file.
        QCOMPARE(cellsOf(saved()), expected);
        QCOMPARE(noticeOf(form())->message(),
                 messages().text(Message::ImportDone).arg(2).arg(answer == QMessageBox::YesToAll ? 1 : 0));
        // The file read is left where it was, as it was.
        QCOMPARE(readAll(path), m_chromium);
    }

    void cancelledChangesNothing()
    {
        start();
        const QByteArray before = readAll(userFile());
        const QString path = writeFile("chrome.csv", m_chromium);
        QVERIFY(!importAnswering(path, QMessageBox::Cancel).isEmpty());
        QCOMPARE(list().count(), 2);
        QCOMPARE(readAll(userFile()), before);
        // A cancelled file dialog asks nothing.
        QVERIFY(importAnswering(QString(), QMessageBox::Yes).isEmpty());
        QCOMPARE(list().count(), 2);
    }

    void damagedFilesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        MessageTable m;
        QTest::newRow("a quote never closed")
            << QByteArray("name,url,username,password,note\nGit,https://git.pl/,dev,abc,\nA,https://a.pl/,u,\"p\n")
            << m.text(Message::ImportQuoteNotClosed).arg(3);
        QTest::newRow("not an export") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)
                                       << m.text(Message::ImportUnknownFormat);
        QTest::newRow("JSON cut short") << QByteArray("{\"encrypted\":false,\"items\":[{\"type\":1,\"login\":")
                                        << m.text(Message::ImportBadJson).arg(46);
        QTest::newRow("not UTF-8") << QByteArray("name,url,username,password,note\nGit,https://git.pl/,d\xE9v,abc,\n")
                                   << m.text(Message::ImportNotUtf8).arg(2);
    }
    void damagedFilesAreRefused()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        start();
        const QStringList listBefore = cellsOf(list());
        const QByteArray userFileBefore = readAll(userFile());
        const QString path = writeFile("damaged.csv", file);
        // Only a message, no question.
        QCOMPARE(importAnswering(path, QMessageBox::Ok), message);
        QCOMPARE(cellsOf(list()), listBefore);
        QCOMPARE(readAll(userFile()), userFileBefore);
        QCOMPARE(readAll(path), file);
    }

    void nothingToImportIsSaid()
    {
        start();
        const QByteArray before = readAll(userFile());
        const QString path = writeFile("same.csv", "name,url,username,password,note\n"
                                                   "Bank,https://bank.pl/,7,1,\n"
                                                   ",,x,,\n");
        QCOMPARE(importAnswering(path, QMessageBox::Ok),
                 messages().text(Message::ImportNothing) + u'\n' + messages().text(Message::ImportRowsLeftOut).arg(1) +
                     u'\n' + messages().text(Message::ImportLine).arg(3).arg(messages().text(Message::ImportNoPassword)));
        QCOMPARE(readAll(userFile()), before);
    }

    // A login of two addresses becomes two entries, one of them the list's; a login for an app
    // is kept; the summary says so, counts what no entry holds and names the item left out.
    void summarySaysHowLoginsBecomeEntries()
    {
        start();
        const QString path = writeFile("bitwarden.json",
                                       "{\"encrypted\":false,\"items\":[\n"
                                       "{\"type\":1,\"name\":\"Poczta\",\"notes\":\"stara skrzynka\",\"login\":{"
                                       "\"username\":\"anna\",\"password\":\"nowe\",\"totp\":\"JBSWY3DPEHPK3PXP\","
                                       "\"uris\":[{\"uri\":\"https://poczta.pl/login\"},{\"uri\":\"https://poczta.pl/konto\"}]}},\n"
                                       "{\"type\":1,\"name\":\"Aplikacja\",\"login\":{\"username\":\"jan\",\"password\":\"tajne\","
                                       "\"uris\":[{\"uri\":\"androidapp://pl.bank.mobile\"}]}},\n"
                                       "{\"type\":3,\"name\":\"Karta\",\"card\":{\"number\":\"4111\"}}\n"
                                       "]}");
        const MessageTable& m = messages();
        const QString summary = importAnswering(path, QMessageBox::Yes);
        QCOMPARE(summary, QStringList({m.text(Message::ImportToAdd).arg(2),
                                       m.text(Message::ImportAlreadyThere).arg(1).arg(1),
                                       m.text(Message::ImportSeveralAddresses).arg(1).arg(2),
                                       m.text(Message::ImportAppOnly).arg(1),
                                       m.text(Message::ImportWithCodes).arg(1),
                                       m.text(Message::ImportNotCarried),
                                       QStringLiteral("- ") + m.text(Message::ImportNotCarriedNotes).arg(1),
                                       m.text(Message::ImportRowsLeftOut).arg(1),
                                       m.text(Message::ImportItem).arg(3).arg(m.text(Message::ImportNotALogin))})
                              .join(u'\n'));
        const QStringList expected = {
            QStringLiteral("P|Poczta|https://poczta.pl/login|user=anna|pass=stare||"),
            QStringLiteral("P|Bank|https://bank.pl/|id=7|pin=1||"),
            QStringLiteral("P|Poczta|https://poczta.pl/konto|@username=anna|@password=nowe||"),
            QStringLiteral("P|Aplikacja|androidapp://pl.bank.mobile|@username=jan|@password=tajne||"),
        };
        QCOMPARE(cellsOf(list()), expected);
        QCOMPARE(cellsOf(saved()), expected);
        // The login's key came with it, into the file.
        QCOMPARE(saved().codeKeyOf(2), QStringLiteral("otpauth://totp/?secret=JBSWY3DPEHPK3PXP"));
        QVERIFY(saved().codeKeyOf(3).isEmpty());
    }

    // A log-out while the summary waits: nothing goes into the list.
    void loggedOutWhileAskedImportsNothing()
    {
        start();
        const QByteArray before = readAll(userFile());
        const QString path = writeFile("chrome.csv", m_chromium);
        FileDialogs::setNextFileName(path);
        bool answered = false;
        QTimer::singleShot(0, this, [&] {
            QMessageBox* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            form()->logOut();
            MessageBoxes::setNextAnswer(QMessageBox::Ok); // for the message that follows
            const QList<QAbstractButton*> buttons = box->buttons();
            auto import = std::find_if(buttons.begin(), buttons.end(), [this](QAbstractButton* b) {
                return b->text() == messages().text(Message::ImportButton);
            });
            QVERIFY(import != buttons.end());
            answered = true;
            (*import)->click();
        });
        control<QPushButton>(form(), "BImport")->click();
        QVERIFY(answered);
        QCOMPARE(MessageBoxes::lastAnsweredText(), messages().text(Message::LogInFirst));
        QCOMPARE(list().count(), 2);
        QCOMPARE(readAll(userFile()), before);
    }
};

int main(int argc, char** argv)
{
    TorvaneApplication app(argc, argv);
    TestImportWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_importwindow.moc"
