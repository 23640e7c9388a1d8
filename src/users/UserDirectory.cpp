#include "users/UserDirectory.h"

#include "store/CredentialList.h"
#include "store/UserDatabase.h"
#include "users/Session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

UserDirectory::UserDirectory(Session& session, CredentialList& list, const QString& dataDir,
                             const QString& recordKey)
    : m_session(session), m_list(list), m_dataDir(dataDir), m_recordKey(recordKey)
{
}

QString UserDirectory::recordName(const QString& user)
{
    return user + QStringLiteral("_MasterPassword");
}

QStringList UserDirectory::names() const
{
    const QDir users(m_dataDir + QStringLiteral("Users"), QStringLiteral("*.apm"), QDir::Unsorted,
                     QDir::Files | QDir::Hidden | QDir::System);
    QStringList names;
    for (const QString& file : users.entryList())
        names.append(file.chopped(4));
    return names;
}

bool UserDirectory::exists(const QString& name) const
{
    // The file itself is asked too: a listing that came out short must never let a new user
    // be written over a list that is on disk.
    return (IsUsableUserName(name) && QFileInfo::exists(UserFilePath(m_dataDir, name))) ||
           names().contains(name, Qt::CaseInsensitive);
}

bool UserDirectory::hasRecord(const QString& user) const
{
    return m_settings.exists(recordName(user));
}

std::optional<MasterRecord::Fields> UserDirectory::record(const QString& user) const
{
    const std::optional<QString> stored = m_settings.readString(recordName(user));
    if (!stored)
        return std::nullopt;
    return MasterRecord::Fields::parse(MasterRecord::fromStored(*stored, m_recordKey));
}

Result UserDirectory::writeRecord(const QString& user, const MasterRecord::Fields& fields)
{
    return m_settings.writeString(recordName(user), MasterRecord::toStored(fields.plain(), m_recordKey));
}

std::optional<QString> UserDirectory::openList()
{
    // Each load decides anew whether this user's file may be saved over.
    m_saveRefusedFor.clear();
    const QString user = m_session.currentUser;
    if (!IsUsableUserName(user) || !QFileInfo::exists(UserFilePath(m_dataDir, user))) {
        m_list.clear();
        return std::nullopt;
    }
    const UserFileLoad load = loadUserFile(m_list, m_dataDir, user, m_session.masterPassword);
    using Outcome = UserFileLoad::Outcome;
    if (load.outcome == Outcome::Loaded || load.outcome == Outcome::Missing)
        return std::nullopt;

    const QString path = QDir::toNativeSeparators(UserFilePath(m_dataDir, user));
    QString text = load.outcome == Outcome::Unreadable
                       ? QStringLiteral("The entries of \"%1\" cannot be read from \"%2\": %3.")
                             .arg(user, path, load.reason)
                       : QStringLiteral("The file \"%2\" of \"%1\" does not read as a list of entries "
                                        "(%3): the master password in the settings does not "
                                        "open it, or the file is damaged.")
                             .arg(user, path, load.reason);
    if (!load.keptCopy.isEmpty())
        text += QStringLiteral(" An exact copy of it is kept as \"%1\"; the list starts empty.")
                    .arg(QDir::toNativeSeparators(load.keptCopy));
    if (!load.saveAllowed()) {
        if (!load.copyError.isEmpty())
            text += QStringLiteral(" No copy of it could be kept: %1.").arg(load.copyError);
        text += QStringLiteral(" Nothing is saved for this user until the file can be read.");
        m_saveRefusedFor = user;
    }
    return text;
}

Result UserDirectory::saveList()
{
    const QString& user = m_session.currentUser;
    if (!m_saveRefusedFor.isEmpty() && m_saveRefusedFor == user)
        return Result::failure(QStringLiteral("Nothing was saved: the file of \"%1\" could not be "
                                              "read when it was opened, and this list would replace it.")
                                   .arg(user));
    return saveUserFile(m_list, m_dataDir, user, m_session.masterPassword);
}

Result UserDirectory::createUser(const QString& name, const MasterRecord::Fields& fields)
{
    if (exists(name))
        return Result::failure(QStringLiteral("A user named \"%1\" exists already; their file "
                                              "is left as it is.").arg(name));
    if (Result file = saveUserFile(CredentialList(), m_dataDir, name, fields.password); !file)
        return file;
    if (Result written = writeRecord(name, fields); !written) {
        QFile::remove(UserFilePath(m_dataDir, name));
        return written;
    }
    return {};
}

Result UserDirectory::changePassword(const MasterRecord::Fields& fields)
{
    const QString oldPassword = m_session.masterPassword;
    m_session.masterPassword = fields.password;
    Result changed = writeRecord(m_session.currentUser, fields);
    if (changed)
        changed = saveList();
    if (!changed) {
        m_session.masterPassword = oldPassword;
        MasterRecord::Fields old = fields;
        old.password = oldPassword;
        // The first failure is the one to report; putting the old record back may fail too.
        (void)writeRecord(m_session.currentUser, old);
    }
    return changed;
}

void UserDirectory::removeCurrentUser()
{
    if (IsUsableUserName(m_session.currentUser))
        QFile::remove(UserFilePath(m_dataDir, m_session.currentUser));
    // The deleted user is never current again: logged out, no password, no list, so nothing
    // can write its file back.
    m_session.close();
    m_list.clear();
}

void UserDirectory::removeStaleSaveFiles()
{
    ::removeStaleSaveFiles(m_dataDir);
}
