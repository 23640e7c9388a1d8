#pragma once

#include "platform/Result.h"
#include "store/ListMerge.h"
#include "store/MasterKey.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class CredentialList;

// The open user's file when other programs may change it: a sync engine (Syncthing) replacing
// it with another machine's copy, or a second Torvane on the same data folder. Before each save
// the file on disk is checked against the bytes this program last read or wrote; a file that
// changed is read and merged into the list first (ListMerge.h), so that nothing the other side
// stored is written over. Syncthing's conflict copies of the file are merged too and removed
// once the merged list is written.

// Whether a file's name is one Syncthing gives a conflict copy ("<name>.sync-conflict-<date>-
// <time>-<device><ext>"): such a file is never a user.
bool isConflictCopyName(const QString& fileName);
// The conflict copies of a user's file in DataDir + "Users/", by their full paths, oldest name
// first.
QStringList conflictCopiesOf(const QString& dataDir, const QString& userName);

// What a file on disk is, cheaply: whether it exists, its size, modification time and inode. A
// rename over it, as every safe write and every sync does, changes the inode.
struct FileIdentity
{
    bool exists = false;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    quint64 inode = 0;
    quint64 device = 0;
    bool regular = true; // a plain file, not a folder or a device in its place
    bool operator==(const FileIdentity&) const = default;
};
FileIdentity fileIdentity(const QString& path);

// An advisory lock (flock) on DataDir + "Users/.torvane-lock", so that two programs on one
// data folder never interleave a read and a write of a user file. Taken in the constructor,
// waiting up to `waitMs`; released when it goes.
class UsersFolderLock
{
public:
    UsersFolderLock(const QString& dataDir, int waitMs);
    ~UsersFolderLock();
    UsersFolderLock(const UsersFolderLock&) = delete;
    UsersFolderLock& operator=(const UsersFolderLock&) = delete;
    // Done, or why the lock could not be had.
    const Result& taken() const { return m_taken; }

private:
    int m_fd = -1;
    Result m_taken;
};
inline constexpr int kUsersLockWaitMs = 10000;
QString usersLockPath(const QString& dataDir);

// How the user's file is turned into a list and back (the sealed form, under the user's key).
struct UserFileCodec
{
    struct Opened
    {
        enum class Outcome {
            Opened,    // `state` holds its list
            NotOpened, // the key does not open it: another password, or a changed byte
            Damaged,   // it opens but holds no list this program can read, or it cannot be read
        };
        Outcome outcome = Outcome::Damaged;
        ListState state;
        QString reason;
        // Opened with another key than the agreed one (sealed elsewhere with another salt).
        MasterKeyPtr otherKey;
    };
    std::function<Opened(const QByteArray& bytes)> open;
    std::function<ResultOf<QByteArray>(const CredentialList& list)> bytesOf;
    // The user's file opened with `otherKey`: the list is written with it from now on (none:
    // the codec has one key only).
    std::function<void(const MasterKeyPtr& otherKey)> adopt;
};

// How long a machine whose write lost the sync leaves the merge of its conflict copy to the
// machine whose file stands.
inline constexpr qint64 kConflictCopyWaitMs = 60000;

// The open user's file and what this program last agreed with it on.
class SharedUserFile
{
public:
    SharedUserFile() = default;
    // The file of `userName` as it was just loaded from `bytes` (empty and
    // `exists` false when there was no file). `identified`: the bytes carried the entries' ids.
    void agree(const QString& dataDir, const QString& userName, const QByteArray& bytes,
               bool exists, bool identified);
    void forget();
    bool isOpen() const { return !m_path.isEmpty(); }
    const QString& path() const { return m_path; }
    const QString& userName() const { return m_user; }

    struct Outcome
    {
        enum class Kind {
            Unchanged,  // nothing to do: the file holds what the list holds
            Written,    // the list (merged where the file or a copy had changed) was written
            Merged,     // outside changes were merged into the list, and the file holds it all
            Failed,     // nothing written; `reason` says why (the lock, a write, the list)
            Removed,    // the file is gone from disk since it was agreed on: nothing written
            NotOpened,  // the file on disk no longer opens with this key: nothing written
            Damaged,    // the file on disk changed into something that reads as no list
            Waiting,    // the file and its conflict copies hold all the list holds: the
                        // machine whose file stands writes their merge, nothing is written
                        // here yet; ask again in `askAgainInMs`
        };
        Kind kind = Kind::Unchanged;
        QString reason;
        // Whether the list changed by a merge (the window shows it anew).
        bool listChanged = false;
        // Conflict copies merged (and removed once written), and copies the key does not open.
        QStringList mergedCopies;
        QStringList unopenedCopies;
        qint64 askAgainInMs = 0;
    };

    // Before a save of a change made here: merges what changed on disk and in conflict copies,
    // then writes the list. With `writeIfRemoved` a file removed under us is written again.
    Outcome save(CredentialList& list, const UserFileCodec& codec, bool writeIfRemoved = false);
    // While idle (the folder changed): merges what changed on disk and in conflict copies, and
    // writes only when the file then lacks something the list holds. A merge that leaves the
    // list as the file holds it writes nothing (the other machine, merging the same copy, may
    // be writing the same list: two writes would cross in the sync and make another copy).
    // When the sync replaced the file and kept this program's write as a conflict copy, the
    // machine whose file stands merges the copy and writes; this one, whose list the file and
    // the copies hold together, waits for that write (Waiting), and writes itself only if it
    // has not come after kConflictCopyWaitMs.
    Outcome refresh(CredentialList& list, const UserFileCodec& codec);

    // How long this side waits for the machine whose file stands (kConflictCopyWaitMs).
    void setConflictCopyWait(qint64 ms) { m_conflictCopyWaitMs = ms; }

    // The bytes last read or written, and their identity (for tests and the benchmark).
    const QByteArray& agreedBytes() const { return m_bytes; }

private:
    Outcome sync(CredentialList& list, const UserFileCodec& codec, bool localChange,
                 bool writeIfRemoved);

    QString m_dataDir;
    QString m_user;
    QString m_path;
    // What both sides last agreed on: the bytes (the list they hold is read from them only for
    // a merge), their identity on disk, and whether they carried the entries' ids.
    QByteArray m_bytes;
    FileIdentity m_identity;
    bool m_identified = true;
    // Since when this side waits for the machine whose file won the sync to write the merge of
    // a conflict copy, and the file it waits on.
    std::optional<qint64> m_waitingSince;
    QByteArray m_waitingOn;
    qint64 m_conflictCopyWaitMs = kConflictCopyWaitMs;
};

// A list layout and the body of its history section (none: a file of the older form) as a
// merge sees them, or what is wrong with them: a layout that is no list, or a history that does
// not fit it.
ResultOf<ListState> stateOfLayout(QByteArray layout, const std::optional<QByteArray>& history);
