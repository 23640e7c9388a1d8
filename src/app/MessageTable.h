#pragma once

#include <QString>

class ProfileFile;

#include <array>

// The numbers of the message table's texts (language files keep them as "00" to "21").
enum class Message : int {
    WrongOldPassword = 0,
    PasswordsDiffer = 1,
    PasswordTooShort = 2,
    WrongBackupPassword = 3,
    LoggedOutAtFill = 4,
    FormFilled = 5,
    OfferToUpdate = 6,
    EntryAdded = 7,
    PasswordChanged = 8,
    BackupSaved = 9,
    BackupRestored = 10,
    NewVersion = 11,
    LatestVersion = 12,
    UserNameTooShort = 13,
    UserExists = 14,
    ChangesSaved = 15,
    ConfirmDeleteUser = 16,
    LogInFirst = 17,
    UserCreated = 18,
    UserNameUnusable = 19,
    PasswordUnstorable = 20,
    FilesSealed = 21,
};

// The 22 numbered texts the program shows outside its window captions. A language file may
// replace them; readers fetch a text at the moment they show it.
class MessageTable
{
public:
    static constexpr int Count = 22;

    MessageTable() { reset(); }

    // Back to the built-in Polish texts.
    void reset();
    const QString& text(Message message) const { return text(static_cast<int>(message)); }
    const QString& text(int number) const { return m_texts.at(number); }
    void setText(int number, const QString& text) { m_texts.at(number) = text; }
    // The key a language file uses for a message: "00" to "21".
    static QString key(int number);
    // Every text from a language file's [Messages] section; a missing one reads as "-".
    void readFrom(const ProfileFile& file);

private:
    std::array<QString, Count> m_texts;
};

// The decimal text of `number`, right-aligned in `width` characters, "0" in place of blanks.
QString ZeroPadded(int number, int width);
// In language files "|" stands for a line feed.
QString BarsToLineBreaks(QString text);
