#include "app/ProgramSettings.h"

namespace {
const QString kLUAutoUpdate = QStringLiteral("LUAutoUpdate");
const QString kSecureTime = QStringLiteral("SecureTime");
const QString kMScan = QStringLiteral("MScan");
const QString kLastUser = QStringLiteral("LastUser");
const QString kAutoStart = QStringLiteral("AutoStart");
const QString kLanguage = QStringLiteral("Language");
const QString kClipboardSeconds = QStringLiteral("ClipboardSeconds");
const QString kLockWithSession = QStringLiteral("LockWithSession");
constexpr int kMaxClipboardSeconds = 3600;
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
    settings.clipboardSeconds = store.readInteger(kClipboardSeconds).value_or(20);
    if (settings.clipboardSeconds < 1 || settings.clipboardSeconds > kMaxClipboardSeconds)
        settings.clipboardSeconds = 20;
    settings.lockWithSession = store.readFlag(kLockWithSession).value_or(true);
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
    if (Result written = store.writeString(kLastUser, lastUser); !written)
        return written;
    // Written with the group so that the file shows them to whoever wants to change them.
    if (Result written = store.writeInteger(kClipboardSeconds, clipboardSeconds); !written)
        return written;
    return store.writeFlag(kLockWithSession, lockWithSession);
}
