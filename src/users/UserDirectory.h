#pragma once

#include "platform/Result.h"
#include "store/MasterKey.h"
#include "users/MasterRecord.h"
#include "users/OlderFormUpgrade.h"
#include "users/OpenList.h"
#include "users/UserRecords.h"
#include "users/UserStorage.h"
#include "users/WriteSteps.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class CredentialList;
class DesktopKeyring;
class Session;

// The users of this Torvane: a file each in the Users folder and a master record each in the
// settings. It says which users exist, makes, changes and removes them, and gives the session's
// current user's list (OpenList), their record (UserRecords) and their upgrade from the older
// form (OlderFormUpgrade) their one place to be reached.
//
// With sealed files (the default of an installation) every file it writes is sealed under a key
// derived once per user with `kdf` (tests hand in KdfParameters::smallest()), and the records
// of users who are asked for their password hold none: the typed password opens the file.
// Without them, files and records are written in the older form, exactly as before.
class UserDirectory
{
public:
    using Opening = OpenList::Opening;
    using OutsideProblem = OpenList::OutsideProblem;

    // `afterWriteStep` is told after each write of an upgrade and of a new user (tests stop the
    // program there); the program hands in none.
    UserDirectory(Session& session, CredentialList& list, UserStorage storage = {},
                  KdfParameters kdf = KdfParameters::moderate(), WriteStepObserver afterWriteStep = {});
    // The data folder found and the installation read, at start, before any user is opened.
    void settle(UserStorage storage);

    // The users with a file, in the order the folder gives them: never sorted.
    QStringList names() const;
    // Whether a user of that name has a file, whatever the letter case (a file system may not
    // tell the two apart, and the user boxes do not).
    bool exists(const QString& name) const;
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
    // The key parameters that new sealed files and backups are made with; none where the
    // installation keeps the older form.
    std::optional<KdfParameters> sealing() const
    {
        return m_storage.sealFiles ? std::optional<KdfParameters>(m_kdf) : std::nullopt;
    }

    // The records, and the keyring that keeps a never-ask user's password where files are
    // sealed; a null keyring (or one with no Secret Service answering) keeps it in the record.
    void setKeyring(DesktopKeyring* keyring) { m_records.setKeyring(keyring); }
    bool hasRecord(const QString& user) const { return m_records.has(user); }
    std::optional<MasterRecord::Fields> record(const QString& user) const { return m_records.read(user); }
    Result writeRecord(const QString& user, const MasterRecord::Fields& fields)
    {
        return m_records.write(user, fields, m_openList.sealsFileOf(user));
    }
    ResultOf<QString> keptPassword(const QString& user) const { return m_records.keptPassword(user); }
    // Whether the current user's never-ask password lies in the settings file (no keyring).
    bool neverAskPasswordInSettings() const;

    // The current user's list (see OpenList).
    std::optional<QString> openList() { return m_openList.open(); }
    Opening openListWith(const QString& password, bool typed) { return m_openList.openWith(password, typed); }
    void openListWith(const QString& password, bool typed, QObject* context, std::function<void(Opening)> done)
    {
        m_openList.openWith(password, typed, context, std::move(done));
    }
    bool isListOpen() const { return m_openList.isOpen(); }
    void closeList() { m_openList.close(); }
    Result saveList() { return m_openList.save(); }
    std::optional<QString> mergeOutsideChanges() { return m_openList.mergeOutsideChanges(); }
    qint64 mergeAgainInMs() const { return m_openList.mergeAgainInMs(); }
    OutsideProblem outsideProblem() const { return m_openList.outsideProblem(); }
    Result writeRemovedFileAgain() { return m_openList.writeRemovedFileAgain(); }
    QString openFilePath() const { return m_openList.filePath(); }

    // The current user's upgrade from the older form (see OlderFormUpgrade).
    bool needsUpgrade() const { return m_upgrade.isNeeded(); }
    Result upgradeCurrentUser() { return m_upgrade.run(); }
    // From the event loop: nothing when there was nothing to upgrade.
    void upgradeCurrentUser(QObject* context, std::function<void(std::optional<Result>)> done)
    {
        m_upgrade.run(context, std::move(done));
    }

private:
    Session& m_session;
    UserStorage m_storage;
    KdfParameters m_kdf;
    WriteStepObserver m_afterWriteStep;
    UserRecords m_records;
    OpenList m_openList;
    OlderFormUpgrade m_upgrade;
};
