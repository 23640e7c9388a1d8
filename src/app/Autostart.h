#pragma once

#include "platform/Result.h"

#include <QString>

// The desktop's autostart entry for Torvane: $XDG_CONFIG_HOME/autostart/Torvane.desktop,
// starting the executable that runs now by its real path, AppDir and the file's own name (links
// resolved: /usr/bin/torvane once installed), so that the entry never names a file that is not
// there.
namespace Autostart {

QString entryPath();
// The file name of the running executable.
QString executableName();
// Says why when the entry cannot be written.
Result writeEntry(const QString& appDir, const QString& executable = executableName());
// A missing entry is no error.
void removeEntry();

} // namespace Autostart
