#include "users/OlderFormUpgrade.h"

#include "platform/SafeFile.h"
#include "store/CredentialList.h"
#include "store/ListFormat.h"
#include "store/SealedFile.h"
#include "store/UserDatabase.h"
#include "users/OpenList.h"
#include "users/Session.h"
#include "users/UserRecords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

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

QString leftForAnother(const QString& user)
{
    return QStringLiteral("The upgrade of \"%1\" was left: another user was opened.").arg(user);
}

} // namespace

OlderFormUpgrade::OlderFormUpgrade(Session& session, CredentialList& list, OpenList& openList,
                                   UserRecords& records, KdfParameters kdf, WriteStepObserver afterWriteStep)
    : m_session(session), m_list(list), m_openList(openList), m_records(records), m_kdf(kdf),
      m_afterWriteStep(std::move(afterWriteStep))
{
}

void OlderFormUpgrade::settle(QString dataDir, bool sealFiles)
{
    m_dataDir = std::move(dataDir);
    m_sealFiles = sealFiles;
}

void OlderFormUpgrade::reached(WriteStep step) const
{
    if (m_afterWriteStep)
        m_afterWriteStep(step);
}

bool OlderFormUpgrade::isNeeded() const
{
    if (!m_sealFiles || !m_openList.isOpen() || m_openList.saveRefused())
        return false;
    if (m_openList.isOlderForm())
        return true;
    const QString& user = m_session.currentUser();
    const std::optional<MasterRecord::Fields> stored = m_records.read(user);
    return stored && stored->holdsPassword &&
           !m_records.storedForm(*stored, m_openList.sealsFileOf(user)).holdsPassword;
}

void OlderFormUpgrade::run(QObject* context, Done done)
{
    // Whether a never-ask record must let its password go depends on the keyring: that is
    // asked first, from the event loop. Nobody else's start asks the keyring anything.
    const std::optional<MasterRecord::Fields> stored = m_records.read(m_session.currentUser());
    if (stored && stored->neverAsk)
        return m_records.learnKeyring(context, [this, context, done] { begin(context, done); });
    begin(context, done);
}

void OlderFormUpgrade::begin(QObject* context, Done done)
{
    if (!isNeeded())
        return done(std::nullopt);
    if (!m_openList.isOlderForm())
        return runWith(nullptr, context, done);
    const QString user = m_session.currentUser();
    const QString password = m_session.masterPassword();
    const KdfParameters kdf = m_kdf;
    m_jobs.run(
        context, [password, kdf] { return MasterKey::deriveFresh(password, kdf); },
        [this, user, context, done](ResultOf<MasterKeyPtr> key) {
            if (!key)
                return done(key.result());
            if (m_session.currentUser() != user)
                return done(Result::failure(leftForAnother(user)));
            runWith(*key, context, done);
        });
}

Result OlderFormUpgrade::run()
{
    return waitForAnswer<std::optional<Result>>([this](QObject* context, Done done) {
               run(context, std::move(done));
           }).value_or(Result());
}

void OlderFormUpgrade::runWith(const MasterKeyPtr& key, QObject* context, Done done)
{
    const QString user = m_session.currentUser();
    if (!isNeeded())
        return done(std::nullopt);
    if (m_openList.isOlderForm()) {
        if (Result replaced = replaceOlderFile(user, key); !replaced)
            return done(replaced);
    }
    rewriteRecord(user, context, done);
}

Result OlderFormUpgrade::replaceOlderFile(const QString& user, const MasterKeyPtr& key)
{
    if (!key)
        return Result::failure(QStringLiteral("No key to seal the file of \"%1\" with.").arg(user));
    const ResultOf<QByteArray> bytes = sealedUserFileBytes(m_list, *key);
    if (!bytes)
        return bytes.result();
    const QString path = userFilePath(m_dataDir, user);
    const QString beside = upgradeCopyPath(m_dataDir, user);
    if (Result written = writeFileSafely(beside, *bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner); !written)
        return written;
    reached(WriteStep::UpgradeCopyWritten);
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
    m_openList.adoptSealedFile(user, key, *bytes);
    reached(WriteStep::UpgradeFileReplaced);
    return {};
}

void OlderFormUpgrade::rewriteRecord(const QString& user, QObject* context, Done done)
{
    const std::optional<MasterRecord::Fields> stored = m_records.read(user);
    if (!stored)
        return done(Result());
    MasterRecord::Fields fields = *stored;
    fields.password = m_session.masterPassword();
    const bool sealed = m_openList.sealsFileOf(user);
    const auto write = [this, user, fields, sealed, context, done] {
        m_records.write(user, fields, sealed, context, [this, done](Result written) {
            if (written)
                reached(WriteStep::UpgradeRecordRewritten);
            done(written);
        });
    };
    m_records.learnKeyring(context, [this, user, fields, sealed, context, done, write] {
        const MasterRecord::Fields form = m_records.storedForm(fields, sealed);
        if (!form.neverAsk || form.holdsPassword)
            return write();
        // The keyring first: the record lets the password go only once it is kept there.
        m_records.keepPassword(user, fields.password, context, [this, done, write](Result kept) {
            if (!kept)
                return done(kept);
            reached(WriteStep::UpgradePasswordKept);
            write();
        });
    });
}
