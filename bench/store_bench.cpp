// Store benchmark: each figure next to a baseline that does the same amount of plain work in
// the same run, so the ratios mean something on a noisy machine. At 100, 10,000 and 100,000
// entries of lists shaped like a real user's: many hosts, several entries on most of them,
// addresses of real length with paths, some with queries, real-looking form-field cells.
//
//   load       loadUserFile of the user file, each run  vs  open + read of the same file
//              interleaved with its baseline
//   load+read  the same, then every cell read once vs  the same plain read
//   save       saveUserFile (layout, cipher, safe write with sync), each run interleaved with its
//              baseline, of: a list saved before with one row changed since (what every edit
//              and capture does), a list whose rows are all decoded and none lies in bytes it
//              wrote (every cell encoded), and a list just loaded (the rows in the file's bytes
//              are checked and copied)
//                                                  vs  a plain write + fsync of as many bytes
//   find hit   findByUrl of the last entry's page (with a query the entry does not have), on
//              a list just loaded (rows still in its bytes) and on one whose rows are decoded
//                                                  vs  a scan comparing whole strings (==) that
//                                                      finds the same row
//   find miss  findByUrl of a page of a known host that has no entry, both lists
//                                                  vs  the same plain scan, which finds nothing
//   site lookup   SiteLookup::candidatesFor of pages of two known hosts in turn that have no
//              entry by address (the host's entries found)  vs  findByUrl of the same pages;
//              of one such page again and again (its domain known from the last lookup), and
//              of a page of no known site   vs  findByUrl of the same page, run by run; the first
//              lookup of a list just loaded (which makes the site scan's keys)  vs  the find
//              miss above
//   sealed save   saveSealedUserFile with the key derived once (layout, seal with a fresh
//                 nonce, safe write with sync), one row changed before each
//                                                  vs  a plain write + fsync of as many bytes
//   sealed load   loadUserFile of the sealed file with the key already derived (open, check,
//                 layout)                          vs  open + read of the same file
//   decryption alone  openSealed of the file's bytes: the floor under the sealed load
//                                                  vs  the same plain read
//   checked save  (100 and 10,000 entries) SharedUserFile::save of the sealed file, one row
//                 changed before each: the Users lock, the file's identity, the conflict
//                 copies looked for, then the sealed save (nothing changed on disk, so no merge)
//                                                  vs  the sealed save alone (saveSealedUserFile)
//
// First, once: the key derivation (Argon2id at libsodium's MODERATE level, what every new key
// and every guess at a copied file costs), its time and its memory (the parameter, and how far
// the process's peak resident size rose with the first derivation).
//
// `store_bench --repeat WHAT ENTRIES COUNT` does one thing COUNT times, for a profiler (perf
// record, strace -c, callgrind): load; save (one row changed before each); save-all (a fresh
// copy of the list, then its save); save-loaded (a load, then the save); find (a lookup that
// misses, on a list loaded once); site (the lookup by site of that page); bytes (the layout and cipher of a save, no file); read or
// write (the baselines).

#include "store/CredentialList.h"
#include "store/MasterKey.h"
#include "store/SealedFile.h"
#include "store/SharedUserFile.h"
#include "store/SiteLookup.h"
#include "store/UserDatabase.h"
#include "BenchList.h"
#include "BenchTiming.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <thread>
#include <tuple>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// A save that fails makes every figure after it meaningless.
void saveChecked(const CredentialList& list, const QString& dataDir, const QString& user,
                 const QString& password)
{
    if (const Result saved = saveUserFile(list, dataDir, user, password); !saved)
        qFatal("%s", qPrintable(saved.text()));
}

// A change that keeps the file's size: the last letter of one row's login flips.
void changeOneRow(CredentialList& list, int round)
{
    const int row = (round * 7919) % list.count();
    QString login = list.cell(row, CredentialEntry::Login);
    login.back() = login.back() == u'a' ? u'b' : u'a';
    list.setCell(row, CredentialEntry::Login, login);
}

void copyRows(const CredentialList& from, CredentialList& to)
{
    std::vector<CredentialEntry> rows;
    rows.reserve(static_cast<size_t>(from.count()));
    for (int i = 0; i < from.count(); ++i)
        rows.push_back(from.entry(i));
    to.replaceAll(std::move(rows));
}

void plainWrite(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("plain write failed");
    f.flush();
    ::fsync(f.handle());
}

