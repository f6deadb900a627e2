#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

// HEIC files written through libheif, which lives in a module of its own
// (kova_heif_encoder.so) that the first HEIC written loads: libheif and its
// encoders are not mapped by a process that writes none. Thread-safe.
class HeifEncoder {
public:
    HeifEncoder() = delete;

    // `image` as a HEIC file at `quality` (0-100), in sRGB, carrying `exif` (a
    // TIFF-structured EXIF block; none when empty); none, with `reason` set,
    // when the encoder fails or its module cannot be loaded.
    static std::optional<QByteArray> encode(const QImage& image, int quality, const QByteArray& exif, QString* reason);

    // The module's function behind `encode`: the file in `file`, or false with `reason` set.
    using ModuleEncode = bool(const QImage& image, int quality, const QByteArray& exif, QByteArray* file, QString* reason);
    static constexpr const char* moduleFile = "kova_heif_encoder.so";
    static constexpr const char* moduleFunction = "kova_encodeHeic";
};
