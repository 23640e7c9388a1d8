#pragma once

// A list shaped like a real user's, the same for every benchmark: many hosts, one to six entries
// on a host, addresses of real-world length with paths and some queries, Polish names and a
// character outside ASCII in every password. Seeded, so every run makes the same list.

#include "store/CredentialList.h"

#include <QRandomGenerator>
#include <QStringList>

namespace benchlist {

inline const QStringList kWords = {
    QStringLiteral("poczta"),   QStringLiteral("bank"),     QStringLiteral("sklep"),
    QStringLiteral("forum"),    QStringLiteral("konto"),    QStringLiteral("portal"),
    QStringLiteral("allegro"),  QStringLiteral("kino"),     QStringLiteral("podroze"),
    QStringLiteral("ubezpieczenia"), QStringLiteral("energia"), QStringLiteral("gazeta")};
inline const QStringList kTlds = {QStringLiteral("pl"), QStringLiteral("com"), QStringLiteral("eu"),
                           QStringLiteral("com.pl"), QStringLiteral("org")};
inline const QStringList kPaths = {
    QStringLiteral("/"),
    QStringLiteral("/login"),
    QStringLiteral("/account/signin"),
    QStringLiteral("/auth/realms/klienci/protocol/openid-connect/auth"),
    QStringLiteral("/moje-konto/logowanie/"),
    QStringLiteral("/index.php"),
    QStringLiteral("/uzytkownik/zaloguj.html"),
    QStringLiteral("/secure/customer/login/form")};

inline QString randomWord(QRandomGenerator& rng, int length)
{
    static const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    QString out;
    for (int i = 0; i < length; ++i)
        out += letters[rng.bounded(int(letters.size()))];
    return out;
}

struct BenchList
{
    CredentialList list;
    QString lastPage;    // a page of the last entry, as the browser asks for it
    QString missingPage; // a page of a host in the list that has no entry
};

// About one host per three entries, one to six entries on a host (accounts, sub-pages).
inline void makeBenchList(BenchList& shape, int entries)
{
    QRandomGenerator rng(20240501u + quint32(entries));
    int made = 0;
    QString lastHost;
    for (int host = 0; made < entries; ++host) {
        const QString name = kWords[rng.bounded(int(kWords.size()))] + QString::number(host);
        const QString hostName = (rng.bounded(3) ? QStringLiteral("www.") : QStringLiteral("logowanie.")) +
                                 name + u'.' + kTlds[rng.bounded(int(kTlds.size()))];
        lastHost = hostName;
        const int onHost = 1 + rng.bounded(6);
        for (int k = 0; k < onHost && made < entries; ++k, ++made) {
            QString www = QStringLiteral("https://") + hostName + kPaths[rng.bounded(int(kPaths.size()))];
            // Captured addresses are stored cut at the query; one in four was typed or edited.
            if (rng.bounded(4) == 0)
                www += QStringLiteral("?redirect_uri=https%3A%2F%2F") + hostName +
                       QStringLiteral("%2Fpanel&state=") + randomWord(rng, 16);
            if (k > 0)
                www += QStringLiteral("konto") + QString::number(k);
            shape.list.addEntry(name + QStringLiteral(" – konto ") + QString::number(k + 1), www,
                                QStringLiteral("email=") + randomWord(rng, 8) + u'.' +
                                    randomWord(rng, 9) + QStringLiteral("@poczta.example.pl"),
                                QStringLiteral("password=") + randomWord(rng, 14) + QStringLiteral("Ż!"),
                                rng.bounded(3) ? QString() : QStringLiteral("remember=on"),
                                rng.bounded(8) ? QString() : QStringLiteral("otp=") + randomWord(rng, 6));
        }
    }
    const int last = shape.list.count() - 1;
    shape.lastPage = normalizeUrl(shape.list.cell(last, CredentialEntry::WWW)) +
                     QStringLiteral("?utm_source=newsletter&utm_medium=email");
    shape.missingPage = QStringLiteral("https://") + lastHost + QStringLiteral("/regulamin/prywatnosc?lang=pl");
}

} // namespace benchlist

using benchlist::BenchList;
using benchlist::makeBenchList;
