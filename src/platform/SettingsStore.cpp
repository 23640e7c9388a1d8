/*
 * Keeps named settings in one INI file and goes back to the disk for each call, with no values
 * held in between. Reads go through lookup, which loads and parses the whole file and picks one
 * entry. Writes go through update, in a fixed order: make the folder, take the lock, load, change
 * one entry, keep a copy if lines were left out, then replace the file. Loading under the lock
 * keeps what other lock holders have just written. The load tells an absent file, which may be
 * created, from an unreadable one, which must not be overwritten.
 */
#include "platform/SettingsStore.h"

#include "platform/SafeFile.h"
#include "platform/SettingsFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using SettingsFile::Entry;
using SettingsFile::Value;

// Strings with U+0000 are kept as UTF-16 bytes, as this file has always held them (INI readers of
// older Qt versions cut a plain string there).
constexpr auto kBinaryPrefix = "@Utf16:";

// Far above any settings file: a larger file is not read into memory at all.
constexpr qint64 kLargestFile = 16 * 1024 * 1024;

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }
QByteArray native(const QString& path) { return QFile::encodeName(path); }
QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

// Cuts at the last "/", so the path must contain one. "/home" gives an empty text, which ends the
// upward walk in ensureFolder.
QString folderOf(const QString& path) { return path.left(path.lastIndexOf(u'/')); }

// Drops what is below a millisecond: 2 s and 7,900,000 ns give 2007. save compares two of these
// values, so both must be rounded the same way.
qint64 modifiedMs(const struct stat& st)
{
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

Result writeError(const QString& path, const QString& reason)
{
    return Result::failure(
        QStringLiteral("Cannot write the settings file \"%1\": %2").arg(shown(path), reason));
}

// What load found on disk. Only in the state Read do the bytes, contents, size and time mean
// anything; in the other states contents is empty.
struct Loaded
{
    enum State { Absent, Unreadable, Read };
    State state = Absent;
    QString reason; // why it could not be read
    // The exact bytes read: update compares them with the new text, and the copy of a damaged file
    // is made from them.
    QByteArray bytes;
    SettingsFile::Contents contents;
    // Size and time stamp as they were before reading; save needs them to tell whether a rewrite
    // would look unchanged.
    qint64 size = 0;
    qint64 modified = 0; // ms since the epoch
};

Loaded unreadable(QString reason)
{
    Loaded result;
    result.state = Loaded::Unreadable;
    result.reason = std::move(reason);
    return result;
}

// Opens, checks, reads and parses the file. A missing file gives Absent; the other failures give
// Unreadable with a reason, which makes update refuse to write.
Loaded load(const QString& path)
{
    // O_NONBLOCK: a FIFO in the file's place must not hang the program.
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // ENOTDIR means that something above the file is not a folder, so the file cannot exist
        // either; ensureFolder and checkAtStart report that case themselves.
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        return unreadable(systemReason(errno));
    }
    // Closes the descriptor on each of the returns below, after the reason has been taken from
    // errno.
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    // fstat looks at the file already open, so the checks hold for the very file that is read,
    // even if the path is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return unreadable(systemReason(errno));
    // Opening a folder for reading succeeds, so it has to be told apart here.
    if (S_ISDIR(st.st_mode))
        return unreadable(QStringLiteral("it is a folder"));
    if (!S_ISREG(st.st_mode))
        return unreadable(QStringLiteral("it is not a regular file"));
    const QString tooLarge =
        QStringLiteral("it is larger than %1 bytes, far more than any settings file").arg(kLargestFile);
    if (st.st_size > kLargestFile)
        return unreadable(tooLarge);

    QByteArray bytes;
    bytes.reserve(qsizetype(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A signal can interrupt the read before any byte has come; that is no failure, and
            // the read is tried again.
            if (errno == EINTR)
                continue;
            return unreadable(systemReason(errno));
        }
        if (n == 0)
            break;
        bytes.append(buffer, qsizetype(n));
        // The file may grow after fstat, so the limit is checked again on what was really read. At
        // most one buffer, 65536 bytes, goes beyond it.
        if (bytes.size() > kLargestFile)
            return unreadable(tooLarge);
    }

    Loaded result;
    result.state = Loaded::Read;
    // Parsed before bytes is moved into the result, because the move takes the data away.
    result.contents = SettingsFile::parse(bytes);
    result.bytes = std::move(bytes);
    result.size = qint64(st.st_size);
    result.modified = modifiedMs(st);
    return result;
}

