/*
 * Turns a picture into the bytes of a file of a given type, then places EXIF metadata into those
 * bytes. encode() looks the type up in the codec table and, when the type has no row there, falls
 * back to the Qt image writer named by the type's preferred extension. withMetadata() uses the
 * same row's Metadata kind to choose between adding an eXIf chunk, an exiv2 rewrite, or returning
 * the bytes unchanged. The two are meant to run in that order on one type, since HEIC gets its
 * EXIF box only inside encode() and withMetadata() then passes the file through.
 */
#include "core/image/ImageFileEncoder.h"

#include "core/formats/HeifEncoder.h"
#include "core/formats/PdfPictureWriter.h"
#include "core/formats/PhotoshopWriter.h"
#include "core/formats/PngExifChunk.h"
#include "core/image/ImageProperties.h"
#include "core/image/JpegEncoder.h"
#include "platform/files/UTType.h"

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>
#include <iterator>

namespace {

// How a type's file receives its EXIF; withMetadata() switches on it, and a type missing from the
// codec table is treated as exiv2.
enum class Metadata {
    exiv2,    // rewritten in place where exiv2 writes the format
    pngChunk, // an eXIf chunk
    encoded,  // a box written with the picture
    none,
};

const QString photoshopType = QStringLiteral("com.adobe.photoshop-image");

using Encode = std::optional<QByteArray> (*)(const QImage&, double quality, const QVariantMap& properties, QString* reason);

std::optional<QByteArray> encodedByQt(const QImage& image, const QByteArray& format, double quality, QString* reason)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(qRound(quality * 100));
    if (!writer.write(image)) {
        *reason = writer.errorString();
        return std::nullopt;
    }
    return data;
}

// Canvases and decoded pictures are of 4-byte pixels, which the JPEG encoder
// takes row by row as they are.
std::optional<QByteArray> encodedJpeg(const QImage& image, double quality, const QVariantMap&, QString* reason)
{
    // Pictures the JPEG encoder does not take go through Qt's JPEG writer at the same quality.
    if (JpegEncoder::takes(image))
        return JpegEncoder::encode(image, qRound(quality * 100), reason);
    return encodedByQt(image, "jpeg", quality, reason);
}

std::optional<QByteArray> encodedPng(const QImage& image, double quality, const QVariantMap&, QString* reason)
{
    return encodedByQt(image, "png", quality, reason);
}

std::optional<QByteArray> encodedPhotoshop(const QImage& image, double, const QVariantMap&, QString* reason)
{
    return PhotoshopWriter::encode(image, reason);
}

std::optional<QByteArray> encodedPdf(const QImage& image, double, const QVariantMap&, QString* reason)
{
    return PdfPictureWriter::encode(image, reason);
}

// HEIC keeps its EXIF block in a box beside the picture, written as the file is.
std::optional<QByteArray> encodedHeic(const QImage& image, double quality, const QVariantMap& properties, QString* reason)
{
    platform::Error error;
    // The EXIF block is built before encoding, so a value exiv2 refuses stops the work before any
    // pixels are compressed.
    const std::optional<QByteArray> exif = ImageProperties::exifBlock(properties, &error);
    if (!exif) {
        *reason = error.message;
        return std::nullopt;
    }
    return HeifEncoder::encode(image, qRound(quality * 100), *exif, reason);
}

struct TypeCodec {
    const QString& type;
    Encode encode;
    Metadata metadata;
};

// The types with a codec of their own, one row each.
const TypeCodec* codecOf(const QString& type)
{
    // Each row names a type's encoder and where its metadata goes. The search stops at the first
    // matching row, so a type listed twice would only ever use its first row.
    static const TypeCodec codecs[] = {
        {platform::kUTTypeJPEG, encodedJpeg, Metadata::exiv2},
        {platform::kUTTypePNG, encodedPng, Metadata::pngChunk},
        {photoshopType, encodedPhotoshop, Metadata::none},
        {platform::kUTTypePDF, encodedPdf, Metadata::none},
        {platform::kUTTypeHEIC, encodedHeic, Metadata::encoded},
    };
    const auto found = std::find_if(std::begin(codecs), std::end(codecs), [&](const TypeCodec& codec) { return codec.type == type; });
    return found == std::end(codecs) ? nullptr : found;
}

std::optional<QByteArray> withExifChunk(const QByteArray& png, const QVariantMap& properties, QString* reason)
{
    platform::Error error;
    const std::optional<QByteArray> exif = ImageProperties::exifBlock(properties, &error);
    // A chunk is only added when the block could be built. A null result from PngExifChunk with a
    // valid block is reported as a malformed PNG; otherwise exiv2's message becomes the reason.
    std::optional<QByteArray> written = exif ? PngExifChunk::withExif(png, *exif) : std::nullopt;
    if (!written)
        *reason = exif ? QStringLiteral("the PNG file is malformed") : error.message;
    return written;
}

std::optional<QByteArray> rewrittenByExiv2(const QByteArray& file, const QVariantMap& properties, QString* reason)
{
    // Formats exiv2 can only read, or does not know, are returned unchanged with no reason set and
    // no failure.
    if (ImageProperties::exifAccess(file) != ImageProperties::ExifAccess::readWrite)
        return file;
    platform::Error error;
    std::optional<QByteArray> written = ImageProperties::rewrite(file, properties, &error);
    if (!written)
        *reason = error.message;
    return written;
}

} // namespace

std::optional<QByteArray> ImageFileEncoder::encode(const QImage& image, const QString& type, double quality,
                                                   const QVariantMap& properties, QString* reason)
{
    if (const TypeCodec* codec = codecOf(type))
        return codec->encode(image, quality, properties, reason);
    // A type without its own row is written by the Qt writer whose format name equals the type's
    // preferred extension. An empty extension, or one no installed writer lists, fails with a
    // reason.
    const QByteArray format = platform::UTType::preferredExtension(type).toLatin1();
    if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format)) {
        *reason = QStringLiteral("no image format writes the type %1").arg(type);
        return std::nullopt;
    }
    return encodedByQt(image, format, quality, reason);
}

std::optional<QByteArray> ImageFileEncoder::withMetadata(const QByteArray& file, const QString& type,
                                                         const QVariantMap& properties, QString* reason)
{
    const TypeCodec* codec = codecOf(type);
    // A type missing from the table takes the exiv2 route, the same as JPEG.
    switch (codec ? codec->metadata : Metadata::exiv2) {
    case Metadata::pngChunk: return withExifChunk(file, properties, reason);
    case Metadata::encoded:
    case Metadata::none: return file;
    case Metadata::exiv2: break;
    }
    return rewrittenByExiv2(file, properties, reason);
}
