// Prepares and reads a Torvane user for the browser tests, through the same store and record
// code that Torvane uses. The XDG variables of the caller say where.
//
//   e2e_user seed      < {"user", "record", "entries": [[name, address, login, password, p1, p2, key?]],
//                         "scanMode" (optional, 1 to 3), "import" (optional, a file to import)}
//       writes the user's master-password record, makes them the last user and writes their file,
//       with the logins of "import" added the way the window's import adds them
//   e2e_user list USER PASSWORD
//       prints the user's file as JSON: [[pass, name, address, login, password, p1, p2], ...]
#include "platform/SettingsStore.h"
#include "store/CredentialList.h"
#include "store/ImportPlan.h"
#include "store/UserDatabase.h"
#include "users/MasterRecord.h"

#include "store/MasterKey.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cstdio>

namespace {

QString dataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Torvane/");
}

int seed()
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return 2;
    const QJsonObject user = QJsonDocument::fromJson(in.readAll()).object();
    const QString name = user.value(QStringLiteral("user")).toString();
    const QString record = user.value(QStringLiteral("record")).toString();
    if (name.isEmpty() || record.size() < 4) {
        std::fputs("seed needs a user and a record (four flags, then the password)\n", stderr);
        return 2;
    }
    CredentialList list;
    for (const QJsonValue& value : user.value(QStringLiteral("entries")).toArray()) {
        const QJsonArray cells = value.toArray();
        list.addEntry(cells.at(0).toString(), cells.at(1).toString(), cells.at(2).toString(),
                      cells.at(3).toString(), cells.at(4).toString(), cells.at(5).toString());
        // A seventh cell: the entry's two-factor key.
        if (cells.size() > 6)
            list.setCodeKey(list.count() - 1, cells.at(6).toString());
    }
    if (const QString file = user.value(QStringLiteral("import")).toString(); !file.isEmpty()) {
        ImportReading reading = readImportFile(file);
        if (reading.refused || !reading.problems.empty()) {
            std::fputs("the import file was refused or has rows it cannot use\n", stderr);
            return 1;
        }
        ImportPlan plan = planImport(list, reading);
        applyImport(list, plan, false);
        wipePlan(plan);
        wipeReading(reading);
    }
    QDir().mkpath(dataDir() + QStringLiteral("Users"));
    SettingsStore settings;
    for (const Result& written :
         {saveUserFile(list, dataDir(), name, record.mid(4)),
          settings.writeString(name + QStringLiteral("_MasterPassword"),
                               MasterRecord::toStored(record, QStringLiteral("Qzeburnifta"))),
          settings.writeString(QStringLiteral("LastUser"), name),
          settings.writeFlag(QStringLiteral("AutoStart"), false)}) {
        if (!written) {
            std::fprintf(stderr, "%s\n", qPrintable(written.text()));
            return 1;
        }
    }
    // Tests that must see every capture the add-on sends choose "capture everything".
    if (const QJsonValue mode = user.value(QStringLiteral("scanMode")); mode.isDouble()) {
        if (Result written = settings.writeInteger(QStringLiteral("MScan"), mode.toInt()); !written) {
            std::fprintf(stderr, "%s\n", qPrintable(written.text()));
            return 1;
        }
    }
    return 0;
}

int list(const QString& name, const QString& password)
{
    CredentialList entries;
    loadUserFile(entries, dataDir(), name, password);
    QJsonArray rows;
    for (int row = 0; row < entries.count(); ++row) {
        QJsonArray cells;
        for (int cell = 0; cell < CredentialEntry::CellCount; ++cell)
            cells.append(entries.cell(row, cell));
        rows.append(cells);
    }
    std::fputs(QJsonDocument(rows).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!initialiseSodium())
        return 1;
    const QStringList args = app.arguments();
    if (args.size() == 2 && args[1] == u"seed")
        return seed();
    if (args.size() == 4 && args[1] == u"list")
        return list(args[2], args[3]);
    std::fputs("usage: e2e_user seed < user.json | e2e_user list USER PASSWORD\n", stderr);
    return 2;
}
