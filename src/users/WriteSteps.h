#pragma once

#include <functional>

// The writes after which a test stops the program, to see that what is left on disk is always
// whole: the upgrade of an older user and the making of a new one. The numbers are what the
// step tools take on their command line.
enum class WriteStep {
    UpgradeCopyWritten = 1,     // the sealed copy written beside the old file
    UpgradeFileReplaced = 2,    // it replaced the old file
    UpgradePasswordKept = 3,    // the password written to the keyring
    UpgradeRecordRewritten = 4, // the record rewritten without it
    NewUserRecord = 11,         // the new user's record written
    NewUserSettings = 12,       // the settings that name them written
    NewUserFile = 13,           // their file in place
};

// Told after each of those writes; the program hands in none.
using WriteStepObserver = std::function<void(WriteStep)>;
