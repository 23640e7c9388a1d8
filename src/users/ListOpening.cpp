// How OpenList opens the current user's list: the file read on the GUI thread, its key derived
// off it, the list taken in on the GUI thread again. Either waited for (the prompt, a switch),
// or left to the event loop (the start, which must not run a nested loop).
#include "users/OpenList.h"

#include "platform/SafeFile.h"
#include "store/CredentialList.h"
#include "store/SharedUserFile.h"
#include "store/UserDatabase.h"
#include "users/OffThread.h"
#include "users/Session.h"

#include <QDir>
#include <QFileInfo>

struct OpenList::OpeningWork
{
    QString user;
    QString password;
    bool typed = false;
    UserFileBytes file;
    MasterKeyPtr known;
    // The file is sealed and read: what is left is its key's derivation, then finish().
    bool derive = false;
};

OpenList::Opening OpenList::openWith(const QString& password, bool typed)
{
    OpeningWork work;
    if (const std::optional<Opening> done = beginOpening(password, typed, work))
        return *done;
    if (work.derive) {
        runOffThread([&] {
            openUserFile(work.file, work.password, work.known);
            return 0;
        });
        // Everything else went on meanwhile: the person may have picked another user.
        if (m_session.currentUser() != work.user)
            return Opening{Opening::Outcome::Abandoned, {}};
    }
    const Opening opening = finishOpening(work);
    if (opening.outcome == Opening::Outcome::Opened)
        mergeUnmergedCopies(work.password);
    return opening;
}

void OpenList::openWith(const QString& password, bool typed, QObject* context,
                        std::function<void(Opening)> done)
{
    auto work = std::make_shared<OpeningWork>();
    if (const std::optional<Opening> now = beginOpening(password, typed, *work))
        return done(*now);
    // Once the list is in, what an earlier run kept beside its file joins it.
    const auto finish = [this, work, context, done] {
        const Opening opening = finishOpening(*work);
        if (opening.outcome != Opening::Outcome::Opened)
            return done(opening);
        mergeUnmergedCopies(work->password, context, [done, opening] { done(opening); });
    };
    if (!work->derive)
        return finish();
    m_jobs.run(
        context,
        [work] {
            openUserFile(work->file, work->password, work->known);
            return 0;
        },
        [this, work, done, finish](int) {
            if (m_session.currentUser() != work->user)
                return done(Opening{Opening::Outcome::Abandoned, {}});
            finish();
        });
}

std::optional<OpenList::Opening> OpenList::beginOpening(const QString& password, bool typed,
                                                        OpeningWork& work)
{
    using Outcome = UserFileLoad::Outcome;
    // Each load decides anew whether this user's file may be saved over.
    m_saveRefusedFor.clear();
    m_openFor.clear();
    m_oldForm = false;
    m_otherSaltKeys.clear();
    // Nothing of another user's list may stay while this one's key is derived: fills and the
    // window are served meanwhile, and the session may already be logged in (never asked).
    m_list.clear();
    m_shared.forget();
    m_outsideProblem = OutsideProblem::None;
    work.user = m_session.currentUser();
    work.password = password;
    work.typed = typed;
    work.known = m_createdFor == work.user ? m_createdKey : m_session.key();
    m_createdFor.clear();
    m_createdKey.reset();
    if (!isUsableUserName(work.user) || !QFileInfo::exists(userFilePath(m_dataDir, work.user))) {
        // No file yet: written sealed or not at its first save.
        m_oldForm = !m_sealFiles;
        if (isUsableUserName(work.user))
            m_shared.agree(m_dataDir, work.user, {}, false, true);
        return markOpened(work.user, password, nullptr);
    }
    work.file = readUserFile(m_dataDir, work.user);
    work.derive = work.file.load.outcome == Outcome::Loaded && work.file.load.sealed;
    return std::nullopt;
}

OpenList::Opening OpenList::markOpened(const QString& user, const QString& password,
                                       const MasterKeyPtr& key)
{
    m_session.setMasterPassword(password);
    m_session.setKey(key);
    m_agreedKey = key;
    m_agreedPassword = password;
    m_openFor = user;
    return Opening{};
}

OpenList::Opening OpenList::finishOpening(OpeningWork& work)
{
    using Outcome = UserFileLoad::Outcome;
    const QString& user = work.user;
    const QString& password = work.password;
    UserFileBytes& file = work.file;
    if (file.load.outcome == Outcome::NotOpened && work.typed) {
        m_list.clear();
        return Opening{Opening::Outcome::WrongPassword, {}};
    }
    // The bytes as read are what this program and the file agree on; an older file's are
    // deciphered in place by the load.
    const QByteArray asRead = file.bytes;
    UserFileLoad load = loadOpenedUserFile(m_list, file, password);
    if (load.outcome == Outcome::NotAList && work.typed && !load.sealed) {
        // A typed password that makes no list of an older file is a wrong password, not damage:
        // the older form carries no check of its own (a user without a record on this machine).
        m_list.clear();
        return Opening{Opening::Outcome::WrongPassword, {}};
    }
    if (load.outcome == Outcome::Loaded || load.outcome == Outcome::Missing) {
        m_oldForm = !load.sealed;
        m_shared.agree(m_dataDir, user, asRead, load.outcome == Outcome::Loaded, load.identified);
        return markOpened(user, password, file.key);
    }
    if (load.outcome == Outcome::NotOpened) {
        // The password kept for the user does not open it: that is damage, kept as it is.
        const KeptCopy copy = keepCopyOfUserFile(m_dataDir, user);
        if (copy.failure)
            load.copyError = QStringLiteral("Cannot write file \"%1\": %2")
                                 .arg(QDir::toNativeSeparators(copy.path), *copy.failure);
        else
            load.keptCopy = copy.path;
    }

    const QString path = QDir::toNativeSeparators(userFilePath(m_dataDir, user));
    QString text;
    switch (load.outcome) {
    case Outcome::Unreadable:
        text = QStringLiteral("The entries of \"%1\" cannot be read from \"%2\": %3.")
                   .arg(user, path, load.reason);
        break;
    case Outcome::NotOpened:
        text = QStringLiteral("The file \"%2\" of \"%1\" does not open with the master password "
                              "kept for it: the file was changed or damaged.")
                   .arg(user, path);
        break;
    case Outcome::Refused:
        text = QStringLiteral("The file \"%2\" of \"%1\" cannot be opened: %3.").arg(user, path, load.reason);
        break;
    default:
        text = QStringLiteral("The file \"%2\" of \"%1\" does not read as a list of entries "
                              "(%3): the master password in the settings does not "
                              "open it, or the file is damaged.")
                   .arg(user, path, load.reason);
        break;
    }
    if (!load.keptCopy.isEmpty())
        text += QStringLiteral(" An exact copy of it is kept as \"%1\"; the list starts empty.")
                    .arg(QDir::toNativeSeparators(load.keptCopy));
    if (!load.saveAllowed()) {
        if (!load.copyError.isEmpty())
            text += QStringLiteral(" No copy of it could be kept: %1.").arg(load.copyError);
        text += QStringLiteral(" Nothing is saved for this user until the file can be read.");
        m_saveRefusedFor = user;
    }
    m_oldForm = !load.sealed;
    // A damaged file kept as a copy may be saved over, as it was read.
    if (load.saveAllowed())
        m_shared.agree(m_dataDir, user, asRead, true, false);
    markOpened(user, password, nullptr);
    return Opening{Opening::Outcome::Problem, text};
}
