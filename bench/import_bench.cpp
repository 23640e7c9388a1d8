// Import benchmark: 10,000 logins (a list shaped like a real user's, bench/BenchList.h) exported
// as Chromium's CSV, Bitwarden's JSON and Torvane's own CSV, imported into a list of 100 entries.
// Each figure next to a baseline of plain work on the same file in the same run:
//
//   read + plan    readImportFile and planImport (the summary's work)
//                                     vs  a plain read of the file, UTF-8 decoded, split into
//                                         lines and the lines at every comma (or the JSON parsed
//                                         with QJsonDocument)
//   whole import   the same, then applyImport and the sealed save with the key held (what a
//                  click on "Import" costs once the key is derived)
//                                     vs  the same baseline plus a plain write + fsync of as many
//                                         bytes as the sealed file
//
// `import_bench --rows N` takes N rows instead of 10,000.

#include "store/CredentialList.h"
#include "store/ImportPlan.h"
#include "store/ImportReader.h"
#include "store/ListCommands.h"
#include "store/MasterKey.h"
#include "store/UserDatabase.h"
#include "BenchList.h"
#include "BenchTiming.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>

#include <unistd.h>

namespace {

QString quoted(const QString& field)
{
    return u'"' + QString(field).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QByteArray chromiumCsv(const CredentialList& list)
{
    QString text = QStringLiteral("name,url,username,password,note\n");
    for (int i = 0; i < list.count(); ++i) {
        const CredentialEntry& e = list.entry(i);
        text += quoted(e[CredentialEntry::Name]) + u',' + quoted(e[CredentialEntry::WWW]) + u',' +
                quoted(fieldValue(e[CredentialEntry::Login])) + u',' + quoted(fieldValue(e[CredentialEntry::Password])) +
                QStringLiteral(",\n");
    }
    return text.toUtf8();
}

QByteArray bitwardenJson(const CredentialList& list)
{
    QJsonArray items;
    for (int i = 0; i < list.count(); ++i) {
        const CredentialEntry& e = list.entry(i);
        QJsonObject login{{QStringLiteral("username"), fieldValue(e[CredentialEntry::Login])},
                          {QStringLiteral("password"), fieldValue(e[CredentialEntry::Password])},
                          {QStringLiteral("uris"), QJsonArray{QJsonObject{{QStringLiteral("match"), QJsonValue()},
                                                                          {QStringLiteral("uri"), e[CredentialEntry::WWW]}}}}};
        items.append(QJsonObject{{QStringLiteral("type"), 1},
                                 {QStringLiteral("name"), e[CredentialEntry::Name]},
                                 {QStringLiteral("login"), login}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("encrypted"), false}, {QStringLiteral("items"), items}}).toJson();
}

void writeFile(const QString& path, const QByteArray& bytes, bool sync)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("plain write failed");
    f.flush();
    if (sync)
        ::fsync(f.handle());
}

volatile qsizetype g_sink = 0;

// The plain work on the same file: read, decode, split (or parse the JSON).
void plainReadAndSplit(const QString& path, bool json)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("plain read failed");
    const QByteArray bytes = f.readAll();
    if (json) {
        g_sink = g_sink + QJsonDocument::fromJson(bytes).object().value(u"items").toArray().size();
        return;
    }
    const QString text = QString::fromUtf8(bytes);
    qsizetype fields = 0;
    for (const QStringView line : QStringView(text).split(u'\n'))
        fields += line.split(u',').size();
    g_sink = g_sink + fields;
}

void copyRows(const CredentialList& from, CredentialList& to)
{
    std::vector<CredentialEntry> rows;
    for (int i = 0; i < from.count(); ++i)
        rows.push_back(from.entry(i));
    to.replaceAll(std::move(rows));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!initialiseSodium())
        qFatal("libsodium does not start");
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    int rows = 10000;
    if (const qsizetype at = args.indexOf(QStringLiteral("--rows")); at > 0 && at + 1 < args.size())
        rows = args[at + 1].toInt();

    QTemporaryDir home;
    const QString dataDir = home.path() + u'/';
    QDir().mkpath(dataDir + QStringLiteral("Users"));
    // Sealing costs the same whatever the derivation's parameters; the smallest keep the run short.
    const MasterKeyPtr key = MasterKey::deriveFresh(QStringLiteral("Hasło-do-testu"), KdfParameters::smallest()).value();

    BenchList source;
    makeBenchList(source, rows);
    BenchList existing;
    makeBenchList(existing, 100);

    struct File
    {
        const char* what;
        QString path;
        bool json;
    };
    const std::vector<File> files = {
        {"Chromium CSV", dataDir + QStringLiteral("chromium.csv"), false},
        {"Bitwarden JSON", dataDir + QStringLiteral("bitwarden.json"), true},
        {"Torvane CSV", dataDir + QStringLiteral("torvane.csv"), false},
    };
    writeFile(files[0].path, chromiumCsv(source.list), false);
    writeFile(files[1].path, bitwardenJson(source.list), false);
    writeFile(files[2].path, csvBytes(source.list, u';'), false);

    const int runs = 15;
    out << rows << " rows into a list of " << existing.list.count() << " entries, median of " << runs
        << " runs each\n";
    for (const File& file : files) {
        CredentialList list;
        std::size_t added = 0;
        const auto [plan, planBase] = pairedMedians(
            runs, [] {},
            [&] {
                ImportReading reading = readImportFile(file.path);
                ImportPlan p = planImport(existing.list, reading);
                added = p.added.size();
                wipePlan(p);
                wipeReading(reading);
            },
            [&] { plainReadAndSplit(file.path, file.json); });
        if (added != std::size_t(rows))
            qFatal("%s: %zu rows planned, not %d", file.what, added, rows);

        // The baseline writes as many bytes as the sealed file the import writes.
        copyRows(existing.list, list);
        ImportReading once = readImportFile(file.path);
        ImportPlan first = planImport(list, once);
        (void)applyImport(list, first, false);
        if (!saveSealedUserFile(list, dataDir, QStringLiteral("Size"), *key))
            qFatal("sealed save failed");
        const QByteArray sealedSize(QFileInfo(userFilePath(dataDir, QStringLiteral("Size"))).size(), 'x');
        const QString plainOut = dataDir + QStringLiteral("plain.bin");

        const auto [whole, wholeBase] = pairedMedians(
            runs, [&] { copyRows(existing.list, list); },
            [&] {
                ImportReading reading = readImportFile(file.path);
                ImportPlan p = planImport(list, reading);
                (void)applyImport(list, p, false);
                wipePlan(p);
                wipeReading(reading);
                if (!saveSealedUserFile(list, dataDir, QStringLiteral("Bench"), *key))
                    qFatal("sealed save failed");
            },
            [&] {
                plainReadAndSplit(file.path, file.json);
                writeFile(plainOut, sealedSize, true);
            });
        out << file.what << " (" << QFileInfo(file.path).size() << " bytes):\n"
            << "  read + plan    " << QString::number(plan / 1000.0, 'f', 2) << " ms vs plain read + split "
            << QString::number(planBase / 1000.0, 'f', 2) << " ms: " << QString::number(plan / planBase, 'f', 2) << "\n"
            << "  whole import   " << QString::number(whole / 1000.0, 'f', 2) << " ms vs the same + write + fsync "
            << QString::number(wholeBase / 1000.0, 'f', 2) << " ms: " << QString::number(whole / wholeBase, 'f', 2)
            << "\n";
        out.flush();
    }
    return 0;
}
