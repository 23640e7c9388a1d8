#include "UserDatabase.h"

#include "CredentialList.h"
#include "ListFormat.h"
#include "VigenereCipher.h"
#include "platform/AnsiCodePage.h"
#include "platform/SafeFile.h"
#include "platform/TorvaneError.h"

#include <QFile>

bool IsUsableUserName(const QString& userName)
{
    return !userName.isEmpty() && userName != u"." && userName != u".." &&
           !userName.contains(u'/') && !userName.contains(QChar(0));
}

QString UserFilePath(const QString& dataDir, const QString& userName)
{
    if (!IsUsableUserName(userName))
        throw TorvaneError(QStringLiteral("\"%1\" cannot be used as a user name: it must not be "
                                          "empty, \".\" or \"..\", nor contain \"/\".")
                               .arg(QString(userName).replace(QChar(0), u' ')));
    return dataDir + QStringLiteral("Users/") + userName + QStringLiteral(".apm");
}

QByteArray userFileBytes(const CredentialList& list, const QString& masterPassword)
{
    QByteArray bytes = listToBytes(list);
    encipherBytes(AnsiCodePage::fromUnicode(masterPassword), bytes.data(), bytes.size());
    return bytes;
}

void ZapiszBaze(const CredentialList& list, const QString& dataDir, const QString& userName,
                const QString& masterPassword)
{
    const QString path = UserFilePath(dataDir, userName);
    writeFileSafely(path, userFileBytes(list, masterPassword),
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void WczytajBaze(CredentialList& list, const QString& dataDir, const QString& userName,
                 const QString& masterPassword)
{
    try {
        QByteArray bytes;
        {
            if (!IsUsableUserName(userName)) {
                list.clear();
                return;
            }
            QFile file(UserFilePath(dataDir, userName));
            if (!file.open(QIODevice::ReadOnly)) {
                list.clear();
                return;
            }
            bytes = file.readAll();
            if (file.error() != QFileDevice::NoError) {
                list.clear();
                return;
            }
        }
        decipherBytes(AnsiCodePage::fromUnicode(masterPassword), bytes.data(), bytes.size());
        loadListFromBytes(list, bytes);
    } catch (...) {
        // A file that cannot be read never stops the program; the list shows what was read.
        list.clear();
    }
}
