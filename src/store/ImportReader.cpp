#include "store/ImportReader.h"

#include "platform/AnsiCodePage.h"
#include "store/CredentialList.h"
#include "store/CsvRecords.h"
#include "store/ListFormat.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringDecoder>
#include <QUrl>

#include <sodium.h>

#include <array>

namespace {

using Kind = ImportRowProblem::Kind;

// Where each format keeps the parts of a login; -1 where it has none.
struct CsvColumns
{
    ImportFormat format;
    QStringView header;
    int name;
    int url;
    int username;
    int password;
    int type = -1; // a row is a login only when this column says "login"
    // What an entry has no place for, said in the summary.
    int notes = -1;
    int fields = -1;
    int totp = -1;
    int realm = -1;
    int reprompt = -1;
};

constexpr std::array<CsvColumns, 5> kCsvFormats = {{
    {ImportFormat::ChromiumCsv, u"name,url,username,password,note", 0, 1, 2, 3, -1, 4},
    // Older Chromium versions wrote no note column.
    {ImportFormat::ChromiumCsv, u"name,url,username,password", 0, 1, 2, 3},
    {ImportFormat::FirefoxCsv,
     u"url,username,password,httpRealm,formActionOrigin,guid,timeCreated,timeLastUsed,timePasswordChanged", -1, 0, 1,
     2, -1, -1, -1, -1, 3},
    {ImportFormat::KeePassXcCsv, u"Group,Title,Username,Password,URL,Notes,TOTP,Icon,Last Modified,Created", 1, 4, 2,
     3, -1, 5, -1, 6},
    {ImportFormat::BitwardenCsv,
     u"folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp", 3, 7, 8, 9,
     2, 4, 5, 10, -1, 6},
}};

QByteArrayView withoutBom(QByteArrayView bytes, bool* hadBom)
{
    *hadBom = bytes.startsWith("\xEF\xBB\xBF");
    return *hadBom ? bytes.sliced(3) : bytes;
}

// The host of an address, for a login that has no name of its own.
QString hostOf(const QString& address)
{
    return QUrl::fromUserInput(address).host();
}

bool fitsInACell(const QString& cell)
{
    // A code unit takes at most three bytes of UTF-8.
    return cell.size() * 3 <= kMaxCellBytes || cell.toUtf8().size() <= kMaxCellBytes;
}

bool fitsInTheList(const CredentialEntry& entry)
{
    for (const QString& cell : entry.cells) {
        if (!fitsInACell(cell))
            return false;
    }
    return true;
}

// One login as another program keeps it, with what its entries have no place for.
struct Login
{
    QString name;
    QStringList addresses; // in the file's order, as the file gives them
    QString username;
    QString password;
    bool notes = false;
    bool customFields = false;
    QString codeKey; // as the file gives it: an otpauth URI or a bare secret
    bool httpRealm = false;
    bool reprompt = false;
    bool passkey = false;

