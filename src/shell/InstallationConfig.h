#pragma once

#include <QString>

// Settings of the installation, from AppDir + "installation.ini", section [Installation].
struct InstallationConfig
{
    QString RecordKey = QStringLiteral("Qzeburnifta");
    QString VersionServer;
    QString DownloadPage;

    static InstallationConfig read(const QString& appDir);
};
