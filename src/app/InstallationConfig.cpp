#include "app/InstallationConfig.h"

#include "app/DataFolders.h"

#include <QSettings>

QString InstallationConfig::path(const QString& appDir)
{
    return FindShippedFile(appDir, QStringLiteral("installation.ini"));
}

InstallationConfig InstallationConfig::read(const QString& appDir)
{
    InstallationConfig config;
    const QString file = path(appDir);
    if (file.isEmpty())
        return config;
    QSettings ini(file, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Installation"));
    config.RecordKey = ini.value(QStringLiteral("RecordKey"), config.RecordKey).toString();
    config.VersionServer = ini.value(QStringLiteral("VersionServer")).toString();
    config.DownloadPage = ini.value(QStringLiteral("DownloadPage")).toString();
    config.SealFiles = ini.value(QStringLiteral("SealFiles")).toString().trimmed() != u"0";
    return config;
}
