#include "users/UnmergedCopies.h"

#include "platform/SafeFile.h"
#include "store/CredentialList.h"
#include "store/ListFormat.h"
#include "store/ListMerge.h"
#include "store/SealedFile.h"
#include "store/SharedUserFile.h"
#include "store/UserDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QString UnmergedCopies::keep(const QString& user, const QString& userFile, const CredentialList& list,
                             const MasterKeyPtr& key)
{
    const QString copy = userFile + QStringLiteral(".unmerged-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const ResultOf<QByteArray> bytes = sealedUserFileBytes(list, *key);
    if (!bytes)
        return QStringLiteral("The list as it is here could not be kept: %1").arg(bytes.text());
    if (const Result written = writeFileSafely(copy, *bytes); !written)
        return QStringLiteral("The list as it is here could not be kept: %1").arg(written.text());
    m_key = key;
    m_user = user;
    return QStringLiteral("The list as it is here is kept, sealed, in \"%1\", and merged at that log-in.")
        .arg(QDir::toNativeSeparators(copy));
}

QStringList UnmergedCopies::mergeInto(CredentialList& list, const QString& user, const QString& userFile,
                                      const QString& password) const
{
    const QFileInfo info(userFile);
    const QStringList copies = info.dir().entryList({info.fileName() + QStringLiteral(".unmerged-*")},
                                                    QDir::Files, QDir::Name);
    QStringList merged;
    for (const QString& name : copies) {
        const QString path = info.dir().filePath(name);
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = in.readAll();
        // Sealed with the key of the earlier password, which this run may still hold; else the
        // password typed now may open it.
        SealedOpen opened;
        if (m_key && m_user == user)
            opened = openSealed(*m_key, bytes);
        if (opened.outcome != SealedOpen::Outcome::Opened)
            opened = openSealedWithPassword(password, bytes);
        if (opened.outcome != SealedOpen::Outcome::Opened)
            continue;
        std::optional<QByteArray> history;
        const ResultOf<qsizetype> from = takeLayout(opened.payload, &history);
        if (!from)
            continue;
        const ResultOf<ListState> state = stateOfLayout(opened.payload.sliced(*from), history);
        if (!state)
            continue;
        // It shares no agreed state with the file: every entry of it is kept.
        takeMerged(list, mergeLists(std::nullopt, stateOf(list, true), *state, currentTimeMs()));
        merged << path;
    }
    return merged;
}

void UnmergedCopies::drop(const QStringList& merged)
{
    for (const QString& path : merged)
        QFile::remove(path);
    m_key.reset();
    m_user.clear();
}
