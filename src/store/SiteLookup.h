#pragma once

#include "store/SiteAddress.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <vector>

class CredentialList;

// The entries of a page's site: those of its address first (the lookup by address, unchanged),
// then those of its host, then those of its registrable domain.
//
// The scan by site reads one 16-bit key a row: a hash of the last labels of the row's host
// (two and three of them, in two arrays, so that "com.pl" alone never makes every Polish
// company one site). A row whose key agrees with the page's is only a likely one; its address
// is parsed and compared in full. The keys are made when a lookup first needs them and are
// kept in step with the list's changes, so that a lookup parses no address but those few.
class SiteLookup : public QObject
{
    Q_OBJECT

public:
    enum class Match { Address, Host, Domain };
    struct Candidate
    {
        int row = -1;
        Match match = Match::Address;
        bool operator==(const Candidate&) const = default;
    };

    explicit SiteLookup(const CredentialList& list, QObject* parent = nullptr);

    // In that order, each kind in list order; nothing twice.
    std::vector<Candidate> candidatesFor(const QString& address) const;
    // The same, where findByUrl has already given the first entry by address.
    std::vector<Candidate> candidatesFor(const QString& address, int firstByAddress) const;
    // The candidate filled without asking: the one by address, or without one the one by host,
    // when there is exactly one of that kind; -1 (a choice, or nothing) otherwise.
    static int fillsAtOnce(const std::vector<Candidate>& candidates);

    // What a fill gives without asking on a page with no entry by address: the one entry of
    // its host, or -1 (none, or several). The same as fillsAtOnce(candidatesFor(address, -1)),
    // without the registrable domain, which can only offer a choice.
    int onlyRowOfHost(const QString& address) const;

private:
    struct Page;
    // False: the page has no site. With its domain or its host alone, and the keys to scan.
    bool pageOf(const QString& address, Page& page, bool withDomain) const;
    std::optional<Match> matchOfRow(int row, const Page& page) const;
    // The registrable domain of the page pageOf() read last, looked up at the first need.
    QLatin1StringView domainOf(const Page& page) const;
    void markAllStale();
    void refreshKeys() const;

    const CredentialList& m_list;
    mutable std::vector<quint16> m_lastTwo;
    mutable std::vector<quint16> m_lastThree;
    mutable bool m_stale = true;
    // The last page host's registrable domain: a page asks for its site's entries, then for
    // the one picked, and each frame of it asks again.
    mutable QByteArray m_lastHost;
    mutable bool m_lastByThree = false;
    // Where its domain begins in it; -1: none; kDomainUnknown: not looked up yet.
    static constexpr qsizetype kDomainUnknown = -2;
    mutable qsizetype m_lastDomainAt = kDomainUnknown;
};
