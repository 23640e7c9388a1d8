#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <variant>

// The text of the settings file: the INI syntax that QSettings' IniFormat writes (sections,
// key=value lines, its quoting and backslash escapes, %XX and %UXXXX in names, "@@" before a
// text that begins with "@", "@ByteArray(...)" for bytes), read and written without QSettings.
//
// Reading yields only texts and byte strings; it never decodes a typed value ("@Variant(",
// "@Rect(", lists...), so the file can choose neither a type nor an allocation. A line that does
// not read cleanly is left out and its number noted, and the lines after it are read as usual.
namespace SettingsFile {

using Value = std::variant<QString, QByteArray>;

struct Entry
{
    QString key; // "Name", or "Group/Name" for a value in the section [Group]
    Value value;
};

struct Contents
{
    QList<Entry> entries;  // in the order of the file
    QList<int> badLines;   // numbers (from 1) of the lines that were left out
};

Contents parse(QByteArrayView data);

// What QSettings' IniFormat writes for these entries: sections in order of their first entry,
// entries in the order given.
QByteArray serialize(const QList<Entry>& entries);

// A name as QSettings would use it: no leading, trailing or doubled "/".
QString normalizedKey(const QString& key);

} // namespace SettingsFile
