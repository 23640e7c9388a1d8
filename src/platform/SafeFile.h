#pragma once

#include <QByteArrayView>
#include <QFileDevice>
#include <QString>

#include <optional>

// Replaces the file at `path` with `bytes` so that at every moment the file holds either its
// old or its new contents whole: the bytes go to a temporary file beside it, are flushed to
// disk, and the temporary file is renamed over the old one. On any failure the old file is left
// exactly as it was, the temporary file is removed, and a TorvaneError with the system's reason
// is thrown. A file that did not exist yet gets `permissionsForNewFile`, whatever the umask:
// by default only its owner may read and write it, since what we write (user files, backups,
// CSV exports) holds secrets. An existing file keeps its permissions.
void writeFileSafely(const QString& path, QByteArrayView bytes,
                     QFileDevice::Permissions permissionsForNewFile = QFileDevice::ReadOwner |
                                                                      QFileDevice::WriteOwner);

// The temporary file of writeFileSafely is named after its target: the target's file name, ".",
// and six ASCII letters (Qt's QSaveFile naming). Normally it has no name at all until the
// moment of the rename, but a kill at that moment, or a file system without unnamed files,
// leaves it behind. Given a file name (no folder), returns the name of the target whose
// temporary file it is, or nothing. A target whose name holds six "X" in a row gets its
// temporary name by replacing those letters instead, which cannot be told from another file;
// names of that kind are never reported here.
std::optional<QString> safeWriteTargetOf(const QString& fileName);
