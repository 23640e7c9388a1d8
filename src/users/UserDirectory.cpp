#include "users/UserDirectory.h"

#include "platform/DesktopKeyring.h"
#include "platform/SafeFile.h"
#include "store/CredentialList.h"
#include "store/ListFormat.h"
#include "store/SealedFile.h"
#include "store/SharedUserFile.h"
#include "store/UserDatabase.h"
#include "users/OffThread.h"
#include "users/Session.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

void (*UserDirectory::afterWriteStep)(int step) = nullptr;

UserDirectory::UserDirectory(Session& session, CredentialList& list, const QString& dataDir,
                             const QString& recordKey, const bool& sealFiles, KdfParameters kdf)
    : m_session(session), m_list(list), m_dataDir(dataDir), m_recordKey(recordKey),
      m_sealFiles(sealFiles), m_kdf(kdf)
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
    return (isUsableUserName(name) && QFileInfo::exists(userFilePath(m_dataDir, name))) ||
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
    MasterRecord::Fields stored = storedForm(user, fields);
    if (stored.neverAsk && !stored.holdsPassword) {
        // Into the keyring before the record lets it go; where the keyring refuses, the record
        // keeps it, as before.
        if (!m_keyring->writeNow(user, fields.password)) {
            stored.holdsPassword = true;
            stored.password = fields.password;
        }
    }
    const Result written = m_settings.writeString(recordName(user),
                                                  MasterRecord::toStored(stored.plain(), m_recordKey));
    // Never-ask undone, or kept in the record after all: nothing of it stays in the keyring.
    if (written && (!fields.neverAsk || stored.holdsPassword) && keyringAvailable())
        (void)m_keyring->removeNow(user);
    return written;
}

MasterRecord::Fields UserDirectory::storedForm(const QString& user, MasterRecord::Fields fields) const
{
    // The password stays in the record where nothing else can open the file: the older form
    // (the installation's choice, or a file not yet upgraded), and never-ask without a keyring,
    // whose list must open without typing.
    const bool fileSealed = m_sealFiles && (user != m_session.currentUser() || !m_oldForm);
    fields.holdsPassword = !fileSealed || (fields.neverAsk && !keyringAvailable());
    if (!fields.holdsPassword)
        fields.password.clear();
    return fields;
}

bool UserDirectory::keyringAvailable() const
{
    if (!m_keyring)
        return false;
    if (!m_keyringAnswers)
        m_keyringAnswers = m_keyring->available();
    return *m_keyringAnswers;
}

ResultOf<QString> UserDirectory::keptPassword(const QString& user) const
{
    if (!m_keyring)
        return Result::failure(QStringLiteral("there is no desktop keyring"));
    return passwordFromKeyring(m_keyring->readNow(user));
}

ResultOf<QString> passwordFromKeyring(DesktopKeyring::Read read)
{
    if (read.outcome == DesktopKeyring::Read::Outcome::Found)
        return std::move(read.secret);
    if (read.outcome == DesktopKeyring::Read::Outcome::NotFound)
        return Result::failure(QStringLiteral("the desktop keyring holds no password for it"));
    return Result::failure(read.reason.isEmpty() ? QStringLiteral("the desktop keyring does not answer")
                                                 : read.reason);
}

bool UserDirectory::neverAskPasswordInSettings() const
{
    if (!m_sealFiles || !isListOpen())
        return false;
    const std::optional<MasterRecord::Fields> stored = record(m_session.currentUser());
    return stored && stored->neverAsk && stored->holdsPassword;
}

ResultOf<MasterKeyPtr> UserDirectory::freshKey(const QString& password) const
{
    const KdfParameters kdf = m_kdf;
    return runOffThread([password, kdf] { return MasterKey::deriveFresh(password, kdf); });
}

std::optional<QString> UserDirectory::openList()
{
    const Opening opening = openListWith(m_session.masterPassword(), false);
    if (opening.outcome == Opening::Outcome::Opened)
        return std::nullopt;
    return opening.message;
}

void UserDirectory::closeList()
{
    m_shared.forget();
    m_otherSaltKeys.clear();
    m_agreedKey.reset();
    m_agreedPassword.clear();
    m_outsideProblem = OutsideProblem::None;
    m_openFor.clear();
    m_oldForm = false;
    m_saveRefusedFor.clear();
    m_list.clear();
}

Result UserDirectory::saveList()
{
    return saveListWith(m_session.masterPassword(), m_session.key());
}