// Takes group and other permissions away from our own folder or file; a symbolic link is left
// alone, since what it points to is not ours to change. Returns the reason of a failure.
std::optional<QString> restrictToOwner(const QString& path, mode_t allowed)
{
    struct stat st {};
    // lstat does not follow a link, as stat would, which lets the next check see one. A path that
    // does not exist needs no restricting.
    if (::lstat(native(path).constData(), &st) != 0)
        return errno == ENOENT ? std::nullopt : std::optional<QString>(systemReason(errno));
    if (S_ISLNK(st.st_mode))
        return std::nullopt;
    const mode_t mode = st.st_mode & 07777;
    // Permissions are only taken away, never added: with 0600 allowed, 0644 has 0044 too much and
    // becomes 0600, while 0400 has nothing too much and stays.
    if ((mode & ~allowed) == 0)
        return std::nullopt;
    if (::chmod(native(path).constData(), mode & allowed) != 0)
        return systemReason(errno);
    return std::nullopt;
}

// Creates the settings folder, and any missing folder above it, for the owner only whatever
// the umask. Returns the reason of a failure.
std::optional<QString> ensureFolder(const QString& folder)
{
    struct stat st {};
    if (::stat(native(folder).constData(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            return QStringLiteral("\"%1\" is not a folder").arg(shown(folder));
        restrictToOwner(folder, 0700); // a failure is told by the start check
        return std::nullopt;
    }
    if (errno != ENOENT)
        return QStringLiteral("the folder \"%1\" cannot be used: %2").arg(shown(folder), systemReason(errno));

    // Walks up until something exists, putting each missing folder in front, so that parents are
    // made before their children: where only /home/u exists, the list is /home/u/.config, then
    // /home/u/.config/Torvane.
    QStringList missing;
    for (QString p = folder; !p.isEmpty(); p = folderOf(p)) {
        if (::stat(native(p).constData(), &st) == 0)
            break;
        missing.prepend(p);
    }
    for (const QString& p : std::as_const(missing)) {
        // EEXIST is accepted, as another process may have made the folder since the check. The
        // chmod that follows sets the full 0700, because mkdir lets the umask take bits away.
        if (::mkdir(native(p).constData(), 0700) != 0 && errno != EEXIST)
            return QStringLiteral("the folder \"%1\" cannot be created: %2").arg(shown(p), systemReason(errno));
        ::chmod(native(p).constData(), 0700);
    }
    return std::nullopt;
}

QString describeBadLines(const QList<int>& lines)
{
    if (lines.size() == 1)
        return QStringLiteral("line %1 does not read as a setting").arg(lines.first());
    QStringList numbers;
    for (const int n : lines.first(std::min<qsizetype>(lines.size(), 5)))
        numbers.append(QString::number(n));
    // With five or fewer, the last number is taken out of the list, so that it stands after "and"
    // and not twice.
    const QString last = lines.size() > 5 ? QStringLiteral("%1 more").arg(lines.size() - 5)
                                          : numbers.takeLast();
    return QStringLiteral("lines %1 and %2 do not read as settings")
        .arg(numbers.join(QStringLiteral(", ")), last);
}

// Writes the whole file anew, for the owner only, and replaces the old one only once all of it
// is on disk.
Result save(const QString& path, const QByteArray& text, const Loaded& previous)
{
    if (const std::optional<QString> reason = replaceFileContents(
            path, text, QFileDevice::ReadOwner | QFileDevice::WriteOwner, PermissionsFor::EveryFile))
        return writeError(path, *reason);
    // Readers that judge a change by size and a millisecond time stamp (QSettings' cache does)
    // must not miss a rewrite of the same size within the same millisecond.
    if (previous.state == Loaded::Read && previous.size == text.size()) {
        struct stat st {};
        if (::stat(native(path).constData(), &st) == 0 && modifiedMs(st) <= previous.modified) {
            // A previous time of 1999 ms becomes 2000, split into 2 s and 0 ns. UTIME_OMIT leaves
            // the access time alone.
            const qint64 ms = previous.modified + 1;
            const timespec times[2] = {{0, UTIME_OMIT}, {time_t(ms / 1000), long(ms % 1000) * 1000000}};
            ::utimensat(AT_FDCWD, native(path).constData(), times, 0);
        }
    }
    return {};
}

// Gives end() when no entry has the key. Keys are compared exactly, upper and lower case included,
// so the key must already be normalized.
QList<Entry>::iterator find(QList<Entry>& entries, const QString& key)
{
    return std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.key == key; });
}

