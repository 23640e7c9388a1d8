#include "users/UserDirectory.h"

#include "store/CredentialList.h"
#include "store/SharedUserFile.h"
#include "store/UserDatabase.h"
#include "users/Session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

UserDirectory::UserDirectory(Session& session, CredentialList& list, UserStorage storage, KdfParameters kdf,
                             WriteStepObserver afterWriteStep)
    : m_session(session), m_kdf(kdf), m_afterWriteStep(afterWriteStep), m_records(storage.recordKey),
      m_openList(session, list, kdf), m_upgrade(session, list, m_openList, m_records, kdf, std::move(afterWriteStep))
{
    settle(std::move(storage));
}

void UserDirectory::settle(UserStorage storage)
{
    m_storage = std::move(storage);
    m_records.setRecordKey(m_storage.recordKey);
    m_openList.settle(m_storage.dataDir, m_storage.sealFiles);
    m_upgrade.settle(m_storage.dataDir, m_storage.sealFiles);
}

QStringList UserDirectory::names() const
{
    const QDir users(m_storage.dataDir + QStringLiteral("Users"), QStringLiteral("*.apm"), QDir::Unsorted,
                     QDir::Files | QDir::Hidden | QDir::System);
    QStringList names;
    for (const QString& file : users.entryList()) {
        // Syncthing's conflict copies end in ".apm" too; they are merged, never users.
        if (!isConflictCopyName(file))
            names.append(file.chopped(4));
    }
    return names;
}

bool UserDirectory::exists(const QString& name) const
{
    // The file itself is asked too: a listing that came out short must never let a new user
    // be written over a list that is on disk.
    return (isUsableUserName(name) && QFileInfo::exists(userFilePath(m_storage.dataDir, name))) ||
           names().contains(name, Qt::CaseInsensitive);
}

bool UserDirectory::neverAskPasswordInSettings() const
{
    if (!m_storage.sealFiles || !isListOpen())
        return false;
    const std::optional<MasterRecord::Fields> stored = record(m_session.currentUser());
    return stored && stored->neverAsk && stored->holdsPassword;
}

Result UserDirectory::createUser(const QString& name, const MasterRecord::Fields& fields,
                                 const std::function<Result()>& beforeTheFile)
{
    const auto reached = [this](WriteStep step) {
        if (m_afterWriteStep)
            m_afterWriteStep(step);
    };
    if (exists(name))
        return Result::failure(QStringLiteral("A user named \"%1\" exists already; their file "
                                              "is left as it is.").arg(name));
    MasterKeyPtr key;
    if (m_storage.sealFiles) {
        const ResultOf<MasterKeyPtr> fresh = m_openList.freshKey(fields.password);
        if (!fresh)
            return fresh.result();
        key = *fresh;
        // The derivation let everything else run: the name may have been taken meanwhile.
        if (exists(name))
            return Result::failure(QStringLiteral("A user named \"%1\" exists already; their file "
                                                  "is left as it is.").arg(name));
    }
    // The record and the settings first: the file appears, whole, only once nothing else is
    // missing, so a stop at any point leaves either the whole user or no user file at all.
    if (Result written = writeRecord(name, fields); !written)
        return written;
    reached(WriteStep::NewUserRecord);
    if (beforeTheFile) {
        if (Result settings = beforeTheFile(); !settings)
            return settings;
    }
    reached(WriteStep::NewUserSettings);
    const Result file = m_storage.sealFiles
                            ? saveSealedUserFile(CredentialList(), m_storage.dataDir, name, *key)
                            : saveUserFile(CredentialList(), m_storage.dataDir, name, fields.password);
    if (!file)
        return file;
    reached(WriteStep::NewUserFile);
    // Its first opening, which follows at once, takes this key rather than deriving it again.
    m_openList.takeKeyAtNextOpening(name, key);
    return {};
}

Result UserDirectory::changePassword(const MasterRecord::Fields& fields)
{
    const QString oldPassword = m_session.masterPassword();
    const MasterKeyPtr oldKey = m_session.key();
    const bool sealed = m_storage.sealFiles && !m_openList.isOlderForm();
    MasterKeyPtr newKey;
    if (sealed) {
        // A new salt with the new password: nothing of the old key is used again.
        const ResultOf<MasterKeyPtr> fresh = m_openList.freshKey(fields.password);
        if (!fresh)
            return fresh.result();
        newKey = *fresh;
    }
    m_session.setMasterPassword(fields.password);
    m_session.setKey(newKey);
    bool fileWritten = false;
    Result changed;
    if (sealed) {
        // The file first: a record without the password does not change with it.
        changed = saveList();
        fileWritten = changed.ok();
        if (changed)
            changed = writeRecord(m_session.currentUser(), fields);
    } else {
        changed = writeRecord(m_session.currentUser(), fields);
        if (changed)
            changed = saveList();
    }
    if (!changed) {
        m_session.setMasterPassword(oldPassword);
        m_session.setKey(oldKey);
        MasterRecord::Fields old = fields;
        old.password = oldPassword;
        // The first failure is the one to report; putting the old ones back may fail too.
        (void)writeRecord(m_session.currentUser(), old);
        if (fileWritten)
            (void)saveList();
    }
    return changed;
}

void UserDirectory::removeCurrentUser()
{
    const QString& user = m_session.currentUser();
    if (isUsableUserName(user)) {
        m_records.forgetPassword(user);
        QFile::remove(userFilePath(m_storage.dataDir, user));
    }
    // The deleted user is never current again: logged out, no password, no list, so nothing
    // can write its file back.
    m_session.close();
    closeList();
}

void UserDirectory::removeStaleSaveFiles()
{
    ::removeStaleSaveFiles(m_storage.dataDir);
}
