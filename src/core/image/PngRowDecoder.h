#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

// Draws PNGs row by row through libpng, so that a PNG drawn at print size takes
// memory for the drawn picture and a few rows, not for the whole stored picture.
// Colours come out as the whole picture read by Qt's PNG reader and brought
// into sRGB: through the ICC profile, else the sRGB chunk or the stated gamma
// (with its primaries); 16-bit samples, palettes, transparency and grey alike. Interlaced PNGs, whose
// passes each cover the whole picture, are left to the whole-picture readers.
class PngRowDecoder {
public:
    PngRowDecoder() = delete;

    // Whether `data` is a PNG this decoder draws: one that is not interlaced.
    static bool drawsByRows(const QByteArray& data);

    // `part` (stored pixels) of the PNG in sRGB at exactly `drawnSize`, in 4-byte
    // pixels (premultiplied RGBA, or RGBX without alpha). A null image, with
    // `reason` set, for data that is corrupt or ends early, and for pictures
    // beyond the limits.
    static QImage decodeDrawn(const QByteArray& data, const QRectF& part, QSize drawnSize, QString* reason);
};
