// The master-password record and the cipher under it. Oracles: a record reads back as the text
// written (as the code page holds it); both directions equal the byte loop done plainly, one
// byte at a time with key byte i mod k; the piecewise deciphering of user files equals the
// whole one, wherever the pieces end, and so does deciphering in parts asked for in any order.

#include "FuzzCheck.h"

#include "platform/AnsiCodePage.h"
#include "store/VigenereCipher.h"
#include "users/MasterRecord.h"

#include <algorithm>
#include <vector>

namespace {

QByteArray plainLoop(const QByteArray& key, QByteArray data, int sign)
{
    if (key.isEmpty())
        return data;
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(quint8(data[i]) + sign * quint8(key[i % key.size()]));
    return data;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A length byte, the record key, then the record's text, both as UTF-16 code units.
    FuzzInput input(data, size);
    const QString recordKey = input.utf16(input.byte() % 32);
    const QString text = input.utf16(4096);
    const QByteArray key = AnsiCodePage::fromUnicode(recordKey);
    const QByteArray bytes = AnsiCodePage::fromUnicode(text);

    // Written and read back: the text as the code page holds it, one character per byte.
    const QString stored = MasterRecord::toStored(text, recordKey);
    FUZZ_CHECK(stored.size() == bytes.size());
    FUZZ_CHECK(stored == AnsiCodePage::toUnicode(plainLoop(key, bytes, -1)));
    const QString back = MasterRecord::fromStored(stored, recordKey);
    FUZZ_CHECK(back == AnsiCodePage::toUnicode(bytes));
    if (AnsiCodePage::canRepresent(text))
        FUZZ_CHECK(back == text);

    // Any stored text (a damaged settings file) reads as the plain loop says, and writing that
    // back gives the stored bytes again.
    const QString read = MasterRecord::fromStored(text, recordKey);
    FUZZ_CHECK(read == AnsiCodePage::toUnicode(plainLoop(key, bytes, +1)));
    FUZZ_CHECK(MasterRecord::toStored(read, recordKey) == AnsiCodePage::toUnicode(bytes));

    // The user files' deciphering in pieces, the ends taken from the text's code units.
    QByteArray whole = bytes;
    decipherBytes(key, whole.data(), whole.size());
    QByteArray pieces = bytes;
    InPlaceDecipher decipher(key, pieces.data(), pieces.size());
    qsizetype done = 0;
    for (qsizetype i = 0; i < text.size() && done < pieces.size(); ++i) {
        const qsizetype end = std::min<qsizetype>(pieces.size(), done + text[i].unicode() % 9000);
        const qsizetype now = decipher.upTo(end);
        FUZZ_CHECK(now >= end && now >= done && now <= pieces.size());
        FUZZ_CHECK(pieces.first(now) == whole.first(now));
        done = now;
    }
    FUZZ_CHECK(decipher.upTo(pieces.size()) == pieces.size());
    FUZZ_CHECK(pieces == whole);

    // Cut into parts that are deciphered in any order, as the list walks ask for them: every
    // byte is deciphered once, and what is said to be ready is.
    QByteArray parts = bytes;
    InPlaceDecipher inParts(key, parts.data(), parts.size());
    const qsizetype n = parts.size();
    if (n > 0) {
        std::vector<qsizetype> starts;
        for (qsizetype i = 0; i < std::min<qsizetype>(text.size(), 7); ++i)
            starts.push_back(text[i].unicode() % n);
        std::sort(starts.begin(), starts.end());
        inParts.splitAt(starts);
        for (qsizetype i = 7; i + 1 < text.size(); i += 2) {
            const qsizetype from = text[i].unicode() % n;
            const qsizetype to = std::min(n, from + text[i + 1].unicode() % 9000);
            const qsizetype ready = inParts.ensure(from, to);
            FUZZ_CHECK(ready >= to && ready <= n);
            FUZZ_CHECK(inParts.readyAfter(from) == ready);
            FUZZ_CHECK(parts.sliced(from, ready - from) == whole.sliced(from, ready - from));
        }
        FUZZ_CHECK(inParts.upTo(n) == n);
        FUZZ_CHECK(parts == whole);
    }
    return 0;
}
