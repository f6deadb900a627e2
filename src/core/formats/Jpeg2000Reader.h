#pragma once

#include "core/formats/PictureReader.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

// JPEG 2000 pictures (.jp2 files and raw codestreams) through OpenJPEG: grey,
// RGB and YCC, with or without alpha, CMYK and CIELab, 1 to 16 bits a sample,
// converted to sRGB through their ICC profile or enumerated colour space once
// decoded (OpenJPEG tells the colour space only then); a colour space not
// converted here fails the picture. The header's dimensions, components and
// sample sizes are checked before any sample memory is taken; a truncated
// codestream is an error, not a picture with grey holes. Thread-safe.
class Jpeg2000Reader {
public:
    Jpeg2000Reader() = delete;

    // The most memory the decoder's samples (4 bytes each) may take.
    static constexpr qint64 maxSampleBytes = qint64(2) << 30;

    static std::optional<QSize> uprightSize(const QByteArray& data, QString* reason);
    static QImage decode(const QByteArray& data, QString* reason);
    static constexpr PictureReader reader{&uprightSize, &decode};
};
