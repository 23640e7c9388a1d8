#pragma once

#include "platform/Result.h"

#include <QString>

class CredentialList;
class QDateTime;

// Each user's list lives in DataDir + "Users/" + name + ".apm": the list layout, enciphered
// whole with the master password in the 8-bit code page.

// A user name that is a plain file name in the Users folder: not empty, not "." or "..", and
// without "/" or NUL. Other names would leave the folder or cannot be created.
bool IsUsableUserName(const QString& userName);

// The user's file; empty for a name IsUsableUserName refuses.
QString UserFilePath(const QString& dataDir, const QString& userName);

// The exact bytes of a user's file for this list and password.
ResultOf<QByteArray> userFileBytes(const CredentialList& list, const QString& masterPassword);

// Writes the list to the user's file. The old file is replaced only by a complete new one; on
// any failure it stays as it was and the outcome says why. A new file is private to its
// owner. A missing Users folder is created first (only that folder, private to its owner); a
// missing DataDir is an error.
Result saveUserFile(const CredentialList& list, const QString& dataDir, const QString& userName,
                       const QString& masterPassword);

// What loading a user's file found.
struct UserFileLoad
{
    enum class Outcome {
        Loaded,     // the file reads as a list (listLayoutProblem); the list holds its rows
        Missing,    // there is no such file (or the name can be no file): no entries yet
        Unreadable, // the file exists but cannot be opened or read
        NotAList,   // its bytes, deciphered, are no list: another key, or damaged bytes
    };
    Outcome outcome = Outcome::Missing;
    // Unreadable: the system's reason. NotAList: what is wrong with the bytes.
    QString reason;
    // NotAList: the exact copy of the file kept beside it, "<user>.apm.damaged-<date>-<time>"
    // with "-2", "-3"... when that name is taken. An identical copy from an earlier load is
    // reused, so a file that keeps failing is copied once. Empty when no copy could be written.
    QString keptCopy;
    // NotAList without a copy: why the copy could not be written.
    QString copyError;

    // Whether the list may be saved over this user's file: not while nothing of the file could
    // be kept (it cannot be read, or it is no list and the copy failed).
    bool saveAllowed() const;
};

// Replaces the list with the user's file, holding rows only when the outcome is Loaded. Never
// throws and never exits.
UserFileLoad loadUserFile(CredentialList& list, const QString& dataDir, const QString& userName,
                         const QString& masterPassword);

// The copy of a file that reads as no list is named by damagedCopyPath (platform/SafeFile.h):
// it never ends in ".apm", so it is never taken for a user, nor for a temporary file.

// Removes from DataDir + "Users/" the temporary files that a save killed half-way leaves behind
// (of user files and of the copies above, named as safeWriteTargetOf tells), and nothing else:
// the user files are whole either way. Returns how many were removed.
int removeStaleSaveFiles(const QString& dataDir);
