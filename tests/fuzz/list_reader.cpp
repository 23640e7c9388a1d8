// The list reader in both layouts, as a user file is read (deciphered on the way) and as any
// stream is read. Oracles: the plain reading of ReferenceReader.h gives the same rows and the
// same verdict on well-formedness; a refused list leaves the list as it was and the bytes whole;
// what is read writes back to the same rows; the lookup over the rows as read agrees with the
// plain definition.

#include "FuzzCheck.h"
#include "ListRows.h"
#include "ReferenceReader.h"

#include "store/CredentialList.h"
#include "store/ListFormat.h"
#include "store/VigenereCipher.h"

#include <QBuffer>

namespace {

// The list keeps rows in Pass order; the reference keeps file order.
std::vector<CredentialEntry> inPassOrder(std::vector<CredentialEntry> rows)
{
    CredentialList list;
    list.replaceAll(std::move(rows));
    return rowsOf(list);
}

void checkLookups(const CredentialList& list, const std::vector<CredentialEntry>& rows,
                  const QString& extra)
{
    const size_t n = std::min<size_t>(rows.size(), 16);
    for (size_t i = 0; i < n; ++i)
        FUZZ_CHECK(list.findByUrl(rows[i][CredentialEntry::WWW]) ==
                   reference::find(rows, rows[i][CredentialEntry::WWW]));
    FUZZ_CHECK(list.findByUrl(extra) == reference::find(rows, extra));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte gives the length of a key, which the next bytes hold; the rest is the list.
    FuzzInput input(data, size);
    const QByteArray key = input.bytes(input.byte() % 16);
    const QByteArray bytes = input.rest();
    const reference::Reading expected = reference::read(bytes);
    const std::vector<CredentialEntry> expectedRows = inPassOrder(expected.rows);

    // Any stream: whatever rows the rules make of it.
    CredentialList lenient;
    QByteArray streamBytes = QByteArray("hdr") + bytes;
    QBuffer stream(&streamBytes);
    stream.open(QIODevice::ReadOnly);
    stream.seek(3);
    loadListFromStream(lenient, stream);
    FUZZ_CHECK(rowsOf(lenient) == expectedRows);

    // The strict check, alone and as the load makes it.
    const QString problem = listLayoutProblem(bytes);
    FUZZ_CHECK(problem.isEmpty() == expected.wellFormed);
    CredentialList strict;
    strict.addEntry(QStringLiteral("before"), {}, {}, {}, {}, {});
    FUZZ_CHECK(loadWellFormedList(strict, bytes) == problem);

    // As a user file: enciphered, then deciphered while it is checked.
    CredentialList userList;
    userList.addEntry(QStringLiteral("before"), {}, {}, {}, {}, {});
    QByteArray file = encipherText(key, bytes);
    FUZZ_CHECK(loadEncipheredList(userList, file, key) == problem);

    if (!problem.isEmpty()) {
        // Refused whole: nothing of it read, and the bytes all there for the kept copy.
        FUZZ_CHECK(strict.count() == 1 && strict.cell(0, CredentialEntry::Name) == u"before");
        FUZZ_CHECK(userList.count() == 1 && userList.cell(0, CredentialEntry::Name) == u"before");
        FUZZ_CHECK(file == bytes);
        return 0;
    }

    // Written before any row is read (rows still in their bytes are copied when that gives
    // the same bytes), and compared below with the same list written once all rows are read.
    const ResultOf<QByteArray> early = listToBytes(userList);
    const bool earlyRefused = !early;
    const QByteArray writtenEarly = early ? *early : QByteArray();

    // Rows read one at a time, in an order the input picks, are the rows the reference reads.
    const QString extra = expected.rows.empty() ? QString()
                                                : expected.rows.back()[CredentialEntry::Name];
    checkLookups(userList, expectedRows, extra);
    for (int i = userList.count() - 1; i >= 0; i -= 2)
        FUZZ_CHECK(userList.entry(i) == expectedRows[size_t(i)]);
    checkLookups(userList, expectedRows, extra);
    FUZZ_CHECK(rowsOf(userList) == expectedRows);
    FUZZ_CHECK(rowsOf(strict) == expectedRows);

    // Written back, the rows read again are the same. A cell that only fits its length field
    // as it was read (malformed bytes become U+FFFD, three bytes each) is refused with a reason.
    const ResultOf<QByteArray> late = listToBytes(userList);
    if (!late) {
        FUZZ_CHECK(late.text().contains(QStringLiteral("a cell may hold at most")));
        bool tooLong = false;
        for (const CredentialEntry& row : expectedRows) {
            for (const QString& cell : row.cells)
                tooLong = tooLong || cell.toUtf8().size() > kMaxCellBytes;
        }
        FUZZ_CHECK(tooLong);
        FUZZ_CHECK(earlyRefused);
        return 0;
    }
    const QByteArray written = *late;
    FUZZ_CHECK(!earlyRefused && writtenEarly == written);
    FUZZ_CHECK(listLayoutProblem(written).isEmpty());
    CredentialList again;
    loadListFromBytes(again, written);
    FUZZ_CHECK(rowsOf(again) == expectedRows);
    return 0;
}
