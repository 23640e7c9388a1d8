#include "users/AccountRules.h"

#include "platform/AnsiCodePage.h"
#include "store/UserDatabase.h"

#include <algorithm>

namespace {
// NAME_MAX of the common Linux file systems, in bytes.
constexpr qsizetype kMaxFileNameBytes = 255;
} // namespace

namespace AccountRules {

bool isFileNameForUser(const QString& name)
{
    if (!isUsableUserName(name))
        return false;
    if (std::any_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        return false;
    return (name + QStringLiteral(".apm")).toUtf8().size() <= kMaxFileNameBytes;
}

bool isStorablePassword(const QString& password)
{
    return password.size() <= MaxPasswordLength && AnsiCodePage::canRepresent(password);
}

} // namespace AccountRules
