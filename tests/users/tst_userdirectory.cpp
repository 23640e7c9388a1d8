// The user directory without any window: real files and a real settings file in a temporary
// home.
#include "TestHome.h"

#include "store/CredentialList.h"
#include "store/SealedFile.h"
#include "store/UserDatabase.h"
#include "users/Session.h"
#include "users/UserDirectory.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <memory>

class TestUserDirectory : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    QString m_dataDir;
    const QString m_key = QStringLiteral("Qzeburnifta");
    bool m_sealFiles = true;
    Session m_session;
    CredentialList m_list;
    std::unique_ptr<UserDirectory> m_users;

    QString userFile(const QString& name) const { return userFilePath(m_dataDir, name); }

    static MasterRecord::Fields fields(const QString& password, bool neverAsk = false)
    {
        return MasterRecord::Fields{neverAsk, false, true, false, password};
    }

    // Anna with one entry, open in the session.
    void openAnna()
    {
        QVERIFY(m_users->createUser(QStringLiteral("Anna"), fields(QStringLiteral("haslo1"))).ok());
        m_session.open(QStringLiteral("Anna"));
        QCOMPARE(m_users->openListWith(QStringLiteral("haslo1"), true).outcome,
                 UserDirectory::Opening::Outcome::Opened);
        QCOMPARE(m_session.masterPassword(), QStringLiteral("haslo1"));
        m_list.addEntry(QStringLiteral("Poczta"), QStringLiteral("https://poczta.example/"),
                        QStringLiteral("login=ola"), QStringLiteral("password=x"), {}, {});
        QVERIFY(m_users->saveList().ok());
    }

