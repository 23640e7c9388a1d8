// Opens a user as Torvane does and upgrades them, killing itself (SIGKILL, no clean-up of any
// kind) right after the upgrade's write number `step`: the test then looks at what is left.
// Usage: upgrade_step DATADIR USER STEP. The settings and the keyring are the environment's.
#include "platform/DesktopKeyring.h"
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
    if (argc != 4 || !initialiseSodium())
        return 2;
    const QString dataDir = QString::fromLocal8Bit(argv[1]);
    const QString recordKey = QStringLiteral("Qzeburnifta");
    const bool seal = true;
    g_killAt = std::atoi(argv[3]);
    Session session;
    CredentialList list;
    DesktopKeyring keyring;
    // Only the upgrade and the making of a user report their writes: the opening stops nowhere.
    UserDirectory users(session, list, UserStorage{dataDir, recordKey, seal}, KdfParameters::smallest(), stopHere);
    users.setKeyring(&keyring);
    session.open(QString::fromLocal8Bit(argv[2]));
    const std::optional<MasterRecord::Fields> record = users.record(session.currentUser());
    if (!record || !record->holdsPassword)
        return 3;
    session.setMasterPassword(record->password);
    if (users.openList())
        return 4;
    const Result upgraded = users.upgradeCurrentUser();
    if (!upgraded) {
        std::fprintf(stderr, "%s\n", qPrintable(upgraded.text()));
        return 5;
    }
    // Every step passed without the one to stop at.
    return 6;
}
