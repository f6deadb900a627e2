/*
 * Opens an image given as a path, file URL or bytes, and hands out its properties, decoded
 * pictures, drawn parts and thumbnails in sRGB. The decoding path is chosen once, at opening. Data
 * that is empty or starts as JPEG or PNG, and any data given to createInProcess(), stays in this
 * process: it goes to an installed PictureReader whose signature matches, or else to Qt's reader
 * and the JPEG and PNG decoders. Other files and data are sealed and decoded through
 * DecoderClient. m_inDecoder and m_reader record that choice, and every later call branches on
 * them.
 */
#include "core/image/ImageSource.h"

#include "core/image/BitmapContext.h"
#include "core/image/DecoderClient.h"
#include "core/image/ImageOrientation.h"
#include "core/image/ImageProperties.h"
#include "core/image/ImageSignature.h"
#include "core/image/JpegDecoder.h"
#include "core/image/PictureInSRGB.h"
#include "core/image/PixelBufferPool.h"
#include "core/image/PixelScaler.h"
#include "core/image/PngRowDecoder.h"
#include "platform/Log.h"
#include "platform/files/BoundedFileRead.h"

#include <QBuffer>
#include <QtEndian>
#include <QImageReader>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

// Enough for the largest picture the canvas limits allow, at 4 bytes a pixel.
constexpr int allocationLimitMegabytes = int(BitmapContext::maxPixels * 4 / (1024 * 1024)) + 1;

// Enough of a file's first bytes to tell whether it is decoded in this process.
constexpr qint64 signatureBytes = 16;

platform::Error sourceError(const QString& origin, const QString& reason)
{
    return {platform::Error::CocoaDomain, 0, QStringLiteral("%1: %2").arg(origin, reason)};
}

// A fresh QImageReader over the shared bytes, so each decode starts at the first image.
// Auto-transform is off, so pixels stay as stored and only the callers that want it turn them. The
// allocation limit is raised to what the canvas allows.
struct Reader {
    explicit Reader(const QByteArray& data)
    {
        buffer.setData(data); // shares the bytes
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
        ImageSignature::setFormat(reader, data);
        reader.setAutoTransform(false);
        reader.setAllocationLimit(allocationLimitMegabytes);
    }
    QBuffer buffer;
    QImageReader reader;
};

bool isJpeg(const QByteArray& data)
{
    return data.startsWith("\xFF\xD8");
}

// The size to decode a JPEG at for `scaledSize`. The decoder lets libjpeg
// decode at the smallest eighth of the stored size that covers the scaled size;
// libjpeg-turbo has fast code for 1/8, 2/8, 4/8 and 8/8 only, and decodes a
// 12-megapixel photo at 3/8 about a tenth slower than at 4/8. So where 3/8
// would be taken, the picture is decoded at half its size and scaled from there.
QSize jpegDecodingSize(const QByteArray& data, QSize stored, QSize scaledSize)
{
    if (!isJpeg(data) || scaledSize.isEmpty() || stored.isEmpty())
        return scaledSize;
    // The factor is the smaller of the two shrink ratios. A 4000 x 3000 JPEG asked at 1400 x 1050
    // gives 2.857, and 8 / 2.857 = 2.8 rounds up to 3, so it is decoded at 2000 x 1500. Asked at
    // 2000 x 1500, the factor is 2 and 8 / 2 = 4, so the scaled size is kept.
    const double factor = std::min(double(stored.width()) / scaledSize.width(), double(stored.height()) / scaledSize.height());
    if (std::ceil(8 / factor) != 3)
        return scaledSize;
    return stored / 2;
}

// Qt's BMP reader takes the rows missing at the end of the data for black ones and
// reports success: an uncompressed BMP shorter than its rows need ends early. (The
// lengths of run-length coded rows are not known ahead.)
bool isBmpEndingEarly(const QByteArray& data)
{
    // The offsets follow the BMP file and info headers. At 10 is where the pixel rows start, at 14
    // the info header's size (under 40 is left to Qt), at 18 and 22 width and height, at 28 bits
    // per pixel, and at 30 the compression, where 0 and 3 are the uncompressed kinds.
    constexpr qsizetype infoHeaderEnd = 54;
    if (!data.startsWith("BM") || data.size() < infoHeaderEnd)
        return false;
    const auto number = [&data](int at, int bytes) {
        return bytes == 2 ? qint64(qFromLittleEndian<quint16>(data.constData() + at))
                          : qint64(qFromLittleEndian<qint32>(data.constData() + at));
    };
    const qint64 compression = number(30, 4);
    if (number(14, 4) < 40 || (compression != 0 && compression != 3))
        return false;
    const qint64 width = number(18, 4);
    // A negative height marks rows stored top down, so only its size counts.
    const qint64 height = std::abs(number(22, 4));
    if (width <= 0 || width > BitmapContext::maxSide || height > BitmapContext::maxSide)
        return false; // refused as too large by the reader or the canvas limits
    // Rows are padded to 4 bytes, so 3 pixels at 24 bits give (72 + 31) / 32 * 4 = 12 bytes. The
    // data ends early when the pixel offset plus all rows exceeds its size.
    const qint64 rowBytes = (width * number(28, 2) + 31) / 32 * 4;
    return number(10, 4) + rowBytes * height > data.size();
}

