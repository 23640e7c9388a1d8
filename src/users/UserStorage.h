#pragma once

#include <QString>

// Where this Torvane keeps its users and how it writes them. The values are settled once at
// start (the data folder found, the installation read) and handed over as they are.
struct UserStorage
{
    // The folder that holds "Users/", ending with "/".
    QString dataDir;
    // What the master records in the settings are enciphered with.
    QString recordKey = QStringLiteral("Qzeburnifta");
    // Files, backups and records sealed; false keeps the older form, for a data folder shared
    // with an older copy of Torvane.
    bool sealFiles = true;
};
