#pragma once

#include <QString>

class ProfileFile;

#include <array>

// The numbers of the message table's texts (language files keep them as "00", "01", ...).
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
    // The import (22 to 46).
    ImportUnknownFormat = 22,
    ImportEncrypted = 23,
    ImportNotUtf8 = 24,
    ImportQuoteNotClosed = 25,
    ImportBadJson = 26,
    ImportCannotRead = 27,
    ImportTooLarge = 28,
    ImportToAdd = 29,
    ImportAlreadyThere = 30,
    ImportRowsLeftOut = 31,
    ImportLine = 32,
    ImportItem = 33,
    ImportFieldCount = 34,
    ImportTextAfterQuote = 35,
    ImportNotALogin = 36,
    ImportNoPassword = 37,
    ImportNoNameOrAddress = 38,
    ImportTooLong = 39,
    ImportRepeatsLine = 40,
    ImportRepeatsItem = 41,
    ImportNothing = 42,
    ImportButton = 43,
    ImportUpdateButton = 44,
    ImportCancelButton = 45,
    ImportDone = 46,
    // What the import's summary says of what an entry cannot hold (47 to 56).
    ImportSeveralAddresses = 47,
    ImportAppOnly = 48,
    ImportNotCarried = 49,
    ImportNotCarriedNotes = 50,
    ImportNotCarriedFields = 51,
    ImportWithCodes = 52, // once a count of what was left behind; codes are carried now
    ImportNotCarriedRealms = 53,
    ImportNotCarriedReprompt = 54,
    ImportNotCarriedPasskeys = 55,
    ImportNotCarriedAppAddresses = 56,
    // The login a save offer changes, under its question.
    OfferLogin = 57,
    // How many submitted logins that came while an offer waited were not stored.
    CapturesNotTaken = 58,
    // Two-factor code keys: the import's, the reasons a key does not read, the window's (59 on).
    ImportCodeKeysNotRead = 59,
    CodeKeyEmpty = 60,
    CodeKeyNotTotpUri = 61,
    CodeKeyNoSecret = 62,
    CodeKeySecretNotBase32 = 63,
    CodeKeyUnknownAlgorithm = 64,
    CodeKeyDigitsOutOfRange = 65,
    CodeKeyPeriodOutOfRange = 66,
    CodeKeyRefused = 67,
    CodeKeyRemoveAsk = 68,
    CodeKeyNoQrCode = 69,
    CodeKeyPictureNotRead = 70,
    CodeSecondsLeft = 71,
};

// The numbered texts the program shows outside its window captions. A language file may
// replace them; readers fetch a text at the moment they show it.
class MessageTable
{
public:
    static constexpr int Count = 72;

    MessageTable() { reset(); }

    // Back to the built-in Polish texts.
    void reset();
    const QString& text(Message message) const { return text(static_cast<int>(message)); }
    const QString& text(int number) const { return m_texts.at(number); }
    void setText(int number, const QString& text) { m_texts.at(number) = text; }
    // The key a language file uses for a message: "00", "01", ...
    static QString key(int number);
    // Every text from a language file's [Messages] section; a missing one reads as "-".
    void readFrom(const ProfileFile& file);

private:
    std::array<QString, Count> m_texts;
};

// The decimal text of `number`, right-aligned in `width` characters, "0" in place of blanks.
QString zeroPadded(int number, int width);
// In language files "|" stands for a line feed.
QString barsToLineBreaks(QString text);
