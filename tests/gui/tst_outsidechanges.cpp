// The open user's file changed by another program while Torvane runs: a sync renaming another
// machine's copy over it, a conflict copy beside it, the file removed. Nothing stored on either
// side is lost, and nothing is written back over a file unasked.
#include "ProgramFixture.h"
#include "TestFiles.h"

#include "gui/DesktopAlert.h"
#include "gui/MessageBoxes.h"
#include "platform/SafeFile.h"
#include "store/CredentialList.h"
#include "store/SealedFile.h"
#include "store/MasterKey.h"
#include "store/UserDatabase.h"

#include <QComboBox>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

namespace {

const QString kUser = QStringLiteral("Ewa");
const QString kPassword = QStringLiteral("ewa-hasło");

QStringList namesIn(const CredentialList& list)
{
    QStringList names;
    for (int row = 0; row < list.count(); ++row)
        names << list.cell(row, CredentialEntry::Name);
    names.sort();
    return names;
}

} // namespace

class TestOutsideChanges : public QObject
{
    Q_OBJECT

    std::unique_ptr<ProgramFixture> f;
    MainWindow* form() const { return f->form(); }
    CredentialList& list() const { return f->program->core().list; }
    QString file() const { return f->usersFolder() + kUser + QStringLiteral(".apm"); }

    // What a fresh program reads from the user's file.
    QStringList namesOnDisk() const
    {
        CredentialList read;
        if (loadUserFile(read, f->dataDir(), kUser, kPassword).outcome != UserFileLoad::Outcome::Loaded)
            return {QStringLiteral("<not loaded>")};
        return namesIn(read);
    }
    // Another machine's copy of the list: the file read there, an entry added, written back and
    // renamed over this one's (a safe write is a rename).
    void writeElsewhere(const QString& path, const QString& added, const QString& password = kPassword)
    {
        CredentialList other;
        MasterKeyPtr key;
        QCOMPARE(loadUserFile(other, f->dataDir(), kUser, kPassword, &key).outcome, UserFileLoad::Outcome::Loaded);
        other.addEntry(added, QStringLiteral("https://") + added + QStringLiteral(".example/"),
                       QStringLiteral("login=ewa"), QStringLiteral("pass=") + added, {}, {});
        if (password != kPassword)
            key = MasterKey::deriveFresh(password, KdfParameters::smallest()).value();
        const ResultOf<QByteArray> bytes = sealedUserFileBytes(other, *key);
        QVERIFY(bytes.ok());
        QVERIFY(writeFileSafely(path, *bytes).ok());
    }
    void capture(const QString& name, bool stored = true)
    {
        QTcpSocket client;
        client.connectToHost(QHostAddress(QHostAddress::LocalHost), f->lineServer().port());
        QVERIFY(client.waitForConnected(5000));
        client.write("EName:" + name.toLatin1() + "\r\nEWWW:https://" + name.toLatin1() +
                     ".example/\r\nELogin:login=ewa\r\nEPass:pass=" + name.toLatin1() + "\r\nE1:\r\nE2:\r\n");
        client.flush();
        if (stored)
            QTRY_VERIFY(namesIn(list()).contains(name));
        else
            QTRY_VERIFY(client.state() == QAbstractSocket::UnconnectedState || !form()->isLoggedIn());
    }

private slots:
    void init()
    {
        f = std::make_unique<ProgramFixture>();
        // Never asked, so that the list opens at start.
        f->seedSealedUser(kUser, QStringLiteral("1000") + kPassword, 1);
        f->seed(QStringLiteral("LastUser"), kUser);
        f->start();
        QTRY_VERIFY(f->program->core().users.isListOpen());
        QCOMPARE(list().count(), 1);
    }
    void cleanup()
    {
        MessageBoxes::takeUnusedAnswer();
        f.reset();
    }

    void whatAnEarlierRunKeptBesideTheFileIsMergedAtTheNextStart()
    {
        // An earlier run kept its list beside a file it could no longer open and ended before it
        // was merged; a conflict copy from a machine that sealed anew lies there too. Both are
        // sealed under the same password with salts of their own: the start derives their keys
        // off the window's thread and merges them, and never waits in a loop of its own for that
        // (the fixture's start checks it).
        f->program.reset();
        const auto sealBeside = [](const QString& path, const QString& name) {
            CredentialList kept;
            kept.addEntry(name, QStringLiteral("https://") + name + QStringLiteral(".example/"),
                          QStringLiteral("login=ewa"), QStringLiteral("pass=x"), {}, {});
            const MasterKeyPtr key = MasterKey::deriveFresh(kPassword, KdfParameters::smallest()).value();
            QVERIFY(writeFileSafely(path, sealedUserFileBytes(kept, *key).value()).ok());
        };
        const QString unmerged = file() + QStringLiteral(".unmerged-20261231-203700-000");
        const QString copy = f->usersFolder() + kUser + QStringLiteral(".sync-conflict-20261231-203800-ABCDEFG.apm");
        sealBeside(unmerged, QStringLiteral("kepthere"));
        sealBeside(copy, QStringLiteral("fromcopy"));
        f->start();
        QVERIFY(f->program->core().users.isListOpen());
        const QStringList all = {QStringLiteral("Ewa site 0"), QStringLiteral("fromcopy"), QStringLiteral("kepthere")};
        QCOMPARE(namesIn(list()), all);
        QCOMPARE(namesOnDisk(), all);
        QVERIFY(!QFile::exists(unmerged));
        QVERIFY(!QFile::exists(copy));
    }

