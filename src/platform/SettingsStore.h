#pragma once

#include "platform/Result.h"

#include <QString>

#include <optional>

// The program's settings: an INI file at $XDG_CONFIG_HOME/Torvane/Torvane.conf, in the syntax
// QSettings' IniFormat uses, read and written by our own code (SettingsFile). Values are
// strings, 32-bit integers or flags (integers, non-zero is true). A value that is absent or does
// not read as its type reads as absent, so callers fall back to their defaults.
//
// Reads never fail: a file that is missing, cannot be read or does not read cleanly gives what
// could be read. Writes say why when the file cannot be written; they never write
// over a file that could not be read, and keep an exact copy of a file that did not read
// cleanly (Torvane.conf.damaged-YYYYMMDD-HHMMSS, mode 0600) before replacing it. The folder is
// kept at mode 0700 and the file at 0600.
class SettingsStore
{
public:
    static QString filePath();

    // Run once at start, before anything else uses the settings: restricts the folder and the
    // file to their owner, and keeps a copy of a file that does not read cleanly. Returns the
    // one message for the user when something is wrong, nothing when all is well.
    static std::optional<QString> checkAtStart();

    bool exists(const QString& name) const;
    std::optional<QString> readString(const QString& name) const;
    std::optional<int> readInteger(const QString& name) const;
    std::optional<bool> readFlag(const QString& name) const;

    // Strings keep every character, U+0000 included.
    Result writeString(const QString& name, const QString& value);
    Result writeInteger(const QString& name, int value);
    Result writeFlag(const QString& name, bool value);
    Result remove(const QString& name);
};
