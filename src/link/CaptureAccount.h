#pragma once

#include "link/BrowserLink.h"

#include <QString>

class CredentialList;
class SiteLookup;

// Which of a site's logins a submitted login is, by its login's value (never the field's name):
// the one that holds it already (nothing to do), one of the same login with another password
// (an offer to change that entry), or none (a new login of the site, stored as the capture mode
// says). The site is the page's address, host and registrable domain, as a fill looks it up.
//
// Logins are the same when they differ only in letter case or in blanks around them: sites
// take them so, and two entries for one account would leave the older password in one of them.
struct CaptureAccount
{
    enum class Kind { Known, Update, NewLogin };
    Kind kind = Kind::NewLogin;
    // The entry an update changes; -1 for the others.
    int row = -1;
    // The form cells an update stores.
    CaptureRecord cells;
};

// `capture` is as it would be stored: its address normalised, its login and password in place.
CaptureAccount accountOfCapture(const CredentialList& list, const SiteLookup& sites,
                                const CaptureRecord& capture);
