#pragma once

#include <QString>

// The program's own places and values, fixed at start, and what the start-up and the settings
// reporting keep. One instance lives as long as the program.
struct AppState
{
    static constexpr auto VersionText = "2.3";

    QString AppDir;  // the executable's folder, ending with "/"
    QString DataDir; // where the Users folder lies, ending with "/"
    QString RecordKey = QStringLiteral("Qzeburnifta"); // key of the master-password records
    QString VersionServer; // host (and port) of the version check; none: checks fail
    QString DownloadPage;  // host of the download page

    bool QuitRequested = false;
    // The user has been told that the settings cannot be read or written; said again only
    // after a write has worked in between.
    bool SettingsProblemTold = false;
    // The language saved in the settings, taken at start.
    QString LanguageName;
};
