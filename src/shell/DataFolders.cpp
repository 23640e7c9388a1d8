/*
 * Works out which folder the executable lies in and where the users' data belongs, falling back to
 * the given program folder when no data folder can be had.
 */
#include "DataFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

QString ResolveAppDir()
{
    return QCoreApplication::applicationDirPath() + u'/';
}

QString ResolveDataDir(const QString& appDir)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return appDir;
    const QString torvane = base + QStringLiteral("/Torvane/");
    // A Users folder already in appDir, which must end with "/", keeps its data there, so nothing
    // is created.
    if (!QFileInfo(torvane).isDir() && !QFileInfo(appDir + QStringLiteral("Users")).isDir()) {
        const QString users = torvane + QStringLiteral("Users");
        if (QDir().mkpath(users)) {
            ::chmod(QFile::encodeName(torvane).constData(), 0700);
            ::chmod(QFile::encodeName(users).constData(), 0700);
        }
    }
    return QFileInfo(torvane).isDir() ? torvane : appDir;
}
