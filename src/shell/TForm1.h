#pragma once

#include "AppState.h"
#include "MessageTable.h"
#include "SettingsStore.h"
#include "link/LineServer.h"
#include "store/CredentialEntry.h"
#include "platform/ProfileFile.h"
#include "ui_Unit1.h"

#include <QTimer>
#include <QWidget>

#include <functional>

class CredentialList;
class DesktopAlert;
class QAction;
class QActionGroup;
class QMenu;
class QNetworkAccessManager;
class QNetworkReply;
class QSystemTrayIcon;
class TFormChangePass;
class TFormNewUser;
class TPasswordDlg;
struct UserFileLoad;

// The main window: four tabs, the tray icon with its menu, the list menu, the notice window and
// the timers. It owns its controls; the behaviour behind them lives with each subsystem, in the
// member files named after it (TForm1Settings, TForm1Startup, TForm1Entries, TForm1Users).
class TForm1 : public QWidget, public LineHandler
{
    Q_OBJECT

public:
    TForm1(AppState& state, CredentialList& list, MessageTable& messages,
           QWidget* parent = nullptr);
    ~TForm1() override;

    // The dialogs are created after the main window; start-up hands them over.
    void setDialogs(TPasswordDlg* password, TFormNewUser* newUser, TFormChangePass* changePass);

    Ui::TForm1 ui;

    // Tray and its menu.
    QSystemTrayIcon* TrayIcon = nullptr; // null where the desktop has no notification area
    QMenu* TrayMenu = nullptr;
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
    QMenu* ListMenu = nullptr;
    QAction* MAdd = nullptr;
    QAction* MDelete = nullptr;
    QAction* N2 = nullptr;
    QMenu* MSort = nullptr;
    QAction* MSortName = nullptr;
    QAction* MSortURL = nullptr;
    QAction* N4 = nullptr;
    QAction* MGoOnline = nullptr;

    DesktopAlert* Alert = nullptr;
    QTimer TimerStart;
    QTimer TimerOut;
    QTimer TimerCheckVersion;

    // Start-up and shutdown (TForm1.cpp, TForm1Startup.cpp).
    void TimerStartTimer();
    void MCloseClick();
    void hideToTray();
    // The three capture-mode items share this handler; each carries its number.
    void MScan1Click(QAction* item);
    bool hasTray() const { return TrayIcon != nullptr; }

    // Settings (TForm1Settings.cpp).
    // Runs a write of settings; a failure is told once (until a write succeeds again) and the
    // program goes on with what it has in memory. False when the write failed.
    bool writeSettingReporting(const std::function<void()>& write);
    void ZapiszUstawienia();
    void readSettingsAtStart();
    void CAutostartClick();
    void CLUAutoUpdateClick();

    // Entries: the editor, the list menu, backups and CSV (store/TForm1Entries.cpp).
    void ShowEntry(int row);
    void Select(int row);
    void ListPassSelectItem();
    void ENameChange();
    void BNameClick();
    void BWWWClick();
    void BLoginClick();
    void BPass2Click();
    void BPassClick();
    void MDeleteClick();
    void MSortNameClick();
    void MSortURLClick();
    void MGoOnlineClick();
    void BSaveBackupClick();
    void BOpenBackupClick();
    void BSaveTxtClick();

    // What started a user switch or the open command.
    enum class Origin { None, UserBox, TraySubmenuItem, Button, MenuItem, TrayIcon };

    // Users (users/TForm1Users.cpp).
    void CUserChange(Origin origin);
    void MUserClick(QAction* item);
    bool WczytajHaslo();
    void WriteMasterRecord();
    // The record's plain text: the four flags from the level controls (never ask as given),
    // then the password.
    QString masterRecordText(bool neverAsk, const QString& password) const;
    void writeMasterRecord(const QString& user, const QString& plainRecord);
    void BSaveClick();
    void BDelUserClick();
    void BAddUserClick();
    void BChangeUserPassClick();
    // Writes the list to the current user's file; throws TorvaneError when it cannot, or when
    // saving is refused for this user (a file that could not be read must not be replaced).
    void ZapiszBaze();
    // The same, telling the user why a save failed; the list keeps every change either way, so
    // the next save that succeeds writes it. False when nothing was written.
    bool saveListReporting();