    void aFileReplacedByRenameThenACaptureKeepsBoth()
    {
        writeElsewhere(file(), QStringLiteral("elsewhere"));
        capture(QStringLiteral("here"));
        const QStringList all = {QStringLiteral("Ewa site 0"), QStringLiteral("elsewhere"), QStringLiteral("here")};
        QCOMPARE(namesOnDisk(), all);
        QCOMPARE(namesIn(list()), all);
    }

    void anOutsideChangeShowsWhileIdle()
    {
        writeElsewhere(file(), QStringLiteral("elsewhere"));
        // No capture, no click: the watch merges it, and the list view shows it.
        QTRY_COMPARE(control<QTableView>(form(), "ListPass")->model()->rowCount(), 2);
        QCOMPARE(namesIn(list()), (QStringList{QStringLiteral("Ewa site 0"), QStringLiteral("elsewhere")}));
        // Renamed over once, and watched again: a second change shows too.
        writeElsewhere(file(), QStringLiteral("again"));
        QTRY_COMPARE(list().count(), 3);
    }

    void anOfferOnScreenOutlivesAnOutsideChangeOfAnotherEntry()
    {
        capture(QStringLiteral("here"));
        // The same login with another password: the offer, on screen.
        QTcpSocket client;
        client.connectToHost(QHostAddress(QHostAddress::LocalHost), f->lineServer().port());
        QVERIFY(client.waitForConnected(5000));
        client.write("EName:here\r\nEWWW:https://here.example/\r\nELogin:login=ewa\r\nEPass:pass=nowe\r\nE1:\r\nE2:\r\n");
        client.flush();
        BrowserLink& link = f->program->core().link;
        QTRY_VERIFY(link.offerOpen());
        DesktopAlert* alert = noticeOf(form());
        const QString offered = alert->message();

        // Another machine adds an entry; the watch merges it while the offer waits.
        writeElsewhere(file(), QStringLiteral("elsewhere"));
        QTRY_COMPARE(list().count(), 3);
        QVERIFY(link.offerOpen());
        QVERIFY(alert->isShowingNotice());
        QCOMPARE(alert->message(), offered);
        alert->button(0)->click();
        QVERIFY(!link.offerOpen());
        // The offered entry changed, the merged one as the other machine wrote it.
        QCOMPARE(list().cell(list().findByUrl(QStringLiteral("https://here.example/")), CredentialEntry::Password),
                 QStringLiteral("pass=nowe"));
        QCOMPARE(list().cell(list().findByUrl(QStringLiteral("https://elsewhere.example/")), CredentialEntry::Password),
                 QStringLiteral("pass=elsewhere"));
        CredentialList read;
        QCOMPARE(loadUserFile(read, f->dataDir(), kUser, kPassword).outcome, UserFileLoad::Outcome::Loaded);
        QCOMPARE(read.cell(read.findByUrl(QStringLiteral("https://here.example/")), CredentialEntry::Password),
                 QStringLiteral("pass=nowe"));
        QCOMPARE(namesIn(read), (QStringList{QStringLiteral("Ewa site 0"), QStringLiteral("elsewhere"), QStringLiteral("here")}));
    }

    void conflictCopiesAreMergedNeverListedAndRemoved()
    {
        const QString copy = f->usersFolder() + kUser + QStringLiteral(".sync-conflict-20261231-203700-ABCDEFG.apm");
        const QString foreign = f->usersFolder() + kUser + QStringLiteral(".sync-conflict-20261231-203800-ABCDEFG.apm");
        writeElsewhere(foreign, QStringLiteral("secret"), QStringLiteral("inne-hasło"));
        MessageBoxes::setNextAnswer(QMessageBox::Ok);
        writeElsewhere(copy, QStringLiteral("fromcopy"));
        QTRY_VERIFY(namesIn(list()).contains(QStringLiteral("fromcopy")));
        QTRY_VERIFY(!QFile::exists(copy));
        QCOMPARE(namesOnDisk(), (QStringList{QStringLiteral("Ewa site 0"), QStringLiteral("fromcopy")}));
        // The copy the password does not open stays, and the person is told once, by its name.
        QVERIFY(QFile::exists(foreign));
        QVERIFY2(MessageBoxes::lastAnsweredText().contains(QFileInfo(foreign).fileName()),
                 qPrintable(MessageBoxes::lastAnsweredText()));
        capture(QStringLiteral("later"));
        QVERIFY(!MessageBoxes::lastAnsweredText().contains(QStringLiteral("later")));
        // Neither copy is a user anywhere.
        QCOMPARE(f->program->core().users.names(), QStringList{kUser});
        for (int i = 0; i < control<QComboBox>(form(), "CUser")->count(); ++i)
            QVERIFY(!control<QComboBox>(form(), "CUser")->itemText(i).contains(QStringLiteral("sync-conflict")));
    }

