#include "store/SharedUserFile.h"

#include "platform/SafeFile.h"
#include "store/CredentialList.h"
#include "store/HistorySection.h"
#include "store/ListFormat.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr QStringView kConflictMark = u".sync-conflict-";

FileIdentity identityOf(const struct stat& st)
{
    FileIdentity identity;
    identity.exists = true;
    identity.size = qint64(st.st_size);
    identity.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec);
    identity.inode = quint64(st.st_ino);
    identity.device = quint64(st.st_dev);
    identity.regular = S_ISREG(st.st_mode);
    return identity;
}

// An identity no file has: the next check reads the bytes.
FileIdentity unknownIdentity()
{
    FileIdentity identity;
    identity.exists = true;
    identity.size = -1;
    return identity;
}

std::vector<StampedEntry> byId(std::vector<StampedEntry> entries)
{
    std::sort(entries.begin(), entries.end(),
              [](const StampedEntry& a, const StampedEntry& b) { return a.stamp.id < b.stamp.id; });
    return entries;
}

// Whether two states hold the same entries, ids, times and deletion records, in any order.
bool sameContents(const ListState& a, const ListState& b)
{
    if (a.entries.size() != b.entries.size() || a.deletions.size() != b.deletions.size())
        return false;
    auto records = [](std::vector<DeletionRecord> r) {
        std::sort(r.begin(), r.end(), [](const DeletionRecord& x, const DeletionRecord& y) {
            return x.id < y.id;
        });
        return r;
    };
    return byId(a.entries) == byId(b.entries) && records(a.deletions) == records(b.deletions);
}

struct ReadFile
{
    bool ok = false;
    QByteArray bytes;
    QString reason;
};

ReadFile readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {false, {}, file.errorString()};
    ReadFile read{true, file.readAll(), {}};
    if (file.error() != QFileDevice::NoError)
        return {false, {}, file.errorString()};
    return read;
}

} // namespace

bool isConflictCopyName(const QString& fileName)
{
    return fileName.contains(kConflictMark);
}

QStringList conflictCopiesOf(const QString& dataDir, const QString& userName)
{
    // Syncthing puts its mark between the name and the extension of the file.
    const QString prefix = userName + kConflictMark;
    const QDir users(dataDir + QStringLiteral("Users"), {}, QDir::Name, QDir::Files | QDir::Hidden);
    QStringList copies;
    for (const QString& name : users.entryList()) {
        if (name.startsWith(prefix) && name.endsWith(QStringLiteral(".apm")))
            copies << users.filePath(name);
    }
    return copies;
}

FileIdentity fileIdentity(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return identityOf(st);
}

QString usersLockPath(const QString& dataDir)
{
    return dataDir + QStringLiteral("Users/.torvane-lock");
}

UsersFolderLock::UsersFolderLock(const QString& dataDir, int waitMs)
{
    const QString path = usersLockPath(dataDir);
    QDir().mkpath(dataDir + QStringLiteral("Users"));
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        m_taken = Result::failure(QStringLiteral("Cannot open the lock file \"%1\": %2")
                                      .arg(QDir::toNativeSeparators(path),
                                           QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    // Another Torvane holds it only for one read, merge and write: a short wait.
    for (int waited = 0;; waited += 10) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            return;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            m_taken = Result::failure(QStringLiteral("Cannot lock \"%1\": %2")
                                          .arg(QDir::toNativeSeparators(path),
                                               QString::fromLocal8Bit(std::strerror(errno))));
            break;
        }
        if (waited >= waitMs) {
            m_taken = Result::failure(QStringLiteral("Another program keeps \"%1\" locked; nothing was "
                                                     "written.").arg(QDir::toNativeSeparators(path)));
            break;
        }
        QThread::msleep(10);
    }
    ::close(m_fd);
    m_fd = -1;
}

UsersFolderLock::~UsersFolderLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing the last descriptor releases the lock
}

void SharedUserFile::agree(const QString& dataDir, const QString& userName, const QByteArray& bytes,
                           bool exists, bool identified)
{
    m_dataDir = dataDir;
    m_user = userName;
    m_path = dataDir + QStringLiteral("Users/") + userName + QStringLiteral(".apm");
    m_bytes = bytes;
    // The file may have changed since it was read: its bytes decide at the first check.
    m_identity = exists ? unknownIdentity() : FileIdentity();
    m_identified = identified;
    m_waitingSince.reset();
    m_waitingOn.clear();
}

