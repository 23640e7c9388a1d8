#pragma once

#include <QString>

// The desktop's autostart entry for Torvane: $XDG_CONFIG_HOME/autostart/Torvane.desktop,
// starting the executable that runs now, by its real path (AppDir and its file name: bin/torvane
// of an installation, Torvane in a build folder or a portable copy).
namespace Autostart {

QString entryPath();
// The file name of the running executable.
QString executableName();
// Throws TorvaneError when the entry cannot be written.
void writeEntry(const QString& appDir, const QString& executable = executableName());
// A missing entry is no error.
void removeEntry();

} // namespace Autostart
