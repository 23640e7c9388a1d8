#pragma once

#include "platform/Result.h"
#include "store/CredentialEntry.h"
#include "store/MasterKey.h"

#include <QByteArray>
#include <QString>

#include <optional>

class CredentialList;

// The list commands that need no window.

// The edited value of a form-field cell: the field name and first "=" of the old cell are kept;
// a cell without "=" is replaced whole.
QString withFieldValue(const QString& oldCell, const QString& value);

// Sorts by the key cell (Name or WWW) upper-cased code unit by code unit, exchanging the six
// cells Name..P2 and leaving Pass in place; among equal smallest keys the last one is taken.
void sortEntries(CredentialList& list, CredentialEntry::Cell keyCell);

// The CSV export: one line per entry, the seven cells quoted (quotes doubled), separated by
// `separator`, each line ended by CR LF, in the 8-bit code page when it holds every character of
// the cells, else in UTF-8 behind a byte-order mark. An empty list gives no bytes.
QByteArray csvBytes(const CredentialList& list, QChar separator);
Result saveListToCsv(const CredentialList& list, const QString& fileName, QChar separator);

// An enciphered backup: the password's length byte, the password, then the list layout, all
// enciphered with the password (8-bit code page). Refused for a password longer than 255 bytes,
// which the length byte cannot hold, and for a list that has no layout (listToBytes).
ResultOf<QByteArray> backupBytes(const CredentialList& list, const QString& password);
// The backup written to `fileName`, or why it was not.
Result saveBackup(const CredentialList& list, const QString& password, const QString& fileName);
// Restores `bytes` into the list when its header holds `password` and the rest is a well-formed
// list in the current layout (listLayoutProblem); false (list untouched) otherwise. A sealed
// backup is opened with a key derived from the password (the slow step).
bool restoreBackup(CredentialList& list, QByteArray bytes, const QString& password);

// A sealed backup: the list layout sealed under a key of its own (derived with a fresh salt for
// each backup, MasterKey::deriveFresh), so that it opens with the password of the moment it was
// made, whatever the user's password is later.
ResultOf<QByteArray> sealedBackupBytes(const CredentialList& list, const MasterKey& key);
Result saveSealedBackup(const CredentialList& list, const MasterKey& key, const QString& fileName);

// The list layout inside a backup of either form, opened with `password` (in any thread: a
// sealed one derives its key here), or nothing when the password does not open it or the
// backup is damaged; then the reason, never shown as it is (message 3 says it all).
ResultOf<QByteArray> openBackup(QByteArray bytes, const QString& password);
// Replaces the list with the rows of an opened backup's layout, when they are well-formed.
bool restoreOpenedBackup(CredentialList& list, QByteArray layout);