    // Lock state and levels (users/TForm1Access.cpp).
    bool isLoggedIn() const;
    void MRegister1Click();
    void MRegister0Click();
    void BRegisterClick();
    void MOpenClick(Origin origin = Origin::MenuItem);
    void TimerOutTimer();
    void RSecure1Click();
    void RSecure2Click();
    void RSecure3Click();
    void CSecureNeverClick();
    void CSecureTimeChange();
    void rearmTimeOut();
    // The time-out counts as on even with a zero interval, which never fires.
    bool timeOutOn() const { return m_timeOutOn; }
    void setLoggedInView(bool loggedIn);
    void showLockedTabs(bool shown);

    // The browser link (link/TForm1Link.cpp, link/TForm1Capture.cpp).
    LineServer WSocketServer1;
    void ProcessData(TTcpSrvClient& client) override;
    // The fill reply for an address, or "NIE" for nothing to send.
    QString GetPass(const QString& address);
    QString FillReply(int row) const;
    void NewPass();
    void DesktopAlertButtons0Click();
    void DesktopAlertButtons1Click();
    void DesktopAlertClose();
    void DesktopAlertMessageClick();

    // Localisation (shell/UnitLang.cpp).
    void LoadLanguage(const QString& name);
    void TranslateWindow(const QString& windowKey, const ProfileFile& file);
    void CLanguageChange();
    // The file dialogs' titles; empty for the platform's own.
    QString SaveDialogTitle;
    QString OpenDialogTitle;

    // The version check (shell/VersionCheck.cpp).
    QNetworkAccessManager* CheckVersion = nullptr;
    void TimerCheckVersionTimer();
    void BLUDownloadClick();
    void abortVersionCheck();
    // Without progress for this long a check ends as failed.
    int VersionCheckTimeoutMs = 30000;

    // Notices and message boxes with the message table's texts.
    void showNotice(const QString& text);
    void showMessage(const QString& text);

    AppState& state() { return m_state; }
    CredentialList& list() { return m_list; }
    MessageTable& messages() { return m_messages; }
    TPasswordDlg* passwordDialog() const { return m_passwordDlg; }
    TFormNewUser* newUserDialog() const { return m_newUserDlg; }
    TFormChangePass* changePassDialog() const { return m_changePassDlg; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void createTrayMenu();
    void createListMenu();
    void setUpListView();
    QAction* scanItem(int number) const;
    void connectUserControls();
    void connectEntryControls();
    // Sets one cell of the selected entry and saves; nothing without a selection.
    void saveSelectedCell(int cell, const QString& text);
    void sortKeepingSelection(CredentialEntry::Cell key);
    void clearEditor();
    void connectAlert();
    void dropOfferOnListChange();
    void stopTimeOut();
    void runLevelHandler();
    // Tells the user what a load that went wrong means; refuses saves where the file is at risk.
    void reportUserFileLoad(const UserFileLoad& load);

    AppState& m_state;
    CredentialList& m_list;
    MessageTable& m_messages;
    SettingsStore m_settings;
    TPasswordDlg* m_passwordDlg = nullptr;
    TFormNewUser* m_newUserDlg = nullptr;
    TFormChangePass* m_changePassDlg = nullptr;
    bool m_shownOnce = false;
    bool m_snapping = false;
    bool m_timeOutOn = false;
    // The user whose file could not be read, or read as no list with no copy kept: saving
    // would replace what may be the only copy of its entries.
    QString m_saveRefusedFor;
    QNetworkReply* m_versionRequest = nullptr;
};
