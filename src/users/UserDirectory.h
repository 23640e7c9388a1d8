#pragma once

#include "platform/DesktopKeyring.h"
#include "platform/Result.h"
#include "platform/SettingsStore.h"
#include "store/MasterKey.h"
#include "store/SharedUserFile.h"
#include "users/MasterRecord.h"
#include "users/OffThread.h"
#include "users/OtherSaltKeys.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class CredentialList;
class Session;

// A never-ask user's password as the desktop keyring gave it, or why there is none.
ResultOf<QString> passwordFromKeyring(DesktopKeyring::Read read);

// The users of this Torvane: a file each in the Users folder and a master record each in the
// settings ("<user>_MasterPassword"). It opens and saves the session's current user's list,
// and refuses to save over a file that could not be read when it was opened.
//
// With `sealFiles` (the default of an installation) every file it writes is sealed under a key
// derived once per user with `kdf` (tests hand in KdfParameters::smallest()), and the records
// of users who are asked for their password hold none: the typed password opens the file.
// Without it, files and records are written in the older form, exactly as before.
class UserDirectory
{
public:
    // `dataDir`, `recordKey` and `sealFiles` are read at each use: they are settled at start.
    UserDirectory(Session& session, CredentialList& list, const QString& dataDir,
                  const QString& recordKey, const bool& sealFiles,
                  KdfParameters kdf = KdfParameters::moderate());

    // The desktop keyring that keeps a never-ask user's password where files are sealed; null
    // (or one with no Secret Service answering) keeps it in the record, as before.
    void setKeyring(DesktopKeyring* keyring) { m_keyring = keyring; }
    // A never-ask user's password from the keyring, or why there is none.
    ResultOf<QString> keptPassword(const QString& user) const;
    // Whether the current user's never-ask password lies in the settings file (no keyring).
    bool neverAskPasswordInSettings() const;

    // The users with a file, in the order the folder gives them: never sorted.
    QStringList names() const;
    // Whether a user of that name has a file, whatever the letter case (a file system may not
    // tell the two apart, and the user boxes do not).
    bool exists(const QString& name) const;
    bool hasRecord(const QString& user) const;
    std::optional<MasterRecord::Fields> record(const QString& user) const;
    Result writeRecord(const QString& user, const MasterRecord::Fields& fields);

    // Loads the current user's file into the list with the session's password, which came from
    // the record (no file: an empty list). What went wrong comes back as the message for the
    // user; saving is then refused where the file is at risk.
    std::optional<QString> openList();

    // Opens the current user's file with a password, deriving the key off the GUI thread when the
    // file is sealed. `typed`: the person typed it, so a sealed file it does not open is a wrong
    // password (the list stays closed); otherwise it came from the record or the keyring, and
    // such a file is damage (a copy is kept and nothing is saved over it). Once opened, the
    // session holds the password and the key.
    struct Opening
    {
        enum class Outcome { Opened, WrongPassword, Problem, Abandoned };
        Outcome outcome = Outcome::Opened;
        QString message; // Problem: for the user. Abandoned: another user was opened meanwhile
    };
    Opening openListWith(const QString& password, bool typed);
    // The same without waiting: the key is derived off the GUI thread while the event loop goes
    // on, and `done` gets the outcome from the event loop (at once when there is nothing to
    // derive); never when `context` is gone by then.
    void openListWith(const QString& password, bool typed, QObject* context, std::function<void(Opening)> done);
    // Whether the current user's list is open: its password was given (typed, or kept for it).
    bool isListOpen() const;
    // Marks the current user's list as not yet open: their record holds no password.
    void closeList();

    // Writes the list to the current user's file, after merging what changed in it on disk (and
    // in Syncthing's conflict copies of it) since this program last read or wrote it.
    Result saveList();
    // The Users folder changed while idle: merges what changed in the current user's file and
    // its conflict copies into the list, writing only when the file lacks something the list
    // holds. What the person must hear of comes back as a message.
    std::optional<QString> mergeOutsideChanges();
    // What the last save or merge found that the person must decide or hear of.
    enum class OutsideProblem { None, FileRemoved, PasswordChanged };
    OutsideProblem outsideProblem() const { return m_outsideProblem; }
    // The person chose to keep the list of a file removed under us: it is written again.
    Result writeRemovedFileAgain();
    // The current user's file, when a list is open for it.
    QString openFilePath() const { return m_shared.isOpen() ? m_shared.path() : QString(); }

