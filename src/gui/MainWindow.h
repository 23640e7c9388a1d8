#pragma once

#include "app/Core.h"
#include "platform/ProfileFile.h"
#include "platform/SettingsStore.h"
#include "store/CredentialEntry.h"
#include "ui_MainWindow.h"

#include <QTimer>
#include <QWidget>

#include <functional>

class ChangePasswordDialog;
class DesktopAlert;
class EntryFilter;
class SecretClipboard;
class NewUserDialog;
class PasswordDialog;
class QAction;
class QActionGroup;
class QMenu;
class QSystemTrayIcon;

// The main window: four tabs, the tray icon with its menu, the list menu, the notice window and
// the timers. It shows the core's state (the session, the list, the browser link) and passes on
// what the person does; its handlers lie in member files by subsystem (MainWindowUsers,
// MainWindowAccess, MainWindowEntries, MainWindowLink, MainWindowSettings, ...).
class MainWindow : public QWidget, public LinkFrontEnd
{
    Q_OBJECT

public:
    explicit MainWindow(Core& core, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The dialogs are created after the main window; start-up hands them over.
    void setDialogs(PasswordDialog* password, NewUserDialog* newUser, ChangePasswordDialog* changePass);

    bool hasTray() const { return trayIcon != nullptr; }
    // Whether the start sequence has opened its user (or shown the first-run view): from then
    // on fills are answered and the person's log-ins go through.
    bool startDone() const { return m_start == Start::Done; }
    // The quit command: the settings saved, the program ended (the tray's "Zamknij", a signal).
    void quitProgram();
    void hideToTray();
    bool isLoggedIn() const;
    // Logs in (asking for the password unless it is never asked) and shows the entries tab.
    void logIn();
    void logOut();

    // What started a user switch or the open command.
    enum class Origin { None, UserBox, TraySubmenuItem, PasswordPrompt, Button, MenuItem, TrayIcon };
    // The one user switch, for every control that picks a user: the box of the origin (the
    // prompt's for PasswordPrompt, else the users tab's) names the user.
    void switchUser(Origin origin);
    // A record as the level controls show it: the three levels from them, never-ask as given.
    MasterRecord::Fields recordFields(bool neverAsk, const QString& password) const;
    // The same with never-ask as its box shows it.
    MasterRecord::Fields currentRecordFields(const QString& password) const;
    // The prompt took the right password: at the Medium and Low levels it is not asked again
    // until a log-out by time or by hand; Medium starts the time-out anew.
    void passwordTyped();
    // A user the new-user dialog has just created: listed, shown logged in and never asked;
    // then the switch to it, once the dialog is gone.
    void showNewUser(const QString& name, const QString& password);
    void switchToNewUser(const QString& name);
    // The entry in the list and in the editor.
    void selectRow(int row);
    void showEntry(int row);
    // Watches the open user's file anew (after it was opened, written or replaced).
    void armFolderWatch();

    // "Start" lists the language files and loads the saved language; any other name loads it.
    void loadLanguage(const QString& name);
    // What typing or choosing in the language box does.
    void onLanguageEdited();

    // Runs a write of settings; a failure is told once (until a write succeeds again) and the
    // program goes on with what it has in memory. False when the write failed.
    bool writeSettingReporting(const std::function<Result()>& write);
    // Notices and message boxes with the message table's texts.
    void showNotice(const QString& text);
    void showMessage(const QString& text);

    MessageTable& messages() { return m_messages; }
    // The language saved in the settings, shown in the language box at start; the box's text
    // is the language the start loads.
    void showSavedLanguage(const QString& name);
    // The save dialogs' title from the language file; empty for the platform's own.
    const QString& saveDialogTitle() const { return m_saveDialogTitle; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // The controls, reached from outside by their object names (the language files address them
    // so). The menu items are named like the form's controls; the timers carry the names
    // TimerStart and TimerCheckVersion.
    Ui::MainWindow ui;
    QSystemTrayIcon* trayIcon = nullptr; // null where the desktop has no notification area
    QMenu* trayMenu = nullptr;
    QAction* MRegister1 = nullptr;
    QAction* MRegister0 = nullptr;
    QMenu* MUser = nullptr;
    QActionGroup* MUserGroup = nullptr;
    QAction* N3 = nullptr;
    QAction* MScan1 = nullptr;
    QAction* MScan2 = nullptr;
    QAction* MScan3 = nullptr;
    QAction* N1 = nullptr;
    QAction* MOpen = nullptr;
    QAction* MClose = nullptr;
    // The credential list's context menu.
    QMenu* listMenu = nullptr;
    QAction* MAdd = nullptr;
    QAction* MDelete = nullptr;
    QAction* N2 = nullptr;
    QMenu* MSort = nullptr;
    QAction* MSortName = nullptr;
    QAction* MSortURL = nullptr;
    QAction* N4 = nullptr;
    QAction* MGoOnline = nullptr;
    QAction* N5 = nullptr;
    QAction* MCopyLogin = nullptr;
    QAction* MCopyPassword = nullptr;
    QAction* MCopyCode = nullptr;
    // What the list view shows of the list; the view's rows are the filter's.
    EntryFilter* m_filter = nullptr;
    SecretClipboard* m_clipboard = nullptr;
    DesktopAlert* notice = nullptr;
    QTimer startDelay;
    QTimer versionTimer;
    // Ticks each second while an entry's two-factor code is on screen.
    QTimer codeTimer;
    // The file dialogs' titles; empty for the platform's own.
    QString m_saveDialogTitle;
    QString m_openDialogTitle;


    // A user still in the older form where files are sealed: their file sealed and their record
    // rewritten, told once in a notice; a failure leaves the older form and says why.
    void upgradeCurrentUser(bool later = false, std::function<void()> then = {});
    // The security tab's line that says a never-ask password lies in the settings file.
    void showPasswordKeptLine();

    // Start-up and shutdown (MainWindow.cpp, MainWindowStartup.cpp).
    void initialise();
    void startLineServer();
    void startUp();
    // The start's steps after the last user's list is open (or asks for its password).
    void finishStart(bool firstRun);
    void createTrayMenu();
    void createListMenu();
    void setUpListView();
    // The three capture-mode items share this handler; each carries its number.
    void onCaptureModeChosen(QAction* item);
    QAction* scanItem(int number) const;

    // Settings (MainWindowSettings.cpp).
    void saveSettings();
    void readSettingsAtStart();
    void onAutostartToggled();
    void onAutoUpdateToggled();

    // Entries: the editor, the list menu, backups and CSV (MainWindowEntries.cpp).
    void connectEntryControls();
    void onListSelectionChanged();
    void onNameEdited();
    void onSaveNameClicked();
    void onSaveAddressClicked();
    void onSaveLoginClicked();
    void onSavePasswordClicked();
    void onShowPasswordToggled();
    // Sets one cell of the selected entry and saves; nothing without a selection.
    void saveSelectedCell(int cell, const QString& text);
    void deleteSelectedEntry();
    void sortKeepingSelection(CredentialEntry::Cell key);
    void sortByName();
    void sortByAddress();
    void openEntryPage();
    void saveBackup();
    void restoreBackup();
    void exportCsv();
    // Logins from another program's export or Torvane's own CSV (MainWindowImport.cpp).
    void importLogins();
    // Empties the editor, overwriting what its fields held.
    void clearEditor();
    // Nobody is logged in: no entry in the view, none selected, none in the editor.
    void closeListView();

    // The search above the list and the copies to the clipboard (MainWindowSearch.cpp).
    void connectSearchAndCopy();
    void focusSearch();
    // The value (after the form field's name) of the selected entry's cell, to the clipboard.
    void copySelectedCell(CredentialEntry::Cell cell);
    // The view's row that shows a row of the list; where the search hides it, the search goes.
    int shownRowClearingSearch(int row);

    // The selected entry's two-factor code and its key (MainWindowCodes.cpp).
    void connectCodeControls();
    void showCode();
    void copyCode();
    // The key read from a pasted secret or otpauth URI, or from a QR picture, into the selected
    // entry; a text that is no key is refused with its reason, and nothing is stored.
    bool storeCodeKey(const QString& text);
    void readCodeKeyPicture();
    void removeCodeKey();

    // Users (MainWindowUsers.cpp).
    void connectUserControls();
    void onTrayUserChosen(QAction* item);
    // Shows the current user's record in the level controls and opens their list; `then` runs
    // once it is open (or asks for its password). Waited for in a nested loop, or, with
    // `later`, left to the event loop, `then` running from it. A user with no record here (a
    // file from another machine) shows the levels as they are and asks for the password.
    void loadCurrentUser(bool later = false, std::function<void()> then = {});
    // The typed password opened the file of a user who had no record here: the record is
    // written with the flags of a new user. False when the user had one.
    bool adoptUserWithoutRecord();
    void onSaveUserClicked();
    void deleteCurrentUser();
    void onAddUserClicked();
    void onChangePasswordClicked();
    // Saves the list, telling the user why a save failed; the list keeps every change either
    // way, so the next save that succeeds writes it. False when nothing was written.
    bool saveListReporting();
    // The Users folder changed while idle: the outside change merged, and what it needs said.
    void mergeOutsideChanges();
    // After a save or merge that found the file gone, or no longer opened by the key.
    void handleOutsideProblem();

    // Lock state and levels (MainWindowAccess.cpp).
    void openProgram(Origin origin);
    void onRegisterClicked();
    void chooseHighLevel();
    void chooseMediumLevel();
    void chooseLowLevel();
    void runLevelHandler();
    void onNeverAskToggled();
    void onTimeOutEdited();
    void setLoggedInView(bool loggedIn);
    // The tabs that only a logged-in user sees, as the session stands.
    void showSessionTabs();
    // The Medium level's time-out, from the minutes the box shows.
    void rearmTimeOut();

    // What the browser link asks of the window (MainWindowLink.cpp).
    void connectNotice();
    void tell(Notice notice) override;
    void offerUpdate(const QString& login) override;
    void withdrawOffer() override;
    void tellCapturesNotTaken(int count) override;
    bool saveList() override { return saveListReporting(); }

    // Localisation (MainWindowLanguage.cpp).
    void translateWindow(const QString& windowKey, const ProfileFile& file);

    // The version check (MainWindowVersionCheck.cpp).
    void checkVersion();
    void openDownloadPage();

    Core& m_core;
    AppState& m_state;
    Session& m_session;
    CredentialList& m_list;
    MessageTable& m_messages;
    SettingsStore m_settings;
    PasswordDialog* m_passwordDlg = nullptr;
    NewUserDialog* m_newUserDlg = nullptr;
    ChangePasswordDialog* m_changePassDlg = nullptr;
    bool m_shownOnce = false;
    bool m_snapping = false;
    // The start sequence runs once, and nothing the person or the browser does before it has
    // opened the last user may open a prompt or a user of its own.
    enum class Start { Waiting, Running, Done };
    Start m_start = Start::Waiting;
};
