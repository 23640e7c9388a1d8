/*
 * Reads, opens and writes the user files in the Users folder, in an older enciphered form and a
 * sealed one. Loading runs in three steps over one UserFileBytes: the bytes are read, a sealed
 * file is opened with a key or the password, and then the list is filled. The steps must keep this
 * order, because each looks at the outcome the one before it left and passes a failure on. Saving
 * makes all the bytes in memory before it touches the disk. The codecs at the end give the same
 * opening and writing as function objects working on byte arrays, without paths.
 */
#include "store/UserDatabase.h"

#include "platform/AnsiCodePage.h"
#include "platform/SafeFile.h"
#include "store/CredentialList.h"
#include "store/HistorySection.h"
#include "store/ListFormat.h"
#include "store/SharedUserFile.h"
#include "store/SealedFile.h"
#include "store/VigenereCipher.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <cerrno>
#include <functional>

#include <sys/stat.h>

namespace {

const QString kApm = QStringLiteral(".apm");
const QString kDamaged = QStringLiteral(".damaged-");
const QString kUpgrade = QStringLiteral(".apm.upgrade");

QString usersFolder(const QString& dataDir)
{
    // Nothing is put between the two parts, so dataDir must end with a separator: "/data/" gives
    // "/data/Users", but "/data" would give "/dataUsers".
    return dataDir + QStringLiteral("Users");
}

Result ensureUsersFolder(const QString& dataDir)
{
    const QString folder = usersFolder(dataDir);
    if (QFileInfo::exists(folder))
        return {}; // anything else there makes the write itself fail with its reason
    const QByteArray native = QFile::encodeName(folder);
    // Mode 0700 applies from the moment the folder exists, so there is no time at which other
    // accounts can list it.
    if (::mkdir(native.constData(), 0700) != 0) {
        // errno is copied at once, since later calls may overwrite it before the message is built.
        const int error = errno;
        // Someone else may have made the folder between the check above and this call; that counts
        // as success.
        if (error == EEXIST)
            return {};
        return Result::failure(QStringLiteral("Cannot create the folder \"%1\": %2")
                                      .arg(QDir::toNativeSeparators(folder), qt_error_string(error)));
    }
    // The umask may have taken bits from the owner as well.
    ::chmod(native.constData(), 0700);
    return {};
}

// A file name that writeFileSafely gives one of our targets in the Users folder: a user file or
// a kept copy of one.
bool isOurTarget(const QString& target)
{
    // Group 1 is the user name: "anna.apm.damaged-00000000-000000-2" gives "anna". The last number
    // is optional.
    static const QRegularExpression copy(
        QStringLiteral("^(.+)\\.apm\\.damaged-[0-9]{8}-[0-9]{6}(-[0-9]+)?$"));
    // The name is what remains without the suffix: "anna.apm" gives "anna", while ".apm" alone
    // leaves an empty name and is not ours.
    if (target.endsWith(kApm))
        return isUsableUserName(target.chopped(kApm.size()));
    if (target.endsWith(kUpgrade))
        return isUsableUserName(target.chopped(kUpgrade.size()));
    const QRegularExpressionMatch match = copy.match(target);
    return match.hasMatch() && isUsableUserName(match.captured(1));
}

} // namespace

bool isUsableUserName(const QString& userName)
{
    // Without a slash the name stays a single component of the path, and a zero character would
    // end the path early once it is passed on as a C string.
    return !userName.isEmpty() && userName != u"." && userName != u".." &&
           !userName.contains(u'/') && !userName.contains(QChar(0));
}

QString userFilePath(const QString& dataDir, const QString& userName)
{
    // An empty path stands for an unusable name, so callers that build on the result check the
    // name or the path first.
    if (!isUsableUserName(userName))
        return {};
    return usersFolder(dataDir) + u'/' + userName + kApm;
}

