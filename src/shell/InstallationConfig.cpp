/*
 * Reads the installation's settings from an INI file into a plain struct; where the file or
 * RecordKey is missing, RecordKey keeps its default and the others stay empty.
 */
#include "InstallationConfig.h"

#include <QSettings>

InstallationConfig InstallationConfig::read(const QString& appDir)
{
    InstallationConfig config;
    QSettings ini(appDir + QStringLiteral("installation.ini"), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Installation"));
    config.RecordKey = ini.value(QStringLiteral("RecordKey"), config.RecordKey).toString();
    config.VersionServer = ini.value(QStringLiteral("VersionServer")).toString();
    config.DownloadPage = ini.value(QStringLiteral("DownloadPage")).toString();
    return config;
}
