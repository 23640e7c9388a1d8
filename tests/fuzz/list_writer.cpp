// The list writer and the reader behind it: any cell texts, lone surrogates and U+FEFF included,
// are written to a well-formed list that reads back to the same rows (a lone surrogate has no
// UTF-8 form and comes back as U+FFFD), however the rows are then read, and the lookup over them
// agrees with the plain definition. A list changed after it was written (it copies the rows
// that did not change from the bytes it wrote) writes what a list made afresh would.

#include "FuzzCheck.h"
#include "ListRows.h"
#include "ReferenceReader.h"

#include "store/CredentialList.h"
#include "store/ListFormat.h"

#include <QBuffer>

namespace {

QString withoutLoneSurrogates(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
        } else if (c.isSurrogate()) {
            out += QChar(0xFFFD);
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Rows of seven cells, each cell a length byte and that many UTF-16 code units.
    FuzzInput input(data, size);
    std::vector<CredentialEntry> rows;
    while (!input.atEnd() && rows.size() < 64) {
        CredentialEntry& row = rows.emplace_back();
        for (int c = 0; c < CredentialEntry::CellCount; ++c)
            row[c] = input.utf16(input.byte() % 80);
    }
    CredentialList list;
    list.replaceAll(rows);
    // What should come back, in the Pass order of the texts that come back.
    std::vector<CredentialEntry> cleaned;
    for (int i = 0; i < list.count(); ++i) {
        CredentialEntry e = list.entry(i);
        for (QString& cell : e.cells)
            cell = withoutLoneSurrogates(cell);
        cleaned.push_back(e);
    }
    CredentialList expectedList;
    expectedList.replaceAll(cleaned);
    std::vector<CredentialEntry> expected;
    for (int i = 0; i < expectedList.count(); ++i)
        expected.push_back(expectedList.entry(i));

    const QByteArray bytes = listToBytes(list).value();
    FUZZ_CHECK(listLayoutProblem(bytes).isEmpty());
    FUZZ_CHECK(reference::read(bytes).wellFormed);

    CredentialList read;
    QByteArray copy = bytes;
    QBuffer stream(&copy);
    stream.open(QIODevice::ReadOnly);
    loadListFromStream(read, stream);
    FUZZ_CHECK(read.count() == int(expected.size()));
    for (int i = 0; i < read.count(); ++i) {
        const int row = (i * 7) % read.count(); // not in order: rows are decoded when read
        FUZZ_CHECK(read.entry(row) == expected[size_t(row)]);
    }

    CredentialList fresh;
    FUZZ_CHECK(loadWellFormedList(fresh, bytes).isEmpty());
    const size_t n = std::min<size_t>(expected.size(), 16);
    for (size_t i = 0; i < n; ++i) {
        const QString& www = expected[i][CredentialEntry::WWW];
        FUZZ_CHECK(fresh.findByUrl(www) == reference::find(expected, www));
        const QString& name = expected[i][CredentialEntry::Name];
        FUZZ_CHECK(fresh.findByUrl(name) == reference::find(expected, name));
        FUZZ_CHECK(read.findByUrl(name) == reference::find(expected, name));
    }
    // Written again, the bytes are those of the rows that came back.
    FUZZ_CHECK(listToBytes(fresh).value() == listToBytes(expectedList).value());

    // Both lists have now been written; each change shows in what is written next.
    auto pick = [&](int k) { return size ? int(data[(size_t(k) * 13 + 5) % size]) : k; };
    int k = 0;
    for (CredentialList* changed : {&list, &fresh}) {
        for (int step = 0; step < 4 && changed->count() > 0; ++step, ++k) {
            const int row = pick(k) % changed->count();
            const int other = pick(k + 1) % changed->count();
            switch (pick(k + 2) % 4) {
            case 0:
                // Made to look like an address, so that the lookup has its first bytes to test.
                changed->setCell(row, pick(k + 3) % CredentialEntry::CellCount,
                                 QStringLiteral("https://") + changed->cell(other, CredentialEntry::Name) +
                                     u'\u0141');
                break;
            case 1:
                changed->setFormCells(row, changed->cell(other, CredentialEntry::P2), {},
                                      changed->cell(other, CredentialEntry::Login),
                                      QStringLiteral("p=1"));
                break;
            case 2:
                changed->deleteAt(row);
                break;
            default:
                changed->addEntry(changed->cell(other, CredentialEntry::WWW),
                                  changed->cell(row, CredentialEntry::Pass), {}, {}, {}, {});
                break;
            }
            // The lookup follows the change, before the list is written and after.
            const std::vector<CredentialEntry> now = rowsOf(*changed);
            auto lookupsAgree = [&] {
                for (const CredentialEntry& row : now) {
                    for (const int cell : {int(CredentialEntry::WWW), int(CredentialEntry::Name)})
                        FUZZ_CHECK(changed->findByUrl(row[cell]) == reference::find(now, row[cell]));
                }
            };
            lookupsAgree();
            CredentialList again;
            again.replaceAll(now);
            FUZZ_CHECK(listToBytes(*changed).value() == listToBytes(again).value());
            lookupsAgree();
        }
    }
    return 0;
}
