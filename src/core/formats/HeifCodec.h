#pragma once

#include "core/formats/PictureReader.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

// HEIF pictures (HEIC and AVIF) through libheif: the primary picture of a file
// holding several, turned and mirrored by its rotation and mirror boxes, in the
// colour its ICC profile or colour description states. Thread-safe: every call
// has a context of its own.
class HeifCodec {
public:
    HeifCodec() = delete;

    static std::optional<QSize> uprightSize(const QByteArray& data, QString* reason);
    // Pixels as the decoder hands them over (4 bytes a pixel, no copy).
    static QImage decode(const QByteArray& data, QString* reason);
    static constexpr PictureReader reader{&uprightSize, &decode};
};
