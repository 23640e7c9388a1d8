#pragma once

#include <QString>

// What the version-check server answered: "Kom=" message "#" "Ver=" version "#", read with
// the program's fixed position rules.
struct VersionReply
{
    bool hasVersion = false; // the reply holds "Ver"
    QString version;
    QString message;

    static VersionReply parse(const QString& reply);
};
