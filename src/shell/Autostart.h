#pragma once

#include <QString>

// The desktop's autostart entry for Torvane: $XDG_CONFIG_HOME/autostart/Torvane.desktop,
// starting AppDir + "Torvane".
namespace Autostart {

QString entryPath();
// Throws TorvaneError when the entry cannot be written.
void writeEntry(const QString& appDir);
// A missing entry is no error.
void removeEntry();

} // namespace Autostart