// A warning of the JPEG decoder that lost no pixels, for the log.
void logHarmlessWarning(const QString& origin, const QString& warning)
{
    if (!warning.isEmpty())
        platform::Log::log(QStringLiteral("%1: %2; the picture is used as it is").arg(origin, warning));
}

// Decodes the picture the reader stands on (at its scaled size, when set) in
// sRGB. JPEGs go through libjpeg here, which refuses data ending early (Qt's
// reader fills it with grey) and converts CMYK and grey with a profile (Qt's
// reader does not).
QImage readInSRGB(Reader& source, const QByteArray& data, int index, const QString& origin, QString* reason)
{
    // libjpeg decodes only the first picture; other indices and formats take Qt's reader.
    if (index == 0 && isJpeg(data)) {
        QString warning;
        QImage image = JpegDecoder::decode(data, source.reader.scaledSize(), reason, &warning);
        logHarmlessWarning(origin, warning);
        return image;
    }
    QImage image;
    if (!source.reader.read(&image)) {
        *reason = source.reader.errorString();
        return {};
    }
    if (isBmpEndingEarly(data)) {
        *reason = QStringLiteral("the data ends before the last row");
        return {};
    }
    image = PictureInSRGB::of(std::move(image), data);
    // A null result from the colour conversion is reported as lack of memory.
    if (image.isNull())
        *reason = QStringLiteral("no memory for the picture");
    return image;
}

// `image` in a format the canvas draws without converting: 4-byte pixels,
// premultiplied when they have alpha.
QImage inCanvasLayout(const QImage& image)
{
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBX8888;
    // An image already in the wanted format is returned as it is, sharing its pixels through Qt's
    // implicit sharing.
    return image.format() == format ? image : image.convertToFormat(format);
}

} // namespace

ImageSource::ImageSource(std::shared_ptr<char> block, QByteArray data, QString origin)
    : m_block(std::move(block))
    , m_data(std::move(data))
    , m_origin(std::move(origin))
{
}

std::shared_ptr<ImageSource> ImageSource::openFile(const QString& path, platform::Error* error, const QString& beneath)
{
    platform::BoundedFileRead file(path, maxFileBytes, beneath);
    // Only the first 16 bytes are read to choose a path, so a file bound for the sealed decoder is
    // never read whole here.
    const std::optional<QByteArray> head = file.readAt(0, signatureBytes);
    if (!head) {
        platform::setError(error, file.error());
        return nullptr;
    }
    if (!decodesInProcess(*head))
        return openSealed(file, error);
    std::shared_ptr<char> block = PixelBufferPool::block(std::size_t(file.size()));
    if (!block) {
        platform::setError(error, {platform::Error::POSIXDomain, ENOMEM, QStringLiteral("%1: no memory to read it").arg(path)});
        return nullptr;
    }
    if (!file.readWholeInto(block.get())) {
        platform::setError(error, file.error());
        return nullptr;
    }
    // The bytes are read whole into a pooled block and wrapped without copying, so m_block must
    // keep that block alive for as long as m_data is used.
    QByteArray data = QByteArray::fromRawData(block.get(), qsizetype(file.size()));
    const bool inDecoder = !decodesInProcess(data); // it may have changed since its first bytes were read
    return open(std::move(block), std::move(data), path, inDecoder, error);
}

