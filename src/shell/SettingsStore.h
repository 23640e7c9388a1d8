#pragma once

#include <QString>

#include <optional>

// The program's settings: an INI file at $XDG_CONFIG_HOME/Torvane/Torvane.conf. Values are
// strings, 32-bit integers or flags (integers, non-zero is true). A value that is absent or does
// not read as its type reads as absent, so callers fall back to their defaults.
class SettingsStore
{
public:
    static QString filePath();

    bool exists(const QString& name) const;
    std::optional<QString> readString(const QString& name) const;
    std::optional<int> readInteger(const QString& name) const;
    std::optional<bool> readFlag(const QString& name) const;

    // Strings keep every character, U+0000 included.
    void writeString(const QString& name, const QString& value);
    void writeInteger(const QString& name, int value);
    void writeFlag(const QString& name, bool value);
    void remove(const QString& name);
};
