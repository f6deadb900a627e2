#pragma once

#include "core/formats/PictureReader.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

// TIFF pictures through libtiff, read from the bytes (never a path): the first
// directory's picture, of any photometric libtiff turns into RGBA (grey, RGB,
// palette, CMYK, YCbCr and JPEG-compressed, CIE L*a*b*), 1 to 16 bits a sample,
// with or without alpha, turned upright by its orientation tag. Any error libtiff
// reports fails the picture with its words, so a damaged file is never handed
// out with made-up rows; warnings go to the log. The picture is decoded in bands
// of whole strips or tiles, so asked at a smaller size it is reduced as the bands
// come and never held whole. An ICC profile converts the pixels to sRGB through
// ColorProfileConverter: the samples themselves for grey, RGB and CMYK in strips
// of 8 or 16 bits, libtiff's RGBA for other pictures. Thread-safe: every call
// opens the bytes anew.
class TiffReader {
public:
    TiffReader() = delete;

    static std::optional<QSize> uprightSize(const QByteArray& data, QString* reason);
    static QImage decode(const QByteArray& data, QString* reason);
    // The picture reduced by whole factors, band by band, to no smaller than `size`
    // (upright): at most twice as large along each side.
    static QImage decodeCovering(const QByteArray& data, QSize size, QString* reason);
    static constexpr PictureReader reader{&uprightSize, &decode, &decodeCovering};
};
