#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVariantMap>

#include <optional>

// The bytes of an image file of a given type: the picture encoded by the
// codec of the type, and the EXIF metadata placed the way the type holds it
// (JPEG and TIFF through exiv2, PNG in its eXIf chunk, HEIC in its EXIF box
// as it is encoded; Photoshop documents and PDF hold none). Types without a codec of their own are written by Qt's
// image writers when one writes their extension. Thread-safe.
class ImageFileEncoder {
public:
    // The picture as a file of `type` at `quality` (0.0-1.0, for lossy
    // types), carrying the metadata `properties` where the type holds it only
    // as it is encoded (HEIC); none, with `reason` set, when no codec writes
    // the type or encoding fails.
    static std::optional<QByteArray> encode(const QImage& image, const QString& type, double quality,
                                            const QVariantMap& properties, QString* reason);

    // `file` (of `type`, made by encode()) with the metadata `properties` (as
    // ImageProperties takes them) where the type holds EXIF, else unchanged;
    // none, with `reason` set, when the metadata cannot be written.
    static std::optional<QByteArray> withMetadata(const QByteArray& file, const QString& type,
                                                  const QVariantMap& properties, QString* reason);
};