// Reads the file, changes one value (none: removes it) and writes the file again.
Result update(const QString& name, const std::optional<Value>& value)
{
    const QString path = SettingsStore::filePath();
    // Normalized as in lookup, so that "/a//b" and "a/b" name the same entry for reading and
    // writing.
    const QString key = SettingsFile::normalizedKey(name);
    if (key.isEmpty())
        return writeError(path, QStringLiteral("a setting needs a name"));
    // The folder comes before the lock, because the lock file lies in it.
    if (const auto error = ensureFolder(folderOf(path)))
        return writeError(path, *error);

    // Against another process writing at the same time; QSettings takes the same lock.
    QLockFile lock(path + QStringLiteral(".lock"));
    // Waits up to five seconds. Only a lock held by somebody else stops the write; after other
    // lock errors it goes on. A lock once taken is held until the function returns, so it covers
    // both load and save.
    if (!lock.tryLock(5000) && lock.error() == QLockFile::LockFailedError)
        return writeError(path, QStringLiteral("another program keeps it locked (\"%1\")")
                                   .arg(shown(path + QStringLiteral(".lock"))));

    const Loaded current = load(path);
    if (current.state == Loaded::Unreadable)
        return writeError(path, QStringLiteral("it could not be read (%1), and it is left as it is "
                                              "so that none of its settings are lost")
                                   .arg(current.reason));

    QList<Entry> entries = current.contents.entries;
    const auto it = find(entries, key);
    // An entry that exists keeps its place in the list; a new one goes to the end.
    if (value && it != entries.end())
        it->value = *value;
    else if (value)
        entries.append(Entry{key, *value});
    else if (it != entries.end())
        entries.erase(it);
    else if (current.state == Loaded::Absent)
        return {}; // nothing to remove, and no file to create

    const QByteArray text = SettingsFile::serialize(entries);
    // The file would not change, so it is not rewritten and keeps its time stamp; only its mode is
    // put right.
    if (current.state == Loaded::Read && text == current.bytes) {
        restrictToOwner(path, 0600);
        return {};
    }
    // The new text holds only the entries that could be parsed, so the lines left out would vanish
    // with the rewrite. The copy has to succeed first, else the old file stays.
    if (!current.contents.badLines.isEmpty()) {
        const KeptCopy copy = keepDamagedCopy(path, current.bytes);
        if (copy.failure)
            return writeError(path, QStringLiteral("it does not read cleanly, and no copy of it "
                                                  "could be kept as \"%1\": %2")
                                       .arg(shown(copy.path), *copy.failure));
    }
    return save(path, text, current);
}

// Gives the first entry with the key. An absent and an unreadable file both leave the list empty,
// so either reads as no value, without an error.
std::optional<Value> lookup(const QString& name)
{
    const QString key = SettingsFile::normalizedKey(name);
    if (key.isEmpty())
        return std::nullopt;
    const Loaded current = load(SettingsStore::filePath());
    for (const Entry& e : current.contents.entries) {
        if (e.key == key)
            return e.value;
    }
    return std::nullopt;
}

} // namespace

QString SettingsStore::filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Torvane/Torvane.conf");
}

