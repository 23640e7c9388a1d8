#include "users/UserRecords.h"

#include "users/OffThread.h"

#include <QPointer>

QString UserRecords::recordName(const QString& user)
{
    return user + QStringLiteral("_MasterPassword");
}

bool UserRecords::has(const QString& user) const
{
    return m_settings.exists(recordName(user));
}

std::optional<MasterRecord::Fields> UserRecords::read(const QString& user) const
{
    const std::optional<QString> stored = m_settings.readString(recordName(user));
    if (!stored)
        return std::nullopt;
    return MasterRecord::Fields::parse(MasterRecord::fromStored(*stored, m_recordKey));
}

void UserRecords::write(const QString& user, const MasterRecord::Fields& fields, bool fileSealed,
                        QObject* context, std::function<void(Result)> done)
{
    learnKeyring(context, [this, user, fields, fileSealed, context = QPointer(context), done] {
        // The record written; then, where it keeps the password (never-ask undone, or the
        // keyring refused), nothing of it stays in the keyring.
        const auto finish = [this, user, neverAsk = fields.neverAsk, context, done](const MasterRecord::Fields& stored) {
            if (!context)
                return;
            const Result written = writeStored(user, stored);
            if (!written || (neverAsk && !stored.holdsPassword) || !keyringAvailable())
                return done(written);
            m_keyring->remove(user, [context, written, done](const Result&) {
                if (context)
                    done(written);
            });
        };
        MasterRecord::Fields stored = storedForm(fields, fileSealed);
        if (!stored.neverAsk || stored.holdsPassword)
            return finish(stored);
        // Into the keyring before the record lets it go; where the keyring refuses, the record
        // keeps it, as before.
        m_keyring->write(user, fields.password,
                         [finish, stored, password = fields.password](const Result& kept) mutable {
                             if (!kept) {
                                 stored.holdsPassword = true;
                                 stored.password = password;
                             }
                             finish(stored);
                         });
    });
}

Result UserRecords::write(const QString& user, const MasterRecord::Fields& fields, bool fileSealed)
{
    return waitForAnswer<Result>([&](QObject* context, std::function<void(Result)> done) {
        write(user, fields, fileSealed, context, std::move(done));
    });
}

Result UserRecords::writeStored(const QString& user, const MasterRecord::Fields& stored)
{
    return m_settings.writeString(recordName(user), MasterRecord::toStored(stored.plain(), m_recordKey));
}

MasterRecord::Fields UserRecords::storedForm(MasterRecord::Fields fields, bool fileSealed) const
{
    // The password stays in the record where nothing else can open the file: the older form
    // (the installation's choice, or a file not yet upgraded), and never-ask without a keyring,
    // whose list must open without typing.
    fields.holdsPassword = !fileSealed || (fields.neverAsk && !keyringAvailable());
    if (!fields.holdsPassword)
        fields.password.clear();
    return fields;
}

void UserRecords::learnKeyring(QObject* context, std::function<void()> then)
{
    if (!m_keyring || m_keyringAnswers)
        return then();
    m_keyring->probe([this, context = QPointer(context), then](bool answers) {
        // Two that asked at once hear the first answer.
        if (!m_keyringAnswers)
            m_keyringAnswers = answers;
        if (context)
            then();
    });
}

bool UserRecords::keyringAvailable() const
{
    if (!m_keyring)
        return false;
    if (!m_keyringAnswers)
        m_keyringAnswers = m_keyring->available();
    return *m_keyringAnswers;
}

ResultOf<QString> UserRecords::keptPassword(const QString& user) const
{
    if (!m_keyring)
        return Result::failure(QStringLiteral("there is no desktop keyring"));
    return passwordFromKeyring(m_keyring->readNow(user));
}

void UserRecords::keepPassword(const QString& user, const QString& password, QObject* context,
                               std::function<void(Result)> done)
{
    if (!m_keyring)
        return done(Result::failure(QStringLiteral("there is no desktop keyring")));
    m_keyring->write(user, password, [context = QPointer(context), done](const Result& kept) {
        if (context)
            done(kept);
    });
}

void UserRecords::forgetPassword(const QString& user)
{
    if (keyringAvailable())
        (void)m_keyring->removeNow(user);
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
