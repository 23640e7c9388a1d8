#pragma once

#include <QString>

// What a new user name and a new master password must be so that they survive a restart.
namespace AccountRules {

// The longest master password a record keeps.
inline constexpr int MaxPasswordLength = 255;

// A name that can be the stem of its file in the Users folder: no "/" and no control
// character, not "." or "..", and short enough for the file system with ".apm".
bool isFileNameForUser(const QString& name);
// A password the record and the file's key keep whole: at most 255 characters, every one of
// them in the 8-bit code page.
bool isStorablePassword(const QString& password);

} // namespace AccountRules
