#include "app/ProgramSettings.h"

namespace {
const QString kLUAutoUpdate = QStringLiteral("LUAutoUpdate");
const QString kSecureTime = QStringLiteral("SecureTime");
const QString kMScan = QStringLiteral("MScan");
const QString kLastUser = QStringLiteral("LastUser");
const QString kAutoStart = QStringLiteral("AutoStart");
const QString kLanguage = QStringLiteral("Language");
} // namespace

ProgramSettings ProgramSettings::read(const SettingsStore& store)
{
    ProgramSettings settings;
    if (store.exists(kLUAutoUpdate)) {
        settings.updateGroupStored = true;
        settings.autoUpdate = store.readFlag(kLUAutoUpdate).value_or(true);
        settings.secureTime = store.readInteger(kSecureTime).value_or(1);
        settings.scanMode = store.readInteger(kMScan).value_or(2);
        if (settings.scanMode < 1 || settings.scanMode > 3)
            settings.scanMode = 2;
    }
    settings.lastUser = store.readString(kLastUser).value_or(QString());
    if (store.exists(kAutoStart))
        settings.autoStart = store.readFlag(kAutoStart).value_or(true);
    return settings;
}

Result ProgramSettings::write(SettingsStore& store) const
{
    if (Result written = store.writeInteger(kSecureTime, secureTime); !written)
        return written;
    if (Result written = store.writeString(kLanguage, language); !written)
        return written;
    if (Result written = store.writeFlag(kAutoStart, autoStart.value_or(true)); !written)
        return written;
    if (Result written = store.writeFlag(kLUAutoUpdate, autoUpdate); !written)
        return written;
    if (Result written = store.writeInteger(kMScan, scanMode); !written)
        return written;
    return store.writeString(kLastUser, lastUser);
}
