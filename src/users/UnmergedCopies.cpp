/*
 * Keeps a list that could not go into its user file as a sealed copy beside it, and later brings
 * it back. keep writes the copy and remembers its key; open reads what it can without touching the
 * object's state; mergeInto folds the results into the list; drop deletes the merged copies. The
 * caller passes the paths from mergeInto on to drop, and does so after saving, because the merge
 * itself changes the list and not the user file.
 */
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
    // The key is dereferenced unchecked, so it must not be null.
    const ResultOf<QByteArray> bytes = sealedUserFileBytes(list, *key);
    if (!bytes)
        return QStringLiteral("The list as it is here could not be kept: %1").arg(bytes.text());
    if (const Result written = writeFileSafely(copy, *bytes); !written)
        return QStringLiteral("The list as it is here could not be kept: %1").arg(written.text());
    // Remembered only after the copy is written; a failed attempt leaves the earlier key and user
    // as they were.
    m_key = key;
    m_user = user;
    return QStringLiteral("The list as it is here is kept, sealed, in \"%1\", and merged at that log-in.")
        .arg(QDir::toNativeSeparators(copy));
}

namespace {

QStringList copiesBeside(const QString& userFile)
{
    const QFileInfo info(userFile);
    QStringList paths;
    // The time stamp has a fixed width, so sorting by name puts the oldest copy first.
    for (const QString& name : info.dir().entryList({info.fileName() + QStringLiteral(".unmerged-*")},
                                                    QDir::Files, QDir::Name))
        paths << info.dir().filePath(name);
    return paths;
}

} // namespace

bool UnmergedCopies::anyBeside(const QString& userFile)
{
    return !copiesBeside(userFile).isEmpty();
}

MasterKeyPtr UnmergedCopies::keyFor(const QString& user) const
{
    // Another user gets null, never this user's key.
    return m_user == user ? m_key : MasterKeyPtr();
}

std::vector<UnmergedCopies::Opened> UnmergedCopies::open(const QString& userFile, const MasterKeyPtr& key,
                                                         const QString& password)
{
    std::vector<Opened> opened;
    for (const QString& path : copiesBeside(userFile)) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = in.readAll();
        // Sealed with the key of the earlier password, which this run may still hold; else the
        // password typed now may open it.
        SealedOpen sealed;
        if (key)
            sealed = openSealed(*key, bytes);
        if (sealed.outcome != SealedOpen::Outcome::Opened)
            sealed = openSealedWithPassword(password, bytes);
        // A copy that does not open is left out of the result, so its path never reaches drop and
        // the file stays on disk.
        if (sealed.outcome != SealedOpen::Outcome::Opened)
            continue;
        std::optional<QByteArray> history;
        const ResultOf<qsizetype> from = takeLayout(sealed.payload, &history);
        if (!from)
            continue;
        // The list starts where takeLayout stopped reading, at offset *from in the payload.
        ResultOf<ListState> state = stateOfLayout(sealed.payload.sliced(*from), history);
        if (!state)
            continue;
        opened.push_back(Opened{path, std::move(*state)});
    }
    return opened;
}

QStringList UnmergedCopies::mergeInto(CredentialList& list, std::vector<Opened> opened)
{
    QStringList merged;
    // The list's state is read anew each round, so the second copy is merged into the outcome of
    // the first.
    for (const Opened& copy : opened) {
        // It shares no agreed state with the file: every entry of it is kept.
        takeMerged(list, mergeLists(std::nullopt, stateOf(list, true), copy.state, currentTimeMs()));
        merged << copy.path;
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