    void aRemovedFileIsWrittenAgainOnlyWhenThePersonSaysSo_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::newRow("keep the list") << true;
        QTest::newRow("close the user") << false;
    }
    void aRemovedFileIsWrittenAgainOnlyWhenThePersonSaysSo()
    {
        QFETCH(bool, keep);
        QVERIFY(QFile::remove(file()));
        MessageBoxes::setNextAnswer(keep ? QMessageBox::Yes : QMessageBox::No);
        // The watch may ask before the capture's save does: once either way.
        capture(QStringLiteral("here"), keep);
        QVERIFY2(MessageBoxes::lastAnsweredText().contains(QStringLiteral("was removed")),
                 qPrintable(MessageBoxes::lastAnsweredText()));
        if (keep) {
            QCOMPARE(namesOnDisk(), (QStringList{QStringLiteral("Ewa site 0"), QStringLiteral("here")}));
            QVERIFY(form()->isLoggedIn());
        } else {
            QVERIFY(!QFile::exists(file()));
            QVERIFY(!form()->isLoggedIn());
            QVERIFY(!f->program->core().users.isListOpen());
            QCOMPARE(list().count(), 0);
        }
    }

    void aFileTheKeyNoLongerOpensIsNotWrittenOver()
    {
        // A capture here, then the password changed on another machine before this side saw it.
        capture(QStringLiteral("here"));
        const QString newPassword = QStringLiteral("nowe-hasło");
        CredentialList other;
        QCOMPARE(loadUserFile(other, f->dataDir(), kUser, kPassword).outcome, UserFileLoad::Outcome::Loaded);
        other.addEntry(QStringLiteral("elsewhere"), QStringLiteral("https://elsewhere.example/"),
                       QStringLiteral("login=ewa"), QStringLiteral("pass=x"), {}, {});
        QCOMPARE(other.cell(0, CredentialEntry::Name), QStringLiteral("Ewa site 0"));
        other.deleteAt(0); // deleted there before the change of password
        const MasterKeyPtr newKey = MasterKey::deriveFresh(newPassword, KdfParameters::smallest()).value();
        QVERIFY(writeFileSafely(file(), sealedUserFileBytes(other, *newKey).value()).ok());
        const QByteArray theirs = testfiles::readAll(file());
        // And, before the watch has seen it, another capture here.
        MessageBoxes::setNextAnswer(QMessageBox::Ok);
        capture(QStringLiteral("later"), false);
        QTRY_VERIFY(!form()->isLoggedIn());
        QVERIFY2(MessageBoxes::lastAnsweredText().contains(QStringLiteral("log in again")),
                 qPrintable(MessageBoxes::lastAnsweredText()));
        // Nothing written over it; the list as it was here kept sealed beside it.
        QCOMPARE(testfiles::readAll(file()), theirs);
        const QStringList kept = QDir(f->usersFolder()).entryList({kUser + QStringLiteral(".apm.unmerged-*")});
        QCOMPARE(kept.size(), 1);
        QVERIFY(!f->program->core().users.names().contains(kept[0].chopped(4)));

        // Logged in with the new password: the copy is merged, written and removed.
        ProgramFixture::answerPrompt(f->prompt(), newPassword);
        form()->logIn();
        QTRY_VERIFY(form()->isLoggedIn());
        QTRY_VERIFY(!QFile::exists(f->usersFolder() + kept[0]));
        CredentialList reread;
        QCOMPARE(loadUserFile(reread, f->dataDir(), kUser, newPassword).outcome, UserFileLoad::Outcome::Loaded);
        // Both sides' captures; the entry deleted there stays deleted.
        const QStringList all = {QStringLiteral("elsewhere"), QStringLiteral("here"), QStringLiteral("later")};
        QCOMPARE(namesIn(reread), all);
        QCOMPARE(namesIn(list()), all);
    }
};

QTEST_MAIN(TestOutsideChanges)
#include "tst_outsidechanges.moc"
