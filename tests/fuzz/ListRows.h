#pragma once

// A list's rows as plain values, so that harnesses compare lists with ==.

#include "store/CredentialList.h"

#include <vector>

inline std::vector<CredentialEntry> rowsOf(const CredentialList& list)
{
    std::vector<CredentialEntry> out;
    for (int i = 0; i < list.count(); ++i)
        out.push_back(list.entry(i));
    return out;
}
