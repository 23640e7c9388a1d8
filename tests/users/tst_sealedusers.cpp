// Users whose files are sealed, with a real desktop keyring or none: runs under
// tests/with_keyring.sh, which says in TORVANE_TEST_KEYRING which session it made.
#include "TestFiles.h"
#include "TestHome.h"

#include "platform/AnsiCodePage.h"
#include "platform/DesktopKeyring.h"
#include "store/CredentialList.h"
#include "store/SealedFile.h"
#include "store/UserDatabase.h"
#include "users/Session.h"
#include "users/UserDirectory.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTest>

#include <memory>

using Opening = UserDirectory::Opening::Outcome;
using testfiles::readAll;

class TestSealedUsers : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    QString m_dataDir;
    const QString m_recordKey = QStringLiteral("Qzeburnifta");
    bool m_seal = true;
    Session m_session;
    CredentialList m_list;
    std::unique_ptr<DesktopKeyring> m_keyring;
    std::unique_ptr<UserDirectory> m_users;
    bool m_withKeyring = false;

    static MasterRecord::Fields fields(const QString& password, bool neverAsk)
    {
        return MasterRecord::Fields{neverAsk, false, !neverAsk, false, password};
    }
    QString file(const QString& user) const { return userFilePath(m_dataDir, user); }
    static void fill(CredentialList& list, int entries)
    {
        for (int i = 0; i < entries; ++i)
            list.addEntry(QStringLiteral("Bank %1").arg(i), QStringLiteral("https://bank%1.pl/").arg(i),
                          QStringLiteral("user=ola"), QStringLiteral("pass=Tajne-%1-żółw").arg(i), {}, {});
    }
    // A fresh directory over the same folder, settings and keyring: Torvane started again.
    void restart()
    {
        m_session.close();
        m_list.clear();
        m_users = std::make_unique<UserDirectory>(m_session, m_list, UserStorage{m_dataDir, m_recordKey, m_seal},
                                                  KdfParameters::smallest());
        m_users->setKeyring(m_keyring.get());
    }
    // An older user as an earlier Torvane left them.
    void seedOlder(const QString& user, const QString& password, bool neverAsk, int entries)
    {
        CredentialList list;
        fill(list, entries);
        QVERIFY(saveUserFile(list, m_dataDir, user, password).ok());
        MasterRecord::Fields older = fields(password, neverAsk);
        QVERIFY(SettingsStore().writeString(user + QStringLiteral("_MasterPassword"),
                                            MasterRecord::toStored(older.plain(), m_recordKey)).ok());
    }
    QString storedPlain(const QString& user) const
    {
        return MasterRecord::fromStored(SettingsStore().readString(user + QStringLiteral("_MasterPassword")).value_or(QString()),
                                        m_recordKey);
    }
    // What a start finds for the user: the password from the record, else from the keyring for
    // never-ask, else the one the person types; then the file opened with it. Empty when
    // nothing opens.
    std::optional<CredentialList*> openAsFound(const QString& user, CredentialList& into,
                                               const QString& typed)
    {
        const std::optional<MasterRecord::Fields> record = m_users->record(user);
        if (!record)
            return std::nullopt;
        QString password = record->holdsPassword ? record->password : typed;
        if (!record->holdsPassword && record->neverAsk) {
            const ResultOf<QString> kept = m_users->keptPassword(user);
            if (!kept)
                return std::nullopt;
            password = *kept;
        }
        if (loadUserFile(into, m_dataDir, user, password).outcome != UserFileLoad::Outcome::Loaded)
            return std::nullopt;
        return &into;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(initialiseSodium().ok());
        m_withKeyring = qgetenv("TORVANE_TEST_KEYRING") == "gnome-keyring";
    }
    void init()
    {
        m_home = std::make_unique<TestHome>();
        m_dataDir = m_home->data() + QStringLiteral("/Torvane/");
        QVERIFY(QDir().mkpath(m_dataDir + QStringLiteral("Users")));
        m_keyring = std::make_unique<DesktopKeyring>();
        m_keyring->setTimeout(std::chrono::seconds(10));
        m_seal = true;
        restart();
        QCOMPARE(m_keyring->available(), m_withKeyring);
        for (const char* user : {"Anna", "Ewa"})
            QVERIFY(m_keyring->removeNow(QString::fromLatin1(user)).ok() || !m_withKeyring);
    }

    // An asked user's record holds nothing of the password; the typed password opens the file,
    // another one leaves it closed and untouched.
    void theTypedPasswordOpensTheList()
    {
        QVERIFY(m_users->createUser(QStringLiteral("Ewa"), fields(QStringLiteral("ewa-hasło"), false)).ok());
        QCOMPARE(storedPlain(QStringLiteral("Ewa")), QStringLiteral("S0010"));
        m_session.open(QStringLiteral("Ewa"));
        QCOMPARE(m_users->openListWith(QStringLiteral("ewa-hasło"), true).outcome, Opening::Opened);
        fill(m_list, 3);
        QVERIFY(m_users->saveList().ok());
        const QByteArray sealed = readAll(file(QStringLiteral("Ewa")));
        QVERIFY(looksSealed(sealed));

        restart();
        m_session.open(QStringLiteral("Ewa"));
        QVERIFY(!m_users->isListOpen());
        // Nothing is saved over the file while it is not open.
        QVERIFY(!m_users->saveList());
        for (const QString& wrong : {QStringLiteral("ewa-haslo"), QString(), QStringLiteral("EWA-HASŁO")}) {
            QCOMPARE(m_users->openListWith(wrong, true).outcome, Opening::WrongPassword);
            QVERIFY(!m_users->isListOpen());
            QCOMPARE(m_list.count(), 0);
            QVERIFY(m_session.masterPassword().isEmpty());
        }
        QCOMPARE(readAll(file(QStringLiteral("Ewa"))), sealed);
        QCOMPARE(QDir(m_dataDir + QStringLiteral("Users")).entryList(QDir::Files), QStringList{QStringLiteral("Ewa.apm")});
        QCOMPARE(m_users->openListWith(QStringLiteral("ewa-hasło"), true).outcome, Opening::Opened);
        QCOMPARE(m_list.count(), 3);
        QVERIFY(m_session.key());
        // Later saves only seal with the key derived at the opening.
        const QByteArray salt = m_session.key()->salt();
        QVERIFY(m_users->saveList().ok());
        QCOMPARE(readAll(file(QStringLiteral("Ewa"))).sliced(18, 16), salt);

        // A change of password: a new salt, and only the new password opens it.
        QVERIFY(m_users->changePassword(fields(QStringLiteral("nowe-hasło"), false)).ok());
        const QByteArray changed = readAll(file(QStringLiteral("Ewa")));
        QVERIFY(changed.sliced(18, 16) != salt);
        QCOMPARE(storedPlain(QStringLiteral("Ewa")), QStringLiteral("S0010"));
        restart();
        m_session.open(QStringLiteral("Ewa"));
        QCOMPARE(m_users->openListWith(QStringLiteral("ewa-hasło"), true).outcome, Opening::WrongPassword);
        QCOMPARE(m_users->openListWith(QStringLiteral("nowe-hasło"), true).outcome, Opening::Opened);
        QCOMPARE(m_list.count(), 3);
    }

    // A password the program kept (record or keyring) that does not open the sealed file: the
    // file is damaged, said with its name, kept as it is and never saved over.
    void aKeptPasswordThatDoesNotOpenIsDamage()
    {
        QVERIFY(m_users->createUser(QStringLiteral("Anna"), fields(QStringLiteral("haslo-anny"), true)).ok());
        QByteArray bytes = readAll(file(QStringLiteral("Anna")));
        bytes[bytes.size() - 3] = char(bytes[bytes.size() - 3] ^ 0x10);
        QFile out(file(QStringLiteral("Anna")));
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        restart();
        m_session.open(QStringLiteral("Anna"));
        const UserDirectory::Opening opening = m_users->openListWith(QStringLiteral("haslo-anny"), false);
        QCOMPARE(opening.outcome, Opening::Problem);
        QVERIFY2(opening.message.contains(QDir::toNativeSeparators(file(QStringLiteral("Anna")))), qPrintable(opening.message));
        QVERIFY2(opening.message.contains(QStringLiteral("An exact copy of it is kept")), qPrintable(opening.message));
        QVERIFY2(opening.message.contains(QStringLiteral("Nothing is saved")), qPrintable(opening.message));
        QVERIFY(!m_users->saveList());
        QCOMPARE(readAll(file(QStringLiteral("Anna"))), bytes);
    }

    // Never-ask: the password in the keyring where one answers (the record then holds only the
    // flags), else in the record as before; updated at a change, gone when never-ask is undone
    // and when the user is deleted.
    void neverAskKeepsThePasswordInTheKeyring()
    {
        const QString password = QStringLiteral("Zażółć-gęślą-jaźń");
        QVERIFY(m_users->createUser(QStringLiteral("Anna"), fields(password, true)).ok());
        m_session.open(QStringLiteral("Anna"));
        QCOMPARE(m_users->openListWith(password, false).outcome, Opening::Opened);
        if (m_withKeyring) {
            QCOMPARE(storedPlain(QStringLiteral("Anna")), QStringLiteral("S1000"));
            QCOMPARE(m_users->keptPassword(QStringLiteral("Anna")).value(), password);
            QVERIFY(!m_users->neverAskPasswordInSettings());
        } else {
            QCOMPARE(storedPlain(QStringLiteral("Anna")), QStringLiteral("1000") + password);
            QVERIFY(!m_users->keptPassword(QStringLiteral("Anna")));
            QVERIFY(m_users->neverAskPasswordInSettings());
        }
        CredentialList found;
        QVERIFY(openAsFound(QStringLiteral("Anna"), found, {}));

        QVERIFY(m_users->changePassword(fields(QStringLiteral("inne-hasło"), true)).ok());
        if (m_withKeyring)
            QCOMPARE(m_users->keptPassword(QStringLiteral("Anna")).value(), QStringLiteral("inne-hasło"));
        else
            QCOMPARE(storedPlain(QStringLiteral("Anna")), QStringLiteral("1000inne-hasło"));
        QVERIFY(openAsFound(QStringLiteral("Anna"), found, {}));

        // Undone: the record holds no password, and neither does the keyring.
        QVERIFY(m_users->writeRecord(QStringLiteral("Anna"), fields(QStringLiteral("inne-hasło"), false)).ok());
        QCOMPARE(storedPlain(QStringLiteral("Anna")), QStringLiteral("S0010"));
        QVERIFY(!m_users->keptPassword(QStringLiteral("Anna")));
        QVERIFY(!m_keyring->readNow(QStringLiteral("Anna")).secret.size());

        QVERIFY(m_users->writeRecord(QStringLiteral("Anna"), fields(QStringLiteral("inne-hasło"), true)).ok());
        QCOMPARE(bool(m_users->keptPassword(QStringLiteral("Anna"))), m_withKeyring);
        m_users->removeCurrentUser();
        QVERIFY(!m_users->keptPassword(QStringLiteral("Anna")));
        QVERIFY(!QFile::exists(file(QStringLiteral("Anna"))));
    }

    void upgradeOfAnOlderUser_data()
    {
        QTest::addColumn<bool>("neverAsk");
        QTest::newRow("Medium") << false;
        QTest::newRow("never ask") << true;
    }
    void upgradeOfAnOlderUser()
    {
        QFETCH(bool, neverAsk);
        const QString password = QStringLiteral("stare-hasło");
        seedOlder(QStringLiteral("Ewa"), password, neverAsk, 4);
        CredentialList before;
        QVERIFY(openAsFound(QStringLiteral("Ewa"), before, password));
        m_session.open(QStringLiteral("Ewa"));
        m_session.setMasterPassword(password);
        QVERIFY(!m_users->openList());
        QVERIFY(m_users->needsUpgrade());
        QVERIFY(m_users->upgradeCurrentUser().ok());
        QVERIFY(!m_users->needsUpgrade());
        QVERIFY(looksSealed(readAll(file(QStringLiteral("Ewa")))));
        QVERIFY(!QFile::exists(upgradeCopyPath(m_dataDir, QStringLiteral("Ewa"))));
        const bool recordHolds = neverAsk && !m_withKeyring;
        QCOMPARE(storedPlain(QStringLiteral("Ewa")),
                 (recordHolds ? QString() : QStringLiteral("S")) + (neverAsk ? u"1000" : u"0010") +
                     (recordHolds ? password : QString()));
        CredentialList after;
        QVERIFY(openAsFound(QStringLiteral("Ewa"), after, password));
        QCOMPARE(after.count(), before.count());
        for (int i = 0; i < after.count(); ++i)
            QCOMPARE(after.entry(i), before.entry(i));
        // Saves after it only seal.
        QVERIFY(m_users->saveList().ok());
        QVERIFY(looksSealed(readAll(file(QStringLiteral("Ewa")))));

        // The older form is kept exactly where the installation asks for it.
        m_seal = false;
        seedOlder(QStringLiteral("Anna"), password, neverAsk, 2);
        const QByteArray older = readAll(file(QStringLiteral("Anna")));
        restart();
        m_session.open(QStringLiteral("Anna"));
        m_session.setMasterPassword(password);
        QVERIFY(!m_users->openList());
        QVERIFY(!m_users->needsUpgrade());
        QVERIFY(m_users->saveList().ok());
        QCOMPARE(readAll(file(QStringLiteral("Anna"))), older);
        QVERIFY(m_users->writeRecord(QStringLiteral("Anna"), fields(password, neverAsk)).ok());
        QCOMPARE(storedPlain(QStringLiteral("Anna")), (neverAsk ? u"1000" : u"0010") + password);
    }

    void killedAtEveryStep_data()
    {
        QTest::addColumn<bool>("neverAsk");
        QTest::addColumn<int>("step");
        for (bool neverAsk : {false, true}) {
            for (int step = 1; step <= 4; ++step) {
                // The keyring is written only for never-ask, and only where one answers.
                if (step == 3 && !(neverAsk && qgetenv("TORVANE_TEST_KEYRING") == "gnome-keyring"))
                    continue;
                QTest::newRow(qPrintable(QStringLiteral("%1, step %2").arg(neverAsk ? u"never ask" : u"Medium").arg(step)))
                    << neverAsk << step;
            }
        }
    }
    // The upgrade killed right after each of its writes: either the older file with the older
    // record or the sealed file with the new record opens the same rows, never neither; and the
    // next start finishes the upgrade.
    void killedAtEveryStep()
    {
        QFETCH(bool, neverAsk);
        QFETCH(int, step);
        const QString password = QStringLiteral("hasło-Ewy");
        seedOlder(QStringLiteral("Ewa"), password, neverAsk, 5);
        const QByteArray olderFile = readAll(file(QStringLiteral("Ewa")));
        const QString olderRecord = storedPlain(QStringLiteral("Ewa"));
        CredentialList before;
        QVERIFY(openAsFound(QStringLiteral("Ewa"), before, password));

        QProcess child;
        child.start(QStringLiteral(UPGRADE_STEP), {m_dataDir, QStringLiteral("Ewa"), QString::number(step)});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        const QByteArray fileNow = readAll(file(QStringLiteral("Ewa")));
        const QString recordNow = storedPlain(QStringLiteral("Ewa"));
        const bool olderPair = fileNow == olderFile && recordNow == olderRecord;
        const bool sealedPair = looksSealed(fileNow);
        QVERIFY2(olderPair || sealedPair, qPrintable(recordNow));
        // Where the record no longer holds the password, the file is sealed.
        if (!MasterRecord::Fields::parse(recordNow).holdsPassword)
            QVERIFY(sealedPair);
        CredentialList after;
        QVERIFY(openAsFound(QStringLiteral("Ewa"), after, password));
        QCOMPARE(after.count(), before.count());
        for (int i = 0; i < after.count(); ++i)
            QCOMPARE(after.entry(i), before.entry(i));

        // The next start clears what was left and finishes.
        restart();
        m_users->removeStaleSaveFiles();
        QVERIFY(!QFile::exists(upgradeCopyPath(m_dataDir, QStringLiteral("Ewa"))));
        m_session.open(QStringLiteral("Ewa"));
        const std::optional<MasterRecord::Fields> record = m_users->record(QStringLiteral("Ewa"));
        QVERIFY(record);
        m_session.setMasterPassword(record->holdsPassword ? record->password
                                   : record->neverAsk    ? m_users->keptPassword(QStringLiteral("Ewa")).value()
                                                         : password);
        QVERIFY(!m_users->openList());
        QVERIFY(m_users->upgradeCurrentUser().ok());
        QVERIFY(!m_users->needsUpgrade());
        QVERIFY(looksSealed(readAll(file(QStringLiteral("Ewa")))));
        QVERIFY(openAsFound(QStringLiteral("Ewa"), after, password));
        QCOMPARE(after.count(), before.count());
    }
};

QTEST_GUILESS_MAIN(TestSealedUsers)
#include "tst_sealedusers.moc"