std::optional<QString> SettingsStore::checkAtStart()
{
    const QString path = filePath();
    const QString folder = folderOf(path);
    // The checks go on after a problem, and the texts are joined into one message at the end.
    QStringList problems;

    struct stat st {};
    // A missing folder passes both checks without a message, as update creates it when needed.
    // With a plain file in its place, load below gets ENOTDIR and gives Absent, so the user is
    // told once.
    if (::stat(native(folder).constData(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        problems.append(QStringLiteral("The settings folder \"%1\" is not a folder, so no settings "
                                       "can be written.")
                            .arg(shown(folder)));
    } else if (const auto error = restrictToOwner(folder, 0700)) {
        problems.append(QStringLiteral("Cannot restrict the settings folder \"%1\" to its owner: %2.")
                            .arg(shown(folder), *error));
    }

    const Loaded current = load(path);
    if (current.state == Loaded::Unreadable) {
        problems.append(QStringLiteral("The settings file \"%1\" could not be read: %2. Torvane goes "
                                       "on without the settings in it and does not write over it.")
                            .arg(shown(path), current.reason));
    } else if (current.state == Loaded::Read) {
        if (const auto error = restrictToOwner(path, 0600))
            problems.append(QStringLiteral("Cannot restrict the settings file \"%1\" to its owner: %2.")
                                .arg(shown(path), *error));
        if (!current.contents.badLines.isEmpty()) {
            const QString what = describeBadLines(current.contents.badLines);
            const KeptCopy copy = keepDamagedCopy(path, current.bytes);
            if (!copy.failure)
                problems.append(QStringLiteral("The settings file \"%1\" does not read cleanly: %2. "
                                               "An exact copy of it was kept as \"%3\". Torvane goes "
                                               "on with the settings that could be read.")
                                    .arg(shown(path), what, shown(copy.path)));
            else
                problems.append(QStringLiteral("The settings file \"%1\" does not read cleanly: %2, "
                                               "and no copy of it could be kept as \"%3\": %4. "
                                               "Torvane goes on with the settings that could be "
                                               "read and does not write over the file.")
                                    .arg(shown(path), what, shown(copy.path), *copy.failure));
        }
    }
    if (problems.isEmpty())
        return std::nullopt;
    return problems.join(QStringLiteral("\n\n"));
}

// True for a value of either kind, even where the read for the wanted type gives nothing.
bool SettingsStore::exists(const QString& name) const
{
    return lookup(name).has_value();
}

std::optional<QString> SettingsStore::readString(const QString& name) const
{
    const std::optional<Value> value = lookup(name);
    if (!value)
        return std::nullopt;
    // Bytes count as text only with the prefix and whole UTF-16 units of two bytes after it.
    if (const auto* bytes = std::get_if<QByteArray>(&*value)) {
        const QByteArray prefix(kBinaryPrefix);
        if (!bytes->startsWith(prefix) || (bytes->size() - prefix.size()) % 2 != 0)
            return std::nullopt; // bytes of another kind are no string
        QString text;
        text.reserve((bytes->size() - prefix.size()) / 2);
        // The low byte comes first: the bytes 41 01 give 0x41 | 0x01 << 8, which is U+0141.
        for (qsizetype i = prefix.size(); i < bytes->size(); i += 2)
            text.append(QChar(char16_t(quint8((*bytes)[i]) | quint8((*bytes)[i + 1]) << 8)));
        return text;
    }
    return std::get<QString>(*value);
}

std::optional<int> SettingsStore::readInteger(const QString& name) const
{
    const std::optional<Value> value = lookup(name);
    if (!value || !std::holds_alternative<QString>(*value))
        return std::nullopt;
    bool ok = false;
    // toInt wants the whole text to be a decimal number: " 42 " gives 42, while "42x" and
    // "2147483648", one above the largest int, read as absent.
    const int number = std::get<QString>(*value).trimmed().toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

std::optional<bool> SettingsStore::readFlag(const QString& name) const
{
    // Read as an integer, so "2" is true, "0" is false and "true" reads as absent.
    const std::optional<int> number = readInteger(name);
    return number ? std::optional<bool>(*number != 0) : std::nullopt;
}

Result SettingsStore::writeString(const QString& name, const QString& value)
{
    if (!value.contains(QChar(0)))
        return update(name, Value(value));
    QByteArray bytes(kBinaryPrefix);
    bytes.reserve(bytes.size() + value.size() * 2);
    // Low byte first whatever the machine's byte order, as readString expects: "a" followed by
    // U+0000 adds the bytes 61 00 00 00.
    for (const QChar c : value) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return update(name, Value(bytes));
}

Result SettingsStore::writeInteger(const QString& name, int value)
{
    // Stored as text, since readInteger turns down a value held as bytes.
    return update(name, Value(QString::number(value)));
}

Result SettingsStore::writeFlag(const QString& name, bool value)
{
    return writeInteger(name, value ? 1 : 0);
}

Result SettingsStore::remove(const QString& name)
{
    // No value makes update erase the entry; a name that is not there is no error in itself.
    return update(name, std::nullopt);
}
