// The address normalisation against its three cuts made one after the other, and the lookup
// against the plain definition (first entry whose normalised address equals the normalised
// request) over addresses of any code units, on rows decoded as strings and on rows still in a
// list's bytes.

#include "FuzzCheck.h"
#include "ReferenceReader.h"

#include "store/CredentialList.h"
#include "store/ListFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // UTF-16 code units; a line feed separates addresses, the last one is the request.
    FuzzInput input(data, size);
    const QString text = input.utf16(qsizetype(size / 2));
    const QStringList parts = text.split(u'\n');

    for (const QString& part : parts) {
        const QString cut = reference::threeCuts(part);
        FUZZ_CHECK(normalizeUrl(part) == cut);
        FUZZ_CHECK(normalizedUrlLength(part) == cut.size());
    }

    CredentialList decoded;
    std::vector<CredentialEntry> rows;
    for (qsizetype i = 0; i + 1 < parts.size() && i < 32; ++i) {
        decoded.addEntry(QString::number(i), parts[i], {}, {}, {}, {});
        rows.push_back(decoded.entry(int(i)));
    }
    const QString& request = parts.back();
    FUZZ_CHECK(decoded.findByUrl(request) == reference::find(rows, request));

    // The same addresses as a list's bytes hold them (lone surrogates written as U+FFFD).
    const QByteArray bytes = listToBytes(decoded).value();
    // Written, the rows lie in those bytes too; the entries' own texts still decide.
    FUZZ_CHECK(decoded.findByUrl(request) == reference::find(rows, request));
    CredentialList stored;
    loadListFromBytes(stored, bytes);
    CredentialList asRead;
    loadListFromBytes(asRead, bytes);
    std::vector<CredentialEntry> storedRows;
    for (int i = 0; i < asRead.count(); ++i)
        storedRows.push_back(asRead.entry(i));
    FUZZ_CHECK(stored.findByUrl(request) == reference::find(storedRows, request));
    for (const CredentialEntry& row : storedRows)
        FUZZ_CHECK(stored.findByUrl(row[CredentialEntry::WWW]) ==
                   reference::find(storedRows, row[CredentialEntry::WWW]));
    return 0;
}
