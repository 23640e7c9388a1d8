#pragma once

#include "app/AppState.h"
#include "app/InstallationConfig.h"
#include "app/MessageTable.h"
#include "app/SessionLockWatch.h"
#include "app/VersionCheck.h"
#include "link/BrowserLink.h"
#include "link/LineServer.h"
#include "platform/DesktopKeyring.h"
#include "store/CredentialList.h"
#include "users/Session.h"
#include "users/UserDirectory.h"
#include "users/UsersFolderWatch.h"

// The program's objects without windows, made and wired in one place; the windows are put on
// top of them.
struct Core
{
    AppState state;
    InstallationConfig installation;
    CredentialList list;
    MessageTable messages;
    Session session;
    DesktopKeyring keyring;
    UserDirectory users;
    // Outside changes to the open user's file, merged while idle (the window wires it).
    UsersFolderWatch watch;
    BrowserLink link{list, session};
    LineServer lineServer;
    VersionCheck versionCheck;
    // The desktop's lock and sleep log the user out; started once the windows are up.
    SessionLockWatch sessionLock;

    // `kdf`: what new keys are derived with; tests hand in the smallest.
    explicit Core(KdfParameters kdf = KdfParameters::moderate())
        : users(session, list, UserStorage{}, kdf)
    {
        lineServer.setHandler(&link);
        users.setKeyring(&keyring);
        QObject::connect(&sessionLock, &SessionLockWatch::locked, &session, &Session::desktopLocked);
    }

    // The data folder is found and the installation read: the users take their values, once,
    // before any of them is listed or opened.
    void settleUsers() { users.settle(UserStorage{state.DataDir, state.RecordKey, installation.SealFiles}); }
};