    ~Login()
    {
        wipeText(username);
        wipeText(password);
        wipeText(codeKey);
        for (QString& address : addresses)
            wipeText(address);
    }
};

bool isAppAddress(QStringView address)
{
    for (QStringView scheme : {u"android://", u"androidapp://", u"iosapp://"}) {
        if (address.startsWith(scheme, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The entry of a login for one address, or why there is none.
std::optional<Kind> loginEntry(const QString& name, const QString& url, const QString& username,
                               const QString& password, CredentialEntry& entry)
{
    QString shown = name.trimmed().isEmpty() ? hostOf(url) : name;
    if (shown.isEmpty())
        shown = url;
    if (shown.isEmpty())
        return Kind::NoNameOrAddress;
    entry.cells = {QStringLiteral("P"), shown, url, kUsernameRoleCell + username, kPasswordRoleCell + password,
                   QString(), QString()};
    if (!fitsInTheList(entry))
        return Kind::TooLong;
    return std::nullopt;
}

// The addresses a login's entries are made for: each page address once (the same once
// normalised is the same), else the first app address, else none (one entry without one).
QStringList entryAddresses(const QStringList& addresses, bool* appLeftOut)
{
    QStringList pages;
    QSet<QString> normalised;
    QString app;
    for (const QString& given : addresses) {
        const QString address = given.trimmed();
        if (address.isEmpty())
            continue;
        if (isAppAddress(address)) {
            if (app.isEmpty())
                app = address;
            continue;
        }
        // Nearly every login has one address: the set is only made for a second one.
        if (!pages.isEmpty()) {
            if (normalised.isEmpty())
                normalised.insert(normalizeUrl(pages.front()));
            const QString key = normalizeUrl(address);
            if (normalised.contains(key))
                continue;
            normalised.insert(key);
        }
        pages << address;
    }
    *appLeftOut = !pages.isEmpty() && !app.isEmpty();
    if (!pages.isEmpty())
        return pages;
    return {app};
}

void addLogin(ImportReading& reading, int number, const Login& login)
{
    if (login.password.isEmpty()) {
        reading.problems.push_back({number, Kind::NoPassword});
        return;
    }
    bool appLeftOut = false;
    const QStringList addresses = entryAddresses(login.addresses, &appLeftOut);
    // The key as the list stores it; one that does not read leaves the login without it.
    QString codeKey;
    std::optional<CodeKeyProblem> codeKeyProblem;
    if (!login.codeKey.trimmed().isEmpty()) {
        const auto read = readOneTimeCodeKey(login.codeKey.trimmed());
        if (const auto* key = std::get_if<OneTimeCodeKey>(&read))
            codeKey = oneTimeCodeKeyUri(*key);
        else
            codeKeyProblem = std::get<CodeKeyProblem>(read);
    }
    std::vector<ImportedRow> rows;
    for (const QString& address : addresses) {
        ImportedRow& row = rows.emplace_back();
        row.number = number;
        if (const std::optional<Kind> problem = loginEntry(login.name, address, login.username, login.password, row.entry)) {
            // One address that cannot be kept leaves the whole login out, so that its row is named once.
            for (ImportedRow& made : rows) {
                for (QString& cell : made.entry.cells)
                    wipeText(cell);
                wipeText(made.entry.codeKey);
            }
            wipeText(codeKey);
            reading.problems.push_back({number, *problem});
            return;
        }
        row.entry.codeKey = codeKey;
    }
    wipeText(codeKey);
    if (codeKeyProblem)
        reading.codeKeyProblems.push_back({number, *codeKeyProblem});
    else if (!rows.front().entry.codeKey.isEmpty())
        ++reading.withCodes;
    if (rows.size() > 1) {
        ++reading.severalAddresses;
        reading.severalAddressEntries += int(rows.size());
    }
    if (isAppAddress(addresses.front()))
        ++reading.appOnly;
    ImportLeftBehind& left = reading.leftBehind;
    left.notes += login.notes;
    left.customFields += login.customFields;
    left.httpRealms += login.httpRealm;
    left.reprompts += login.reprompt;
    left.passkeys += login.passkey;
    left.appAddresses += appLeftOut;
    for (ImportedRow& row : rows)
        reading.rows.push_back(std::move(row));
}

void addRow(ImportReading& reading, int number, std::optional<Kind> problem, CredentialEntry& entry)
{
    if (problem)
        reading.problems.push_back({number, *problem});
    else
        reading.rows.push_back({number, std::move(entry)});
}

// The line of the first byte that is not UTF-8, or 0 when all are. A character never spans a
// line break, so each line can be checked alone.
int firstLineNotUtf8(QByteArrayView bytes)
{
    int line = 1;
    qsizetype from = 0;
    while (from <= bytes.size()) {
        qsizetype end = bytes.indexOf('\n', from);
        if (end < 0)
            end = bytes.size();
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(bytes.sliced(from, end - from));
        wipeText(text);
        if (decoder.hasError())
            return line;
        from = end + 1;
        ++line;
    }
    return 0;
}

// Field checks shared by every CSV format: the header's count, nothing after a quote.
bool recordIsWhole(ImportReading& reading, const CsvRecord& record, int expected)
{
    if (record.fields.size() != expected) {
        reading.problems.push_back({record.line, Kind::FieldCount, int(record.fields.size()), expected});
        return false;
    }
    if (record.textAfterQuote) {
        reading.problems.push_back({record.line, Kind::TextAfterQuote});
        return false;
    }
    return true;
}

void wipeRecords(CsvReading& csv)
{
    for (CsvRecord& record : csv.records) {
        for (QString& field : record.fields)
            wipeText(field);
    }
}

void readHeaderCsv(ImportReading& reading, const CsvColumns& columns, QStringView text)
{
    const int expected = int(columns.header.count(u',')) + 1;
    CsvReading csv = readCsvRecords(text, u',');
    if (csv.unclosedQuoteLine > 0) {
        reading.refused = ImportFileProblem{ImportFileProblem::Kind::QuoteNotClosed, csv.unclosedQuoteLine, {}};
        wipeRecords(csv);
        return;
    }
    for (size_t r = 1; r < csv.records.size(); ++r) {
        CsvRecord& record = csv.records[r];
        if (record.isBlank() || !recordIsWhole(reading, record, expected))
            continue;
        const QStringList& f = record.fields;
        if (columns.type >= 0 && f[columns.type] != u"login") {
            reading.problems.push_back({record.line, Kind::NotALogin});
            continue;
        }
        const auto has = [&f](int column) { return column >= 0 && !f[column].trimmed().isEmpty(); };
        Login login;
        if (columns.name >= 0)
            login.name = f[columns.name];
        // The cloud manager keeps all the addresses of a login in one field, split by commas.
        if (columns.format == ImportFormat::BitwardenCsv)
            login.addresses = f[columns.url].split(u',');
        else
            login.addresses = {f[columns.url]};
        login.username = f[columns.username];
        login.password = f[columns.password];
        login.notes = has(columns.notes);
        login.customFields = has(columns.fields);
        if (columns.totp >= 0)
            login.codeKey = f[columns.totp];
        login.httpRealm = has(columns.realm);
        login.reprompt = has(columns.reprompt) && f[columns.reprompt].trimmed() != u"0";
        addLogin(reading, record.line, login);
    }
    wipeRecords(csv);
}

void readTorvaneCsv(ImportReading& reading, QStringView text)
{
    CsvReading csv = readCsvRecords(text, u';');
    if (csv.unclosedQuoteLine > 0) {
        reading.refused = ImportFileProblem{ImportFileProblem::Kind::QuoteNotClosed, csv.unclosedQuoteLine, {}};
        wipeRecords(csv);
        return;
    }
    for (CsvRecord& record : csv.records) {
        if (record.isBlank())
            continue;
        // An entry with a code key has it as an eighth field.
        const bool withKey = record.fields.size() == CredentialEntry::CellCount + 1 &&
                             record.fields.back().startsWith(kCodeKeyRoleCell);
        if (!recordIsWhole(reading, record, CredentialEntry::CellCount + (withKey ? 1 : 0)))
            continue;
        // Torvane's own entries come back cell for cell, whatever they hold.
        CredentialEntry entry;
        for (int cell = 0; cell < CredentialEntry::CellCount; ++cell)
            entry[cell] = std::move(record.fields[cell]);
        const std::optional<Kind> problem = fitsInTheList(entry) ? std::nullopt : std::optional(Kind::TooLong);
        if (withKey && !problem) {
            const auto read = readOneTimeCodeKey(QStringView(record.fields.back()).sliced(kCodeKeyRoleCell.size()));
            if (const auto* key = std::get_if<OneTimeCodeKey>(&read)) {
                entry.codeKey = oneTimeCodeKeyUri(*key);
                ++reading.withCodes;
            } else {
                reading.codeKeyProblems.push_back({record.line, std::get<CodeKeyProblem>(read)});
            }
        }
        addRow(reading, record.line, problem, entry);
    }
    wipeRecords(csv);
}

// Whether the first line of a file without a known header is one of Torvane's rows: seven quoted
// fields split by ";" (and then every line should be).
bool looksLikeTorvaneCsv(QStringView text)
{
    if (!text.startsWith(u'"'))
        return false;
    const CsvReading first = readCsvRecords(text, u';', 1);
    if (first.records.empty() || first.unclosedQuoteLine > 0)
        return true;
    const QStringList& fields = first.records.front().fields;
    return fields.size() == CredentialEntry::CellCount ||
           (fields.size() == CredentialEntry::CellCount + 1 && fields.back().startsWith(kCodeKeyRoleCell));
}

void readJson(ImportReading& reading, QByteArrayView bytes)
{
    QJsonParseError error;
    QByteArray copy = bytes.toByteArray();
    const QJsonDocument document = QJsonDocument::fromJson(copy, &error);
    wipeBytes(copy);
    if (error.error != QJsonParseError::NoError) {
        reading.refused = ImportFileProblem{ImportFileProblem::Kind::BadJson, error.offset, {}};
        return;
    }
    const QJsonObject top = document.object();
    if (top.value(u"encrypted").toBool()) {
        reading.refused = ImportFileProblem{ImportFileProblem::Kind::Encrypted, 0, {}};
        return;
    }
    if (!document.isObject() || !top.value(u"items").isArray()) {
        reading.refused = ImportFileProblem{ImportFileProblem::Kind::UnknownFormat, 0, {}};
        return;
    }
    reading.format = ImportFormat::BitwardenJson;
    const QJsonArray items = top.value(u"items").toArray();
    for (qsizetype i = 0; i < items.size(); ++i) {
        const int number = int(i + 1);
        const QJsonObject item = items.at(i).toObject();
        const QJsonValue type = item.value(u"type");
        const QJsonValue login = item.value(u"login");
        // Type 1 is a login; the others (notes, cards, identities) have nothing to fill.
        if (!login.isObject() || (!type.isUndefined() && type.toInt(-1) != 1)) {
            reading.problems.push_back({number, Kind::NotALogin});
            continue;
        }
        const QJsonObject parts = login.toObject();
        const auto filled = [](const QJsonValue& value) {
            return (value.isString() && !value.toString().trimmed().isEmpty()) ||
                   (value.isArray() && !value.toArray().isEmpty());
        };
        Login entryLogin;
        entryLogin.name = item.value(u"name").toString();
        for (const QJsonValue uri : parts.value(u"uris").toArray())
            entryLogin.addresses << uri.toObject().value(u"uri").toString();
        entryLogin.username = parts.value(u"username").toString();
        entryLogin.password = parts.value(u"password").toString();
        entryLogin.notes = filled(item.value(u"notes"));
        entryLogin.customFields = filled(item.value(u"fields"));
        entryLogin.codeKey = parts.value(u"totp").toString();
        entryLogin.reprompt = item.value(u"reprompt").toInt(0) != 0;
        entryLogin.passkey = filled(parts.value(u"fido2Credentials"));
        addLogin(reading, number, entryLogin);
    }
}

} // namespace

void wipeText(QString& text)
{
    if (!text.isEmpty() && text.isDetached())
        sodium_memzero(text.data(), size_t(text.size()) * sizeof(QChar));
    text = QString();
}

void wipeBytes(QByteArray& bytes)
{
    if (!bytes.isEmpty() && bytes.isDetached())
        sodium_memzero(bytes.data(), size_t(bytes.size()));
    bytes = QByteArray();
}

void wipeReading(ImportReading& reading)
{
    for (ImportedRow& row : reading.rows) {
        for (QString& cell : row.entry.cells)
            wipeText(cell);
        wipeText(row.entry.codeKey);
    }
    reading.rows.clear();
}

ImportReading readImportBytes(QByteArray bytes)
{
    ImportReading reading;
    bool hadBom = false;
    const QByteArrayView content = withoutBom(bytes, &hadBom);
    const qsizetype firstText = [&] {
        qsizetype i = 0;
        while (i < content.size() && (content[i] == ' ' || content[i] == '\t' || content[i] == '\r' || content[i] == '\n'))
            ++i;
        return i;
    }();
    if (firstText < content.size() && content[firstText] == '{') {
        readJson(reading, content);
        wipeBytes(bytes);
        return reading;
    }

    // Every header is ASCII and fits on its first line.
    qsizetype lineEnd = content.indexOf('\n');
    if (lineEnd < 0)
        lineEnd = content.size();
    const CsvReading header = readCsvRecords(QString::fromLatin1(content.first(std::min<qsizetype>(lineEnd, 1024))), u',', 1);
    const QString headerLine = header.records.empty() || header.unclosedQuoteLine > 0
                                   ? QString()
                                   : header.records.front().fields.join(u',');
    for (const CsvColumns& columns : kCsvFormats) {
        if (headerLine != columns.header)
            continue;
        reading.format = columns.format;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(content);
        if (decoder.hasError())
            reading.refused = ImportFileProblem{ImportFileProblem::Kind::NotUtf8, firstLineNotUtf8(content), {}};
        else
            readHeaderCsv(reading, columns, text);
        wipeText(text);
        wipeBytes(bytes);
        return reading;
    }

    // No header: Torvane's own export, or nothing that can be imported.
    QString text = hadBom ? QString::fromUtf8(content) : AnsiCodePage::toUnicode(content);
    if (looksLikeTorvaneCsv(text) || text.trimmed().isEmpty()) {
        reading.format = ImportFormat::TorvaneCsv;
        readTorvaneCsv(reading, text);
    } else {
        reading.refused = ImportFileProblem{ImportFileProblem::Kind::UnknownFormat, 0, {}};
    }
    wipeText(text);
    wipeBytes(bytes);
    return reading;
}

ImportReading readImportFile(const QString& path)
{
    QFile file(path);
    ImportReading reading;
    if (!file.open(QIODevice::ReadOnly)) {
        reading.refused = ImportFileProblem{ImportFileProblem::Kind::CannotRead, 0, file.errorString()};
        return reading;
    }
    if (file.size() > kMaxImportBytes) {
        reading.refused = ImportFileProblem{ImportFileProblem::Kind::TooLarge, 0, {}};
        return reading;
    }
    // One byte more than the limit tells a file that grew meanwhile (or has no size, a pipe).
    QByteArray bytes = file.read(kMaxImportBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        wipeBytes(bytes);
        reading.refused = ImportFileProblem{ImportFileProblem::Kind::CannotRead, 0, file.errorString()};
        return reading;
    }
    if (bytes.size() > kMaxImportBytes) {
        wipeBytes(bytes);
        reading.refused = ImportFileProblem{ImportFileProblem::Kind::TooLarge, 0, {}};
        return reading;
    }
    return readImportBytes(std::move(bytes));
}
