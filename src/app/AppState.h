#pragma once

#include <QString>

// The process-wide values that the windows share. One instance lives as long as the program.
// The one capture record that every connection of the browser link fills.
struct CaptureRecord
{
    QString Name, WWW, Login, Password, P1, P2;
};

struct AppState
{
    static constexpr auto VersionText = "2.3";

    QString AppDir;  // the executable's folder, ending with "/"
    QString DataDir; // where the Users folder lies, ending with "/"
    QString RecordKey = QStringLiteral("Qzeburnifta"); // key of the master-password records
    QString VersionServer; // host (and port) of the version check; none: checks fail
    QString DownloadPage;  // host of the download page

    QString CurrentUser;
    QString MasterPassword;
    // 0 none yet, 1 High, 2 Medium, 3 Low, 4 never ask
    int SecurityLevel = 0;
    bool PasswordAccepted = false;

    int ScanMode = 2; // capture mode 1, 2 or 3
    CaptureRecord TPassrec;
    bool OfferOpen = false;
    int OfferEntry = -1;
    // The cells the open offer would store, as captured when it was made: later captures
    // change TPassrec, not what the user was asked about.
    CaptureRecord OfferCells;
    QString LastLockedUrl;

    bool QuitRequested = false;
    // The user has been told that the settings cannot be read or written; said again only
    // after a write has worked in between.
    bool SettingsProblemTold = false;
    // The language saved in the settings, taken at start.
    QString LanguageName;
};
