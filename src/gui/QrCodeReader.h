#pragma once

#include <QImage>
#include <QString>

#include <optional>

// The text of the first QR code in a picture, decoded by zbar; nothing when it holds none.
std::optional<QString> readQrCode(const QImage& picture);
