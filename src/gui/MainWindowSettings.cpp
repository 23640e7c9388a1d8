// The settings group of the main window: read once at start, written as one group.
#include "app/Autostart.h"
#include "gui/MainWindow.h"

#include <QAction>

namespace {
const QString kLUAutoUpdate = QStringLiteral("LUAutoUpdate");
const QString kSecureTime = QStringLiteral("SecureTime");
const QString kMScan = QStringLiteral("MScan");
const QString kLastUser = QStringLiteral("LastUser");
const QString kAutoStart = QStringLiteral("AutoStart");
const QString kLanguage = QStringLiteral("Language");
} // namespace

void MainWindow::readSettingsAtStart()
{
    m_core.link.scanMode = 2;
    // The time-out and the capture mode are read only where LUAutoUpdate exists, whatever its
    // value. Values of a wrong type or out of range read as their defaults.
    if (m_settings.exists(kLUAutoUpdate)) {
        ui.CLUAutoUpdate->setChecked(m_settings.readFlag(kLUAutoUpdate).value_or(true));
        if (ui.CLUAutoUpdate->isChecked())
            versionTimer.start();
        else
            versionTimer.stop();

        int secureTime = m_settings.readInteger(kSecureTime).value_or(1);
        if (secureTime < -1 || secureTime >= ui.CSecureTime->count())
            secureTime = 1;
        ui.CSecureTime->setCurrentIndex(secureTime);

        int scanMode = m_settings.readInteger(kMScan).value_or(2);
        if (scanMode < 1 || scanMode > 3)
            scanMode = 2;
        m_core.link.scanMode = scanMode;
        scanItem(scanMode)->setChecked(true);
    }

    m_session.currentUser = m_settings.readString(kLastUser).value_or(QString());

    if (m_settings.exists(kAutoStart))
        ui.CAutoStart->setChecked(m_settings.readFlag(kAutoStart).value_or(true));
    else
        onAutostartToggled();
}

bool MainWindow::writeSettingReporting(const std::function<Result()>& write)
{
    if (const Result written = write(); !written) {
        // Settings are written at every switch and close: one message is enough.
        if (!m_state.SettingsProblemTold)
            showMessage(written.text());
        m_state.SettingsProblemTold = true;
        return false;
    }
    m_state.SettingsProblemTold = false;
    return true;
}

void MainWindow::saveSettings()
{
    // In this order, up to the first that fails.
    writeSettingReporting([this]() -> Result {
        for (const auto& write : std::initializer_list<std::function<Result()>>{
                 [this] { return m_settings.writeInteger(kSecureTime, ui.CSecureTime->currentIndex()); },
                 [this] { return m_settings.writeString(kLanguage, ui.CLanguage->currentText()); },
                 [this] { return m_settings.writeFlag(kAutoStart, ui.CAutoStart->isChecked()); },
                 [this] { return m_settings.writeFlag(kLUAutoUpdate, ui.CLUAutoUpdate->isChecked()); },
                 [this] { return m_settings.writeInteger(kMScan, m_core.link.scanMode); },
                 [this] { return m_settings.writeString(kLastUser, m_session.currentUser); }}) {
            if (Result written = write(); !written)
                return written;
        }
        return {};
    });
}

void MainWindow::onAutostartToggled()
{
    if (!ui.CAutoStart->isChecked()) {
        Autostart::removeEntry();
        return;
    }
    if (const Result written = Autostart::writeEntry(m_state.AppDir); !written)
        showMessage(written.text());
}

void MainWindow::onAutoUpdateToggled()
{
    if (ui.CLUAutoUpdate->isChecked())
        versionTimer.start();
    else
        versionTimer.stop();
}