    // Whether the current user is still in the older form where the installation seals files:
    // their file is enciphered the older way, or their record holds a password it need not.
    bool needsUpgrade() const;
    // The upgrade, in an order that loses nothing whenever it stops: the same rows sealed into
    // a file beside the old one, read back and compared; that file put in the old one's place;
    // then the record rewritten without the password. On failure the old form stays as it was.
    Result upgradeCurrentUser();
    // The same without waiting for the new key, as openListWith above.
    void upgradeCurrentUser(QObject* context, std::function<void(Result)> done);
    // Tests stop the program after each write of the upgrade (1: the sealed copy written, 2: it
    // replaced the old file, 3: the password written to the keyring, 4: the record rewritten)
    // and of a new user (11: the record written, 12: the settings before the file, 13: the
    // file in place).
    static void (*afterWriteStep)(int step);

    // The key parameters that new sealed files and backups are made with; none where the
    // installation keeps the older form.
    std::optional<KdfParameters> sealing() const
    {
        return m_sealFiles ? std::optional<KdfParameters>(m_kdf) : std::nullopt;
    }

    // All of the new user or nothing: its record, then what `beforeTheFile` writes (the
    // settings that name it), and only then its empty file, put in place whole; a user's file
    // always has its record, and a record without a file is no user. A name whose file exists
    // is refused, whatever the user boxes show.
    Result createUser(const QString& name, const MasterRecord::Fields& fields,
                      const std::function<Result()>& beforeTheFile = {});
    // Record and file change together: when either cannot be written, the old password stays
    // in force in memory, in the record and in the file. `fields` carries the new password.
    Result changePassword(const MasterRecord::Fields& fields);
    // Removes the current user's file (its record stays) and closes the session.
    void removeCurrentUser();
    // What a save killed half-way left behind in the Users folder.
    void removeStaleSaveFiles();

private:
    // The opening's steps (ListOpening.cpp): the file read, its key derived (any thread), the
    // list taken in.
    struct OpeningWork;
    std::optional<Opening> beginOpening(const QString& password, bool typed, OpeningWork& work);
    Opening finishOpening(OpeningWork& work);
    Opening markOpened(const QString& user, const QString& password, const MasterKeyPtr& key);
    Result upgradeCurrentUserWith(const MasterKeyPtr& key);
    // Keys of the current user's password for the salts of files sealed elsewhere (the same
    // password set on another machine), each derived once, off the GUI thread.
    OtherSaltKeys m_otherSaltKeys;
    OffThreadJobs m_jobs;

    // Whether a never-ask password goes to the keyring: asked once, then remembered.
    bool keyringAvailable() const;
    static QString recordName(const QString& user);
    // The record as it is stored for this user: without the password where the file is sealed
    // and nothing else needs it.
    MasterRecord::Fields storedForm(const QString& user, MasterRecord::Fields fields) const;
    // A key of the session's password with a fresh salt, derived off the GUI thread.
    ResultOf<MasterKeyPtr> freshKey(const QString& password) const;
    Result saveListWith(const QString& password, const MasterKeyPtr& key);
    // The save or merge of the shared file with the session's key; its outcome as the person
    // hears of it.
    SharedUserFile::Outcome syncShared(const QString& password, const MasterKeyPtr& key,
                                       bool localChange, bool writeIfRemoved);
    std::optional<QString> describe(const SharedUserFile::Outcome& outcome);
    // The file agreed on, and the key and password that opened or wrote it (a change of
    // password seals with the new ones, but the file on disk still opens with these).
    SharedUserFile m_shared;
    MasterKeyPtr m_agreedKey;
    QString m_agreedPassword;
    OutsideProblem m_outsideProblem = OutsideProblem::None;
    // Conflict copies the person was told the key does not open: told once.
    QStringList m_toldCopies;
    // The list as it was here when the file stopped opening with this key, sealed beside it
    // ("<user>.apm.unmerged-<date>-<time>"), and the key it is sealed with, kept until the
    // person logs in again (with the new password) and the copy is merged.
    QString keepUnmergedCopy();
    void mergeUnmergedCopies(const QString& password);
    MasterKeyPtr m_unmergedKey;
    QString m_unmergedUser;

    Session& m_session;
    CredentialList& m_list;
    const QString& m_dataDir;
    const QString& m_recordKey;
    const bool& m_sealFiles;
    KdfParameters m_kdf;
    SettingsStore m_settings;
    // The user whose list is open, and the key made for a user just created (its first open
    // takes it rather than deriving again).
    DesktopKeyring* m_keyring = nullptr;
    mutable std::optional<bool> m_keyringAnswers;
    QString m_openFor;
    // The open file is in the older form (or there is none where files are not sealed).
    bool m_oldForm = false;
    QString m_createdFor;
    MasterKeyPtr m_createdKey;
    // The user whose file could not be read, or read as no list with no copy kept: saving
    // would replace what may be the only copy of its entries.
    QString m_saveRefusedFor;
};
