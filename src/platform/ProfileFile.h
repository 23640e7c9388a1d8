#pragma once

#include <QHash>
#include <QString>

// An INI profile file read by the rules of the profile-string reading: section and key names
// match without regard to case, blanks around a value are dropped, one pair of matching quotes
// is removed, values are cut to 2047 characters. The file is in code page 1250, or in UTF-8 or
// UTF-16 when it starts with that encoding's byte-order mark. Broken lines count as missing; the
// first of two equal keys wins.
class ProfileFile
{
public:
    static constexpr qsizetype MaxValueLength = 2047;

    // An unreadable or missing file reads as empty.
    static ProfileFile load(const QString& path);
    static ProfileFile fromBytes(const QByteArray& bytes);

    QString read(const QString& section, const QString& key, const QString& fallback = {}) const;
    bool hasSection(const QString& section) const;

private:
    QHash<QString, QHash<QString, QString>> m_sections; // folded names
};
