#include "users/OpenList.h"

#include "store/CredentialList.h"
#include "store/SealedFile.h"
#include "store/SharedUserFile.h"
#include "store/UserDatabase.h"
#include "users/OffThread.h"
#include "users/Session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

OpenList::OpenList(Session& session, CredentialList& list, KdfParameters kdf)
    : m_session(session), m_list(list), m_kdf(kdf)
{
}

void OpenList::settle(QString dataDir, bool sealFiles)
{
    m_dataDir = std::move(dataDir);
    m_sealFiles = sealFiles;
}

bool OpenList::sealsFileOf(const QString& user) const
{
    return m_sealFiles && (user != m_session.currentUser() || !m_oldForm);
}

bool OpenList::saveRefused() const
{
    return !m_saveRefusedFor.isEmpty() && m_saveRefusedFor == m_session.currentUser();
}

void OpenList::takeKeyAtNextOpening(const QString& user, MasterKeyPtr key)
{
    m_createdFor = user;
    m_createdKey = std::move(key);
}

void OpenList::adoptSealedFile(const QString& user, const MasterKeyPtr& key, const QByteArray& bytes)
{
    m_oldForm = false;
    m_session.setKey(key);
    m_agreedKey = key;
    m_shared.agree(m_dataDir, user, bytes, true, true);
}

ResultOf<MasterKeyPtr> OpenList::freshKey(const QString& password) const
{
    const KdfParameters kdf = m_kdf;
    return runOffThread([password, kdf] { return MasterKey::deriveFresh(password, kdf); });
}

std::optional<QString> OpenList::open()
{
    const Opening opening = openWith(m_session.masterPassword(), false);
    if (opening.outcome == Opening::Outcome::Opened)
        return std::nullopt;
    return opening.message;
}

bool OpenList::isOpen() const
{
    return !m_openFor.isEmpty() && m_openFor == m_session.currentUser();
}

void OpenList::close()
{
    m_shared.forget();
    m_otherSaltKeys.clear();
    m_agreedKey.reset();
    m_agreedPassword.clear();
    m_outsideProblem = OutsideProblem::None;
    m_mergeAgainInMs = 0;
    m_openFor.clear();
    m_oldForm = false;
    m_saveRefusedFor.clear();
    m_list.clear();
}

Result OpenList::save()
{
    return saveWith(m_session.masterPassword(), m_session.key());
}

Result OpenList::saveWith(const QString& password, const MasterKeyPtr& key)
{
    const QString& user = m_session.currentUser();
    if (saveRefused())
        return Result::failure(QStringLiteral("Nothing was saved: the file of \"%1\" could not be "
                                              "read when it was opened, and this list would replace it.")
                                   .arg(user));
    if (!isOpen())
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

void OpenList::save(QObject* context, std::function<void(Result)> done)
{
    const MasterKeyPtr key = m_session.key();
    // A list opened sealed holds its key; one without has nothing on disk to derive for.
    if (!m_sealFiles || m_oldForm || !key || !isOpen() || saveRefused())
        return done(save());
    const QString user = m_session.currentUser();
    m_otherSaltKeys.deriveMissing(agreedPasswordOr(m_session.masterPassword()), sealedHeads(user),
                                  {agreedKeyOr(key), key}, context, [this, user, done] {
                                      if (m_session.currentUser() != user)
                                          return done(Result::failure(QStringLiteral(
                                              "Nothing was saved for \"%1\": another user was opened.").arg(user)));
                                      done(save());
                                  });
}

QList<QByteArray> OpenList::sealedHeads(const QString& user) const
{
    QList<QByteArray> heads;
    for (const QString& path : QStringList{userFilePath(m_dataDir, user)} + conflictCopiesOf(m_dataDir, user)) {
        QFile in(path);
        if (in.open(QIODevice::ReadOnly))
            heads << in.read(kSealedHeaderBytes + kSealedTagBytes);
    }
    return heads;
}

SharedUserFile::Outcome OpenList::syncShared(const QString& password, const MasterKeyPtr& key,
                                             bool localChange, bool writeIfRemoved)
{
    // A file in the older form stays in it until the upgrade has read the sealed one back.
    const bool sealed = m_sealFiles && !m_oldForm;
    MasterKeyPtr adopted;
    const MasterKeyPtr openWith = agreedKeyOr(key);
    const QString openPassword = agreedPasswordOr(password);
    // A file or conflict copy sealed elsewhere with another salt (the same password given there
    // anew) opens only with a key derived for it: derived here, off the GUI thread and before
    // the lock is taken, so that the merge under the lock only looks it up.
    if (sealed && m_shared.isOpen())
        m_otherSaltKeys.deriveMissing(openPassword, sealedHeads(m_shared.userName()), {openWith, key});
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

std::optional<QString> OpenList::describe(const SharedUserFile::Outcome& outcome)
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
    case Kind::Waiting:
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

std::optional<QString> OpenList::mergeOutsideChanges()
{
    m_mergeAgainInMs = 0;
    if (!isOpen() || !m_shared.isOpen() || m_shared.userName() != m_session.currentUser() ||
        saveRefused() || m_outsideProblem != OutsideProblem::None)
        return std::nullopt;
    const SharedUserFile::Outcome outcome = syncShared(m_session.masterPassword(), m_session.key(), false, false);
    m_mergeAgainInMs = outcome.askAgainInMs;
    return describe(outcome);
}

Result OpenList::writeRemovedFileAgain()
{
    if (!isOpen())
        return Result::failure(QStringLiteral("No list is open."));
    const SharedUserFile::Outcome outcome = syncShared(m_session.masterPassword(), m_session.key(), true, true);
    if (const std::optional<QString> problem = describe(outcome))
        return Result::failure(*problem);
    return {};
}

QString OpenList::keepUnmergedCopy()
{
    if (!m_session.key() || !m_sealFiles || m_oldForm)
        return QStringLiteral("The list as it is here could not be kept beside it (no key to seal it with).");
    const QString user = m_session.currentUser();
    return m_unmerged.keep(user, userFilePath(m_dataDir, user), m_list, m_session.key());
}

bool OpenList::mayMergeUnmergedCopies() const
{
    return m_sealFiles && !m_oldForm && isOpen() && !saveRefused() &&
           UnmergedCopies::anyBeside(userFilePath(m_dataDir, m_session.currentUser()));
}

void OpenList::mergeUnmergedCopies(const QString& password)
{
    waitForAnswer<int>([&](QObject* context, std::function<void(int)> done) {
        mergeUnmergedCopies(password, context, [done] { done(0); });
    });
}

void OpenList::mergeUnmergedCopies(const QString& password, QObject* context, std::function<void()> then)
{
    if (!mayMergeUnmergedCopies())
        return then();
    const QString user = m_session.currentUser();
    const QString file = userFilePath(m_dataDir, user);
    const MasterKeyPtr key = m_unmerged.keyFor(user);
    m_jobs.run(
        context, [file, key, password] { return UnmergedCopies::open(file, key, password); },
        [this, user, context, then](std::vector<UnmergedCopies::Opened> opened) {
            if (m_session.currentUser() != user || !isOpen())
                return then();
            const QStringList merged = UnmergedCopies::mergeInto(m_list, std::move(opened));
            if (merged.isEmpty())
                return then();
            save(context, [this, merged, then](const Result& saved) {
                if (saved)
                    m_unmerged.drop(merged);
                then();
            });
        });
}