Result UserDirectory::saveListWith(const QString& password, const MasterKeyPtr& key)
{
    const QString& user = m_session.currentUser();
    if (!m_saveRefusedFor.isEmpty() && m_saveRefusedFor == user)
        return Result::failure(QStringLiteral("Nothing was saved: the file of \"%1\" could not be "
                                              "read when it was opened, and this list would replace it.")
                                   .arg(user));
    if (!isListOpen())
        return Result::failure(QStringLiteral("Nothing was saved: the list of \"%1\" is not open "
                                              "(its master password was not given yet).")
                                   .arg(user));
    MasterKeyPtr sealWith = key;
    if (m_sealFiles && !m_oldForm && !sealWith) {
        const ResultOf<MasterKeyPtr> fresh = freshKey(password);
        if (!fresh)
            return fresh.result();
        sealWith = *fresh;
        if (key == m_session.key())
            m_session.setKey(sealWith);
    }
    if (!m_shared.isOpen() || m_shared.userName() != user)
        m_shared.agree(m_dataDir, user, {}, QFileInfo::exists(userFilePath(m_dataDir, user)), true);
    const SharedUserFile::Outcome outcome = syncShared(password, sealWith, true, false);
    if (const std::optional<QString> problem = describe(outcome))
        return Result::failure(*problem);
    return {};
}

SharedUserFile::Outcome UserDirectory::syncShared(const QString& password, const MasterKeyPtr& key,
                                                  bool localChange, bool writeIfRemoved)
{
    // A file in the older form stays in it until the upgrade has read the sealed one back.
    const bool sealed = m_sealFiles && !m_oldForm;
    MasterKeyPtr adopted;
    const MasterKeyPtr openWith = m_agreedKey ? m_agreedKey : key;
    const QString openPassword = m_agreedPassword.isEmpty() ? password : m_agreedPassword;
    if (sealed && m_shared.isOpen()) {
        // A file or conflict copy sealed elsewhere with another salt (the same password given
        // there anew) opens only with a key derived for it: derived here, off the GUI thread
        // and before the lock is taken, so that the merge under the lock only looks it up.
        QList<QByteArray> heads;
        for (const QString& path : QStringList{m_shared.path()} + conflictCopiesOf(m_dataDir, m_shared.userName())) {
            QFile in(path);
            if (in.open(QIODevice::ReadOnly))
                heads << in.read(kSealedHeaderBytes + kSealedTagBytes);
        }
        m_otherSaltKeys.deriveMissing(openPassword, heads, {openWith, key});
    }
    const auto derive = [this](const QString&, const QByteArray& bytes) { return m_otherSaltKeys.find(bytes); };
    // While a new password is being written the file still opens with the old one, whose key
    // must never seal the list again.
    const bool mayAdopt = password == openPassword;
    const UserFileCodec codec = sealed ? sealedFileCodec(openWith, key, openPassword, derive, mayAdopt ? &adopted : nullptr)
                                       : olderFileCodec(password);
    SharedUserFile::Outcome outcome = localChange ? m_shared.save(m_list, codec, writeIfRemoved)
                                                  : m_shared.refresh(m_list, codec);
    using Kind = SharedUserFile::Outcome::Kind;
    if (outcome.kind == Kind::Written || outcome.kind == Kind::Merged) {
        m_agreedKey = sealed ? (adopted ? adopted : key) : MasterKeyPtr();
        m_agreedPassword = password;
        m_outsideProblem = OutsideProblem::None;
        // The list is sealed with the salt of the file it merged from now on.
        if (adopted && key == m_session.key())
            m_session.setKey(adopted);
    }
    return outcome;
}

std::optional<QString> UserDirectory::describe(const SharedUserFile::Outcome& outcome)
{
    using Kind = SharedUserFile::Outcome::Kind;
    const QString user = m_session.currentUser();
    const QString path = QDir::toNativeSeparators(m_shared.path());
    QStringList told;
    for (const QString& copy : outcome.unopenedCopies) {
        if (m_toldCopies.contains(copy))
            continue;
        m_toldCopies << copy;
        told << QStringLiteral("The copy \"%1\" that the sync made of the file of \"%2\" does not open "
                               "with the master password; it is left where it is.")
                    .arg(QDir::toNativeSeparators(copy), user);
    }
    switch (outcome.kind) {
    case Kind::Unchanged:
    case Kind::Written:
    case Kind::Merged:
        break;
    case Kind::Failed:
        told.prepend(outcome.reason);
        break;
    case Kind::Damaged:
        told.prepend(QStringLiteral("The file \"%1\" of \"%2\" was changed on disk into something that "
                                    "does not read as a list (%3); nothing was saved over it.")
                         .arg(path, user, outcome.reason));
        break;
    case Kind::Removed:
        m_outsideProblem = OutsideProblem::FileRemoved;
        told.prepend(QStringLiteral("The file \"%1\" of \"%2\" was removed from disk by another "
                                    "program; nothing was saved.").arg(path, user));
        break;
    case Kind::NotOpened: {
        m_outsideProblem = OutsideProblem::PasswordChanged;
        const QString kept = keepUnmergedCopy();
        told.prepend(QStringLiteral("The file \"%1\" of \"%2\" no longer opens with this master "
                                    "password: it was changed on another machine. Nothing was "
                                    "saved over it; log in again with the new password. %3")
                         .arg(path, user, kept));
        break;
    }
    }
    if (told.isEmpty())
        return std::nullopt;
    return told.join(u' ');
}