volatile qsizetype g_sink = 0;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!initialiseSodium())
        qFatal("libsodium does not start");
    QTextStream out(stdout);
    QTemporaryDir home;
    const QString dataDir = home.path() + u'/';
    QDir().mkpath(dataDir + QStringLiteral("Users"));
    const QString user = QStringLiteral("Bench");
    const QString password = QStringLiteral("Hasło-do-testu");
    const QString plainFile = dataDir + QStringLiteral("plain.bin");

    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == u"--repeat") {
        const QString what = args[2];
        BenchList shape;
        makeBenchList(shape, args[3].toInt());
        const int count = args[4].toInt();
        const QString userFile = userFilePath(dataDir, user);
        saveChecked(shape.list, dataDir, user, password);
        const QByteArray fileBytes = userFileBytes(shape.list, password).value();
        CredentialList loaded;
        for (int i = 0; i < count; ++i) {
            if (what == u"load") {
                loadUserFile(loaded, dataDir, user, password);
            } else if (what == u"save") {
                changeOneRow(shape.list, i);
                saveChecked(shape.list, dataDir, user, password);
            } else if (what == u"save-all") {
                CredentialList copy;
                copyRows(shape.list, copy);
                saveChecked(copy, dataDir, user, password);
            } else if (what == u"save-loaded") {
                loadUserFile(loaded, dataDir, user, password);
                saveChecked(loaded, dataDir, user, password);
            } else if (what == u"find") {
                if (i == 0)
                    loadUserFile(loaded, dataDir, user, password);
                g_sink = loaded.findByUrl(shape.missingPage);
            } else if (what == u"site") {
                if (i == 0)
                    loadUserFile(loaded, dataDir, user, password);
                static SiteLookup sites(loaded);
                static const QString other = QStringLiteral("https://") +
                                             SiteAddress::parse(loaded.cell(0, CredentialEntry::WWW))->host +
                                             QStringLiteral("/regulamin/prywatnosc?lang=pl");
                g_sink = int(sites.candidatesFor(i % 2 ? other : shape.missingPage).size());
            } else if (what == u"bytes") {
                g_sink = userFileBytes(shape.list, password).value().size();
            } else if (what == u"read") {
                QFile f(userFile);
                if (!f.open(QIODevice::ReadOnly))
                    qFatal("plain read failed");
                g_sink = f.readAll().size();
            } else if (what == u"write") {
                plainWrite(plainFile, fileBytes);
            } else {
                qFatal("unknown --repeat work");
            }
        }
        return 0;
    }

    out << "store benchmark: " << QSysInfo::prettyProductName() << ", "
        << std::thread::hardware_concurrency() << " threads; medians in microseconds\n";
    auto row = [&](const char* what, double value, const char* baseName, double base) {
        out << "  " << qSetFieldWidth(24) << Qt::left << what << qSetFieldWidth(10) << Qt::right
            << QString::number(value, 'f', 1) << qSetFieldWidth(0) << "  vs " << qSetFieldWidth(22)
            << Qt::left << baseName << qSetFieldWidth(10) << Qt::right
            << QString::number(base, 'f', 1) << qSetFieldWidth(0) << "  ratio "
            << QString::number(value / base, 'f', 2) << '\n';
    };

    // The derivation: what each guess at a copied file costs, and each opening of a user.
    {
        const KdfParameters moderate = KdfParameters::moderate();
        struct rusage before {};
        ::getrusage(RUSAGE_SELF, &before);
        const QByteArray salt(MasterKey::kSaltBytes, 'x');
        const double first = micros([&] { (void)MasterKey::derive(password, moderate, salt); });
        struct rusage after {};
        ::getrusage(RUSAGE_SELF, &after);
        const double derive = medianMicros(5, [&] { (void)MasterKey::derive(password, moderate, salt); });
        out << "key derivation (Argon2id13, " << moderate.opsLimit << " passes, "
            << moderate.memLimitKiB / 1024 << " MiB): " << QString::number(derive / 1000.0, 'f', 1)
            << " ms a guess (first " << QString::number(first / 1000.0, 'f', 1) << " ms), peak resident size up "
            << (after.ru_maxrss - before.ru_maxrss) / 1024 << " MiB\n";
    }
    const MasterKeyPtr sealKey =
        MasterKey::deriveFresh(password, KdfParameters::moderate()).value();
    const QString sealedUser = QStringLiteral("Sealed");

    for (const int entries : {100, 10000, 100000}) {
        BenchList shape;
        makeBenchList(shape, entries);
        CredentialList& list = shape.list;
        const QByteArray fileBytes = userFileBytes(list, password).value();
        const QString userFile = userFilePath(dataDir, user);
        const int runs = entries >= 100000 ? 9 : 31;
        out << entries << " entries, " << list.count() << " rows, file of " << fileBytes.size()
            << " bytes\n";

        const auto writePlain = [&] { plainWrite(plainFile, fileBytes); };
        saveChecked(list, dataDir, user, password);
        int round = 0;
        const auto [save, write] = pairedMedians(
            runs, [&] { changeOneRow(list, round++); },
            [&] { saveChecked(list, dataDir, user, password); }, writePlain);
        CredentialList copy;
        const auto [saveAll, writeAll] = pairedMedians(
            runs, [&] { copyRows(list, copy); }, [&] { saveChecked(copy, dataDir, user, password); },
            writePlain);

        CredentialList loaded;
        const auto [load, read] = pairedMedians(
            runs, [] {},
            [&] {
                if (loadUserFile(loaded, dataDir, user, password).outcome !=
                    UserFileLoad::Outcome::Loaded)
                    qFatal("load failed");
            },
            [&] {
                QFile f(userFile);
                if (!f.open(QIODevice::ReadOnly))
                    qFatal("plain read failed");
                g_sink = f.readAll().size();
            });
        if (loaded.count() != list.count())
            qFatal("load gave %d entries", loaded.count());
        const double loadAndRead = medianMicros(runs, [&] {
            loadUserFile(loaded, dataDir, user, password);
            qsizetype size = 0;
            for (int r = 0; r < loaded.count(); ++r) {
                for (int c = 0; c < CredentialEntry::CellCount; ++c)
                    size += loaded.cell(r, c).size();
            }
            g_sink = size;
        });

        // Lookups on a list just loaded, and on one whose every row is decoded.
        CredentialList fresh;
        loadUserFile(fresh, dataDir, user, password);
        const int findRuns = entries >= 100000 ? 51 : 501;
        const int expected = list.findByUrl(shape.lastPage);
        if (expected < 0 || fresh.findByUrl(shape.lastPage) != expected ||
            fresh.findByUrl(shape.missingPage) != -1 || list.findByUrl(shape.missingPage) != -1)
            qFatal("lookup gave a wrong answer");
        const QString storedAddress = list.cell(expected, CredentialEntry::WWW);
        auto plainScan = [&](const QString& address) {
            int found = -1;
            for (int r = 0; r < list.count() && found < 0; ++r) {
                if (list.cell(r, CredentialEntry::WWW) == address)
                    found = r;
            }
            g_sink = found;
        };
        const double hitFresh = medianMicros(findRuns, [&] { g_sink = fresh.findByUrl(shape.lastPage); });
        const double hitDecoded = medianMicros(findRuns, [&] { g_sink = list.findByUrl(shape.lastPage); });
        const double hitScan = medianMicros(findRuns, [&] { plainScan(storedAddress); });
        const double missFresh = medianMicros(findRuns, [&] { g_sink = fresh.findByUrl(shape.missingPage); });
        const double missDecoded = medianMicros(findRuns, [&] { g_sink = list.findByUrl(shape.missingPage); });
        const double missScan = medianMicros(findRuns, [&] { plainScan(shape.missingPage); });
        // The lookup by site of the same page, which has no entry by address but some of its
        // host: the address scan, then the site's. Its first run after a load makes the keys
        // of the site scan; the other runs find them made. A page of no known site scans the
        // same and parses nothing.
        const QString unknownPage = QStringLiteral("https://nieznana-strona.example.pl/logowanie");
        SiteLookup freshSites(fresh);
        if (freshSites.candidatesFor(shape.missingPage).empty() ||
            freshSites.candidatesFor(shape.missingPage).front().match != SiteLookup::Match::Host ||
            !freshSites.candidatesFor(unknownPage).empty())
            qFatal("site lookup gave a wrong answer");
        // Two pages of two hosts in turn, so that no run finds the last page's domain known;
        // the baseline asks for the same two.
        const QString otherMissing = QStringLiteral("https://") +
                                     SiteAddress::parse(fresh.cell(0, CredentialEntry::WWW))->host +
                                     QStringLiteral("/regulamin/prywatnosc?lang=pl");
        if (fresh.findByUrl(otherMissing) != -1 || freshSites.candidatesFor(otherMissing).empty())
            qFatal("site lookup gave a wrong answer");
        // Each run of a lookup next to a run of its baseline, for the same page.
        int turn = 0;
        const QString* page = &shape.missingPage;
        const auto [siteMiss, missTwo] = pairedMedians(
            findRuns, [&] { page = ++turn % 2 ? &otherMissing : &shape.missingPage; },
            [&] { g_sink = int(freshSites.candidatesFor(*page).size()); },
            [&] { g_sink = fresh.findByUrl(*page); });
        const auto [siteAgain, missAgain] = pairedMedians(
            findRuns, [] {}, [&] { g_sink = int(freshSites.candidatesFor(shape.missingPage).size()); },
            [&] { g_sink = fresh.findByUrl(shape.missingPage); });
        const auto [siteNone, missNone] = pairedMedians(
            findRuns, [] {}, [&] { g_sink = int(freshSites.candidatesFor(unknownPage).size()); },
            [&] { g_sink = fresh.findByUrl(unknownPage); });
        const double siteFirst = medianMicros(entries >= 100000 ? 5 : 21, [&] {
            SiteLookup sites(fresh);
            g_sink = int(sites.candidatesFor(shape.missingPage).size());
        });

        const auto [saveFresh, writeFresh] = pairedMedians(
            runs, [&] { loadUserFile(fresh, dataDir, user, password); },
            [&] { saveChecked(fresh, dataDir, user, password); }, writePlain);

        // The sealed file: saves only seal with the key held; loads open it with that key.
        const QString sealedFile = userFilePath(dataDir, sealedUser);
        if (!saveSealedUserFile(list, dataDir, sealedUser, *sealKey))
            qFatal("sealed save failed");
        QByteArray sealedBytes;
        {
            QFile f(sealedFile);
            if (!f.open(QIODevice::ReadOnly))
                qFatal("sealed file unreadable");
            sealedBytes = f.readAll();
        }
        const auto [sealedSave, sealedWrite] = pairedMedians(
            runs, [&] { changeOneRow(list, round++); },
            [&] {
                if (!saveSealedUserFile(list, dataDir, sealedUser, *sealKey))
                    qFatal("sealed save failed");
            },
            [&] { plainWrite(plainFile, sealedBytes); });
        MasterKeyPtr held = sealKey;
        CredentialList opened;
        const auto [sealedLoad, sealedRead] = pairedMedians(
            runs, [] {},
            [&] {
                if (loadUserFile(opened, dataDir, sealedUser, password, &held).outcome !=
                    UserFileLoad::Outcome::Loaded)
                    qFatal("sealed load failed");
            },
            [&] {
                QFile f(sealedFile);
                if (!f.open(QIODevice::ReadOnly))
                    qFatal("plain read failed");
                g_sink = f.readAll().size();
            });
        if (opened.count() != list.count() || held != sealKey)
            qFatal("the sealed load derived again or lost rows");
        // The check before every save: what a save costs now that another program may have
        // changed the file.
        double checkedSave = 0, uncheckedSave = 0;
        if (entries <= 10000) {
            SharedUserFile shared;
            shared.agree(dataDir, sealedUser, sealedBytes, true, true);
            const UserFileCodec codec = sealedFileCodec(sealKey, sealKey, password, nullptr, nullptr);
            std::tie(checkedSave, uncheckedSave) = pairedMedians(
                runs, [&] { changeOneRow(list, round++); },
                [&] {
                    if (shared.save(list, codec).kind != SharedUserFile::Outcome::Kind::Written)
                        qFatal("checked save failed");
                },
                [&] {
                    // Another file: this one's writes must not look like another program's.
                    if (!saveSealedUserFile(list, dataDir, sealedUser + QStringLiteral("2"), *sealKey))
                        qFatal("sealed save failed");
                });
        }
        // The floor under the sealed load: the authenticated decryption of the file alone.
        const double openAlone = medianMicros(runs, [&] {
            if (openSealed(*sealKey, sealedBytes).outcome != SealedOpen::Outcome::Opened)
                qFatal("open failed");
        });

        row("load", load, "plain read", read);
        row("load, every cell read", loadAndRead, "plain read", read);
        row("save, one row changed", save, "plain write + fsync", write);
        row("save, every row encoded", saveAll, "plain write + fsync", writeAll);
        row("save, just loaded", saveFresh, "plain write + fsync", writeFresh);
        row("find hit, just loaded", hitFresh, "plain == scan", hitScan);
        row("find hit, decoded rows", hitDecoded, "plain == scan", hitScan);
        row("find miss, just loaded", missFresh, "plain == scan", missScan);
        row("find miss, decoded rows", missDecoded, "plain == scan", missScan);
        row("site lookup, host's entries", siteMiss, "find miss, same pages", missTwo);
        row("site lookup, same page", siteAgain, "find miss, same page", missAgain);
        row("site lookup, no site", siteNone, "find miss, same page", missNone);
        row("site lookup, keys made", siteFirst, "find miss, just loaded", missFresh);
        row("sealed save, one changed", sealedSave, "plain write + fsync", sealedWrite);
        row("sealed load, key held", sealedLoad, "plain read", sealedRead);
        row("decryption alone", openAlone, "plain read", sealedRead);
        if (entries <= 10000)
            row("checked save, one changed", checkedSave, "sealed save", uncheckedSave);
    }
    return 0;
}
