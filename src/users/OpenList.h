#pragma once

#include "platform/Result.h"
#include "store/MasterKey.h"
#include "store/SharedUserFile.h"
#include "users/OffThread.h"
#include "users/OtherSaltKeys.h"
#include "users/UnmergedCopies.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class CredentialList;
class QObject;
class Session;

// The session's current user's list and its file: opened with a password, saved after merging
// what changed in the file on disk (and in Syncthing's conflict copies of it), and merged with
// outside changes while idle. It holds the key and password the file was last agreed on with,
// and refuses to save over a file that could not be read when it was opened.
class OpenList
{
public:
    OpenList(Session& session, CredentialList& list, KdfParameters kdf);
    // Where the files lie and whether they are written sealed: settled at start.
    void settle(QString dataDir, bool sealFiles);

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
    Opening openWith(const QString& password, bool typed);
    // The same without waiting: `done` gets the outcome from the event loop (at once when there
    // is nothing to derive); never when `context` is gone by then.
    void openWith(const QString& password, bool typed, QObject* context, std::function<void(Opening)> done);
    // Opens it with the session's password (from the record); what went wrong, for the user.
    std::optional<QString> open();
    // Whether the current user's list is open: its password was given (typed, or kept for it).
    bool isOpen() const;
    // Marks the current user's list as not yet open, and empties it.
    void close();

    // Writes the list to the current user's file, after merging what changed in it on disk and
    // in its conflict copies since this program last read or wrote it.
    Result save();
    // The same without waiting: the keys for salts sealed elsewhere are derived off the GUI
    // thread first, and `done` gets the outcome from the event loop; never when `context` is
    // gone by then.
    void save(QObject* context, std::function<void(Result)> done);
    // Merges what changed in the file and its conflict copies into the list, writing only when
    // the file lacks something the list holds. What the person must hear of comes back.
    std::optional<QString> mergeOutsideChanges();
    // What the last save or merge found that the person must decide or hear of.
    enum class OutsideProblem { None, FileRemoved, PasswordChanged };
    OutsideProblem outsideProblem() const { return m_outsideProblem; }
    // After a merge that waits for the other machine to write what a conflict copy brought:
    // when to merge again, whether or not anything changes meanwhile (0: no need).
    qint64 mergeAgainInMs() const { return m_mergeAgainInMs; }
    // The person chose to keep the list of a file removed under us: it is written again.
    Result writeRemovedFileAgain();
    // The current user's file, when a list is open for it.
    QString filePath() const { return m_shared.isOpen() ? m_shared.path() : QString(); }

    // Whether the file of `user` is written sealed: every file where the installation seals,
    // but the open one while it is still in the older form.
    bool sealsFileOf(const QString& user) const;
    // The open file is in the older form (or, where files are not sealed, there is none yet).
    bool isOlderForm() const { return m_oldForm; }
    // Nothing may be saved over the current user's file: it could not be read when opened.
    bool saveRefused() const;
    // The next opening of `user` takes `key` rather than deriving it again: a user just made.
    void takeKeyAtNextOpening(const QString& user, MasterKeyPtr key);
    // The older file of `user`, the current one, was replaced by `bytes`, sealed with `key`.
    void adoptSealedFile(const QString& user, const MasterKeyPtr& key, const QByteArray& bytes);
    // A key of `password` with a fresh salt, derived off the GUI thread.
    ResultOf<MasterKeyPtr> freshKey(const QString& password) const;

private:
    // The opening's steps (ListOpening.cpp): the file read, its key derived (any thread), the
    // list taken in.
    struct OpeningWork;
    std::optional<Opening> beginOpening(const QString& password, bool typed, OpeningWork& work);
    Opening finishOpening(OpeningWork& work);
    Opening markOpened(const QString& user, const QString& password, const MasterKeyPtr& key);

    Result saveWith(const QString& password, const MasterKeyPtr& key);
    // The save or merge of the shared file with the session's key; its outcome as the person
    // hears of it.
    SharedUserFile::Outcome syncShared(const QString& password, const MasterKeyPtr& key,
                                       bool localChange, bool writeIfRemoved);
    std::optional<QString> describe(const SharedUserFile::Outcome& outcome);
    // The file's first bytes and its conflict copies': what the salts they are sealed with are
    // read from.
    QList<QByteArray> sealedHeads(const QString& user) const;
    // The key and password that the file on disk was last agreed on with, else those given.
    MasterKeyPtr agreedKeyOr(const MasterKeyPtr& key) const { return m_agreedKey ? m_agreedKey : key; }
    QString agreedPasswordOr(const QString& password) const
    {
        return m_agreedPassword.isEmpty() ? password : m_agreedPassword;
    }
    QString keepUnmergedCopy();
    // What an earlier run kept beside the file it could no longer open, merged into the list
    // just opened with `password` and saved: waiting in a nested loop for the copies' keys, or
    // from the event loop, `then` running once it is done (never when `context` is gone).
    void mergeUnmergedCopies(const QString& password);
    void mergeUnmergedCopies(const QString& password, QObject* context, std::function<void()> then);
    bool mayMergeUnmergedCopies() const;

    Session& m_session;
    CredentialList& m_list;
    QString m_dataDir;
    bool m_sealFiles = true;
    KdfParameters m_kdf;

    // The user whose list is open.
    QString m_openFor;
    // The open file is in the older form (or there is none where files are not sealed).
    bool m_oldForm = false;
    // The user whose file could not be read, or read as no list with no copy kept: saving
    // would replace what may be the only copy of its entries.
    QString m_saveRefusedFor;
    // The key made for a user just created: its first opening takes it.
    QString m_createdFor;
    MasterKeyPtr m_createdKey;

    // The file agreed on, and the key and password that opened or wrote it (a change of
    // password seals with the new ones, but the file on disk still opens with these).
    SharedUserFile m_shared;
    MasterKeyPtr m_agreedKey;
    QString m_agreedPassword;
    OutsideProblem m_outsideProblem = OutsideProblem::None;
    qint64 m_mergeAgainInMs = 0;
    // Conflict copies the person was told the key does not open: told once.
    QStringList m_toldCopies;
    UnmergedCopies m_unmerged;
    // Keys of the current user's password for the salts of files sealed elsewhere (the same
    // password set on another machine), each derived once, off the GUI thread.
    OtherSaltKeys m_otherSaltKeys;
    OffThreadJobs m_jobs;
};
