#pragma once

#include "platform/Result.h"
#include "store/MasterKey.h"

#include <QString>

#include <functional>

#include <optional>

class CredentialList;
class QDateTime;
struct KeptCopy;

// Each user's list lives in DataDir + "Users/" + name + ".apm": the list layout sealed under a
// key of the master password (SealedFile.h), or, in the older form that is still read and that
// an installation may still ask for, enciphered whole with the master password in the 8-bit
// code page.

// A user name that is a plain file name in the Users folder: not empty, not "." or "..", and
// without "/" or NUL. Other names would leave the folder or cannot be created.
bool isUsableUserName(const QString& userName);

// The user's file; empty for a name isUsableUserName refuses.
QString userFilePath(const QString& dataDir, const QString& userName);

// The exact bytes of a user's file in the older form for this list and password.
ResultOf<QByteArray> userFileBytes(const CredentialList& list, const QString& masterPassword);
// The list sealed under the key, with a fresh nonce: two calls never give the same bytes. Its
// entries' ids, change times and deletion records go with it (HistorySection.h).
ResultOf<QByteArray> sealedUserFileBytes(const CredentialList& list, const MasterKey& key);

// Writes the list to the user's file. The old file is replaced only by a complete new one; on
// any failure it stays as it was and the outcome says why. A new file is private to its
// owner. A missing Users folder is created first (only that folder, private to its owner); a
// missing DataDir is an error.
Result saveUserFile(const CredentialList& list, const QString& dataDir, const QString& userName,
                       const QString& masterPassword);
// The same in the sealed form.
Result saveSealedUserFile(const CredentialList& list, const QString& dataDir,
                          const QString& userName, const MasterKey& key);

// What loading a user's file found.
struct UserFileLoad
{
    enum class Outcome {
        Loaded,     // the file reads as a list (listLayoutProblem); the list holds its rows
        Missing,    // there is no such file (or the name can be no file): no entries yet
        Unreadable, // the file exists but cannot be opened or read
        NotAList,   // its bytes, deciphered, are no list: another key, or damaged bytes
        // Sealed files:
        NotOpened,  // the password does not open it: another password, or a changed byte
        Refused,    // its header cannot be used (cut short, unknown version or key
                    // derivation, parameters out of bounds), or no key could be made
    };
    Outcome outcome = Outcome::Missing;
    // Whether the file is in the sealed form.
    bool sealed = false;
    // Whether it carried its entries' ids and times (a sealed file of this version); the
    // entries of any other got fresh ids.
    bool identified = false;
    // Unreadable: the system's reason. NotAList, NotOpened, Refused: what is wrong with the bytes.
    QString reason;
    // NotAList, Refused: the exact copy of the file kept beside it, "<user>.apm.damaged-<date>-<time>"
    // with "-2", "-3"... when that name is taken. An identical copy from an earlier load is
    // reused, so a file that keeps failing is copied once. Empty when no copy could be written.
    QString keptCopy;
    // NotAList without a copy: why the copy could not be written.
    QString copyError;

    // Whether the list may be saved over this user's file: not while nothing of the file could
    // be kept (it cannot be read, or it is no list and the copy failed), and never over a sealed
    // file that did not open.
    bool saveAllowed() const;
};

// Replaces the list with the user's file, holding rows only when the outcome is Loaded. Never
// throws and never exits. A sealed file is opened with `*key` when that key was derived for it
// (the same salt and parameters), else with a key derived from the password (the slow step),
// which is then left in `*key`; an older file is deciphered with the password. No copy is kept
// of a sealed file the password does not open: that is first of all a wrong password.
UserFileLoad loadUserFile(CredentialList& list, const QString& dataDir, const QString& userName,
                         const QString& masterPassword, MasterKeyPtr* key = nullptr);

// The steps of loadUserFile apart, so that the slow one runs off the GUI thread: reading and
// opening (readUserFile, openUserFile: any thread), then the list (loadOpenedUserFile: the
// list's thread).
struct UserFileBytes
{
    UserFileLoad load;       // Missing or Unreadable when there are no bytes; Loaded otherwise
    QString path;
    QByteArray bytes;        // the file's bytes as read
    QByteArray layout;       // after openUserFile: the opened payload, the list layout in it
    qsizetype layoutFrom = 0; // from here to its end
    std::optional<QByteArray> history; // the body of its history section, when it has one
    MasterKeyPtr key;        // after openUserFile of a sealed file: the key that opened it
};
UserFileBytes readUserFile(const QString& dataDir, const QString& userName);
void openUserFile(UserFileBytes& file, const QString& masterPassword, const MasterKeyPtr& known);
UserFileLoad loadOpenedUserFile(CredentialList& list, UserFileBytes& file,
                                const QString& masterPassword);

// Keeps an exact copy of the user's file beside it (damagedCopyPath), as a load does for one
// that reads as no list; for a sealed file that a password known to be right does not open.
// The copy's path, or why none was written.
KeptCopy keepCopyOfUserFile(const QString& dataDir, const QString& userName);

// The copy of a file that reads as no list is named by damagedCopyPath (platform/SafeFile.h):
// it never ends in ".apm", so it is never taken for a user, nor for a temporary file.

// Where the sealed form of a user's file is written and read back before it takes the place of
// the older file: "<user>.apm.upgrade", which is never taken for a user.
QString upgradeCopyPath(const QString& dataDir, const QString& userName);

// Removes from DataDir + "Users/" the temporary files that a save killed half-way leaves behind
// (of user files and of the copies above, named as safeWriteTargetOf tells) and the sealed copy
// of an upgrade that was stopped before it took the old file's place, and nothing else: the
// user files are whole either way. Returns how many were removed.
int removeStaleSaveFiles(const QString& dataDir);

struct UserFileCodec;
// How SharedUserFile reads and writes a user's file. Sealed: bytes on disk are opened with
// `openWith` (the key that opened the agreed file), or, when another machine sealed them with
// another salt, with the key that `derive` gives for them (null: none); the list is sealed
// with `sealWith`, or, once the user's file itself opened with such a key, with that key,
// which is then also left in `*adopted` (null: always `sealWith`). Older form: enciphered with the password, without ids.
UserFileCodec sealedFileCodec(MasterKeyPtr openWith, MasterKeyPtr sealWith, QString password,
                              std::function<MasterKeyPtr(const QString&, const QByteArray&)> derive,
                              MasterKeyPtr* adopted);
UserFileCodec olderFileCodec(const QString& password);
