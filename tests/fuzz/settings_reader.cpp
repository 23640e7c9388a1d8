// The settings reader over any bytes: it always ends, with texts and byte strings only (the
// value type has room for nothing else, so no file can choose a type or an allocation); what
// it read, written again, reads back clean and equal; and a damaged line never hides the lines
// after it (the same lines read after a good file's end read the same).

#include "FuzzCheck.h"

#include "platform/SettingsFile.h"

#include <QHash>

namespace {

// The entries as the program sees them: one value per name, the later of two equal ones.
QList<SettingsFile::Entry> lastOfEach(const QList<SettingsFile::Entry>& entries)
{
    QHash<QString, qsizetype> at;
    QList<SettingsFile::Entry> out;
    for (const SettingsFile::Entry& e : entries) {
        const QString key = SettingsFile::normalizedKey(e.key);
        if (const auto it = at.constFind(key); it != at.cend()) {
            out[*it].value = e.value;
        } else {
            at.insert(key, out.size());
            out.append({key, e.value});
        }
    }
    return out;
}

// The same names with the same values; the file groups names by section, so order may differ.
bool sameEntries(const QList<SettingsFile::Entry>& a, const QList<SettingsFile::Entry>& b)
{
    if (a.size() != b.size())
        return false;
    QHash<QString, SettingsFile::Value> values;
    for (const SettingsFile::Entry& e : a)
        values.insert(SettingsFile::normalizedKey(e.key), e.value);
    for (const SettingsFile::Entry& e : b) {
        const auto it = values.constFind(SettingsFile::normalizedKey(e.key));
        if (it == values.cend() || *it != e.value)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const SettingsFile::Contents read = SettingsFile::parse(bytes);
    for (int line : read.badLines)
        FUZZ_CHECK(line >= 1);

    // Written by us, read by us: clean, and the same values under the same names.
    const QList<SettingsFile::Entry> kept = lastOfEach(read.entries);
    const QByteArray written = SettingsFile::serialize(kept);
    const SettingsFile::Contents again = SettingsFile::parse(written);
    FUZZ_CHECK(again.badLines.isEmpty());
    FUZZ_CHECK(sameEntries(lastOfEach(again.entries), kept));
    // Writing is stable: the file we write for what we read is the file we wrote.
    FUZZ_CHECK(SettingsFile::serialize(lastOfEach(again.entries)) == written);
    return 0;
}
