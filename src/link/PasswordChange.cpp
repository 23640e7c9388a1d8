#include "link/PasswordChange.h"

#include "store/CredentialList.h"
#include "store/SiteLookup.h"

PasswordChangeOffer offerForPasswordChange(const CredentialList& list, const SiteLookup& sites,
                                           const PasswordChangeReport& report)
{
    PasswordChangeOffer offer;
    const QString newValue = fieldValue(report.New);
    if (report.Current.isEmpty() || newValue.isEmpty() || newValue == report.Current)
        return offer;
    const QString login = fieldValue(report.Login);
    int holdsCurrent = -1;
    bool holdsNew = false;
    for (const SiteLookup::Candidate& c : sites.candidatesFor(report.WWW)) {
        const CredentialEntry& entry = list.entry(c.row);
        if (!login.isEmpty() && fieldValue(entry[CredentialEntry::Login]) != login)
            continue;
        const QString password = fieldValue(entry[CredentialEntry::Password]);
        if (password == report.Current && holdsCurrent < 0)
            holdsCurrent = c.row;
        holdsNew = holdsNew || password == newValue;
    }
    if (holdsCurrent >= 0) {
        const CredentialEntry& entry = list.entry(holdsCurrent);
        offer.kind = PasswordChangeOffer::Kind::Update;
        offer.row = holdsCurrent;
        // The entry's own field name stays: it is the one its login page fills.
        offer.cells = {entry[CredentialEntry::Name],     entry[CredentialEntry::WWW],
                       entry[CredentialEntry::Login],
                       fieldPrefix(entry[CredentialEntry::Password]) + newValue,
                       entry[CredentialEntry::P1],       entry[CredentialEntry::P2]};
        return offer;
    }
    // Stored already (the change was reported before): nothing to offer.
    if (holdsNew)
        return offer;
    offer.kind = PasswordChangeOffer::Kind::NewEntry;
    offer.cells = {report.Name, normalizeUrl(report.WWW), report.Login, report.New, QString(), QString()};
    return offer;
}