// The file's bytes go straight into the memory the decoders map: they are never
// read into this process.
std::shared_ptr<ImageSource> ImageSource::openSealed(platform::BoundedFileRead& file, platform::Error* error)
{
    SealedBytes sealed(file);
    if (!sealed.isValid()) {
        // When the file reports no error of its own, the failure is taken as sealing, and errno's
        // text is added to the reason.
        platform::setError(error, file.error().isNull() ? sourceError(file.path(), QStringLiteral("no memory to hand it to its decoder: %1").arg(QString::fromLocal8Bit(strerror(errno)))) : file.error());
        return nullptr;
    }
    std::shared_ptr<ImageSource> source(new ImageSource({}, sealed.bytes(), file.path()));
    source->m_sealed = std::move(sealed);
    return source->openInDecoder(error) ? source : nullptr;
}

std::shared_ptr<ImageSource> ImageSource::create(const QVariant& object, platform::Error* error, const QString& beneath)
{
    // Strings are paths, URLs count only when they are local files, and byte arrays are data; any
    // other QVariant fails with its own text as the origin.
    if (object.typeId() == QMetaType::QString)
        return openFile(object.toString(), error, beneath);
    if (object.typeId() == QMetaType::QUrl && object.toUrl().isLocalFile())
        return openFile(object.toUrl().toLocalFile(), error, beneath);
    if (object.typeId() == QMetaType::QByteArray)
        return createFromData(object.toByteArray(), QStringLiteral("data"), error);
    platform::setError(error, sourceError(object.toString(), QStringLiteral("not a path, file URL or data")));
    return nullptr;
}

std::shared_ptr<ImageSource> ImageSource::createFromData(const QByteArray& data, const QString& origin, platform::Error* error)
{
    return open({}, data, origin, !decodesInProcess(data), error);
}

std::shared_ptr<ImageSource> ImageSource::createInProcess(const QByteArray& data, platform::Error* error, const QString& name)
{
    return open({}, data, name, false, error);
}

bool ImageSource::decodesInProcess(const QByteArray& data)
{
    // Empty data stays in this process so that the Qt probe reports it as an empty file.
    return data.isEmpty() || !ImageSignature::format(data).isEmpty();
}

std::shared_ptr<ImageSource> ImageSource::open(std::shared_ptr<char> block, QByteArray data, QString origin, bool inDecoder,
                                               platform::Error* error)
{
    std::shared_ptr<ImageSource> source(new ImageSource(std::move(block), std::move(data), std::move(origin)));
    if (inDecoder)
        return source->openInDecoder(error) ? source : nullptr;
    source->m_reader = ImageSignature::reader(source->m_data);
    if (source->m_reader)
        return source->openWithReader(error) ? source : nullptr;
    Reader probe(source->m_data);
    // A reader that cannot read the data, or reports a zero size, makes opening fail.
    const QSize size = probe.reader.canRead() ? probe.reader.size() : QSize();
    if (size.isEmpty()) {
        platform::setError(error, sourceError(source->m_origin, source->m_data.isEmpty() ? QStringLiteral("an empty file")
                                                                                : QStringLiteral("not an image Qt can read")));
        return nullptr;
    }
    // imageCount() can be 0 for formats that do not count their pictures, so at least one picture
    // is assumed.
    source->m_count = std::max(1, probe.reader.imageCount());
    // Metadata exiv2 cannot read leaves an empty map, so the source still opens, with just the
    // pixel size.
    source->m_firstProperties = ImageProperties::read(source->m_data).value_or(QVariantMap());
    source->m_firstProperties.insert(pixelWidthKey, size.width());
    source->m_firstProperties.insert(pixelHeightKey, size.height());
    return source;
}

QVariantMap ImageSource::properties(int index) const
{
    // Only the first picture carries metadata. Later ones report just their size, and an invalid
    // size gives an empty map.
    if (index == 0)
        return m_firstProperties;
    const QSize size = storedSize(index);
    if (!size.isValid())
        return {};
    return {{pixelWidthKey, size.width()}, {pixelHeightKey, size.height()}};
}

bool ImageSource::openInDecoder(platform::Error* error)
{
    m_inDecoder = true;
    if (!m_sealed.isValid()) {
        m_sealed = SealedBytes(m_data);
        const QByteArray sealed = m_sealed.bytes();
        // When sealing yields no bytes, m_data and m_block stay as they were.
        if (!sealed.isEmpty()) { // the bytes are kept once: the sealed copy stands for the read one
            m_data = sealed;
            m_block.reset();
        }
    }
    QString reason;
    const auto opened = DecoderClient::open(m_sealed, m_origin, &reason);
    if (!opened) {
        platform::setError(error, sourceError(m_origin, reason));
        return false;
    }
    m_count = opened->count;
    m_firstProperties = opened->properties;
    return true;
}