std::optional<QString> UserDirectory::mergeOutsideChanges()
{
    if (!isListOpen() || !m_shared.isOpen() || m_shared.userName() != m_session.currentUser() ||
        m_saveRefusedFor == m_session.currentUser() || m_outsideProblem != OutsideProblem::None)
        return std::nullopt;
    const SharedUserFile::Outcome outcome = syncShared(m_session.masterPassword(), m_session.key(), false, false);
    return describe(outcome);
}

Result UserDirectory::writeRemovedFileAgain()
{
    if (!isListOpen())
        return Result::failure(QStringLiteral("No list is open."));
    const SharedUserFile::Outcome outcome = syncShared(m_session.masterPassword(), m_session.key(), true, true);
    if (const std::optional<QString> problem = describe(outcome))
        return Result::failure(*problem);
    return {};
}

Result UserDirectory::createUser(const QString& name, const MasterRecord::Fields& fields,
                                 const std::function<Result()>& beforeTheFile)
{
    if (exists(name))
        return Result::failure(QStringLiteral("A user named \"%1\" exists already; their file "
                                              "is left as it is.").arg(name));
    MasterKeyPtr key;
    if (m_sealFiles) {
        const ResultOf<MasterKeyPtr> fresh = freshKey(fields.password);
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
    if (afterWriteStep)
        afterWriteStep(11);
    if (beforeTheFile) {
        if (Result settings = beforeTheFile(); !settings)
            return settings;
    }
    if (afterWriteStep)
        afterWriteStep(12);
    const Result file = m_sealFiles ? saveSealedUserFile(CredentialList(), m_dataDir, name, *key)
                                    : saveUserFile(CredentialList(), m_dataDir, name, fields.password);
    if (!file)
        return file;
    if (afterWriteStep)
        afterWriteStep(13);
    // Its first opening, which follows at once, takes this key rather than deriving it again.
    m_createdFor = name;
    m_createdKey = key;
    return {};
}

Result UserDirectory::changePassword(const MasterRecord::Fields& fields)
{
    const QString oldPassword = m_session.masterPassword();
    const MasterKeyPtr oldKey = m_session.key();
    const bool sealed = m_sealFiles && !m_oldForm;
    MasterKeyPtr newKey;
    if (sealed) {
        // A new salt with the new password: nothing of the old key is used again.
        const ResultOf<MasterKeyPtr> fresh = freshKey(fields.password);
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

bool UserDirectory::needsUpgrade() const
{
    if (!m_sealFiles || !isListOpen() || m_saveRefusedFor == m_session.currentUser())
        return false;
    if (m_oldForm)
        return true;
    const std::optional<MasterRecord::Fields> stored = record(m_session.currentUser());
    return stored && stored->holdsPassword && !storedForm(m_session.currentUser(), *stored).holdsPassword;
}

namespace {

Result renameOver(const QString& from, const QString& to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return Result::failure(QStringLiteral("Cannot put \"%1\" in the place of \"%2\": %3")
                                   .arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to),
                                        qt_error_string(errno)));
    // The new name is on the disk before the record stops holding the password.
    const int folder = ::open(QFile::encodeName(QFileInfo(to).path()).constData(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

} // namespace

Result UserDirectory::upgradeCurrentUser()
{
    const QString user = m_session.currentUser();
    if (!needsUpgrade())
        return {};
    MasterKeyPtr fresh;
    if (m_oldForm) {
        const ResultOf<MasterKeyPtr> key = freshKey(m_session.masterPassword());
        if (!key)
            return key.result();
        if (m_session.currentUser() != user)
            return Result::failure(QStringLiteral("The upgrade of \"%1\" was left: another user was opened.").arg(user));
        fresh = *key;
    }
    return upgradeCurrentUserWith(fresh);
}

Result UserDirectory::upgradeCurrentUserWith(const MasterKeyPtr& key)
{
    const QString user = m_session.currentUser();
    if (!needsUpgrade())
        return {};
    if (m_oldForm) {
        if (!key)
            return Result::failure(QStringLiteral("No key to seal the file of \"%1\" with.").arg(user));
        const ResultOf<QByteArray> bytes = sealedUserFileBytes(m_list, *key);
        if (!bytes)
            return bytes.result();
        const QString path = userFilePath(m_dataDir, user);
        const QString beside = upgradeCopyPath(m_dataDir, user);
        if (Result written = writeFileSafely(beside, *bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner); !written)
            return written;
        if (afterWriteStep)
            afterWriteStep(1);
        // Read back from the disk and compared, row by row, before the old file goes.
        UserFileBytes back;
        {
            QFile in(beside);
            if (in.open(QIODevice::ReadOnly))
                back.bytes = in.readAll();
        }
        const SealedOpen opened = openSealed(*key, back.bytes);
        CredentialList rows;
        bool same = opened.outcome == SealedOpen::Outcome::Opened;
        if (same) {
            const ResultOf<PayloadParts> parts = payloadParts(opened.payload);
            same = parts && loadWellFormedList(rows, opened.payload.sliced(parts->layoutFrom, parts->layoutSize)).isEmpty()
                   && rows.count() == m_list.count();
            for (int i = 0; same && i < rows.count(); ++i)
                same = rows.entry(i) == m_list.entry(i);
        }
        if (!same) {
            QFile::remove(beside);
            return Result::failure(QStringLiteral("The sealed file of \"%1\" did not read back as "
                                                  "its list; the old file stays as it was.")
                                       .arg(user));
        }
        if (Result moved = renameOver(beside, path); !moved) {
            QFile::remove(beside);
            return moved;
        }
        m_oldForm = false;
        m_session.setKey(key);
        m_agreedKey = key;
        m_shared.agree(m_dataDir, user, *bytes, true, true);
        if (afterWriteStep)
            afterWriteStep(2);
    }
    if (const std::optional<MasterRecord::Fields> stored = record(user)) {
        MasterRecord::Fields fields = *stored;
        fields.password = m_session.masterPassword();
        MasterRecord::Fields form = storedForm(user, fields);
        if (form.neverAsk && !form.holdsPassword) {
            // The keyring first: the record lets the password go only once it is kept there.
            if (Result kept = m_keyring->writeNow(user, fields.password); !kept)
                return kept;
            if (afterWriteStep)
                afterWriteStep(3);
        }
        if (Result written = writeRecord(user, fields); !written)
            return written;
        if (afterWriteStep)
            afterWriteStep(4);
    }
    return {};
}

void UserDirectory::removeCurrentUser()
{
    if (keyringAvailable() && isUsableUserName(m_session.currentUser()))
        (void)m_keyring->removeNow(m_session.currentUser());
    if (isUsableUserName(m_session.currentUser()))
        QFile::remove(userFilePath(m_dataDir, m_session.currentUser()));
    // The deleted user is never current again: logged out, no password, no list, so nothing
    // can write its file back.
    m_session.close();
    closeList();
}

void UserDirectory::removeStaleSaveFiles()
{
    ::removeStaleSaveFiles(m_dataDir);
}

bool UserDirectory::isListOpen() const
{
    return !m_openFor.isEmpty() && m_openFor == m_session.currentUser();
}

QString UserDirectory::keepUnmergedCopy()
{
    const QString user = m_session.currentUser();
    if (!m_session.key() || !m_sealFiles || m_oldForm)
        return QStringLiteral("The list as it is here could not be kept beside it (no key to seal it with).");
    const QString copy = userFilePath(m_dataDir, user) + QStringLiteral(".unmerged-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const ResultOf<QByteArray> bytes = sealedUserFileBytes(m_list, *m_session.key());
    if (!bytes)
        return QStringLiteral("The list as it is here could not be kept: %1").arg(bytes.text());
    if (const Result written = writeFileSafely(copy, *bytes); !written)
        return QStringLiteral("The list as it is here could not be kept: %1").arg(written.text());
    m_unmergedKey = m_session.key();
    m_unmergedUser = user;
    return QStringLiteral("The list as it is here is kept, sealed, in \"%1\", and merged at that log-in.")
        .arg(QDir::toNativeSeparators(copy));
}

void UserDirectory::mergeUnmergedCopies(const QString& password)
{
    const QString user = m_session.currentUser();
    const QString file = userFilePath(m_dataDir, user);
    if (file.isEmpty() || !m_sealFiles || m_oldForm)
        return;
    const QFileInfo info(file);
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
        if (m_unmergedKey && m_unmergedUser == user)
            opened = openSealed(*m_unmergedKey, bytes);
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
        takeMerged(m_list, mergeLists(std::nullopt, stateOf(m_list, true), *state, currentTimeMs()));
        merged << path;
    }
    if (merged.isEmpty())
        return;
    if (saveList()) {
        for (const QString& path : merged)
            QFile::remove(path);
        m_unmergedKey.reset();
        m_unmergedUser.clear();
    }
}
