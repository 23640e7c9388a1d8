#pragma once

#include "store/ListMerge.h"
#include "store/MasterKey.h"

#include <QString>
#include <QStringList>

#include <vector>

class CredentialList;

// The list as it was here when its file stopped opening with the key held for it (the password
// was changed on another machine), sealed beside the file ("<user>.apm.unmerged-<date>-<time>"),
// and the key it is sealed with, kept until the person logs in again with the new password and
// the copy is merged.
class UnmergedCopies
{
public:
    // Seals `list` with `key` beside `userFile`; what became of it, as the person is told.
    QString keep(const QString& user, const QString& userFile, const CredentialList& list,
                 const MasterKeyPtr& key);
    // Whether any copy lies beside `userFile`.
    static bool anyBeside(const QString& userFile);
    // The key the copies of `user` were sealed with by this run, if any.
    MasterKeyPtr keyFor(const QString& user) const;
    // What the copies beside `userFile` that open hold, with `key` or else with `password`:
    // read and deciphered on any thread (a password takes a key derivation).
    struct Opened
    {
        QString path;
        ListState state;
    };
    static std::vector<Opened> open(const QString& userFile, const MasterKeyPtr& key, const QString& password);
    // Merges them into `list`; their paths.
    static QStringList mergeInto(CredentialList& list, std::vector<Opened> opened);
    // The merged copies are saved in the file: they go, and so does their key.
    void drop(const QStringList& merged);

private:
    MasterKeyPtr m_key;
    QString m_user;
};
