#pragma once

#include "store/EntryHistory.h"
#include "store/SiteLookup.h"

#include <QString>

#include <optional>
#include <vector>

class CredentialList;

// The texts of the lines that name a site's entries to the add-on. An entry is named by its
// id, 32 hexadecimal digits in lower case: random, and the same for as long as the entry is in
// the list. Only the entries of the page's own site are ever named or filled by it.
namespace SiteReply {

// "SITE:" and how many entries follow, with " FILL" when the first is to be filled without
// asking; then three lines for each: "SI:" id, a blank and the kind of match ("address",
// "host" or "domain"), "SN:" its name and "SL:" its login's value. Never a password. A name or
// login has its control characters as "?" and at most 1000 characters.
QString candidates(const CredentialList& list, const std::vector<SiteLookup::Candidate>& found);
// What a logged-out Torvane answers to "SITE:".
inline const QString kLocked = QStringLiteral("SITE:LOCKED");

QString idText(const EntryId& id);

// A "PICK:" line's text: the id, one blank, then the page's address.
struct Pick
{
    EntryId id{};
    QString address;
};
std::optional<Pick> parsePick(const QString& text);

// The answers to "PICK:" that carry no fill (a fill is the four lines that "URL:" answers).
inline const QString kPickLocked = QStringLiteral("PICK:LOCKED");
inline const QString kPickRefused = QStringLiteral("PICK:REFUSED");
inline const QString kPickUnknown = QStringLiteral("PICK:UNKNOWN");
inline const QString kPickMalformed = QStringLiteral("PICK:MALFORMED");

// "CODE:" takes the same text as "PICK:". Its answer is one line: "CODE:", the code's digits,
// a blank and the seconds until it is replaced; or why there is none: the words of "PICK:", and
// NONE for an entry without a two-factor key. Only codes are sent, never the key.
inline const QString kCodeLocked = QStringLiteral("CODE:LOCKED");
inline const QString kCodeRefused = QStringLiteral("CODE:REFUSED");
inline const QString kCodeUnknown = QStringLiteral("CODE:UNKNOWN");
inline const QString kCodeMalformed = QStringLiteral("CODE:MALFORMED");
inline const QString kCodeNone = QStringLiteral("CODE:NONE");
// A code replaced within this many seconds is not sent: the next one is, once it holds.
inline constexpr int kCodeLeastSeconds = 3;

} // namespace SiteReply
