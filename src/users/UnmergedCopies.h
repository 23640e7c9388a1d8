#pragma once

#include "store/MasterKey.h"

#include <QString>
#include <QStringList>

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
    // Merges into `list` every copy beside `userFile` that opens, with the key kept for `user`
    // or else with `password`; their paths.
    QStringList mergeInto(CredentialList& list, const QString& user, const QString& userFile,
                          const QString& password) const;
    // The merged copies are saved in the file: they go, and so does their key.
    void drop(const QStringList& merged);

private:
    MasterKeyPtr m_key;
    QString m_user;
};
