#pragma once

#include "core/formats/PictureReader.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// A Photoshop document's composite as a bitmap in sRGB: an embedded profile
// is converted as a JPEG's is, and CMYK and grey documents without one are
// converted as CMYK and grey JPEGs are.
class PhotoshopPicture {
public:
    // The size the header states; none, with `reason` set, for a header that
    // is not one the reader takes.
    static std::optional<QSize> uprightSize(const QByteArray& data, QString* reason);
    // A null image, with `reason` set, when the composite cannot be read.
    static QImage decode(const QByteArray& data, QString* reason);
    static constexpr PictureReader reader{&uprightSize, &decode};
};
