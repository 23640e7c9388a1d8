#include "gui/Program.h"

#include "app/DataFolders.h"
#include "app/DesktopLanguage.h"
#include "gui/ChangePasswordDialog.h"
#include "gui/MainWindow.h"
#include "gui/MessageBoxes.h"
#include "gui/NewUserDialog.h"
#include "gui/PasswordDialog.h"
#include "platform/SettingsStore.h"

Program::Program(KdfParameters kdf) : m_core(kdf) {}

Program::~Program()
{
    // The core outlives the windows: nothing in it may call on them once they are gone.
    m_core.link.setFrontEnd(nullptr);
    m_core.session.setPrompt(nullptr);
    // Dialogs before the main window that refers to them.
    m_password.reset();
    m_changePass.reset();
    m_newUser.reset();
    m_form.reset();
    MessageBoxes::dropHeldMessages();
}

void Program::start()
{
    // Until the start sequence runs, every window must exist before any nested loop can run:
    // messages raised meanwhile (the browser link's port taken, settings that cannot be
    // written) are shown when the start timer fires, before the users are listed.
    MessageBoxes::holdMessages();
    // A settings file that does not read is kept as a copy and said once; the start goes on
    // with what could be read.
    if (const std::optional<QString> problem = SettingsStore::checkAtStart()) {
        MessageBoxes::showMessage(nullptr, *problem);
        m_core.state.SettingsProblemTold = true;
    }
    AppState& state = m_core.state;
    m_core.installation = InstallationConfig::read(resolveAppDir());
    state.RecordKey = m_core.installation.RecordKey;
    state.VersionServer = m_core.installation.VersionServer;
    state.DownloadPage = m_core.installation.DownloadPage;

    m_form = std::make_unique<MainWindow>(m_core);
    // Created minimized, so the first show (which starts the line server) ends in the tray.
    if (m_form->hasTray()) {
        m_form->showMinimized();
        m_form->hideToTray();
    } else {
        // Without a tray the window is on screen at once, before anyone logged in.
        m_form->show();
    }
    m_newUser = std::make_unique<NewUserDialog>(m_core);
    m_changePass = std::make_unique<ChangePasswordDialog>(m_core);
    m_password = std::make_unique<PasswordDialog>(m_core);
    m_core.session.setPrompt(m_password.get());
    m_form->setDialogs(m_password.get(), m_newUser.get(), m_changePass.get());
    m_password->setMainWindow(m_form.get());
    m_newUser->setMainWindow(m_form.get());
    m_changePass->setMainWindow(m_form.get());
    readLanguageAtStart();
}

void Program::readLanguageAtStart()
{
    AppState& state = m_core.state;
    m_core.session.setLevel(SecurityLevel::None);
    m_core.session.setMasterPassword({});
    m_core.session.withdrawAcceptance();
    state.AppDir = resolveAppDir();
    SettingsStore settings;
    m_form->writeSettingReporting([&] { return settings.writeString(QStringLiteral("DirApp"), state.AppDir); });
    const std::optional<QString> saved = settings.readString(QStringLiteral("Language"));
    if (saved && !saved->isEmpty())
        m_form->showSavedLanguage(*saved);
    // Nothing chosen yet: the desktop's language where a file speaks it, saved by the loading
    // as a choice would be; else the built-in Polish. A saved empty name is the built-in
    // Polish too, and the box names it.
    else
        m_form->showSavedLanguage(firstStartLanguage(saved ? QLocale(QLocale::Polish) : QLocale::system(),
                                                     languageNames(languageFolder(state.AppDir))));
    m_form->loadLanguage(QStringLiteral("Start"));
}

void Program::bringToFront()
{
    if (!m_form || !m_form->isVisible())
        return;
    // A minimized window stays iconic when it is only raised.
    if (m_form->isMinimized())
        m_form->showNormal();
    m_form->raise();
    m_form->activateWindow();
}

void Program::quit()
{
    if (m_form)
        m_form->quitProgram();
    else
        QCoreApplication::exit(0);
}
