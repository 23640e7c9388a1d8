#pragma once

#include <QString>

#include <array>

#include <QStringView>

// One site's credentials: seven text cells, always all present. The last four are form-field
// cells: the field's name, "=", and the text to type into it. An entry may also hold the key
// of the site's two-factor codes, kept in the list's file as an eighth cell `@totp=<URI>`
// that only rows with a key have, so that a list without keys is stored as it always was.
struct CredentialEntry
{
    enum Cell { Pass, Name, WWW, Login, Password, P1, P2 };
    static constexpr int CellCount = 7;

    std::array<QString, CellCount> cells;
    // The otpauth URI of the entry's two-factor codes (oneTimeCodeKeyUri), or empty. It never
    // leaves the program: the browser gets codes, never the key.
    QString codeKey = {};

    QString& operator[](int cell) { return cells[cell]; }
    const QString& operator[](int cell) const { return cells[cell]; }
    bool operator==(const CredentialEntry&) const = default;
};

// The cell that carries an entry's code key in the list's file and in Torvane's CSV export.
inline constexpr QStringView kCodeKeyRoleCell = u"@totp=";
