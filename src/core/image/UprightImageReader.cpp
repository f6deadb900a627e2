/*
 * Turns a path, file URL or byte array into an upright image, scaled down if asked. Bytes the
 * process decodes itself go through QImageReader, or through JpegDecoder for JPEGs that need
 * colour conversion, then to sRGB, then down to size, and are last turned by their metadata's
 * orientation. Other formats go to ImageSource's thumbnail, which comes out upright already. Files
 * are read whole, up to maximumFileSize.
 */
#include "core/image/UprightImageReader.h"

#include "core/image/ImageOrientation.h"
#include "core/image/ImageProperties.h"
#include "core/image/ImageSignature.h"
#include "core/image/ImageSource.h"
#include "core/image/JpegDecoder.h"
#include "core/image/PictureInSRGB.h"
#include "platform/Log.h"
#include "platform/files/BoundedFileRead.h"

#include <QBuffer>
#include <QImageReader>
#include <QUrl>

#include <algorithm>

namespace {

// The size that keeps the aspect ratio of `size` with its longer side at most
// `maximumLongerSide`, never larger than `size` and never below one pixel.
QSize reducedSize(const QSize& size, int maximumLongerSide)
{
    const int longerSide = std::max(size.width(), size.height());
    if (maximumLongerSide <= 0 || longerSide <= maximumLongerSide)
        return size;
    // For example, 4000×3000 with a maximum of 1000 gives a factor of 0.25 and a size of 1000×750.
    // A 10000×10 strip limited to 100 keeps a height of 1 instead of rounding to 0.
    const double factor = double(maximumLongerSide) / longerSide;
    return {std::max(1, qRound(size.width() * factor)), std::max(1, qRound(size.height() * factor))};
}

QByteArray fileContents(const QString& path)
{
    platform::Error error;
    const auto contents = platform::BoundedFileRead::contents(path, UprightImageReader::maximumFileSize, &error);
    // A failed read is logged and gives empty bytes, which readData turns into a null image.
    if (!contents)
        platform::Log::error(error.description());
    return contents.value_or(QByteArray());
}

QImage decode(QByteArray data, int maximumLongerSide)
{
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    ImageSignature::setFormat(reader, data);
    reader.setAutoTransform(false); // the orientation is applied from the metadata, once
    const QSize storedSize = reader.size();
    // The side limit is checked from the header before any pixels are decoded. An unknown
    // (invalid) size passes this check and is bounded only by Qt's allocation limit.
    if (storedSize.width() > UprightImageReader::maximumSide || storedSize.height() > UprightImageReader::maximumSide)
        return {};
    if (storedSize.isValid())
        reader.setScaledSize(reducedSize(storedSize, maximumLongerSide));
    // JpegDecoder gets the reduced size directly; other pictures are read at the reduced size and
    // given to PictureInSRGB::of together with their bytes.
    QImage image = JpegDecoder::needsColorConversion(data) ? JpegDecoder::decode(data, reader.scaledSize())
                                                           : PictureInSRGB::of(reader.read(), data);
    // Readers that cannot tell their size in advance are scaled after reading.
    const QSize target = reducedSize(image.size(), maximumLongerSide);
    if (!image.isNull() && target != image.size())
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

// The formats read by the decoder, turned upright by the orientation it found.
QImage readInDecoder(const QByteArray& data, int maximumLongerSide, const QString& name)
{
    platform::Error error;
    const auto source = ImageSource::createFromData(data, name, &error);
    // With no limit asked, the decoder's thumbnail is bounded by maximumSide.
    const int longerSide = maximumLongerSide > 0 ? maximumLongerSide : UprightImageReader::maximumSide;
    const QImage image = source ? source->createThumbnail(longerSide, &error) : QImage();
    if (image.isNull())
        platform::Log::error(QStringLiteral("cannot read the picture %1: %2").arg(name, error.message));
    return image;
}

} // namespace

std::optional<QString> UprightImageReader::localPath(const QVariant& pathOrUrl)
{
    if (pathOrUrl.typeId() == QMetaType::QString)
        return pathOrUrl.toString();
    if (pathOrUrl.typeId() == QMetaType::QUrl && pathOrUrl.toUrl().isLocalFile())
        return pathOrUrl.toUrl().toLocalFile();
    return std::nullopt;
}

QImage UprightImageReader::read(const QVariant& source, int maximumLongerSide)
{
    QByteArray data;
    if (source.typeId() == QMetaType::QByteArray)
        data = source.toByteArray();
    else if (const auto path = localPath(source); path && !path->isEmpty())
        data = fileContents(*path);
    // Logs name the local path when there is one, else "data".
    return readData(data, localPath(source).value_or(QStringLiteral("data")), maximumLongerSide);
}

QImage UprightImageReader::readData(const QByteArray& data, const QString& origin, int maximumLongerSide)
{
    if (data.isEmpty())
        return {};
    // Formats decoded outside the process come back already upright, so the orientation step below
    // is skipped for them.
    if (!ImageSource::decodesInProcess(data))
        return readInDecoder(data, maximumLongerSide, origin);
    const QImage stored = decode(data, maximumLongerSide);
    PictureInSRGB::logUnusableProfile(stored, origin);
    if (stored.isNull())
        return {};
    const auto properties = ImageProperties::read(data);
    const qint64 orientation = properties ? properties->value(ImageProperties::orientationKey, 1).toLongLong() : 1;
    // Only values 1 to 8 are applied; any other value leaves the image as stored. A missing key or
    // unreadable properties count as 1.
    return orientation < 1 || orientation > 8 ? stored : ImageOrientation::upright(stored, int(orientation));
}
