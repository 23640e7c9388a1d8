// The import's readers: whatever the bytes, a file is refused whole (nothing read from it) or
// gives rows that the list can hold and save, with the role cells for the other programs'
// logins, numbered in the file's order (a login's entries, one per address, of one number); the
// plan accounts for every entry. Torvane's own export of any list, in any characters, reads back
// cell for cell, and any fields written by the CSV rules read back as they were, on the lines
// where they begin.

#include "FuzzCheck.h"
#include "ListRows.h"

#include "platform/AnsiCodePage.h"
#include "store/CredentialList.h"
#include "store/CsvRecords.h"
#include "store/ImportPlan.h"
#include "store/ImportReader.h"
#include "store/ListCommands.h"
#include "store/ListFormat.h"

#include <set>

namespace {

const char* const kPrefixes[] = {
    "name,url,username,password,note\n",
    "\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\",\"timeCreated\","
    "\"timeLastUsed\",\"timePasswordChanged\"\r\n",
    "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last Modified\",\"Created\"\n",
    "\xEF\xBB\xBF" "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n",
    "{\"encrypted\":false,\"items\":[",
    "\"P\";\"",
};

void checkReading(const ImportReading& reading)
{
    if (reading.refused) {
        FUZZ_CHECK(reading.rows.empty() && reading.problems.empty());
        return;
    }
    // A login gives one entry per page address, all of its number and next to each other, each
    // for another address once normalised.
    std::set<int> numbers;
    std::set<QString> addressesOfLast;
    int last = 0;
    for (const ImportedRow& row : reading.rows) {
        FUZZ_CHECK(row.number >= last);
        if (row.number != last)
            addressesOfLast.clear();
        last = row.number;
        numbers.insert(row.number);
        for (const QString& cell : row.entry.cells)
            FUZZ_CHECK(cell.toUtf8().size() <= kMaxCellBytes);
        if (reading.format == ImportFormat::TorvaneCsv)
            continue;
        const CredentialEntry& e = row.entry;
        FUZZ_CHECK(addressesOfLast.insert(normalizeUrl(e[CredentialEntry::WWW])).second);
        FUZZ_CHECK(e[CredentialEntry::Pass] == u"P" && !e[CredentialEntry::Name].isEmpty());
        FUZZ_CHECK(e[CredentialEntry::Login].startsWith(kUsernameRoleCell));
        FUZZ_CHECK(e[CredentialEntry::Password].startsWith(kPasswordRoleCell) &&
                   e[CredentialEntry::Password].size() > kPasswordRoleCell.size());
        FUZZ_CHECK(e[CredentialEntry::P1].isEmpty() && e[CredentialEntry::P2].isEmpty());
    }
    const int logins = int(numbers.size());
    if (reading.format == ImportFormat::TorvaneCsv)
        FUZZ_CHECK(logins == int(reading.rows.size()));
    FUZZ_CHECK(reading.severalAddresses <= logins && reading.appOnly <= logins);
    FUZZ_CHECK(reading.severalAddressEntries >= 2 * reading.severalAddresses);
    FUZZ_CHECK(int(reading.rows.size()) - logins == reading.severalAddressEntries - reading.severalAddresses);
    const ImportLeftBehind& left = reading.leftBehind;
    FUZZ_CHECK(reading.withCodes >= 0 && reading.withCodes + int(reading.codeKeyProblems.size()) <= logins);
    for (const ImportedRow& row : reading.rows) {
        if (!row.entry.codeKey.isEmpty())
            FUZZ_CHECK(std::holds_alternative<OneTimeCodeKey>(readOneTimeCodeKey(row.entry.codeKey)));
    }
    for (int count : {left.notes, left.customFields, left.httpRealms, left.reprompts, left.passkeys,
                      left.appAddresses})
        FUZZ_CHECK(count >= 0 && count <= logins);
    last = 0;
    for (const ImportRowProblem& problem : reading.problems) {
        FUZZ_CHECK(problem.number > last);
        last = problem.number;
        FUZZ_CHECK(numbers.insert(problem.number).second);
    }
}

void checkPlanAndApply(const ImportReading& reading)
{
    CredentialList list;
    list.addEntry(QStringLiteral("Poczta"), QStringLiteral("https://poczta.pl/login"), QStringLiteral("user=anna"),
                  QStringLiteral("pass=stare"), {}, {});
    list.addEntry(QStringLiteral("Bank"), {}, QStringLiteral("id"), QStringLiteral("pin=1"), {}, {});
    ImportPlan plan = planImport(list, reading);
    size_t repeats = 0;
    for (size_t i = 0; i < plan.problems.size(); ++i) {
        if (plan.problems[i].kind == ImportRowProblem::Kind::Repeats)
            ++repeats;
        FUZZ_CHECK(i == 0 || plan.problems[i - 1].number <= plan.problems[i].number);
    }
    FUZZ_CHECK(repeats <= size_t(plan.repeatedEntries));
    FUZZ_CHECK(plan.added.size() + size_t(plan.alreadyThere) + size_t(plan.repeatedEntries) == reading.rows.size());
    FUZZ_CHECK(plan.updates.size() <= size_t(plan.alreadyThere));
    const size_t added = plan.added.size();
    const ImportDone done = applyImport(list, plan, true);
    FUZZ_CHECK(size_t(done.added) == added && list.count() == int(2 + added));
    // Whatever was imported can be saved.
    FUZZ_CHECK(listToBytes(list).ok());
}

// Fields written by the CSV rules, quoted where they must be (and where the fuzzer says).
void checkCsvRules(FuzzInput& input)
{
    const QChar separator = (input.byte() & 1) ? u';' : u',';
    std::vector<QStringList> records;
    std::vector<int> lines;
    QString text;
    int line = 1;
    while (!input.atEnd() && records.size() < 32) {
        QStringList fields;
        const int count = 1 + input.byte() % 8;
        for (int f = 0; f < count; ++f)
            fields << AnsiCodePage::toUnicode(input.bytes(input.byte() % 24));
        const bool quoteAll = input.byte() & 1;
        const QString lineEnd = (input.byte() & 1) ? QStringLiteral("\r\n") : QStringLiteral("\n");
        lines.push_back(line);
        for (int f = 0; f < count; ++f) {
            const QString& field = fields[f];
            if (f > 0)
                text += separator;
            const bool quote = quoteAll || field.isEmpty() || field.contains(separator) || field.contains(u'"') ||
                               field.contains(u'\n') || field.contains(u'\r');
            text += quote ? u'"' + QString(field).replace(u'"', QStringLiteral("\"\"")) + u'"' : field;
            for (qsizetype k = 0; k < field.size(); ++k) {
                if (field[k] == u'\n' || (field[k] == u'\r' && (k + 1 == field.size() || field[k + 1] != u'\n')))
                    ++line;
            }
        }
        text += lineEnd;
        ++line;
        records.push_back(fields);
    }
    const CsvReading reading = readCsvRecords(text, separator);
    FUZZ_CHECK(reading.unclosedQuoteLine == 0);
    FUZZ_CHECK(reading.records.size() == records.size());
    for (size_t r = 0; r < records.size(); ++r) {
        FUZZ_CHECK(reading.records[r].fields == records[r]);
        FUZZ_CHECK(!reading.records[r].textAfterQuote);
        FUZZ_CHECK(reading.records[r].line == lines[r]);
    }
}

// Any list, exported and imported again: in the code page's characters, or in any (the bytes
// read as UTF-8), which the export writes as UTF-8.
void checkRoundTrip(FuzzInput& input)
{
    const bool anyCharacters = input.byte() & 1;
    std::vector<CredentialEntry> rows;
    while (!input.atEnd() && rows.size() < 32) {
        CredentialEntry& row = rows.emplace_back();
        for (int c = 0; c < CredentialEntry::CellCount; ++c) {
            const QByteArray bytes = input.bytes(input.byte() % 40);
            row[c] = anyCharacters ? QString::fromUtf8(bytes) : AnsiCodePage::toUnicode(bytes);
        }
    }
    CredentialList list;
    list.replaceAll(rows);
    const QByteArray file = csvBytes(list, u';');
    bool codePage = true;
    for (int i = 0; i < list.count(); ++i) {
        for (const QString& cell : list.entry(i).cells)
            codePage = codePage && AnsiCodePage::canRepresent(cell);
    }
    FUZZ_CHECK(file.startsWith("\xEF\xBB\xBF") == !codePage);
    const ImportReading reading = readImportBytes(file);
    FUZZ_CHECK(!reading.refused && reading.problems.empty());
    FUZZ_CHECK(reading.format == ImportFormat::TorvaneCsv);
    FUZZ_CHECK(int(reading.rows.size()) == list.count());
    for (int i = 0; i < list.count(); ++i)
        FUZZ_CHECK(reading.rows[size_t(i)].entry == list.entry(i));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const quint8 mode = input.byte();
    switch (mode & 3) {
    case 0: // the file as it is
    case 1: { // behind the beginning of one of the formats
        QByteArray file;
        if (mode & 1)
            file = kPrefixes[(mode >> 2) % std::size(kPrefixes)];
        file += input.rest();
        const ImportReading reading = readImportBytes(file);
        checkReading(reading);
        checkPlanAndApply(reading);
        return 0;
    }
    case 2:
        checkCsvRules(input);
        return 0;
    default:
        checkRoundTrip(input);
        return 0;
    }
}
