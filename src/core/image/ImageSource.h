#pragma once

#include "core/formats/PictureReader.h"
#include "core/image/SealedBytes.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace platform {
class BoundedFileRead;
}

// An opened image file or image data: the pictures it holds, their pixel sizes
// and the metadata of the first. Decoding is bounded: files above
// `maxFileBytes` and pictures beyond the canvas limits are refused, and every
// picture comes out in sRGB (embedded profiles are converted, those of CMYK
// and grey JPEGs included; CMYK without a profile is converted naively). The
// formats Qt's readers lack or read too loosely (HEIF, JPEG 2000, camera raw, TIFF) are read by their
// own reader, chosen by the data's signature; their one picture (a file's
// primary one) is stored upright, so its orientation is 1. Only JPEG and PNG
// are decoded in this process: every other format is read by a confined
// decoder process (DecoderClient), whose failures fail the picture. Immutable
// once made, so it may be shared between threads.
class ImageSource {
public:
    static inline const QString pixelWidthKey = QStringLiteral("PixelWidth");
    static inline const QString pixelHeightKey = QStringLiteral("PixelHeight");
    static constexpr qint64 maxFileBytes = qint64(1) << 30;

    // Opens a path text, a file URL or image data; none, with `error` set, for
    // anything else, a missing file, anything but a regular file (a folder, a
    // FIFO, a device), an oversized file or bytes that hold no picture format Qt
    // can read. A file is opened beneath the folder `beneath` when one is given, so
    // that no link on its way leads out of that folder (see BoundedFileRead).
    static std::shared_ptr<ImageSource> create(const QVariant& object, platform::Error* error = nullptr,
                                               const QString& beneath = QString());
    // Opens the picture bytes `data` as `create` does, named `origin` (the file
    // they were read from) in errors and in the log.
    static std::shared_ptr<ImageSource> createFromData(const QByteArray& data, const QString& origin, platform::Error* error = nullptr);

    // Opens `data` and reads it in this process whatever its format: what the
    // confined decoder runs on the bytes it is handed. Its origin is `name`.
    static std::shared_ptr<ImageSource> createInProcess(const QByteArray& data, platform::Error* error = nullptr,
                                                        const QString& name = QStringLiteral("data"));
    // Whether `data` is decoded in this process (JPEG, PNG) rather than by the decoder.
    static bool decodesInProcess(const QByteArray& data);

    // Where the pictures come from (the path, or "data").
    const QString& origin() const { return m_origin; }
    // The number of pictures (at least 1).
    int count() const { return m_count; }
    // The properties of picture `index`: pixel width and height under
    // `pixelWidthKey`/`pixelHeightKey` and, for the first picture, the metadata
    // that ImageProperties reads (orientation, {TIFF}, {Exif}).
    QVariantMap properties(int index = 0) const;

    // Picture `index` decoded as stored (not turned by its orientation), at
    // `scaledSize` when one is given; a null image, with `error` set (naming the
    // file and why), when it cannot be decoded whole or is too large: a picture is
    // never handed out with made-up pixels for data that is corrupt or ends early.
    QImage createImage(int index = 0, QSize scaledSize = {}, platform::Error* error = nullptr) const;
    // The part `storedPart` (stored pixels) of the first picture as it is drawn:
    // turned upright by `orientation` and at exactly `drawnSize` (upright),
    // decoded no larger than that needs and scaled once with a proper filter.
    // JPEGs decode straight into 4-byte pixels, and PNGs (but interlaced ones) are
    // read row by row into the scaling, so neither is held whole; the pixels are in
    // a format the canvas takes as it is. A null image, with `error` set, on failure.
    QImage createDrawnImage(const QRectF& storedPart, QSize drawnSize, int orientation, platform::Error* error = nullptr) const;
    // The first picture turned upright, decoded at a size whose longer side is at
    // most `maxPixelSize`.
    QImage createThumbnail(int maxPixelSize, platform::Error* error = nullptr) const;

private:
    ImageSource(std::shared_ptr<char> block, QByteArray data, QString origin);

    // Opens the file at `path`: read into a pooled block when this process
    // decodes it, else sealed for the decoder straight from the file.
    static std::shared_ptr<ImageSource> openFile(const QString& path, platform::Error* error, const QString& beneath);
    static std::shared_ptr<ImageSource> openSealed(platform::BoundedFileRead& file, platform::Error* error);
    static std::shared_ptr<ImageSource> open(std::shared_ptr<char> block, QByteArray data, QString origin, bool inDecoder,
                                             platform::Error* error);
    QSize storedSize(int index) const;
    bool openInDecoder(platform::Error* error);
    QImage decodeInDecoder(int index, QSize scaledSize, platform::Error* error) const;
    bool openWithReader(platform::Error* error);
    QImage decodeWithReader(QSize size, platform::Error* error) const;

    std::shared_ptr<char> m_block; // the memory m_data lies in, when read from a file for this process
    QByteArray m_data;
    QString m_origin;
    int m_count = 1;
    QVariantMap m_firstProperties;
    const PictureReader* m_reader = nullptr; // for the formats Qt's readers lack
    bool m_inDecoder = false; // read by the confined decoder
    SealedBytes m_sealed; // the bytes every decoder asked maps, which m_data then lies in
};
