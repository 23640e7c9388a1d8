#pragma once

#include "platform/Result.h"
#include "platform/SettingsStore.h"
#include "users/MasterRecord.h"

#include <QString>
#include <QStringList>

#include <optional>

class CredentialList;
class Session;

// The users of this Torvane: a file each in the Users folder and a master record each in the
// settings ("<user>_MasterPassword"). It opens and saves the session's current user's list,
// and refuses to save over a file that could not be read when it was opened.
class UserDirectory
{
public:
    // `dataDir` and `recordKey` are read at each use: they are settled at start.
    UserDirectory(Session& session, CredentialList& list, const QString& dataDir,
                  const QString& recordKey);

    // The users with a file, in the order the folder gives them: never sorted.
    QStringList names() const;
    // Whether a user of that name has a file, whatever the letter case (a file system may not
    // tell the two apart, and the user boxes do not).
    bool exists(const QString& name) const;
    bool hasRecord(const QString& user) const;
    std::optional<MasterRecord::Fields> record(const QString& user) const;
    Result writeRecord(const QString& user, const MasterRecord::Fields& fields);

    // Loads the current user's file into the list (no file: an empty list). What went wrong
    // comes back as the message for the user; saving is then refused where the file is at risk.
    std::optional<QString> openList();
    // Writes the list to the current user's file.
    Result saveList();

    // All of the new user or nothing: its empty file first, then its record; when the record
    // cannot be written the file goes again. A name whose file exists is refused, whatever
    // the user boxes show.
    Result createUser(const QString& name, const MasterRecord::Fields& fields);
    // Record and file change together: when either cannot be written, the old password stays
    // in force in memory, in the record and in the file. `fields` carries the new password.
    Result changePassword(const MasterRecord::Fields& fields);
    // Removes the current user's file (its record stays) and closes the session.
    void removeCurrentUser();
    // What a save killed half-way left behind in the Users folder.
    void removeStaleSaveFiles();

private:
    static QString recordName(const QString& user);

    Session& m_session;
    CredentialList& m_list;
    const QString& m_dataDir;
    const QString& m_recordKey;
    SettingsStore m_settings;
    // The user whose file could not be read, or read as no list with no copy kept: saving
    // would replace what may be the only copy of its entries.
    QString m_saveRefusedFor;
};
