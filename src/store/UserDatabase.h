#pragma once

#include <QString>

class CredentialList;

// Each user's list lives in DataDir + "Users/" + name + ".apm": the list layout, enciphered
// whole with the master password in the 8-bit code page.

// A user name that is a plain file name in the Users folder: not empty, not "." or "..", and
// without "/" or NUL. Other names would leave the folder or cannot be created.
bool IsUsableUserName(const QString& userName);

// The user's file; throws TorvaneError for a name IsUsableUserName refuses.
QString UserFilePath(const QString& dataDir, const QString& userName);

// The exact bytes of a user's file for this list and password.
QByteArray userFileBytes(const CredentialList& list, const QString& masterPassword);

// Writes the list to the user's file. The old file is replaced only by a complete new one; on
// any failure it stays as it was and a TorvaneError says why. A new file is private to its
// owner.
void ZapiszBaze(const CredentialList& list, const QString& dataDir, const QString& userName,
                const QString& masterPassword);

// Replaces the list with the user's file. Never fails: a file that cannot be read leaves the
// list empty, and damaged contents or a wrong key give whatever rows the bytes make.
void WczytajBaze(CredentialList& list, const QString& dataDir, const QString& userName,
                 const QString& masterPassword);
