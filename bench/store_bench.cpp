// Store benchmark: each figure next to a baseline that does the same amount of plain work in
// the same run, so the ratios mean something on a noisy machine. At 100, 10,000 and 100,000
// entries of lists shaped like a real user's: many hosts, several entries on most of them,
// addresses of real length with paths, some with queries, real-looking form-field cells.
//
//   load       loadUserFile of the user file        vs  open + read of the same file
//   load+read  the same, then every cell read once vs  the same plain read
//   save       saveUserFile (layout, cipher, safe write with sync) of a list whose rows are all
//              decoded, and of a list just loaded (rows still in its bytes are copied)
//                                                  vs  a plain write + fsync of as many bytes
//   find hit   FindByUrl of the last entry's page (with a query the entry does not have), on
//              a list just loaded (rows still in its bytes) and on one whose rows are decoded
//                                                  vs  a scan comparing whole strings (==) that
//                                                      finds the same row
//   find miss  FindByUrl of a page of a known host that has no entry, both lists
//                                                  vs  the same plain scan, which finds nothing

#include "store/CredentialList.h"
#include "store/UserDatabase.h"
#include "BenchList.h"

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
#include <vector>

#include <unistd.h>

namespace {

// Median of several runs, in microseconds.
double medianMicros(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        times.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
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
    QTextStream out(stdout);
    QTemporaryDir home;
    const QString dataDir = home.path() + u'/';
    QDir().mkpath(dataDir + QStringLiteral("Users"));
    const QString user = QStringLiteral("Bench");
    const QString password = QStringLiteral("Hasło-do-testu");
    const QString plainFile = dataDir + QStringLiteral("plain.bin");

    out << "store benchmark: " << QSysInfo::prettyProductName() << ", "
        << std::thread::hardware_concurrency() << " threads; medians in microseconds\n";
    auto row = [&](const char* what, double value, const char* baseName, double base) {
        out << "  " << qSetFieldWidth(24) << Qt::left << what << qSetFieldWidth(10) << Qt::right
            << QString::number(value, 'f', 1) << qSetFieldWidth(0) << "  vs " << qSetFieldWidth(22)
            << Qt::left << baseName << qSetFieldWidth(10) << Qt::right
            << QString::number(base, 'f', 1) << qSetFieldWidth(0) << "  ratio "
            << QString::number(value / base, 'f', 2) << '\n';
    };

    for (const int entries : {100, 10000, 100000}) {
        BenchList shape;
        makeBenchList(shape, entries);
        const CredentialList& list = shape.list;
        const QByteArray fileBytes = userFileBytes(list, password);
        const QString userFile = UserFilePath(dataDir, user);
        const int runs = entries >= 100000 ? 9 : 31;
        out << entries << " entries, " << list.count() << " rows, file of " << fileBytes.size()
            << " bytes\n";

        const double save = medianMicros(runs, [&] { if (!saveUserFile(list, dataDir, user, password)) std::abort(); });
        const double write = medianMicros(runs, [&] { plainWrite(plainFile, fileBytes); });

        CredentialList loaded;
        const double read = medianMicros(runs, [&] {
            QFile f(userFile);
            if (!f.open(QIODevice::ReadOnly))
                qFatal("plain read failed");
            g_sink = f.readAll().size();
        });
        const double load = medianMicros(runs, [&] {
            if (loadUserFile(loaded, dataDir, user, password).outcome != UserFileLoad::Outcome::Loaded)
                qFatal("load failed");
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
        const int expected = list.FindByUrl(shape.lastPage);
        if (expected < 0 || fresh.FindByUrl(shape.lastPage) != expected ||
            fresh.FindByUrl(shape.missingPage) != -1 || list.FindByUrl(shape.missingPage) != -1)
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
        const double hitFresh = medianMicros(findRuns, [&] { g_sink = fresh.FindByUrl(shape.lastPage); });
        const double hitDecoded = medianMicros(findRuns, [&] { g_sink = list.FindByUrl(shape.lastPage); });
        const double hitScan = medianMicros(findRuns, [&] { plainScan(storedAddress); });
        const double missFresh = medianMicros(findRuns, [&] { g_sink = fresh.FindByUrl(shape.missingPage); });
        const double missDecoded = medianMicros(findRuns, [&] { g_sink = list.FindByUrl(shape.missingPage); });
        const double missScan = medianMicros(findRuns, [&] { plainScan(shape.missingPage); });

        const double saveFresh = medianMicros(runs, [&] { if (!saveUserFile(fresh, dataDir, user, password)) std::abort(); });

        row("load", load, "plain read", read);
        row("load, every cell read", loadAndRead, "plain read", read);
        row("save", save, "plain write + fsync", write);
        row("save, just loaded", saveFresh, "plain write + fsync", write);
        row("find hit, just loaded", hitFresh, "plain == scan", hitScan);
        row("find hit, decoded rows", hitDecoded, "plain == scan", hitScan);
        row("find miss, just loaded", missFresh, "plain == scan", missScan);
        row("find miss, decoded rows", missDecoded, "plain == scan", missScan);
    }
    return 0;
}
