#pragma once

#include "platform/DesktopKeyring.h"
#include "platform/Result.h"
#include "platform/SettingsStore.h"
#include "users/MasterRecord.h"

#include <QString>

#include <functional>
#include <optional>

class QObject;

// The users' master records in the settings ("<user>_MasterPassword", enciphered with the
// record key), and the desktop keyring that keeps a never-ask user's password where their file
// is sealed and the record need not hold it.
class UserRecords
{
public:
    explicit UserRecords(QString recordKey) : m_recordKey(std::move(recordKey)) {}
    void setRecordKey(QString recordKey) { m_recordKey = std::move(recordKey); }
    // Null (or one with no Secret Service answering) keeps the password in the record, as
    // before.
    void setKeyring(DesktopKeyring* keyring) { m_keyring = keyring; }

    bool has(const QString& user) const;
    std::optional<MasterRecord::Fields> read(const QString& user) const;
    // Writes the record in its stored form for a user whose file is sealed or not. A never-ask
    // password that the record lets go is put in the keyring first; where the keyring refuses,
    // the record keeps it. Whatever the record keeps, the keyring then holds nothing of. The
    // keyring's answers come through the event loop: `done` gets the outcome there (at once
    // where the keyring plays no part), never when `context` is gone by then.
    void write(const QString& user, const MasterRecord::Fields& fields, bool fileSealed, QObject* context,
               std::function<void(Result)> done);
    // The same, waiting for the keyring in a nested event loop.
    Result write(const QString& user, const MasterRecord::Fields& fields, bool fileSealed);
    // The record as it is stored: without the password where the file is sealed and nothing
    // else needs it. Asks whether a keyring answers, waiting for it, unless that is known.
    MasterRecord::Fields storedForm(MasterRecord::Fields fields, bool fileSealed) const;
    // Whether a keyring answers is asked once, from the event loop: `then` runs once it is
    // known (at once when it is), so that storedForm() waits for nothing; never when `context`
    // is gone by then.
    void learnKeyring(QObject* context, std::function<void()> then);

    // A never-ask user's password from the keyring, or why there is none.
    ResultOf<QString> keptPassword(const QString& user) const;
    // Into the keyring, before a record lets the password go: `done` gets the outcome from the
    // event loop, never when `context` is gone by then.
    void keepPassword(const QString& user, const QString& password, QObject* context,
                      std::function<void(Result)> done);
    // Nothing of the user stays in the keyring (where there is one).
    void forgetPassword(const QString& user);

private:
    // Whether a never-ask password goes to the keyring: asked once, then remembered.
    bool keyringAvailable() const;
    Result writeStored(const QString& user, const MasterRecord::Fields& stored);
    static QString recordName(const QString& user);

    QString m_recordKey;
    SettingsStore m_settings;
    DesktopKeyring* m_keyring = nullptr;
    mutable std::optional<bool> m_keyringAnswers;
};

// A never-ask user's password as the desktop keyring gave it, or why there is none.
ResultOf<QString> passwordFromKeyring(DesktopKeyring::Read read);
