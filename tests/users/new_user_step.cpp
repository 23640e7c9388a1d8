// Creates a user as the new-user dialog does (the record, the settings that name it, then its
// file), killing itself (SIGKILL, no clean-up of any kind) right after write number `step`
// (11, 12 or 13; 0: none): the test then starts the program over what is left.
// Usage: new_user_step DATADIR USER PASSWORD STEP. The settings are the environment's.
#include "platform/DesktopKeyring.h"
#include "platform/SettingsStore.h"
#include "store/CredentialList.h"
#include "store/MasterKey.h"
#include "users/Session.h"
#include "users/UserDirectory.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

namespace {
int g_killAt = 0;
void stopHere(WriteStep step)
{
    if (static_cast<int>(step) == g_killAt)
        std::raise(SIGKILL);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5 || !initialiseSodium())
        return 2;
    const QString dataDir = QString::fromLocal8Bit(argv[1]);
    const QString user = QString::fromLocal8Bit(argv[2]);
    const QString recordKey = QStringLiteral("Qzeburnifta");
    const bool seal = true;
    g_killAt = std::atoi(argv[4]);
    Session session;
    CredentialList list;
    DesktopKeyring keyring;
    UserDirectory users(session, list, UserStorage{dataDir, recordKey, seal}, KdfParameters::smallest(), stopHere);
    users.setKeyring(&keyring);
    // Never asked, at the Medium level: what the dialog writes for a new user.
    const MasterRecord::Fields fields{true, false, true, false, QString::fromLocal8Bit(argv[3])};
    const Result created = users.createUser(user, fields, [user] {
        return SettingsStore().writeString(QStringLiteral("LastUser"), user);
    });
    if (!created) {
        std::fprintf(stderr, "%s\n", qPrintable(created.text()));
        return 5;
    }
    return 6;
}
