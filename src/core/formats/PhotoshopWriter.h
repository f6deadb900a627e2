#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

// Writes a picture as a flat Photoshop document (the published format,
// version 1): 8-bit RGB without layers, PackBits-compressed, with the
// picture's resolution and the sRGB profile, which image editors open as the
// picture. Transparency is not kept.
class PhotoshopWriter {
public:
    // The document; none, with `reason` set, for a null picture or one larger
    // than the format holds (30000 pixels a side).
    static std::optional<QByteArray> encode(const QImage& image, QString* reason);
};
