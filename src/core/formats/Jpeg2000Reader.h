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
// sample sizes are checked before any sample memory is taken, and a codestream
// too short for the pixels it states is refused; a truncated codestream is an
// error, not a picture with grey holes. Pictures are decoded on the caller's
// thread, at the resolution level the size they are wanted at needs. Thread-safe.
class Jpeg2000Reader {
public:
    Jpeg2000Reader() = delete;

    // The most memory the decoder's samples (4 bytes each) may take.
    static constexpr qint64 maxSampleBytes = qint64(2) << 30;

    static std::optional<QSize> uprightSize(const QByteArray& data, QString* reason);
    static QImage decode(const QByteArray& data, QString* reason);
    // The picture decoded at the coarsest of its resolution levels that still covers
    // `size` (whole for an empty `size`).
    static QImage decodeCovering(const QByteArray& data, QSize size, QString* reason);
    static constexpr PictureReader reader{&uprightSize, &decode, &decodeCovering};
};
