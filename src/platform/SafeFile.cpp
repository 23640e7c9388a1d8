#include "SafeFile.h"

#include "TorvaneError.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(QSaveFile& file, const QString& path, const QString& reason)
{
    // Without this, Qt 6.4's commit() may still rename a short file over the good one.
    file.cancelWriting();
    file.commit();
    throw TorvaneError(QStringLiteral("Cannot write file \"%1\": %2")
                           .arg(QDir::toNativeSeparators(path), reason));
}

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

void writeFileSafely(const QString& path, QByteArrayView bytes,
                     QFileDevice::Permissions permissionsForNewFile)
{
    const bool existed = QFileInfo::exists(path);
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        fail(file, path, file.errorString());
    // Set on the open temporary file, before any byte is in it; the umask has no say here.
    if (!existed && !file.setPermissions(permissionsForNewFile))
        fail(file, path, file.errorString());

    errno = 0;
    if (file.write(bytes.data(), bytes.size()) != bytes.size())
        fail(file, path, reasonOf(file, errno));
    errno = 0;
    if (!file.flush() || file.error() != QFileDevice::NoError)
        fail(file, path, reasonOf(file, errno));
    // commit() syncs too but ignores the outcome; a failed sync must not replace the old file.
    if (::fsync(file.handle()) != 0)
        fail(file, path, QString::fromLocal8Bit(std::strerror(errno)));
    if (!file.commit())
        throw TorvaneError(QStringLiteral("Cannot write file \"%1\": %2")
                               .arg(QDir::toNativeSeparators(path), file.errorString()));
    syncFolder(QFileInfo(path).absolutePath());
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
