#include "store/ImportPlan.h"

#include "store/CredentialList.h"
#include "store/ListCommands.h"

#include <QHash>

#include <sodium.h>

#include <algorithm>

namespace {

// The value of a form-field cell, whole (fieldValue shows at most 1000 code units of it).
QStringView valueOf(const QString& cell)
{
    return QStringView(cell).sliced(cell.indexOf(u'=') + 1);
}

QString loginKey(const CredentialEntry& entry)
{
    // The address cannot hold a line break that normalizeUrl keeps apart from the login, but
    // a NUL between them can be in neither's way.
    return normalizeUrl(entry[CredentialEntry::WWW]) + QChar(u'\0') + valueOf(entry[CredentialEntry::Login]);
}

// A digest of every cell, each behind its length, so that no two different entries give the
// same key, and the table of rows seen holds no password.
QByteArray entryKey(const CredentialEntry& entry)
{
    QString text;
    for (const QString& cell : entry.cells)
        text += QString::number(cell.size()) + u':' + cell;
    QByteArray key(crypto_generichash_BYTES, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(key.data()), size_t(key.size()),
                       reinterpret_cast<const unsigned char*>(text.constData()), size_t(text.size()) * sizeof(QChar),
                       nullptr, 0);
    wipeText(text);
    return key;
}

} // namespace

ImportPlan planImport(const CredentialList& list, const ImportReading& reading)
{
    ImportPlan plan;
    plan.numbersItems = reading.numbersItems();
    plan.problems = reading.problems;

    QHash<QString, int> listLogins;
    listLogins.reserve(list.count());
    for (int row = 0; row < list.count(); ++row) {
        const QString key = loginKey(list.entry(row));
        if (!listLogins.contains(key))
            listLogins.insert(key, row);
    }

    QHash<QByteArray, int> seen; // entry key -> the number of the row that first gave it
    QHash<int, size_t> updateOfRow;
    for (const ImportedRow& row : reading.rows) {
        const QByteArray key = entryKey(row.entry);
        const auto earlier = seen.constFind(key);
        if (earlier != seen.constEnd()) {
            ++plan.repeatedEntries;
            const ImportRowProblem repeat{row.number, ImportRowProblem::Kind::Repeats, 0, 0, earlier.value()};
            if (plan.problems.empty() || !(plan.problems.back() == repeat))
                plan.problems.push_back(repeat);
            continue;
        }
        seen.insert(key, row.number);
        const auto there = listLogins.constFind(loginKey(row.entry));
        if (there == listLogins.constEnd()) {
            plan.added.push_back(row.entry);
            continue;
        }
        ++plan.alreadyThere;
        const QString& oldCell = list.cell(there.value(), CredentialEntry::Password);
        QString password = valueOf(row.entry[CredentialEntry::Password]).toString();
        QString newCell = withFieldValue(oldCell, password);
        wipeText(password);
        const auto update = updateOfRow.constFind(there.value());
        if (update != updateOfRow.constEnd()) {
            wipeText(plan.updates[update.value()].passwordCell);
            plan.updates[update.value()].passwordCell = std::move(newCell);
        } else if (newCell != oldCell) {
            updateOfRow.insert(there.value(), plan.updates.size());
            plan.updates.push_back({there.value(), std::move(newCell)});
        } else {
            wipeText(newCell);
        }
    }
    std::stable_sort(plan.problems.begin(), plan.problems.end(),
                     [](const ImportRowProblem& a, const ImportRowProblem& b) { return a.number < b.number; });
    return plan;
}

ImportDone applyImport(CredentialList& list, ImportPlan& plan, bool updatePasswords)
{
    ImportDone done;
    // The updates first: adding may reorder the rows (by their Pass cells).
    if (updatePasswords) {
        for (const ImportPlan::PasswordUpdate& update : plan.updates) {
            if (list.cell(update.row, CredentialEntry::Password) != update.passwordCell) {
                list.setCell(update.row, CredentialEntry::Password, update.passwordCell);
                ++done.updated;
            }
        }
    }
    done.added = int(plan.added.size());
    list.appendEntries(std::move(plan.added));
    plan.added.clear();
    return done;
}

void wipePlan(ImportPlan& plan)
{
    for (CredentialEntry& entry : plan.added) {
        for (QString& cell : entry.cells)
            wipeText(cell);
        wipeText(entry.codeKey);
    }
    plan.added.clear();
    for (ImportPlan::PasswordUpdate& update : plan.updates)
        wipeText(update.passwordCell);
    plan.updates.clear();
}
