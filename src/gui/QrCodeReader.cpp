#include "gui/QrCodeReader.h"

#include "store/ImportReader.h"

#include <QByteArray>

#include <zbar.h>

#include <cstring>
#include <memory>

// zbar.h puts its C interface in a namespace for C++.
using namespace zbar;

std::optional<QString> readQrCode(const QImage& picture)
{
    if (picture.isNull())
        return std::nullopt;
    // zbar reads 8-bit grey ("Y800") with no padding at the lines' ends, which QImage has.
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    const int width = grey.width();
    const int height = grey.height();
    QByteArray pixels(qsizetype(width) * height, Qt::Uninitialized);
    for (int y = 0; y < height; ++y)
        std::memcpy(pixels.data() + qsizetype(y) * width, grey.constScanLine(y), size_t(width));

    const std::unique_ptr<zbar_image_scanner_t, decltype(&zbar_image_scanner_destroy)> scanner(
        zbar_image_scanner_create(), &zbar_image_scanner_destroy);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    const std::unique_ptr<zbar_image_t, decltype(&zbar_image_destroy)> image(zbar_image_create(),
                                                                             &zbar_image_destroy);
    zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image.get(), unsigned(width), unsigned(height));
    zbar_image_set_data(image.get(), pixels.constData(), static_cast<unsigned long>(pixels.size()), nullptr);
    std::optional<QString> text;
    if (zbar_scan_image(scanner.get(), image.get()) > 0) {
        for (const zbar_symbol_t* symbol = zbar_image_first_symbol(image.get()); symbol;
             symbol = zbar_symbol_next(symbol)) {
            if (zbar_symbol_get_type(symbol) == ZBAR_QRCODE) {
                text = QString::fromUtf8(zbar_symbol_get_data(symbol),
                                         qsizetype(zbar_symbol_get_data_length(symbol)));
                break;
            }
        }
    }
    // The picture holds the key as plainly as its text does.
    wipeBytes(pixels);
    return text;
}
