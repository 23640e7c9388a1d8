#include "store/UserDatabase.h"

#include "platform/AnsiCodePage.h"
#include "platform/SafeFile.h"
#include "store/CredentialList.h"
#include "store/ListFormat.h"
#include "store/VigenereCipher.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <cerrno>

#include <sys/stat.h>

namespace {

const QString kApm = QStringLiteral(".apm");
const QString kDamaged = QStringLiteral(".damaged-");

QString usersFolder(const QString& dataDir)
{
    return dataDir + QStringLiteral("Users");
}

Result ensureUsersFolder(const QString& dataDir)
{
    const QString folder = usersFolder(dataDir);
    if (QFileInfo::exists(folder))
        return {}; // anything else there makes the write itself fail with its reason
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0) {
        const int error = errno;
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
    static const QRegularExpression copy(
        QStringLiteral("^(.+)\\.apm\\.damaged-[0-9]{8}-[0-9]{6}(-[0-9]+)?$"));
    if (target.endsWith(kApm))
        return IsUsableUserName(target.chopped(kApm.size()));
    const QRegularExpressionMatch match = copy.match(target);
    return match.hasMatch() && IsUsableUserName(match.captured(1));
}

} // namespace

bool IsUsableUserName(const QString& userName)
{
    return !userName.isEmpty() && userName != u"." && userName != u".." &&
           !userName.contains(u'/') && !userName.contains(QChar(0));
}

QString UserFilePath(const QString& dataDir, const QString& userName)
{
    if (!IsUsableUserName(userName))
        return {};
    return usersFolder(dataDir) + u'/' + userName + kApm;
}

ResultOf<QByteArray> userFileBytes(const CredentialList& list, const QString& masterPassword)
{
    ResultOf<QByteArray> bytes = listToBytes(list);
    if (bytes)
        encipherBytes(AnsiCodePage::fromUnicode(masterPassword), bytes.value().data(), bytes->size());
    return bytes;
}

Result saveUserFile(const CredentialList& list, const QString& dataDir, const QString& userName,
                       const QString& masterPassword)
{
    if (!IsUsableUserName(userName))
        return Result::failure(
            QStringLiteral("\"%1\" cannot be used as a user name: it must not be empty, \".\" or "
                           "\"..\", nor contain \"/\".")
                .arg(QString(userName).replace(QChar(0), u' ')));
    const QString path = UserFilePath(dataDir, userName);
    const ResultOf<QByteArray> bytes = userFileBytes(list, masterPassword);
    if (!bytes)
        return bytes.result();
    if (Result folder = ensureUsersFolder(dataDir); !folder)
        return folder;
    return writeFileSafely(path, *bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool UserFileLoad::saveAllowed() const
{
    switch (outcome) {
    case Outcome::Loaded:
    case Outcome::Missing:
        return true;
    case Outcome::Unreadable:
        return false;
    case Outcome::NotAList:
        return !keptCopy.isEmpty();
    }
    return false;
}

UserFileLoad loadUserFile(CredentialList& list, const QString& dataDir, const QString& userName,
                         const QString& masterPassword)
{
    using Outcome = UserFileLoad::Outcome;
    UserFileLoad result;
    auto notLoaded = [&](Outcome outcome, const QString& reason) {
        list.clear();
        result.outcome = outcome;
        result.reason = reason;
        return result;
    };

    if (!IsUsableUserName(userName))
        return notLoaded(Outcome::Missing, {});
    const QString path = UserFilePath(dataDir, userName);
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        const int error = errno;
        if (error == ENOENT)
            return notLoaded(Outcome::Missing, {});
        return notLoaded(Outcome::Unreadable, qt_error_string(error));
    }
    // Opening a pipe or a device could block or never end.
    if (!S_ISREG(st.st_mode))
        return notLoaded(Outcome::Unreadable, QStringLiteral("It is not a regular file."));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return notLoaded(Outcome::Unreadable, file.errorString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return notLoaded(Outcome::Unreadable, file.errorString());
    file.close();

    // Deciphered in place: the file's bytes are needed again only when they are no list,
    // and enciphering gives them back exactly.
    const QByteArray key = AnsiCodePage::fromUnicode(masterPassword);
    const QString problem = loadEncipheredList(list, bytes, key);
    if (problem.isEmpty()) {
        result.outcome = Outcome::Loaded;
        return result;
    }

    notLoaded(Outcome::NotAList, problem);
    encipherBytes(key, bytes.data(), bytes.size());
    const KeptCopy copy = keepDamagedCopy(path, bytes);
    if (copy.failure)
        result.copyError = QStringLiteral("Cannot write file \"%1\": %2")
                               .arg(QDir::toNativeSeparators(copy.path), *copy.failure);
    else
        result.keptCopy = copy.path;
    return result;
}


int removeStaleSaveFiles(const QString& dataDir)
{
    const QDir folder(usersFolder(dataDir));
    int removed = 0;
    const QFileInfoList entries =
        folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        const std::optional<QString> target = safeWriteTargetOf(entry.fileName());
        if (target && isOurTarget(*target) && QFile::remove(entry.filePath()))
            ++removed;
    }
    return removed;
}
