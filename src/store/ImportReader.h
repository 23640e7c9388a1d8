#pragma once

#include "store/CredentialEntry.h"
#include "store/OneTimeCode.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// Reading the logins that other programs (and Torvane itself) export, to import them. The
// kind of file is told by its content, never by its name: a CSV by its header line, Torvane's
// own CSV (which has none) by its first line of seven quoted fields split by ";", the cloud
// manager's JSON by its "items". Every text is read as UTF-8, except Torvane's own CSV, which
// is in the 8-bit code page unless it begins with a byte-order mark (then it is UTF-8).
//
// A login of another program becomes one entry for each of its page addresses, since an entry
// fills the pages of one address. The address of an app (android://, androidapp://,
// iosapp://) fills no page: beside page addresses it is left out, and a login for an app only
// is kept as one entry with the app's address, which no lookup by site ever takes.
enum class ImportFormat {
    None,
    ChromiumCsv,   // name,url,username,password[,note]
    FirefoxCsv,    // url,username,password,httpRealm,formActionOrigin,guid,timeCreated,...
    KeePassXcCsv,  // Group,Title,Username,Password,URL,Notes,TOTP,Icon,Last Modified,Created
    BitwardenCsv,  // folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,...
    BitwardenJson, // {"items": [{"name", "login": {"username", "password", "uris": [{"uri"}]}}]}
    TorvaneCsv,    // the seven cells of each entry, quoted, split by ";", no header; an eighth
                   // "@totp=<URI>" for an entry with a code key
};

// The cells under which an imported login and password are kept: they name no field of a
// page, so the add-on fills them into the fields of those roles.
inline constexpr QStringView kUsernameRoleCell = u"@username=";
inline constexpr QStringView kPasswordRoleCell = u"@password=";

// Why a whole file is refused; nothing of it is imported.
struct ImportFileProblem
{
    enum class Kind {
        CannotRead,     // `reason`: the system's
        TooLarge,       // more than kMaxImportBytes
        UnknownFormat,  // none of the formats above
        Encrypted,      // an encrypted JSON export
        NotUtf8,        // `where`: the line
        QuoteNotClosed, // `where`: the line where the quoted field begins
        BadJson,        // `where`: the byte offset
    };
    Kind kind = Kind::UnknownFormat;
    qsizetype where = 0;
    QString reason;
};

// Why one row (a CSV record, a JSON item) is left out; the others are imported.
struct ImportRowProblem
{
    enum class Kind {
        FieldCount,     // `count` fields where the header has `expected`
        TextAfterQuote, // text between a closing quote and the separator
        NotALogin,      // a note, a card, an identity...
        NoPassword,
        NoNameOrAddress,
        TooLong,        // a cell longer than the list's file can hold
        Repeats,        // the same entry as row `other` of the file
    };
    int number = 0; // the line of a CSV record, the item of a JSON file (from 1)
    Kind kind = Kind::FieldCount;
    int count = 0;
    int expected = 0;
    int other = 0;
    bool operator==(const ImportRowProblem&) const = default;
};

// One entry of a login; a login with several page addresses gives several, of one number.
struct ImportedRow
{
    int number = 0;
    CredentialEntry entry;
};

// What the logins read hold that their entries cannot: each a count of logins that gave
// entries and had it.
struct ImportLeftBehind
{
    int notes = 0;
    int customFields = 0;
    int httpRealms = 0;   // an HTTP authentication's realm: a dialog of the browser, not a form
    int reprompts = 0;    // the other program asks its master password again for them
    int passkeys = 0;
    int appAddresses = 0; // an app's address beside page addresses
    bool any() const
    {
        return notes + customFields + httpRealms + reprompts + passkeys + appAddresses > 0;
    }
};

// A login whose code key does not read: it is imported without the key.
struct ImportCodeKeyProblem
{
    int number = 0; // as ImportRowProblem's
    CodeKeyProblem problem = CodeKeyProblem::Empty;
    bool operator==(const ImportCodeKeyProblem&) const = default;
};

struct ImportReading
{
    ImportFormat format = ImportFormat::None;
    std::optional<ImportFileProblem> refused;
    std::vector<ImportedRow> rows;
    std::vector<ImportRowProblem> problems;
    ImportLeftBehind leftBehind;
    int severalAddresses = 0;      // logins with more than one page address
    int severalAddressEntries = 0; // the entries those logins give, one per address
    int appOnly = 0;               // logins for an app only, kept with the app's address
    int withCodes = 0;             // logins whose entries carry the key of their two-factor codes
    std::vector<ImportCodeKeyProblem> codeKeyProblems;
    // A JSON file's rows are numbered by item, a CSV file's by line.
    bool numbersItems() const { return format == ImportFormat::BitwardenJson; }
};

// Far more than any export of logins; a larger file is refused before it is read.
inline constexpr qint64 kMaxImportBytes = 64 * 1024 * 1024;

// Reads `bytes` (overwritten with zeros once read) as one of the formats.
ImportReading readImportBytes(QByteArray bytes);
ImportReading readImportFile(const QString& path);

// Overwrites the passwords (every cell) that a reading holds before it goes.
void wipeReading(ImportReading& reading);
// Overwrites a text's characters with zeros when nothing else shares them.
void wipeText(QString& text);
void wipeBytes(QByteArray& bytes);
