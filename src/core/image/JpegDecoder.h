#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

// Decodes JPEGs through libjpeg, converting them to sRGB through their embedded
// profile with ColorProfileConverter (lcms2, which takes the camera and scanner
// profiles Qt refuses): colour, grey, and CMYK (and YCCK), which Qt's reader
// folds into RGB without the profile and without telling inverted from plain
// ink values (the Adobe marker says which).
// Input is untrusted: corrupt data gives an error, pictures beyond the canvas
// limits are refused. A picture is decoded whole or not at all: data that ends
// early or is corrupt, where libjpeg would make up the missing pixels in grey and
// only warn, is an error. A warning after which every pixel is still the one
// stored (stray bytes between segments, as some cameras write) is handed back
// for the caller to log, and the picture is used.
class JpegDecoder {
public:
    // Whether `data` is a JPEG that needs this decoder: CMYK, or a profile other than sRGB.
    static bool needsColorConversion(const QByteArray& data);

    // The picture in sRGB, at `scaledSize` when one is given; a null image,
    // with `error` set, when it cannot be decoded whole or is too large; the
    // first harmless warning in `warning` (empty when none). A CMYK picture
    // whose profile is missing or unusable is converted naively.
    static QImage decode(const QByteArray& data, QSize scaledSize = {}, QString* error = nullptr, QString* warning = nullptr);

    // `part` (stored pixels) of a JPEG in sRGB at exactly `drawnSize` (as
    // stored), in 4-byte pixels (RGBX): decoded at the smallest eighth of its
    // stored size at which the part still covers `drawnSize`, only the rows and
    // (to the decoder's block columns) the columns under the part, each row
    // scaled as it is decoded; the rows below the part are skipped to the end,
    // so that data ending early is told; colour pictures with a profile are
    // converted row by row. A null image, with `error` set, when the data is not
    // such a JPEG or is corrupt, and for CMYK pictures and grey ones with a
    // profile (which need their profile converter); the first harmless warning
    // in `warning`.
    static QImage decodeDrawn(const QByteArray& data, const QRectF& part, QSize drawnSize, QString* error = nullptr,
                              QString* warning = nullptr);
};