void SharedUserFile::forget()
{
    *this = SharedUserFile();
}

SharedUserFile::Outcome SharedUserFile::save(CredentialList& list, const UserFileCodec& codec,
                                             bool writeIfRemoved)
{
    return sync(list, codec, true, writeIfRemoved);
}

SharedUserFile::Outcome SharedUserFile::refresh(CredentialList& list, const UserFileCodec& codec)
{
    return sync(list, codec, false, false);
}

SharedUserFile::Outcome SharedUserFile::sync(CredentialList& list, const UserFileCodec& codec,
                                             bool localChange, bool writeIfRemoved)
{
    using Kind = Outcome::Kind;
    Outcome outcome;
    if (!isOpen()) {
        outcome.kind = Kind::Failed;
        outcome.reason = QStringLiteral("No user's file is open.");
        return outcome;
    }
    const UsersFolderLock lock(m_dataDir, kUsersLockWaitMs);
    if (!lock.taken()) {
        outcome.kind = Kind::Failed;
        outcome.reason = lock.taken().text();
        return outcome;
    }

    // What is on disk now, when it is not what was agreed on.
    const FileIdentity onDisk = fileIdentity(m_path);
    std::optional<ListState> theirs;
    QByteArray theirBytes;
    if (!onDisk.exists) {
        if (m_identity.exists && !writeIfRemoved) {
            outcome.kind = Kind::Removed;
            return outcome;
        }
    } else if (!onDisk.regular) {
        // Nothing to read or merge: the write below fails with the system's reason.
    } else if (!(onDisk == m_identity)) {
        ReadFile read = readWhole(m_path);
        if (!read.ok) {
            outcome.kind = Kind::Failed;
            outcome.reason = QStringLiteral("Cannot read \"%1\": %2")
                                 .arg(QDir::toNativeSeparators(m_path), read.reason);
            return outcome;
        }
        if (read.bytes == m_bytes) {
            m_identity = onDisk;
        } else {
            UserFileCodec::Opened opened = codec.open(read.bytes);
            if (opened.outcome != UserFileCodec::Opened::Outcome::Opened) {
                outcome.kind = opened.outcome == UserFileCodec::Opened::Outcome::NotOpened ? Kind::NotOpened
                                                                                          : Kind::Damaged;
                outcome.reason = opened.reason;
                return outcome;
            }
            // The file decides the salt: every machine that reads it writes with its key, so
            // that all come to one salt and derive once.
            if (opened.otherKey && codec.adopt)
                codec.adopt(opened.otherKey);
            theirs = std::move(opened.state);
            theirBytes = std::move(read.bytes);
        }
    }

    const QStringList copies = conflictCopiesOf(m_dataDir, m_user);
    if (!theirs && copies.isEmpty() && !localChange)
        return outcome;
    const qint64 now = currentTimeMs();
    // Only a merge reads every entry of the list (most of a long list's rows stay undecoded).
    std::optional<ListState> ours;
    std::optional<ListState> merged;
    if (theirs || !copies.isEmpty())
        ours = stateOf(list, m_identified);
    if (theirs) {
        // The agreed state, from the agreed bytes: kept as bytes, it costs nothing until needed.
        std::optional<ListState> base;
        if (!m_bytes.isEmpty()) {
            UserFileCodec::Opened agreed = codec.open(m_bytes);
            if (agreed.outcome == UserFileCodec::Opened::Outcome::Opened)
                base = std::move(agreed.state);
        }
        merged = mergeLists(base, *ours, *theirs, now);
    } else if (ours) {
        merged = ours;
    }
    // What the file and the copies hold together, without this list.
    std::optional<ListState> fileAndCopies;
    for (const QString& copy : copies) {
        const ReadFile read = readWhole(copy);
        UserFileCodec::Opened opened;
        if (read.ok)
            opened = codec.open(read.bytes);
        if (!read.ok || opened.outcome != UserFileCodec::Opened::Outcome::Opened) {
            outcome.unopenedCopies << copy;
            continue;
        }
        // A copy shares no agreed state with the list: every entry of it is kept.
        merged = mergeLists(std::nullopt, *merged, opened.state, now);
        if (theirs)
            fileAndCopies = mergeLists(std::nullopt, fileAndCopies ? *fileAndCopies : *theirs, opened.state, now);
        outcome.mergedCopies << copy;
    }
    if (merged) {
        outcome.listChanged = !sameContents(*merged, *ours);
        if (outcome.listChanged)
            takeMerged(list, *merged);
    }

    // Only copies that do not open: nothing to merge, nothing to write.
    if (!localChange && !theirs && outcome.mergedCopies.isEmpty())
        return outcome;
    if (!localChange && !(!onDisk.exists && writeIfRemoved)) {
        // What the file on disk holds: the one just read, else the one agreed on.
        std::optional<ListState> disk = theirs;
        if (!disk && onDisk.exists && onDisk.regular && !m_bytes.isEmpty()) {
            UserFileCodec::Opened agreed = codec.open(m_bytes);
            if (agreed.outcome == UserFileCodec::Opened::Outcome::Opened)
                disk = std::move(agreed.state);
        }
        if (disk && sameContents(*merged, *disk)) {
            // The file holds all of it, the copies' entries too: nothing is written back (the
            // other machine, merging the same copy, may be writing this very list), and the
            // copies have nothing left to give.
            if (theirs) {
                m_bytes = std::move(theirBytes);
                m_identity = onDisk;
                m_identified = theirs->identified;
            }
            for (const QString& copy : outcome.mergedCopies)
                QFile::remove(copy);
            m_waitingSince.reset();
            m_waitingOn.clear();
            if (theirs || !outcome.mergedCopies.isEmpty())
                outcome.kind = Kind::Merged;
            return outcome;
        }
        // The sync put another machine's file in place of the one written here, and kept this
        // one's write as a conflict copy: the other machine, whose file stands, merges the copy
        // and writes. When the file and the copies hold all the list does, writing here too
        // would cross that write in the sync and make another copy; this side waits for it.
        // A copy gone while the file is still the one waited on was merged there already.
        const bool allOnDisk = theirs && ((fileAndCopies && sameContents(*merged, *fileAndCopies)) ||
                                          (copies.isEmpty() && m_waitingSince && theirBytes == m_waitingOn));
        if (allOnDisk) {
            if (!m_waitingSince || theirBytes != m_waitingOn) {
                m_waitingSince = now;
                m_waitingOn = theirBytes;
            }
            const qint64 waited = now - *m_waitingSince;
            if (waited >= 0 && waited < m_conflictCopyWaitMs) {
                outcome.kind = Kind::Waiting;
                outcome.askAgainInMs = m_conflictCopyWaitMs - waited;
                return outcome;
            }
        }
    }

    const ResultOf<QByteArray> bytes = codec.bytesOf(list);
    if (!bytes) {
        outcome.kind = Kind::Failed;
        outcome.reason = bytes.text();
        return outcome;
    }
    FileIdentity written;
    const std::optional<QString> failed = replaceFileContents(
        m_path, *bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner, PermissionsFor::NewFile,
        [&written](int fd) {
            struct stat st;
            if (::fstat(fd, &st) == 0)
                written = identityOf(st);
        });
    if (failed) {
        outcome.kind = Kind::Failed;
        outcome.reason = QStringLiteral("Cannot write file \"%1\": %2")
                             .arg(QDir::toNativeSeparators(m_path), *failed);
        return outcome;
    }
    m_bytes = *bytes;
    m_identity = written.exists ? written : unknownIdentity();
    m_identified = true;
    m_waitingSince.reset();
    m_waitingOn.clear();
    for (const QString& copy : outcome.mergedCopies)
        QFile::remove(copy);
    outcome.kind = localChange ? Kind::Written : Kind::Merged;
    return outcome;
}

ResultOf<ListState> stateOfLayout(QByteArray layout, const std::optional<QByteArray>& history)
{
    CredentialList list;
    const QString problem = loadWellFormedList(list, std::move(layout));
    if (!problem.isEmpty())
        return Result::failure(problem);
    if (!history)
        return stateOf(list, false);
    ResultOf<ListHistory> read = readHistorySection(*history, list.count());
    if (!read)
        return read.result();
    list.setHistory(std::move(read.value()));
    return stateOf(list, true);
}