// The metadata exiv2 finds, with the size the reader reports upright and the
// orientation that says so.
bool ImageSource::openWithReader(platform::Error* error)
{
    QString reason;
    const std::optional<QSize> size = m_reader->uprightSize(m_data, &reason);
    if (!size || size->isEmpty()) {
        platform::setError(error, sourceError(m_origin, reason.isEmpty() ? QStringLiteral("picture without pixels") : reason));
        return false;
    }
    m_firstProperties = ImageProperties::read(m_data).value_or(QVariantMap());
    // Any EXIF orientation is replaced by 1, to match the upright size recorded next;
    // createThumbnail() reads this value when it turns the picture.
    m_firstProperties.insert(ImageProperties::orientationKey, 1);
    m_firstProperties.insert(pixelWidthKey, size->width());
    m_firstProperties.insert(pixelHeightKey, size->height());
    return true;
}

QImage ImageSource::decodeWithReader(QSize size, platform::Error* error) const
{
    QString reason;
    // When a size is asked and the reader has decodeCovering, that is used; otherwise the full
    // picture is decoded. Either result is then scaled to exactly the asked size.
    QImage image = m_reader->decodeCovering && size.isValid() ? m_reader->decodeCovering(m_data, size, &reason)
                                                              : m_reader->decode(m_data, &reason);
    if (image.isNull()) {
        platform::setError(error, sourceError(m_origin, reason));
        return image;
    }
    image = PictureInSRGB::of(std::move(image), {});
    PictureInSRGB::logUnusableProfile(image, m_origin);
    if (size.isValid() && image.size() != size)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

QSize ImageSource::storedSize(int index) const
{
    if (m_inDecoder && index > 0) {
        QString reason;
        // Pictures after the first are asked of the decoder one by one. A missing width or height
        // gives -1, which makes the size invalid.
        const QVariantMap properties = DecoderClient::properties(m_sealed, m_origin, index, &reason).value_or(QVariantMap());
        return {properties.value(pixelWidthKey, -1).toInt(), properties.value(pixelHeightKey, -1).toInt()};
    }
    if (m_reader || m_inDecoder)
        return index == 0 ? QSize(m_firstProperties.value(pixelWidthKey).toInt(), m_firstProperties.value(pixelHeightKey).toInt()) : QSize();
    // Qt sources open a new reader and jump to the index, so each call parses the data again.
    Reader source(m_data);
    if (index > 0 && !source.reader.jumpToImage(index))
        return {};
    return source.reader.size();
}

QImage ImageSource::createImage(int index, QSize scaledSize, platform::Error* error) const
{
    if (m_inDecoder)
        return decodeInDecoder(index, scaledSize, error);
    Reader source(m_data);
    if (index < 0 || index >= m_count || (index > 0 && !source.reader.jumpToImage(index))) {
        platform::setError(error, sourceError(m_origin, QStringLiteral("no picture %1").arg(index)));
        return {};
    }
    // Only the first picture of Qt-read data may get the half-size JPEG decode.
    const QSize decodingSize = index == 0 && !m_reader ? jpegDecodingSize(m_data, source.reader.size(), scaledSize) : scaledSize;
    if (decodingSize.isValid() && !m_reader)
        source.reader.setScaledSize(decodingSize);
    const QSize size = scaledSize.isValid() ? scaledSize : m_reader ? storedSize(0) : source.reader.size();
    // The final size, asked or stored, is checked against the canvas limits before decoding, so an
    // oversized picture fails before its pixels are allocated.
    if (size.isValid() && !BitmapContext::isAcceptableSize(size)) {
        platform::setError(error, sourceError(m_origin, QStringLiteral("picture too large (%1 x %2 pixels)").arg(size.width()).arg(size.height())));
        return {};
    }
    if (m_reader)
        return decodeWithReader(scaledSize, error);
    QString reason;
    QImage image = readInSRGB(source, m_data, index, m_origin, &reason);
    PictureInSRGB::logUnusableProfile(image, m_origin);
    if (image.isNull())
        platform::setError(error, sourceError(m_origin, reason));
    else if (scaledSize.isValid() && image.size() != scaledSize)
        image = image.scaled(scaledSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage ImageSource::decodeInDecoder(int index, QSize scaledSize, platform::Error* error) const
{
    // Without an asked size, the first picture is checked at its stored size. Later pictures are
    // checked only when a size is asked.
    const QSize size = scaledSize.isValid() || index > 0 ? scaledSize : storedSize(0);
    QString reason;
    if (index < 0 || index >= m_count)
        reason = QStringLiteral("no picture %1").arg(index);
    else if (size.isValid() && !BitmapContext::isAcceptableSize(size))
        reason = QStringLiteral("picture too large (%1 x %2 pixels)").arg(size.width()).arg(size.height());
    // Index and size failures skip the decoder and keep their reason for the error.
    const QImage image = reason.isEmpty() ? DecoderClient::decode(m_sealed, m_origin, index, scaledSize, size, &reason) : QImage();
    if (image.isNull())
        platform::setError(error, sourceError(m_origin, reason));
    return image;
}

QImage ImageSource::createDrawnImage(const QRectF& storedPart, QSize drawnSize, int orientation, platform::Error* error) const
{
    const QSize stored(m_firstProperties.value(pixelWidthKey).toInt(), m_firstProperties.value(pixelHeightKey).toInt());
    // When swapsSides() holds, the part is drawn at the transposed size, so 300 x 200 becomes 200
    // x 300, and upright() then turns the result.
    const QSize drawnStored = ImageOrientation::swapsSides(orientation) ? drawnSize.transposed() : drawnSize;
    if (storedPart.isEmpty() || drawnSize.isEmpty() || !BitmapContext::isAcceptableSize(drawnSize) || stored.isEmpty()) {
        platform::setError(error, sourceError(m_origin, QStringLiteral("nothing of the picture to draw")));
        return {};
    }
    // Three ways are tried in order: the PNG row decoder when it takes the data, then the JPEG
    // drawing decoder, and, when that returns null, a decode scaled by PixelScaler.
    if (PngRowDecoder::drawsByRows(m_data)) {
        QString reason;
        const QImage drawn = PngRowDecoder::decodeDrawn(m_data, storedPart, drawnStored, &reason);
        if (drawn.isNull())
            platform::setError(error, sourceError(m_origin, reason));
        PictureInSRGB::logUnusableProfile(drawn, m_origin);
        return ImageOrientation::upright(drawn, orientation);
    }
    QString warning;
    QImage scaled = JpegDecoder::decodeDrawn(m_data, storedPart, drawnStored, nullptr, &warning);
    logHarmlessWarning(m_origin, warning);
    PictureInSRGB::logUnusableProfile(scaled, m_origin);
    if (scaled.isNull()) {
        // Other pictures (and JPEGs needing colour conversion) are decoded by
        // their reader, at reduced size when that still covers the drawn size.
        const double scale = std::min(1.0, std::max(drawnStored.width() / storedPart.width(), drawnStored.height() / storedPart.height()));
        const QSize reduced(std::max(1, int(std::ceil(stored.width() * scale))), std::max(1, int(std::ceil(stored.height() * scale))));
        const QImage pixels = inCanvasLayout(createImage(0, reduced == stored ? QSize() : reduced, error));
        if (pixels.isNull())
            return {};
        // The part in stored pixels is mapped onto the decoded pixels, so at 0.25 the part (400,
        // 400, 800, 800) becomes (100, 100, 200, 200).
        const QRectF part = QTransform::fromScale(double(pixels.width()) / stored.width(), double(pixels.height()) / stored.height()).mapRect(storedPart);
        scaled = PixelScaler::scaled(pixels, part, drawnStored);
    }
    if (scaled.isNull())
        platform::setError(error, sourceError(m_origin, QStringLiteral("no memory for the drawn picture")));
    return ImageOrientation::upright(scaled, orientation);
}

QImage ImageSource::createThumbnail(int maxPixelSize, platform::Error* error) const
{
    const QSize stored = storedSize(0);
    QSize scaled;
    // A picture wider or taller than maxPixelSize is shrunk so its longer side equals it, keeping
    // proportions: 4000 x 3000 at 1000 becomes 1000 x 750. A smaller picture keeps an invalid size
    // and decodes at full size.
    if (stored.isValid() && std::max(stored.width(), stored.height()) > maxPixelSize) {
        const double factor = double(maxPixelSize) / std::max(stored.width(), stored.height());
        scaled = QSize(std::max(1, int(std::lround(stored.width() * factor))), std::max(1, int(std::lround(stored.height() * factor))));
    }
    const QImage image = createImage(0, scaled, error);
    if (image.isNull())
        return image;
    // Unlike createImage(), the thumbnail is turned upright, by the orientation stored with the
    // first picture.
    const int orientation = ImageOrientation::valid(m_firstProperties.value(ImageProperties::orientationKey).toInt());
    return ImageOrientation::upright(image, orientation);
}
