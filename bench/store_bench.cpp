// Store benchmark: each figure next to a baseline that does the same amount of plain work in
// the same run, so the ratios mean something on a noisy machine.
//
//   save   ZapiszBaze of 10,000 entries (layout + cipher + safe file write)
//          vs. a plain write of as many bytes to a file, with and without a sync to disk
//   load   WczytajBaze of that file vs. a plain read of it
//   find   FindByUrl that misses, over 10,000 entries, vs. a plain scan comparing the same
//          addresses as whole strings (QString ==)

#include "store/CredentialList.h"
#include "store/UserDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kEntries = 10000;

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

void plainWrite(const QString& path, const QByteArray& bytes, bool sync)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("plain write failed");
    f.flush();
    if (sync)
        ::fsync(f.handle());
}

volatile int g_sink = 0;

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

    CredentialList list;
    for (int i = 0; i < kEntries; ++i)
        list.AddEntry(QStringLiteral("Serwis %1").arg(i),
                      QStringLiteral("https://www.serwis%1.example.pl/logowanie/index.php?s=1").arg(i),
                      QStringLiteral("login=uzytkownik%1@poczta.pl").arg(i),
                      QStringLiteral("haslo=Zażółć-gęślą-%1").arg(i), QStringLiteral("remember=1"), {});

    const QByteArray fileBytes = userFileBytes(list, password);
    const QString userFile = UserFilePath(dataDir, user);
    const QString plainFile = dataDir + QStringLiteral("plain.bin");
    const int runs = 21;

    const double save = medianMicros(runs, [&] { ZapiszBaze(list, dataDir, user, password); });
    const double writeNoSync = medianMicros(runs, [&] { plainWrite(plainFile, fileBytes, false); });
    const double writeSync = medianMicros(runs, [&] { plainWrite(plainFile, fileBytes, true); });

    CredentialList loaded;
    const double load = medianMicros(runs, [&] { WczytajBaze(loaded, dataDir, user, password); });
    if (loaded.count() != kEntries)
        qFatal("load gave %d entries", loaded.count());
    const double read = medianMicros(runs, [&] {
        QFile f(userFile);
        if (!f.open(QIODevice::ReadOnly))
            qFatal("plain read failed");
        g_sink = int(f.readAll().size());
    });

    // Two misses: one of the stored addresses' own shape and length, which the plain scan has
    // to compare character by character, and one of another length, which it rejects by size.
    const QString missSameShape =
        QStringLiteral("https://www.serwisABCD.example.pl/logowanie/index.php?s=1");
    const QString missOtherLength = QStringLiteral("https://www.serwis-nieznany.example.pl/logowanie/");
    const int findRuns = 201;
    auto plainScan = [&](const QString& address) {
        int found = -1;
        for (int row = 0; row < list.count(); ++row) {
            if (list.cell(row, CredentialEntry::WWW) == address) {
                found = row;
                break;
            }
        }
        g_sink = found;
    };
    const double findSame = medianMicros(findRuns, [&] { g_sink = list.FindByUrl(missSameShape); });
    const double scanSame = medianMicros(findRuns, [&] { plainScan(missSameShape); });
    const double findOther = medianMicros(findRuns, [&] { g_sink = list.FindByUrl(missOtherLength); });
    const double scanOther = medianMicros(findRuns, [&] { plainScan(missOtherLength); });

    out << "store benchmark, " << kEntries << " entries, file of " << fileBytes.size()
        << " bytes (medians, microseconds)\n";
    auto row = [&](const char* name, double value, const char* baseName, double base) {
        out << qSetFieldWidth(6) << Qt::left << name << qSetFieldWidth(10) << Qt::right
            << QString::number(value, 'f', 0) << qSetFieldWidth(0) << "  vs " << baseName
            << qSetFieldWidth(10) << QString::number(base, 'f', 0) << qSetFieldWidth(0)
            << "  ratio " << QString::number(value / base, 'f', 2) << '\n';
    };
    row("save", save, "plain write+sync ", writeSync);
    row("save", save, "plain write      ", writeNoSync);
    row("load", load, "plain read       ", read);
    row("find", findSame, "plain scan, same shape  ", scanSame);
    row("find", findOther, "plain scan, other length", scanOther);
    return 0;
}
