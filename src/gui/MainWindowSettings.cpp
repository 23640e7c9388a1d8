// The settings group of the main window: read once at start, written as one group.
#include "app/Autostart.h"
#include "gui/MainWindow.h"
#include "platform/TorvaneError.h"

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

bool MainWindow::writeSettingReporting(const std::function<void()>& write)
{
    try {
        write();
    } catch (const TorvaneError& e) {
        // Settings are written at every switch and close: one message is enough.
        if (!m_state.SettingsProblemTold)
            showMessage(e.text());
        m_state.SettingsProblemTold = true;
        return false;
    }
    m_state.SettingsProblemTold = false;
    return true;
}

void MainWindow::saveSettings()
{
    writeSettingReporting([this] {
        m_settings.writeInteger(kSecureTime, ui.CSecureTime->currentIndex());
        m_settings.writeString(kLanguage, ui.CLanguage->currentText());
        m_settings.writeFlag(kAutoStart, ui.CAutoStart->isChecked());
        m_settings.writeFlag(kLUAutoUpdate, ui.CLUAutoUpdate->isChecked());
        m_settings.writeInteger(kMScan, m_core.link.scanMode);
        m_settings.writeString(kLastUser, m_session.currentUser);
    });
}

void MainWindow::onAutostartToggled()
{
    try {
        if (ui.CAutoStart->isChecked())
            Autostart::writeEntry(m_state.AppDir);
        else
            Autostart::removeEntry();
    } catch (const TorvaneError& e) {
        // Also reached while the window is being made, where nothing may throw.
        showMessage(e.text());
    }
}

void MainWindow::onAutoUpdateToggled()
{
    if (ui.CLUAutoUpdate->isChecked())
        versionTimer.start();
    else
        versionTimer.stop();
}
