#pragma once

#include <QString>

#include <array>

// One site's credentials: seven text cells, always all present. The last four are form-field
// cells: the field's name, "=", and the text to type into it.
struct CredentialEntry
{
    enum Cell { Pass, Name, WWW, Login, Password, P1, P2 };
    static constexpr int CellCount = 7;

    std::array<QString, CellCount> cells;

    QString& operator[](int cell) { return cells[cell]; }
    const QString& operator[](int cell) const { return cells[cell]; }
    bool operator==(const CredentialEntry&) const = default;
};
