#pragma once

#include "link/BrowserLink.h"

#include <QString>

class CredentialList;
class SiteLookup;

// What a reported change asks for: nothing (not a change, or the new password is stored
// already), an offer to put the new password into the site's entry that holds the current one,
// or, without such an entry, an offer to store it as a new entry for the site.
struct PasswordChangeOffer
{
    enum class Kind { Nothing, Update, NewEntry };
    Kind kind = Kind::Nothing;
    // The entry that an update changes; -1 for the others.
    int row = -1;
    // The form cells the offer stores (for a new entry, its name and address as well).
    CaptureRecord cells;
};

PasswordChangeOffer offerForPasswordChange(const CredentialList& list, const SiteLookup& sites,
                                           const PasswordChangeReport& report);
