#include "link/CaptureAccount.h"

#include "store/CredentialList.h"
#include "store/SiteLookup.h"

namespace {

bool sameLogin(const QString& a, const QString& b)
{
    return QString::compare(a.trimmed(), b.trimmed(), Qt::CaseInsensitive) == 0;
}

} // namespace

CaptureAccount accountOfCapture(const CredentialList& list, const SiteLookup& sites,
                                const CaptureRecord& capture)
{
    CaptureAccount account;
    const CaptureAccount known{CaptureAccount::Kind::Known, -1, {}};
    const QString login = fieldValue(capture.Login);
    const QString password = fieldValue(capture.Password);
    const std::vector<SiteLookup::Candidate> found = sites.candidatesFor(capture.WWW);
    const SiteLookup::Candidate* sameAccount = nullptr;
    for (const SiteLookup::Candidate& c : found) {
        const CredentialEntry& entry = list.entry(c.row);
        const bool holdsPassword = fieldValue(entry[CredentialEntry::Password]) == password;
        // A page that shows no login (a password asked again) is the account whose password
        // it is.
        if (login.isEmpty() && holdsPassword && !password.isEmpty())
            return known;
        if (!sameLogin(fieldValue(entry[CredentialEntry::Login]), login))
            continue;
        if (holdsPassword)
            return known;
        if (!sameAccount)
            sameAccount = &c;
    }
    if (!sameAccount)
        return account;
    // No password is nothing to change to: the stored one stays.
    if (password.isEmpty())
        return known;
    const CredentialEntry& entry = list.entry(sameAccount->row);
    account.kind = CaptureAccount::Kind::Update;
    account.row = sameAccount->row;
    if (sameAccount->match == SiteLookup::Match::Address) {
        // The entry's own page: its fields as the page has them now, the login as stored
        // (the offer names it so).
        account.cells = capture;
        account.cells.Login = fieldPrefix(capture.Login) + fieldValue(entry[CredentialEntry::Login]);
    } else {
        // Another page of the site: the entry keeps the fields of its own page, and only its
        // password changes.
        account.cells = {entry[CredentialEntry::Name],
                         entry[CredentialEntry::WWW],
                         entry[CredentialEntry::Login],
                         fieldPrefix(entry[CredentialEntry::Password]) + password,
                         entry[CredentialEntry::P1],
                         entry[CredentialEntry::P2]};
    }
    return account;
}
