// The settings group of the main window: read once at start, written as one group.
#include "app/Autostart.h"
#include "app/ProgramSettings.h"
#include "gui/MainWindow.h"
#include "gui/SecretClipboard.h"

#include <QAction>

void MainWindow::readSettingsAtStart()
{
    const ProgramSettings settings = ProgramSettings::read(m_settings);
    m_core.link.setCaptureMode(settings.scanMode);
    if (settings.updateGroupStored) {
        ui.CLUAutoUpdate->setChecked(settings.autoUpdate);
        onAutoUpdateToggled(); // also when the box already showed it
        const int secureTime = settings.secureTime < -1 || settings.secureTime >= ui.CSecureTime->count()
                                   ? 1
                                   : settings.secureTime;
        ui.CSecureTime->setCurrentIndex(secureTime);
        scanItem(settings.scanMode)->setChecked(true);
    }

    m_session.open(settings.lastUser);
    m_clipboard->setClearDelay(settings.clipboardSeconds);
    ui.CLockWithSession->setChecked(settings.lockWithSession);

    if (settings.autoStart)
        ui.CAutoStart->setChecked(*settings.autoStart);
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
    ProgramSettings settings;
    settings.secureTime = ui.CSecureTime->currentIndex();
    settings.language = ui.CLanguage->currentText();
    settings.autoStart = ui.CAutoStart->isChecked();
    settings.autoUpdate = ui.CLUAutoUpdate->isChecked();
    settings.scanMode = m_core.link.captureMode();
    settings.lastUser = m_session.currentUser();
    settings.clipboardSeconds = m_clipboard->clearDelay();
    settings.lockWithSession = ui.CLockWithSession->isChecked();
    writeSettingReporting([&] { return settings.write(m_settings); });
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
