#include "users/UserRecords.h"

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

Result UserRecords::write(const QString& user, const MasterRecord::Fields& fields, bool fileSealed)
{
    MasterRecord::Fields stored = storedForm(fields, fileSealed);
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

Result UserRecords::keepPassword(const QString& user, const QString& password)
{
    if (!m_keyring)
        return Result::failure(QStringLiteral("there is no desktop keyring"));
    return m_keyring->writeNow(user, password);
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
