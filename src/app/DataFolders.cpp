#include "app/DataFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

namespace {

QString withSlash(const QString& folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

// $XDG_DATA_DIRS as the base directory rules read it: relative entries are ignored, and an
// empty or unset variable means the two system folders.
QStringList systemDataFolders()
{
    QStringList folders;
    for (const QString& entry : qEnvironmentVariable("XDG_DATA_DIRS").split(u':', Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(entry))
            folders << entry;
    }
    if (folders.isEmpty())
        folders << QStringLiteral("/usr/local/share") << QStringLiteral("/usr/share");
    return folders;
}

} // namespace

QString resolveAppDir()
{
    return QCoreApplication::applicationDirPath() + u'/';
}

QStringList shippedFileFolders(const QString& appDir)
{
    QStringList folders{withSlash(appDir)};
    auto add = [&folders](const QString& folder) {
        const QString clean = withSlash(QDir::cleanPath(folder));
        if (!folders.contains(clean))
            folders << clean;
    };
    add(appDir + QStringLiteral("/../share/torvane"));
    for (const QString& data : systemDataFolders())
        add(data + QStringLiteral("/torvane"));
    return folders;
}

QString findShippedFile(const QString& appDir, const QString& name)
{
    const bool folder = name.endsWith(u'/');
    for (const QString& base : shippedFileFolders(appDir)) {
        const QFileInfo info(base + name);
        if (folder ? info.isDir() : info.isFile())
            return base + name;
    }
    return {};
}

QString languageFolder(const QString& appDir)
{
    const QString found = findShippedFile(appDir, QStringLiteral("LANG/"));
    return found.isEmpty() ? withSlash(appDir) + QStringLiteral("LANG/") : found;
}

QString resolveDataDir(const QString& appDir)
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    const QString torvane = base + QStringLiteral("/Torvane/");
    if (QFileInfo(torvane).isDir())
        return torvane;
    if (QFileInfo(appDir + QStringLiteral("Users")).isDir())
        return appDir;
    const QString users = torvane + QStringLiteral("Users");
    if (QDir().mkpath(users)) {
        ::chmod(QFile::encodeName(torvane).constData(), 0700);
        ::chmod(QFile::encodeName(users).constData(), 0700);
    }
    return torvane;
}

QStringList languageNames(const QString& folder)
{
    const QDir lang(folder, QStringLiteral("*.ini"), QDir::Unsorted, QDir::Files | QDir::Hidden | QDir::System);
    QStringList names;
    for (const QString& file : lang.entryList())
        names.append(file.chopped(4));
    return names;
}