private slots:
    void initTestCase() { QVERIFY(initialiseSodium().ok()); }
    void init()
    {
        m_home = std::make_unique<TestHome>();
        m_dataDir = m_home->data() + QStringLiteral("/Torvane/");
        QVERIFY(QDir().mkpath(m_dataDir));
        m_session.close();
        m_list.clear();
        m_users = std::make_unique<UserDirectory>(m_session, m_list, UserStorage{m_dataDir, m_key, m_sealFiles},
                                                  KdfParameters::smallest());
    }

    void aNewUserHasAFileAndARecord()
    {
        QVERIFY(m_users->names().isEmpty());
        QVERIFY(m_users->createUser(QStringLiteral("Anna"), fields(QStringLiteral("haslo1"), true)).ok());
        QVERIFY(m_users->createUser(QStringLiteral("Ewa"), fields(QStringLiteral("ewa-12"))).ok());
        QStringList names = m_users->names();
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("Anna"), QStringLiteral("Ewa")}));
        const std::optional<MasterRecord::Fields> anna = m_users->record(QStringLiteral("Anna"));
        QVERIFY(anna);
        QCOMPARE(anna->plain(), QStringLiteral("1010haslo1"));
        QVERIFY(!m_users->hasRecord(QStringLiteral("Olek")));
    }

    void aNewUserNeverReplacesAnExistingFile()
    {
        openAnna();
        QFile file(userFile(QStringLiteral("Anna")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        for (const QString& name : {QStringLiteral("Anna"), QStringLiteral("ANNA")}) {
            QVERIFY(!m_users->createUser(name, fields(QStringLiteral("inne-haslo"))).ok());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), before);
            file.close();
        }
    }

    void aRecordThatCannotBeWrittenTakesTheNewFileAway()
    {
        // A folder where the settings file belongs: no setting can be written.
        QVERIFY(QDir().mkpath(m_home->settingsFile()));
        const Result created = m_users->createUser(QStringLiteral("Anna"), fields(QStringLiteral("haslo1")));
        QVERIFY(!created);
        QVERIFY2(created.text().contains(QStringLiteral("settings file")), qPrintable(created.text()));
        QVERIFY(!QFile::exists(userFile(QStringLiteral("Anna"))));
        QVERIFY(m_users->names().isEmpty());
    }

    void aFailedChangeOfPasswordKeepsTheOldOneEverywhere()
    {
        openAnna();
        // The file cannot be replaced: a folder in its place after it was read.
        QFile before(userFile(QStringLiteral("Anna")));
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray asRead = before.readAll();
        before.close();
        QVERIFY(QFile::remove(userFile(QStringLiteral("Anna"))));
        QVERIFY(QDir().mkdir(userFile(QStringLiteral("Anna"))));
        const Result changed = m_users->changePassword(fields(QStringLiteral("nowe-haslo")));
        QVERIFY(!changed);
        QCOMPARE(m_session.masterPassword(), QStringLiteral("haslo1"));
        // A Medium user's record holds no password where the file is sealed.
        QVERIFY(!m_users->record(QStringLiteral("Anna"))->holdsPassword);
        QCOMPARE(m_users->record(QStringLiteral("Anna"))->password, QString());

        // Where it can be written, both change together. (The file is put back as it was read: a
        // file that is gone is not written again without asking the person.)
        QVERIFY(QDir().rmdir(userFile(QStringLiteral("Anna"))));
        QVERIFY(writeFileSafely(userFile(QStringLiteral("Anna")), asRead).ok());
        QVERIFY(m_users->changePassword(fields(QStringLiteral("nowe-haslo"))).ok());
        QVERIFY(!m_users->record(QStringLiteral("Anna"))->holdsPassword);
        CredentialList reread;
        QCOMPARE(loadUserFile(reread, m_dataDir, QStringLiteral("Anna"), QStringLiteral("nowe-haslo")).outcome,
                 UserFileLoad::Outcome::Loaded);
        QCOMPARE(reread.count(), 1);
    }

    void aFileThatCannotBeReadIsNeverSavedOver()
    {
        openAnna();
        QVERIFY(QFile::remove(userFile(QStringLiteral("Anna"))));
        QVERIFY(QDir().mkdir(userFile(QStringLiteral("Anna"))));
        const std::optional<QString> problem = m_users->openList();
        QVERIFY(problem);
        QVERIFY2(problem->contains(QStringLiteral("Nothing is saved for this user")), qPrintable(*problem));
        QCOMPARE(m_list.count(), 0);
        const Result saved = m_users->saveList();
        QVERIFY(!saved);
        QVERIFY2(saved.text().startsWith(QStringLiteral("Nothing was saved")), qPrintable(saved.text()));
        QVERIFY(QFileInfo(userFile(QStringLiteral("Anna"))).isDir());

        // A file that reads as no list is kept as a copy, so saving may go on.
        QVERIFY(QDir().rmdir(userFile(QStringLiteral("Anna"))));
        QFile damaged(userFile(QStringLiteral("Anna")));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("no list at all");
        damaged.close();
        const std::optional<QString> kept = m_users->openList();
        QVERIFY(kept);
        QVERIFY2(kept->contains(QStringLiteral("An exact copy of it is kept")), qPrintable(*kept));
        QVERIFY(m_users->saveList().ok());
    }

    void aCellTooLongForTheLayoutIsRefusedNotThrown()
    {
        openAnna();
        // A page can send a name of any length up to a line's limit; the layout holds 32767 bytes.
        m_list.addEntry(QString(40000, u'n'), QStringLiteral("https://long.example/"),
                        QStringLiteral("login=a"), QStringLiteral("password=b"), {}, {});
        const Result saved = m_users->saveList();
        QVERIFY(!saved);
        QVERIFY2(saved.text().contains(QStringLiteral("a cell may hold at most 32767 bytes")), qPrintable(saved.text()));
        // The file keeps the list as it was last saved.
        CredentialList reread;
        QCOMPARE(loadUserFile(reread, m_dataDir, QStringLiteral("Anna"), QStringLiteral("haslo1")).outcome,
                 UserFileLoad::Outcome::Loaded);
        QCOMPARE(reread.count(), 1);
    }

    void removingTheCurrentUserClosesTheSession()
    {
        openAnna();
        m_session.logIn();
        m_session.accept();
        m_users->removeCurrentUser();
        QVERIFY(!QFile::exists(userFile(QStringLiteral("Anna"))));
        QVERIFY(m_users->hasRecord(QStringLiteral("Anna"))); // the record stays
        QVERIFY(!m_session.isLoggedIn() && !m_session.passwordAccepted());
        QVERIFY(m_session.currentUser().isEmpty() && m_session.masterPassword().isEmpty());
        QCOMPARE(m_list.count(), 0);
        // Nobody is current: nothing can be saved under the deleted name.
        QVERIFY(!m_users->saveList());
    }

    void filesSealedElsewhereWithAnotherSaltConvergeOnOne()
    {
        // Another machine set the same password anew (or sealed the older file at the same
        // time): its file has an entry more and another salt, whose key it took a real
        // derivation to make; a conflict copy has a third salt; one more copy has another
        // password altogether.
        openAnna();
        const QString password = QStringLiteral("haslo1");
        const ResultOf<MasterKeyPtr> theirs = MasterKey::deriveFresh(password, KdfParameters::moderate());
        const ResultOf<MasterKeyPtr> copyKey = MasterKey::deriveFresh(password, KdfParameters::smallest());
        const ResultOf<MasterKeyPtr> strange = MasterKey::deriveFresh(QStringLiteral("inne"), KdfParameters::smallest());
        QVERIFY(theirs.ok() && copyKey.ok() && strange.ok());
        CredentialList there;
        QCOMPARE(loadUserFile(there, m_dataDir, QStringLiteral("Anna"), password).outcome, UserFileLoad::Outcome::Loaded);
        there.addEntry(QStringLiteral("Bank"), QStringLiteral("https://bank.example/"), QStringLiteral("login=b"), {}, {}, {});
        QVERIFY(saveSealedUserFile(there, m_dataDir, QStringLiteral("Anna"), **theirs).ok());
        const QString copy = m_dataDir + QStringLiteral("Users/Anna.sync-conflict-20270101-010101-ABCDEFG.apm");
        const QString stranger = m_dataDir + QStringLiteral("Users/Anna.sync-conflict-20270101-020202-ABCDEFG.apm");
        CredentialList copied;
        copied.addEntry(QStringLiteral("Sklep"), QStringLiteral("https://sklep.example/"), QStringLiteral("login=s"), {}, {}, {});
        for (const auto& [path, key] : {std::pair{copy, *copyKey}, std::pair{stranger, *strange}}) {
            const ResultOf<QByteArray> bytes = sealedUserFileBytes(copied, *key);
            QVERIFY(bytes.ok());
            QVERIFY(writeFileSafely(path, *bytes).ok());
        }

        // The derivation runs off this thread: the event loop goes on meanwhile.
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [&ticks] { ++ticks; });
        tick.start(10);
        m_list.addEntry(QStringLiteral("Nowe"), QStringLiteral("https://nowe.example/"), QStringLiteral("login=n"), {}, {}, {});
        const Result saved = m_users->saveList();
        tick.stop();
        // Written; what is said is the copy that the password does not open, once.
        QVERIFY(!saved.ok());
        QVERIFY2(saved.text().contains(QDir::toNativeSeparators(stranger)), qPrintable(saved.text()));
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));

        QCOMPARE(m_list.count(), 4);
        QVERIFY(!QFile::exists(copy));
        QVERIFY(QFile::exists(stranger));
        // Written with the salt of the file it read, so that the other machine opens it with
        // the key it holds and both derive no more.
        const auto saltOnDisk = [&] {
            QFile in(userFile(QStringLiteral("Anna")));
            return in.open(QIODevice::ReadOnly) ? readSealedHeader(in.readAll()).value().salt : QByteArray();
        };
        QCOMPARE(saltOnDisk(), (*theirs)->salt());
        QCOMPARE(m_session.key()->salt(), (*theirs)->salt());
        CredentialList back;
        QCOMPARE(loadUserFile(back, m_dataDir, QStringLiteral("Anna"), password).outcome, UserFileLoad::Outcome::Loaded);
        QCOMPARE(back.count(), 4);
        m_list.addEntry(QStringLiteral("Jeszcze"), QStringLiteral("https://jeszcze.example/"), {}, {}, {}, {});
        QVERIFY(m_users->saveList().ok());
        QCOMPARE(saltOnDisk(), (*theirs)->salt());
    }
};

QTEST_GUILESS_MAIN(TestUserDirectory)
#include "tst_userdirectory.moc"
