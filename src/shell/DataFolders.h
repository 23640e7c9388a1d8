#pragma once

#include <QString>

// The executable's folder, ending with "/".
QString ResolveAppDir();

// Where the Users folder lies: $XDG_DATA_HOME/Torvane/ when that folder exists, else AppDir.
// On a new installation, where neither it nor AppDir + "Users/" exists, it is created first
// (with its Users folder, private to the user), so that the first user can be saved.
QString ResolveDataDir(const QString& appDir);
