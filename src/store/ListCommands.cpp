#include "store/ListCommands.h"

#include "platform/AnsiCodePage.h"
#include "platform/SafeFile.h"
#include "store/CredentialList.h"
#include "store/ListFormat.h"
#include "store/SealedFile.h"
#include "store/VigenereCipher.h"

#include <vector>

namespace {

// Upper case by simple mapping, one UTF-16 code unit at a time: the key keeps its length.
QString sortKey(const QString& cell)
{
    QString key = cell;
    for (QChar& c : key)
        c = c.toUpper();
    return key;
}

} // namespace

QString withFieldValue(const QString& oldCell, const QString& value)
{
    return fieldPrefix(oldCell) + value;
}

void sortEntries(CredentialList& list, CredentialEntry::Cell keyCell)
{
    const int n = list.count();
    // Each key once; an exchange moves it along with its cells.
    std::vector<QString> keys(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        keys[size_t(i)] = sortKey(list.cell(i, keyCell));
    for (int i = 0; i + 1 < n; ++i) {
        int m = i;
        for (int j = i + 1; j < n; ++j) {
            // Plain code-unit order; "<=" takes the last of equal keys.
            if (QString::compare(keys[size_t(j)], keys[size_t(m)], Qt::CaseSensitive) <= 0)
                m = j;
        }
        if (m == i)
            continue;
        std::swap(keys[size_t(i)], keys[size_t(m)]);
        // The entries change places, their ids and times with them: a sort changes no entry, and
        // a merge with another copy must not take it for changes.
        if (list.cell(i, CredentialEntry::Pass) == list.cell(m, CredentialEntry::Pass)) {
            list.swapRows(i, m);
            continue;
        }
        // Rows of other Pass cells (only from files we did not write) keep them in place, so that
        // the list stays in Pass order.
        const CredentialEntry a = list.entry(i);
        const CredentialEntry b = list.entry(m);
        for (int cell = CredentialEntry::Name; cell < CredentialEntry::CellCount; ++cell) {
            list.setCell(i, cell, b[cell]);
            list.setCell(m, cell, a[cell]);
        }
        list.setCodeKey(i, b.codeKey);
        list.setCodeKey(m, a.codeKey);
    }
}

QByteArray csvBytes(const CredentialList& list, QChar separator)
{
    QString text;
    for (int row = 0; row < list.count(); ++row) {
        for (int cell = 0; cell < CredentialEntry::CellCount; ++cell) {
            if (cell > 0)
                text += separator;
            text += u'"' + QString(list.cell(row, cell)).replace(u'"', QStringLiteral("\"\"")) + u'"';
        }
        // A code key goes out as the list's file has it, an eighth field, so that the import
        // takes it back; rows without one keep the seven fields every reader knows.
        if (const QString& key = list.codeKeyOf(row); !key.isEmpty())
            text += separator + u'"' + kCodeKeyRoleCell + QString(key).replace(u'"', QStringLiteral("\"\"")) + u'"';
        text += QStringLiteral("\r\n");
    }
    // The code page keeps the file as older readers know it (a spreadsheet set to it, an older
    // Torvane) wherever it holds every character; a character it lacks would turn into "?", and
    // a password with it would be wrong, so such a list goes out whole as UTF-8 behind a
    // byte-order mark, which spreadsheets and the import both read.
    if (AnsiCodePage::canRepresent(text))
        return AnsiCodePage::fromUnicode(text);
    return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}

Result saveListToCsv(const CredentialList& list, const QString& fileName, QChar separator)
{
    return writeFileSafely(fileName, csvBytes(list, separator));
}

ResultOf<QByteArray> backupBytes(const CredentialList& list, const QString& password)
{
    const QByteArray key = AnsiCodePage::fromUnicode(password);
    if (key.size() > 255)
        return Result::failure(QStringLiteral("The master password is too long for a backup (%1 bytes; at most 255).")
                                   .arg(key.size()));
    const ResultOf<QByteArray> layout = listToBytes(list);
    if (!layout)
        return layout.result();
    QByteArray bytes;
    bytes.append(char(key.size()));
    bytes.append(key);
    bytes.append(*layout);
    encipherBytes(key, bytes.data(), bytes.size());
    return bytes;
}

Result saveBackup(const CredentialList& list, const QString& password, const QString& fileName)
{
    const ResultOf<QByteArray> bytes = backupBytes(list, password);
    if (!bytes)
        return bytes.result();
    return writeFileSafely(fileName, *bytes);
}

ResultOf<QByteArray> sealedBackupBytes(const CredentialList& list, const MasterKey& key)
{
    const ResultOf<QByteArray> layout = listToBytes(list);
    if (!layout)
        return layout.result();
    return sealListLayout(key, *layout);
}

Result saveSealedBackup(const CredentialList& list, const MasterKey& key, const QString& fileName)
{
    const ResultOf<QByteArray> bytes = sealedBackupBytes(list, key);
    if (!bytes)
        return bytes.result();
    return writeFileSafely(fileName, *bytes);
}

ResultOf<QByteArray> openBackup(QByteArray bytes, const QString& password)
{
    if (looksSealed(bytes)) {
        const SealedOpen opened = openSealedWithPassword(password, bytes);
        if (opened.outcome != SealedOpen::Outcome::Opened)
            return Result::failure(opened.reason);
        const ResultOf<PayloadParts> parts = payloadParts(opened.payload);
        if (!parts)
            return parts.result();
        return opened.payload.sliced(parts->layoutFrom, parts->layoutSize);
    }
    const QByteArray key = AnsiCodePage::fromUnicode(password);
    if (key.size() > 255)
        return Result::failure(QStringLiteral("the password is longer than a backup holds"));
    decipherBytes(key, bytes.data(), bytes.size());
    const qsizetype header = 1 + key.size();
    if (bytes.size() < header || quint8(bytes[0]) != key.size() || bytes.mid(1, key.size()) != key)
        return Result::failure(QStringLiteral("the password does not open it"));
    return bytes.sliced(header);
}

bool restoreOpenedBackup(CredentialList& list, QByteArray layout)
{
    // A damaged backup is refused whole rather than read as whatever rows its bytes make,
    // which would then be saved over the user's list. Backups were never written in the older
    // layout, so one without the signature is damaged too, even when it would read as a list.
    if (!layout.startsWith(kListSignature))
        return false;
    return loadWellFormedList(list, std::move(layout)).isEmpty();
}

bool restoreBackup(CredentialList& list, QByteArray bytes, const QString& password)
{
    ResultOf<QByteArray> layout = openBackup(std::move(bytes), password);
    return layout && restoreOpenedBackup(list, std::move(layout.value()));
}
