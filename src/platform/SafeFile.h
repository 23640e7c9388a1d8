#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QFileDevice>
#include <QString>

#include "platform/Result.h"

#include <functional>
#include <optional>

// Replaces the file at `path` with `bytes` so that at every moment the file holds either its
// old or its new contents whole: the bytes go to a temporary file beside it, are flushed to
// disk, and the temporary file is renamed over the old one. On any failure the old file is left
// exactly as it was, the temporary file is removed, and the failure says why, with the system's
// reason. A file that did not exist yet gets `permissionsForNewFile`, whatever the umask:
// by default only its owner may read and write it, since what we write (user files, backups,
// CSV exports) holds secrets. An existing file keeps its permissions.
Result writeFileSafely(const QString& path, QByteArrayView bytes,
                     QFileDevice::Permissions permissionsForNewFile = QFileDevice::ReadOwner |
                                                                      QFileDevice::WriteOwner);

// Whom `permissions` of replaceFileContents apply to.
enum class PermissionsFor { NewFile, EveryFile };

// The same replacement, for callers with wording of their own: the system's reason when it
// failed, nothing when the new contents are in place. With PermissionsFor::EveryFile an existing
// file's permissions are set too, on the new contents before they take the old one's place.
// `beforeRename`, when given, is called with the descriptor of the complete, synced new file
// just before it takes the old one's place (to learn what it is on disk: after the rename
// another program may already have replaced it).
std::optional<QString> replaceFileContents(const QString& path, QByteArrayView bytes,
                                           QFileDevice::Permissions permissions,
                                           PermissionsFor which,
                                           const std::function<void(int fd)>& beforeRename = {});

// The temporary file of writeFileSafely is named after its target: the target's file name, ".",
// and six ASCII letters (Qt's QSaveFile naming). Normally it has no name at all until the
// moment of the rename, but a kill at that moment, or a file system without unnamed files,
// leaves it behind. Given a file name (no folder), returns the name of the target whose
// temporary file it is, or nothing. A target whose name holds six "X" in a row gets its
// temporary name by replacing those letters instead, which cannot be told from another file;
// names of that kind are never reported here.
std::optional<QString> safeWriteTargetOf(const QString& fileName);

// A file that did not read cleanly is kept before anything replaces it: an exact copy beside it,
// "<name>.damaged-YYYYMMDD-HHMMSS" (local time to the second; "-2", "-3"... when that is
// taken), readable by its owner only. An earlier copy with the same bytes is enough, so a file
// that keeps failing is copied once.
struct KeptCopy
{
    QString path;                   // the copy, or where it would have gone
    std::optional<QString> failure; // the system's reason when it could not be written
};
KeptCopy keepDamagedCopy(const QString& path, const QByteArray& bytes);
// The name a copy of `path` made at `when` gets.
QString damagedCopyPath(const QString& path, const QDateTime& when);
