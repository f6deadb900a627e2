#pragma once

#include <QByteArray>

#include <optional>

// Places an EXIF block (a TIFF structure, as in a JPEG's APP1 segment without
// its "Exif" prefix) into a PNG file as its eXIf chunk, right after the
// header chunk and so before the image data, replacing any eXIf chunk the
// file had.
class PngExifChunk {
public:
    // The PNG with the block; none when `png` is not a well-formed PNG.
    static std::optional<QByteArray> withExif(const QByteArray& png, const QByteArray& exif);
};
