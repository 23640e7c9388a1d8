// The backup reader: a backup restores only with the password in its header and only when the
// rest is a well-formed list in the current layout; then the list holds exactly the rows the
// plain reading gives, and otherwise it is left as it was. A backup the program makes restores
// to the same rows.

#include "FuzzCheck.h"
#include "ListRows.h"
#include "ReferenceReader.h"

#include "platform/AnsiCodePage.h"
#include "store/CredentialList.h"
#include "store/ListCommands.h"
#include "store/ListFormat.h"
#include "store/SealedFile.h"
#include "store/VigenereCipher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A mode byte (what the rest is, and how long the password), the password's code-page
    // bytes, then the rest.
    FuzzInput input(data, size);
    const quint8 mode = input.byte();
    const QString password = AnsiCodePage::toUnicode(input.bytes(mode >> 2));
    const QByteArray key = AnsiCodePage::fromUnicode(password);
    const QByteArray rest = input.rest();

    QByteArray file;
    switch (mode & 3) {
    case 0: // the file as it is
        file = rest;
        break;
    case 1: // a right header before a list part of any bytes
    case 2: {
        QByteArray plain;
        plain.append(char(key.size())).append(key).append(rest);
        file = EncipherText(key, plain);
        break;
    }
    default: { // a backup the program makes of the rest read as a list
        CredentialList made;
        loadListFromBytes(made, rest);
        // Refused: a password longer than a backup's length byte can say, or a cell too long to
        // be written.
        const ResultOf<QByteArray> backup = BackupBytes(made, password);
        if (!backup)
            return 0;
        CredentialList restored;
        FUZZ_CHECK(RestoreBackup(restored, *backup, password));
        FUZZ_CHECK(rowsOf(restored) == rowsOf(made));
        return 0;
    }
    }

    // Bytes that begin as a sealed backup are the sealed reader's (fuzz_sealed_reader): here each
    // would cost a key derivation of up to the bounds' 1 GiB. No older backup begins so.
    if (looksSealed(file))
        return 0;

    // What should happen, worked out from the bytes.
    const QByteArray plain = DecipherText(key, file);
    const qsizetype header = 1 + key.size();
    const bool rightHeader =
        plain.size() >= header && quint8(plain[0]) == key.size() && plain.mid(1, key.size()) == key;
    const QByteArray listPart = plain.mid(header);
    const reference::Reading reading = reference::readCurrent(listPart);
    const bool restores = rightHeader && listPart.startsWith("LISTVIEW01") && reading.wellFormed;

    CredentialList list;
    list.AddEntry(QStringLiteral("before"), QStringLiteral("https://a.pl/"), {}, {}, {}, {});
    FUZZ_CHECK(RestoreBackup(list, file, password) == restores);
    if (!restores) {
        FUZZ_CHECK(list.count() == 1 && list.cell(0, CredentialEntry::Name) == u"before");
        return 0;
    }
    CredentialList expected;
    expected.replaceAll(reading.rows);
    FUZZ_CHECK(rowsOf(list) == rowsOf(expected));
    return 0;
}
