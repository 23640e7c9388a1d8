#pragma once

#include <QString>

// Settings of the installation, from "installation.ini", section [Installation]. The file is the
// first one found where Torvane's shipped files are looked for (see FindShippedFile): beside the
// executable, then share/torvane/ of its prefix, then $XDG_DATA_DIRS. Without one, the defaults.
struct InstallationConfig
{
    QString RecordKey = QStringLiteral("Qzeburnifta");
    QString VersionServer;
    QString DownloadPage;
    // SealFiles=0 keeps user files, backups and records in the older form, for a data folder
    // shared with an older copy of Torvane; anything else (or nothing) seals them.
    bool SealFiles = true;

    // The file that read() takes its values from; empty when there is none.
    static QString path(const QString& appDir);
    static InstallationConfig read(const QString& appDir);
};
