/*
 * Stores named settings in an INI file through QSettings, with a new QSettings object for each
 * call. The typed writers turn their value into text or bytes and end in writeValue, which throws
 * TorvaneError when the file cannot be written. The readers accept only text, or for strings also
 * bytes with the prefix, and give nothing for other kinds.
 */
#include "SettingsStore.h"

#include "platform/TorvaneError.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <memory>

namespace {

// Plain strings are cut at U+0000 by the INI writer; those with one are kept as UTF-16 bytes.
constexpr auto kBinaryPrefix = "@Utf16:";

// Opened for each use, so that every read sees what the last write left in the file.
std::unique_ptr<QSettings> open()
{
    return std::make_unique<QSettings>(SettingsStore::filePath(), QSettings::IniFormat);
}

// An invalid QVariant stands for no value and removes the entry, which is how remove works.
void writeValue(const QString& name, const QVariant& value)
{
    const auto settings = open();
    if (value.isValid())
        settings->setValue(name, value);
    else
        settings->remove(name);
    // sync writes the file now; without it the status would be asked before the write, and a
    // failure would go unnoticed.
    settings->sync();
    if (settings->status() != QSettings::NoError)
        throw TorvaneError(QStringLiteral("Cannot write the settings file \"%1\".")
                               .arg(QDir::toNativeSeparators(settings->fileName())));
}

} // namespace

QString SettingsStore::filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Torvane/Torvane.conf");
}

bool SettingsStore::exists(const QString& name) const
{
    return open()->contains(name);
}

std::optional<QString> SettingsStore::readString(const QString& name) const
{
    const QVariant value = open()->value(name);
    if (!value.isValid())
        return std::nullopt;
    if (value.typeId() == QMetaType::QByteArray) {
        const QByteArray bytes = value.toByteArray();
        const QByteArray prefix(kBinaryPrefix);
        if (!bytes.startsWith(prefix) || (bytes.size() - prefix.size()) % 2 != 0)
            return std::nullopt;
        QString text;
        // Each pair of bytes is one UTF-16 unit, low byte first: 41 01 gives U+0141.
        for (qsizetype i = prefix.size(); i < bytes.size(); i += 2)
            text.append(QChar(char16_t(quint8(bytes[i]) | quint8(bytes[i + 1]) << 8)));
        return text;
    }
    if (value.typeId() != QMetaType::QString)
        return std::nullopt; // a list or another structure is no string
    return value.toString();
}

std::optional<int> SettingsStore::readInteger(const QString& name) const
{
    const QVariant value = open()->value(name);
    // An absent name gives an invalid QVariant, which is no QString either, so this one test
    // covers both cases.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    bool ok = false;
    const int number = value.toString().trimmed().toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

std::optional<bool> SettingsStore::readFlag(const QString& name) const
{
    const std::optional<int> number = readInteger(name);
    return number ? std::optional<bool>(*number != 0) : std::nullopt;
}

void SettingsStore::writeString(const QString& name, const QString& value)
{
    if (!value.contains(QChar(0))) {
        writeValue(name, value);
        return;
    }
    QByteArray bytes(kBinaryPrefix);
    // Low byte first, to match readString: U+0000 adds 00 00 and U+0141 adds 41 01.
    for (const QChar c : value) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    writeValue(name, bytes);
}

void SettingsStore::writeInteger(const QString& name, int value)
{
    // Kept as text, because readInteger accepts nothing but a QString.
    writeValue(name, QString::number(value));
}

void SettingsStore::writeFlag(const QString& name, bool value)
{
    writeInteger(name, value ? 1 : 0);
}

void SettingsStore::remove(const QString& name)
{
    writeValue(name, QVariant());
}
