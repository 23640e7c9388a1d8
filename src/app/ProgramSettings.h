#pragma once

#include "platform/Result.h"
#include "platform/SettingsStore.h"

#include <QString>

#include <optional>

// The program's own group of settings: read once at start, written as one group at every user
// switch and at every close.
struct ProgramSettings
{
    // The time-out's place in its box and the capture mode are read only where LUAutoUpdate
    // exists, whatever its value; values of a wrong type read as their defaults.
    bool updateGroupStored = false;
    bool autoUpdate = true;
    int secureTime = 1; // the box's index; the window checks it against the box
    int scanMode = 2;   // 1, 2 or 3; anything else reads as 2
    QString lastUser;
    std::optional<bool> autoStart; // nothing stored: the window's own default is written
    QString language;              // written only
    // How long a copied login or password stays on the clipboard; out of 1 to 3600: 20.
    int clipboardSeconds = 20;
    // Log out when the desktop session locks or the machine goes to sleep.
    bool lockWithSession = true;

    static ProgramSettings read(const SettingsStore& store);
    // In this order, up to the first that fails.
    Result write(SettingsStore& store) const;
};
