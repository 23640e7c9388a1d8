#include "platform/SafeFile.h"


#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Qt leaves some failed writes (a file past the size limit) with its generic "Unknown error";
// the system's reason is still in errno then.
QString reasonOf(const QFileDevice& file, int error)
{
    const QString qt = file.errorString();
    if (error != 0 && (qt.isEmpty() || qt == u"Unknown error"))
        return QString::fromLocal8Bit(std::strerror(error));
    return qt;
}

// Makes the rename itself durable; a failure here leaves a complete file either way.
void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

std::optional<QString> replaceFileContents(const QString& path, QByteArrayView bytes,
                                           QFileDevice::Permissions permissions,
                                           PermissionsFor which,
                                           const std::function<void(int fd)>& beforeRename)
{
    const bool existed = QFileInfo::exists(path);
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    auto fail = [&file](const QString& reason) {
        // Without this, Qt 6.4's commit() may still rename a short file over the good one.
        file.cancelWriting();
        file.commit();
        return std::optional<QString>(reason);
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    // Set on the open temporary file, before any byte is in it; the umask has no say here.
    if ((!existed || which == PermissionsFor::EveryFile) && !file.setPermissions(permissions))
        return fail(file.errorString());

    errno = 0;
    if (file.write(bytes.data(), bytes.size()) != bytes.size())
        return fail(reasonOf(file, errno));
    errno = 0;
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return fail(reasonOf(file, errno));
    // commit() syncs too but ignores the outcome; a failed sync must not replace the old file.
    if (::fsync(file.handle()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (beforeRename)
        beforeRename(file.handle());
    if (!file.commit())
        return file.errorString();
    syncFolder(QFileInfo(path).absolutePath());
    return std::nullopt;
}

Result writeFileSafely(const QString& path, QByteArrayView bytes,
                        QFileDevice::Permissions permissionsForNewFile)
{
    if (const std::optional<QString> reason =
            replaceFileContents(path, bytes, permissionsForNewFile, PermissionsFor::NewFile))
        return Result::failure(QStringLiteral("Cannot write file \"%1\": %2")
                                    .arg(QDir::toNativeSeparators(path), *reason));
    return {};
}

std::optional<QString> safeWriteTargetOf(const QString& fileName)
{
    constexpr qsizetype letters = 6;
    const qsizetype dot = fileName.size() - letters - 1;
    if (dot < 1 || fileName[dot] != u'.' || fileName.contains(u'/'))
        return std::nullopt;
    for (qsizetype i = dot + 1; i < fileName.size(); ++i) {
        const char16_t c = fileName[i].unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return std::nullopt;
    }
    QString target = fileName.left(dot);
    // For such a target Qt fills in the X's and appends nothing.
    if (target.contains(QStringLiteral("XXXXXX")))
        return std::nullopt;
    return target;
}

QString damagedCopyPath(const QString& path, const QDateTime& when)
{
    const QString base = path + QStringLiteral(".damaged-") +
                         QLocale::c().toString(when, QStringLiteral("yyyyMMdd-HHmmss"));
    QString copy = base;
    // exists() is false for a dangling link, which the write would follow.
    for (int n = 2; QFileInfo::exists(copy) || QFileInfo(copy).isSymLink(); ++n)
        copy = base + u'-' + QString::number(n);
    return copy;
}

KeptCopy keepDamagedCopy(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    const QString prefix = info.fileName() + QStringLiteral(".damaged-");
    const QFileInfoList earlier = info.dir().entryInfoList(
        {prefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& entry : earlier) {
        if (entry.size() != bytes.size())
            continue;
        QFile copy(entry.filePath());
        if (copy.open(QIODevice::ReadOnly) && copy.readAll() == bytes)
            return {entry.filePath(), std::nullopt};
    }
    const QString copy = damagedCopyPath(path, QDateTime::currentDateTime());
    return {copy, replaceFileContents(copy, bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner,
                                      PermissionsFor::EveryFile)};
}
