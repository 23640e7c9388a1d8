#pragma once

#include <QByteArrayView>
#include <QFileDevice>
#include <QString>

#include <optional>

// Replaces the file at `path` with `bytes` so that at every moment the file holds either its
// old or its new contents whole: the bytes go to a temporary file beside it, are flushed to
// disk, and the temporary file is renamed over the old one. On any failure the old file is left
// exactly as it was, the temporary file is removed, and a TorvaneError with the system's reason
// is thrown. A file that did not exist yet gets `permissionsForNewFile` when given; an existing
// file keeps its permissions.
void writeFileSafely(const QString& path, QByteArrayView bytes,
                     std::optional<QFileDevice::Permissions> permissionsForNewFile = std::nullopt);
