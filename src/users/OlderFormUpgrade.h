#pragma once

#include "platform/Result.h"
#include "store/MasterKey.h"
#include "users/OffThread.h"
#include "users/WriteSteps.h"

#include <QString>

#include <functional>
#include <optional>

class CredentialList;
class OpenList;
class QObject;
class Session;
class UserRecords;

// The current user taken from the older form into the sealed one where the installation seals
// files: their file enciphered the older way, or their record holding a password it need not.
// The steps go in an order that loses nothing whenever they stop: the same rows sealed into a
// file beside the old one, read back and compared; that file put in the old one's place; then
// the password into the keyring (never-ask) and the record rewritten without it. On failure
// the old form stays as it was.
class OlderFormUpgrade
{
public:
    OlderFormUpgrade(Session& session, CredentialList& list, OpenList& openList, UserRecords& records,
                     KdfParameters kdf, WriteStepObserver afterWriteStep);
    // Where the files lie and whether they are written sealed: settled at start.
    void settle(QString dataDir, bool sealFiles);

    // Whether the current user's open list is still in the older form.
    bool isNeeded() const;
    // The upgrade without waiting: the new key is derived off the GUI thread and the keyring
    // answers through the event loop; `done` gets the outcome from the event loop, or nothing
    // when there was nothing to upgrade; never when `context` is gone by then.
    void run(QObject* context, std::function<void(std::optional<Result>)> done);
    // The same, waiting in a nested event loop; nothing to upgrade is a success.
    Result run();

private:
    using Done = std::function<void(std::optional<Result>)>;
    // The upgrade once whether it is needed can be told without waiting.
    void begin(QObject* context, Done done);
    void runWith(const MasterKeyPtr& key, QObject* context, Done done);
    // The sealed file written beside the old one, read back, compared, and put in its place.
    Result replaceOlderFile(const QString& user, const MasterKeyPtr& key);
    // The record without the password, which the keyring keeps for a never-ask user.
    void rewriteRecord(const QString& user, QObject* context, Done done);
    void reached(WriteStep step) const;

    Session& m_session;
    CredentialList& m_list;
    OpenList& m_openList;
    UserRecords& m_records;
    KdfParameters m_kdf;
    WriteStepObserver m_afterWriteStep;
    QString m_dataDir;
    bool m_sealFiles = true;
    OffThreadJobs m_jobs;
};