ResultOf<QByteArray> userFileBytes(const CredentialList& list, const QString& masterPassword)
{
    ResultOf<QByteArray> bytes = listToBytes(list);
    // The layout is enciphered in place. The key is the password in the ANSI code page, made the
    // same way when loading; the two conversions must stay alike or existing files no longer open.
    if (bytes)
        encipherBytes(AnsiCodePage::fromUnicode(masterPassword), bytes.value().data(), bytes->size());
    return bytes;
}

ResultOf<QByteArray> sealedUserFileBytes(const CredentialList& list, const MasterKey& key)
{
    const ResultOf<QByteArray> layout = listToBytes(list);
    if (!layout)
        return layout.result();
    // The history is handed over as a section of its own beside the layout; takeLayout separates
    // the two again on opening.
    return sealListLayout(key, *layout, historySection(list.history()));
}

namespace {

Result writeUserFile(const QString& dataDir, const QString& userName,
                     const std::function<ResultOf<QByteArray>()>& bytesOf)
{
    // A zero character in the refused name is shown as a space, so that the message stays
    // readable.
    if (!isUsableUserName(userName))
        return Result::failure(
            QStringLiteral("\"%1\" cannot be used as a user name: it must not be empty, \".\" or "
                           "\"..\", nor contain \"/\".")
                .arg(QString(userName).replace(QChar(0), u' ')));
    const QString path = userFilePath(dataDir, userName);
    // The bytes are made before the folder or file is touched: a list that cannot be written out
    // leaves the disk as it was.
    const ResultOf<QByteArray> bytes = bytesOf();
    if (!bytes)
        return bytes.result();
    if (Result folder = ensureUsersFolder(dataDir); !folder)
        return folder;
    return writeFileSafely(path, *bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

Result saveUserFile(const CredentialList& list, const QString& dataDir, const QString& userName,
                       const QString& masterPassword)
{
    return writeUserFile(dataDir, userName, [&] { return userFileBytes(list, masterPassword); });
}

Result saveSealedUserFile(const CredentialList& list, const QString& dataDir,
                          const QString& userName, const MasterKey& key)
{
    return writeUserFile(dataDir, userName, [&] { return sealedUserFileBytes(list, key); });
}

// Tells whether a save may replace the file this load found. Yes when it was read in full or did
// not exist; no when its content is still there but could not be taken into the list, since a save
// would then destroy it.
bool UserFileLoad::saveAllowed() const
{
    switch (outcome) {
    case Outcome::Loaded:
    case Outcome::Missing:
        return true;
    case Outcome::Unreadable:
    case Outcome::NotOpened:
    case Outcome::Refused:
        return false;
    // Replacing an unreadable list is allowed only once its exact bytes are kept elsewhere; if
    // that copy failed, the original is the only one.
    case Outcome::NotAList:
        return !keptCopy.isEmpty();
    }
    return false;
}

UserFileBytes readUserFile(const QString& dataDir, const QString& userName)
{
    using Outcome = UserFileLoad::Outcome;
    UserFileBytes file;
    // Returns what has been gathered so far with the failure noted; for an unusable name the path
    // is still empty.
    auto notRead = [&](Outcome outcome, const QString& reason) {
        file.load.outcome = outcome;
        file.load.reason = reason;
        return file;
    };
    // No file can exist under such a name, so it is missing rather than unreadable. Saving under
    // it is still refused, by writeUserFile.
    if (!isUsableUserName(userName))
        return notRead(Outcome::Missing, {});
    file.path = userFilePath(dataDir, userName);
    struct stat st {};
    // stat follows links, so a link to a regular file is accepted. Only ENOENT means missing:
    // after any other error, such as a denied permission, a file may well be there, and calling it
    // missing would allow a save over it.
    if (::stat(QFile::encodeName(file.path).constData(), &st) != 0) {
        const int error = errno;
        if (error == ENOENT)
            return notRead(Outcome::Missing, {});
        return notRead(Outcome::Unreadable, qt_error_string(error));
    }
    // Opening a pipe or a device could block or never end.
    if (!S_ISREG(st.st_mode))
        return notRead(Outcome::Unreadable, QStringLiteral("It is not a regular file."));

    QFile in(file.path);
    if (!in.open(QIODevice::ReadOnly))
        return notRead(Outcome::Unreadable, in.errorString());
    file.bytes = in.readAll();
    // readAll returns the bytes it got even when reading breaks off, so without this check a
    // shortened file would pass for the whole one.
    if (in.error() != QFileDevice::NoError)
        return notRead(Outcome::Unreadable, in.errorString());
    file.load.outcome = Outcome::Loaded;
    file.load.sealed = looksSealed(file.bytes);
    return file;
}

// Unseals the bytes into a layout and a history. A file in the older form passes through
// unchanged; its password is first put to use in loadOpenedUserFile.
void openUserFile(UserFileBytes& file, const QString& masterPassword, const MasterKeyPtr& known)
{
    using Outcome = UserFileLoad::Outcome;
    if (file.load.outcome != Outcome::Loaded || !file.load.sealed)
        return;
    SealedOpen opened;
    const ResultOf<SealedHeader> header = readSealedHeader(file.bytes);
    // A key fits only a file with its own salt and parameters. When both agree the derivation from
    // the password is spared, and the password is not tried even if the key then fails.
    if (known && header && header->salt == known->salt() && header->parameters == known->parameters()) {
        opened = openSealed(*known, file.bytes);
        if (opened.outcome == SealedOpen::Outcome::Opened)
            file.key = known;
    } else {
        // This also takes files whose header could not be read; the outcome is then the one
        // openSealedWithPassword reports.
        opened = openSealedWithPassword(masterPassword, file.bytes, &file.key);
    }
    switch (opened.outcome) {
    case SealedOpen::Outcome::Opened: {
        const ResultOf<qsizetype> from = takeLayout(opened.payload, &file.history);
        if (!from) {
            // For a sealed file this outcome is a passing one: loadOpenedUserFile keeps a copy and
            // turns it into Refused.
            file.load.outcome = Outcome::NotAList;
            file.load.reason = from.text();
            return;
        }
        // The payload is moved whole with the offset of its list beside it, which avoids copying
        // the list out.
        file.layout = std::move(opened.payload);
        file.layoutFrom = *from;
        return;
    }
    case SealedOpen::Outcome::NotAuthentic:
        // NotOpened and Refused both forbid saving, but only Refused leads to a kept copy, as a
        // wrong password is no sign of damage.
        file.load.outcome = Outcome::NotOpened;
        file.load.reason = opened.reason;
        return;
    case SealedOpen::Outcome::Unusable:
        file.load.outcome = Outcome::Refused;
        file.load.reason = opened.reason;
        return;
    }
}

// Fills the list from what the earlier steps left, and empties it on every failure. It uses up
// file.layout, so it can run only once for each file read.
UserFileLoad loadOpenedUserFile(CredentialList& list, UserFileBytes& file,
                                const QString& masterPassword)
{
    using Outcome = UserFileLoad::Outcome;
    UserFileLoad result = file.load;
    if (result.outcome == Outcome::Missing || result.outcome == Outcome::Unreadable ||
        result.outcome == Outcome::NotOpened) {
        list.clear();
        return result;
    }
    QByteArray cipherKey;
    if (result.outcome == Outcome::Loaded) {
        QString problem;
        if (result.sealed) {
            // Its tag vouches for it, yet it is still read only when well-formed: what is saved
            // back must be what was read.
            problem = loadWellFormedList(list, std::move(file.layout), file.layoutFrom);
            // A history that does not fit its list is damage like any other: nothing in it is
            // guessed at.
            if (problem.isEmpty() && file.history) {
                // The history is checked against the number of rows, so the list has to be loaded
                // first.
                ResultOf<ListHistory> history = readHistorySection(*file.history, list.count());
                if (history) {
                    list.setHistory(std::move(history.value()));
                    result.identified = true;
                } else {
                    problem = history.text();
                    list.clear();
                }
            }
        } else {
            // Deciphered in place: the file's bytes are needed again only when they are no
            // list, and enciphering gives them back exactly.
            cipherKey = AnsiCodePage::fromUnicode(masterPassword);
            problem = loadEncipheredList(list, file.bytes, cipherKey);
            if (!problem.isEmpty())
                encipherBytes(cipherKey, file.bytes.data(), file.bytes.size());
        }
        if (problem.isEmpty())
            return result;
        result.outcome = Outcome::NotAList;
        result.reason = problem;
    }
    // No list, or a sealed file refused: an exact copy is kept beside it.
    list.clear();
    // On failure the reason goes to copyError and keptCopy stays empty, which is what saveAllowed
    // looks at.
    const KeptCopy copy = keepDamagedCopy(file.path, file.bytes);
    if (copy.failure)
        result.copyError = QStringLiteral("Cannot write file \"%1\": %2")
                               .arg(QDir::toNativeSeparators(copy.path), *copy.failure);
    else
        result.keptCopy = copy.path;
    // A sealed file is never saved over, even with a copy kept.
    if (result.sealed && result.outcome == Outcome::NotAList)
        result.outcome = Outcome::Refused;
    return result;
}

// Copies the file as it lies on disk, still enciphered or sealed, so no password is needed. On
// failure the returned path is that of the user file, with the reason.
KeptCopy keepCopyOfUserFile(const QString& dataDir, const QString& userName)
{
    const QString path = userFilePath(dataDir, userName);
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return KeptCopy{path, in.errorString()};
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return KeptCopy{path, in.errorString()};
    return keepDamagedCopy(path, bytes);
}

UserFileLoad loadUserFile(CredentialList& list, const QString& dataDir, const QString& userName,
                         const QString& masterPassword, MasterKeyPtr* key)
{
    UserFileBytes file = readUserFile(dataDir, userName);
    openUserFile(file, masterPassword, key ? *key : MasterKeyPtr());
    const UserFileLoad result = loadOpenedUserFile(list, file, masterPassword);
    // The caller's key is both input and output. It is replaced only after the list has loaded
    // completely, so a failed load, or a file in the older form, leaves it as it was.
    if (key && file.key && result.outcome == UserFileLoad::Outcome::Loaded)
        *key = file.key;
    return result;
}

QString upgradeCopyPath(const QString& dataDir, const QString& userName)
{
    if (!isUsableUserName(userName))
        return {};
    return usersFolder(dataDir) + u'/' + userName + kUpgrade;
}

// Removes what interrupted saves and upgrades left behind and returns how many files went. Files
// are matched by name alone, so it must not run while a save or an upgrade in this folder is under
// way.
int removeStaleSaveFiles(const QString& dataDir)
{
    const QDir folder(usersFolder(dataDir));
    int removed = 0;
    // Hidden files are asked for explicitly, since the listing would otherwise leave out names
    // that begin with a dot.
    const QFileInfoList entries =
        folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        const std::optional<QString> target = safeWriteTargetOf(entry.fileName());
        const bool stoppedUpgrade = entry.fileName().endsWith(kUpgrade) &&
                                    isUsableUserName(entry.fileName().chopped(kUpgrade.size()));
        // A leftover whose target is not one of ours stays, even if its name has the right form.
        if (((target && isOurTarget(*target)) || stoppedUpgrade) && QFile::remove(entry.filePath()))
            ++removed;
    }
    return removed;
}

namespace {

// A file in the older form, read without ids; `refusal` refuses it before any reading.
UserFileCodec::Opened openOlderForm(const QByteArray& bytes, const QString& password,
                                    const QString& refusal = {})
{
    UserFileCodec::Opened result;
    CredentialList list;
    // Deciphering works in place, so it is done on a copy and the caller's bytes stay as they are.
    QByteArray copy = bytes;
    const QString problem = !refusal.isEmpty()
                                ? refusal
                                : loadEncipheredList(list, copy, AnsiCodePage::fromUnicode(password));
    if (!problem.isEmpty()) {
        result.outcome = UserFileCodec::Opened::Outcome::NotOpened;
        result.reason = problem;
        return result;
    }
    result.outcome = UserFileCodec::Opened::Outcome::Opened;
    result.state = stateOf(list, false);
    return result;
}

} // namespace

// Opens with openWith, or with a key from derive when the file has another salt, and seals with
// sealWith until adopt replaces it.
UserFileCodec sealedFileCodec(MasterKeyPtr openWith, MasterKeyPtr sealWith, QString password,
                              std::function<MasterKeyPtr(const QString&, const QByteArray&)> derive,
                              MasterKeyPtr* adopted)
{
    using Opened = UserFileCodec::Opened;
    UserFileCodec codec;
    // What the list is sealed with: this user's key, or the key of the file it merged when
    // another machine sealed that with another salt, so that all machines come to one salt.
    auto sealCell = std::make_shared<MasterKeyPtr>(std::move(sealWith));
    if (adopted) {
        // The pointer is kept in the closure, so the variable it points to must live as long as
        // the codec may call adopt.
        codec.adopt = [sealCell, adopted](const MasterKeyPtr& key) {
            *sealCell = key;
            *adopted = key;
        };
    }
    codec.open = [openWith, password, derive](const QByteArray& bytes) {
        // An older copy of this program wrote it: read in the older form, without ids.
        if (!looksSealed(bytes))
            return openOlderForm(bytes, password);
        Opened result;
        const ResultOf<SealedHeader> header = readSealedHeader(bytes);
        if (!header) {
            // Only the reason is set here and in the two later checks; the outcome keeps the value
            // that Opened starts with.
            result.reason = header.text();
            return result;
        }
        MasterKeyPtr key = openWith;
        // The null test comes first because the others read through the key.
        if (!key || header->salt != key->salt() || !(header->parameters == key->parameters())) {
            // Sealed with another salt: the same password elsewhere, or another password.
            key = derive ? derive(password, bytes) : MasterKeyPtr();
            if (!key) {
                result.outcome = Opened::Outcome::NotOpened;
                result.reason = QStringLiteral("the password does not open it, or it was changed");
                return result;
            }
        }
        SealedOpen opened = openSealed(*key, bytes);
        if (opened.outcome != SealedOpen::Outcome::Opened) {
            result.outcome = opened.outcome == SealedOpen::Outcome::NotAuthentic ? Opened::Outcome::NotOpened
                                                                                 : Opened::Outcome::Damaged;
            result.reason = opened.reason;
            return result;
        }
        std::optional<QByteArray> history;
        const ResultOf<qsizetype> from = takeLayout(opened.payload, &history);
        if (!from) {
            result.reason = from.text();
            return result;
        }
        ResultOf<ListState> state = stateOfLayout(opened.payload.sliced(*from), history);
        if (!state) {
            result.reason = state.text();
            return result;
        }
        // The pointers differ only when derive supplied the key, so otherKey reports exactly the
        // files sealed with another salt or other parameters.
        if (key != openWith)
            result.otherKey = key;
        result.outcome = Opened::Outcome::Opened;
        result.state = std::move(state.value());
        return result;
    };
    codec.bytesOf = [sealCell](const CredentialList& list) -> ResultOf<QByteArray> {
        // The key is read at the time of the call, so a key adopted before it is already used.
        // Without any key this fails instead of reading through a null pointer.
        if (!*sealCell)
            return Result::failure(QStringLiteral("No key to seal the list with."));
        return sealedUserFileBytes(list, **sealCell);
    };
    return codec;
}

// The counterpart for the older form: there is no key to take over, so adopt is left unset and
// callers must test it before calling.
UserFileCodec olderFileCodec(const QString& password)
{
    UserFileCodec codec;
    codec.open = [password](const QByteArray& bytes) {
        // A sealed file gets a refusal text, which stops openOlderForm before it would decipher
        // sealed bytes as if they were a list; an empty text lets the reading go ahead.
        return openOlderForm(bytes, password,
                             looksSealed(bytes)
                                 ? QStringLiteral("it is sealed, and this installation writes the older form")
                                 : QString());
    };
    codec.bytesOf = [password](const CredentialList& list) { return userFileBytes(list, password); };
    return codec;
}
