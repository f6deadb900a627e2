/*
 * Wraps a picture held as an ImageSource decoded on first use, as a ready QImage with optional
 * metadata, or as attributed text. It answers size and orientation questions from the metadata of
 * image 0 where it can, so those answers need no decoding, and cgImage decodes once and keeps the
 * result. The static helpers open a fresh ImageSource for a path, URL or data on each call.
 * Previews are shared through one process-wide cache bounded by the memory of their pixels.
 * drawingContextWithCanvasSize must be called before drawingContext.
 */
#include "core/image/ZORVAK_Image.h"

#include "core/image/ImageOrientation.h"
#include "core/image/ImageProperties.h"
#include "core/image/ZORVAK_color.h"
#include "platform/Log.h"

#include <QCache>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QUrl>

#include <mutex>
#include <numbers>

namespace {

// Previews by file (path, modification time, size) or by data (digest), bounded
// by the memory their pixels take.
class PreviewCache {
public:
    static PreviewCache& shared()
    {
        // One cache for the process, made on first use; its mutex lets any thread call find and
        // insert.
        static PreviewCache cache;
        return cache;
    }

    static QString keyFor(const QVariant& object)
    {
        if (object.typeId() == QMetaType::QByteArray)
            return QStringLiteral("data:") + QString::fromLatin1(QCryptographicHash::hash(object.toByteArray(), QCryptographicHash::Sha1).toHex());
        const QString path = object.typeId() == QMetaType::QUrl ? object.toUrl().toLocalFile() : object.toString();
        const QFileInfo info(path);
        // Anything but an existing regular file gives an empty key, which callers take to mean the
        // preview is not cached.
        if (path.isEmpty() || !info.isFile())
            return {};
        // The modification time and size are part of the key, so a changed file misses the cache
        // instead of showing its old preview.
        return QStringLiteral("%1|%2|%3").arg(info.absoluteFilePath()).arg(info.lastModified().toMSecsSinceEpoch()).arg(info.size());
    }

    std::optional<QImage> find(const QString& key)
    {
        std::lock_guard locker(m_lock);
        if (const QImage* image = m_images.object(key))
            return *image;
        return std::nullopt;
    }

    void insert(const QString& key, const QImage& image)
    {
        std::lock_guard locker(m_lock);
        // Cost is counted in KiB, with at least 1. For example, a 512×384 ARGB32 preview of 786432
        // bytes costs 768. QCache drops the least recently used entries when the total cost passes
        // maxKilobytes.
        m_images.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    }

private:
    // 262144 KiB, that is 256 MiB of preview pixels.
    static constexpr int maxKilobytes = 256 * 1024;

    std::mutex m_lock;
    QCache<QString, QImage> m_images{maxKilobytes};
};

} // namespace

ZORVAK_Image::ZORVAK_Image(std::shared_ptr<ImageSource> source) : m_source(std::move(source)) {}

ZORVAK_Image::ZORVAK_Image(const QImage& image, const std::optional<QVariantMap>& metaData) : m_metaData(metaData)
{
    // A null image leaves m_image empty, so with no source cgImage gives a null image and
    // actualSize an empty size.
    if (!image.isNull())
        m_image = image;
}

ZORVAK_Image::ZORVAK_Image(const AttributedString& string) : m_string(string), m_borderClipsContent(false) {}

std::shared_ptr<ZORVAK_Image> ZORVAK_Image::imageWithObject(const QVariant& object, const QString& beneath)
{
    if (object.typeId() == QMetaType::QImage) {
        const QImage image = object.value<QImage>();
        // A QImage is wrapped without a source or metadata, so metaData() is empty and the
        // orientation key falls back to 1.
        return image.isNull() ? nullptr : std::make_shared<ZORVAK_Image>(image, std::nullopt);
    }
    auto source = createCGImageSourceFromObject(object, beneath);
    return source ? std::make_shared<ZORVAK_Image>(std::move(source)) : nullptr;
}

std::shared_ptr<ZORVAK_Image> ZORVAK_Image::previewImageWithObject(const QVariant& object)
{
    // Previews are made only from paths, URLs and data; QImage and invalid variants give none.
    if (!object.isValid() || object.typeId() == QMetaType::QImage)
        return nullptr;
    const QString key = PreviewCache::keyFor(object);
    if (!key.isEmpty()) {
        if (const auto cached = PreviewCache::shared().find(key))
            return std::make_shared<ZORVAK_Image>(*cached, std::nullopt);
    }
    const auto source = createCGImageSourceFromObject(object);
    if (!source)
        return nullptr;
    platform::Error error;
    const QImage preview = source->createThumbnail(previewPixelSize, &error);
    // Failures are logged and not cached, so the next call tries again.
    if (preview.isNull()) {
        platform::Log::error(QStringLiteral("no preview of %1").arg(error.message));
        return nullptr;
    }
    if (!key.isEmpty())
        PreviewCache::shared().insert(key, preview);
    return std::make_shared<ZORVAK_Image>(preview, std::nullopt);
}

std::shared_ptr<ZORVAK_Image> ZORVAK_Image::imageWithDrawingString(const QString& string, const TextAttributes& attributes)
{
    return std::make_shared<ZORVAK_Image>(AttributedString(string, attributes));
}

std::shared_ptr<ZORVAK_Image> ZORVAK_Image::imageWithDrawingString(const AttributedString& string,
                                                                   const std::optional<TextAttributes>& attributes)
{
    AttributedString text = string;
    // Given attributes replace those on the copy; the caller's string is left unchanged.
    if (attributes)
        text.setAttributes(*attributes);
    return std::make_shared<ZORVAK_Image>(text);
}

std::shared_ptr<ImageSource> ZORVAK_Image::createCGImageSourceFromObject(const QVariant& object, const QString& beneath)
{
    return ImageSource::create(object, nullptr, beneath);
}

QImage ZORVAK_Image::createCGImageFromObject(const QVariant& object, QVariantMap* getProperties)
{
    const auto source = createCGImageSourceFromObject(object);
    if (!source)
        return {};
    // Properties are filled even when the decode below fails.
    if (getProperties)
        *getProperties = source->properties(0);
    platform::Error error;
    QImage image = source->createImage(0, {}, &error);
    if (image.isNull())
        platform::Log::error(error.message);
    return image;
}

void ZORVAK_Image::imageFromObject(const QVariant& object,
                                   const std::function<void(const QImage& image, int index, const QVariantMap& properties)>& reply)
{
    // With no callback the source is not opened at all. Otherwise each image is decoded in index
    // order and passed on with its own properties, null images included.
    const auto source = reply ? createCGImageSourceFromObject(object) : nullptr;
    if (!source)
        return;
    for (int index = 0; index < source->count(); ++index)
        reply(source->createImage(index), index, source->properties(index));
}

QVariantMap ZORVAK_Image::metaDataForImageSource(const ImageSource& source)
{
    return source.properties(0);
}

QVariantMap ZORVAK_Image::metaData() const
{
    // Metadata given at construction wins over the source's, even when it is an empty map.
    if (m_metaData)
        return *m_metaData;
    return m_source ? m_source->properties(0) : QVariantMap();
}

int ZORVAK_Image::orientationNatural() const
{
    return ImageOrientation::valid(metaData().value(ImageProperties::orientationKey, 1).toInt());
}

int ZORVAK_Image::orientation() const
{
    // A forced orientation overrides the metadata's and goes through the same
    // ImageOrientation::valid.
    return m_orientationForced ? ImageOrientation::valid(*m_orientationForced) : orientationNatural();
}

std::optional<int> ZORVAK_Image::orientationForImage(const QVariant& object)
{
    const auto source = createCGImageSourceFromObject(object);
    if (!source)
        return std::nullopt;
    return ImageOrientation::valid(source->properties(0).value(ImageProperties::orientationKey, 1).toInt());
}

std::optional<double> ZORVAK_Image::rotationForImageMetaData(const QVariantMap& metaData)
{
    // Only the pure rotations give an angle: 3 gives π, 6 gives π/2 and 8 gives −π/2. Any other
    // value gives none, including 1, the mirrored values 2, 4, 5 and 7, and a missing key.
    switch (metaData.value(ImageProperties::orientationKey).toInt()) {
    case 3: return std::numbers::pi;
    case 6: return std::numbers::pi / 2;
    case 8: return -std::numbers::pi / 2;
    default: return std::nullopt;
    }
}

std::optional<double> ZORVAK_Image::rotationForImage(const QVariant& object)
{
    const auto source = createCGImageSourceFromObject(object);
    return source ? rotationForImageMetaData(source->properties(0)) : std::nullopt;
}

QImage ZORVAK_Image::cgImage() const
{
    // Decoded only once. The result, even a null image from a failed decode, is stored in m_image,
    // so later calls return it without decoding again and the error is noted once.
    if (!m_image && m_source) {
        platform::Error error;
        m_image = m_source->createImage(0, {}, &error);
        if (m_image->isNull())
            noteDecodingError(error);
    }
    return m_image.value_or(QImage());
}

void ZORVAK_Image::noteDecodingError(const platform::Error& error) const
{
    platform::Log::error(error.message);
    m_decodingError = error.message;
}

QSizeF ZORVAK_Image::actualSize() const
{
    // The stored size from the file's header, so sizes need no decoding.
    if (!m_image && m_source)
        return sizeForImageMetaData(m_source->properties(0));
    return m_image ? QSizeF(m_image->size()) : QSizeF();
}

QSizeF ZORVAK_Image::size() const
{
    // Metadata given without pixel sizes (only an orientation) leave the size to the bitmap.
    const QSizeF fromMetaData = sizeForImageMetaData(metaData());
    return fromMetaData.isEmpty() ? actualSize() : fromMetaData;
}

QSizeF ZORVAK_Image::orientedSizeForOrientation(int orientation, const QSizeF& size)
{
    return ImageOrientation::oriented(size, orientation);
}

QSizeF ZORVAK_Image::orientedSizeForSize(const QSizeF& size) const
{
    return orientedSizeForOrientation(orientation(), size);
}

QSizeF ZORVAK_Image::orientedSize() const
{
    // orientedSize follows a forced orientation; naturalOrientedSize below ignores it.
    return orientedSizeForSize(actualSize());
}

QSizeF ZORVAK_Image::naturalOrientedSize() const
{
    return orientedSizeForOrientation(orientationNatural(), actualSize());
}

QSizeF ZORVAK_Image::sizeForImageMetaData(const QVariantMap& metaData, bool oriented)
{
    // Both pixel keys are needed; if either is missing the size is 0×0, which size() treats as
    // unknown.
    if (!metaData.contains(ImageSource::pixelWidthKey) || !metaData.contains(ImageSource::pixelHeightKey))
        return {0, 0};
    const QSizeF size(metaData.value(ImageSource::pixelWidthKey).toDouble(), metaData.value(ImageSource::pixelHeightKey).toDouble());
    // The orientation comes from the same map, so a map without the key passes 0 to
    // ImageOrientation::oriented.
    return oriented ? ImageOrientation::oriented(size, metaData.value(ImageProperties::orientationKey).toInt()) : size;
}

QSizeF ZORVAK_Image::orientedSizeForImageMetaData(const QVariantMap& metaData)
{
    return sizeForImageMetaData(metaData, true);
}

QSizeF ZORVAK_Image::sizeForImage(const ZORVAK_Image& image)
{
    return image.size();
}

QSizeF ZORVAK_Image::sizeForImage(const QVariant& object)
{
    const auto source = createCGImageSourceFromObject(object);
    return source ? sizeForImageMetaData(source->properties(0)) : QSizeF(0, 0);
}

QSizeF ZORVAK_Image::orientedSizeForImage(const ZORVAK_Image& image)
{
    return image.orientedSize();
}

QSizeF ZORVAK_Image::orientedSizeForImage(const QVariant& object, const QString& beneath)
{
    const auto source = createCGImageSourceFromObject(object, beneath);
    return source ? orientedSizeForImageMetaData(source->properties(0)) : QSizeF(0, 0);
}

std::shared_ptr<BitmapContext> ZORVAK_Image::drawingContextWithCanvasSize(const QSizeF& size)
{
    // The previous context is dropped first, so a failed call leaves no context rather than the
    // old one.
    m_drawingContext.reset();
    // Clamping before the int conversion keeps huge sizes from overflowing. Fractions are cut off,
    // so 0.9×100 becomes 0×100 and is refused below.
    const QSize pixels(static_cast<int>(std::clamp(size.width(), -1.0, 1e9)), static_cast<int>(std::clamp(size.height(), -1.0, 1e9)));
    if (pixels.width() <= 0 || pixels.height() <= 0) {
        platform::Log::error(QStringLiteral("Both width and height must be > 0 (%1 x %2)").arg(size.width()).arg(size.height()));
        return nullptr;
    }
    platform::Error error;
    m_drawingContext = BitmapContext::create(pixels, &error);
    if (!m_drawingContext)
        platform::Log::error(error.message);
    return m_drawingContext;
}

std::shared_ptr<BitmapContext> ZORVAK_Image::drawingContext() const
{
    // This only logs; the caller still gets a null pointer.
    if (!m_drawingContext)
        platform::Log::error(QStringLiteral("call drawingContextWithCanvasSize: to create a context before accessing this property!"));
    return m_drawingContext;
}

QSizeF ZORVAK_Image::drawingContextSize() const
{
    return m_drawingContext ? QSizeF(m_drawingContext->size()) : QSizeF(0, 0);
}

QRectF ZORVAK_Image::normalizedRect(const QRectF& rect, const QSizeF& size)
{
    // A zero side would divide by zero, so the result is an empty rect. For example,
    // (50,25,100,50) in a 200×100 size gives (0.25,0.25,0.5,0.5).
    if (size.width() == 0 || size.height() == 0)
        return {};
    return {rect.x() / size.width(), rect.y() / size.height(), rect.width() / size.width(), rect.height() / size.height()};
}

QRectF ZORVAK_Image::denormalizedRect(const QRectF& rect, const QSizeF& size)
{
    return {rect.x() * size.width(), rect.y() * size.height(), rect.width() * size.width(), rect.height() * size.height()};
}

QPointF ZORVAK_Image::normalizedPoint(const QPointF& point, const QSizeF& size)
{
    if (size.width() == 0 || size.height() == 0)
        return {};
    return {point.x() / size.width(), point.y() / size.height()};
}

QPointF ZORVAK_Image::denormalizedPoint(const QPointF& point, const QSizeF& size)
{
    // Unlike denormalizedRect, a zero-sided size gives the origin here.
    if (size.width() == 0 || size.height() == 0)
        return {};
    return {point.x() * size.width(), point.y() * size.height()};
}

QColor ZORVAK_Image::createColorWithHexcode(const QString& hexcode)
{
    // The null case is only logged; the colour comes from ZORVAK_color::createColorWithHexcode in
    // every case.
    if (hexcode.isNull())
        platform::Log::log(QStringLiteral("using default color black"));
    return ZORVAK_color::createColorWithHexcode(hexcode);
}

void ZORVAK_Image::setColorWithHexcode(const QString& hexcode, const QString& forKey)
{
    m_colors.insert(forKey, createColorWithHexcode(hexcode));
}

QColor ZORVAK_Image::colorForKey(const QString& key) const
{
    return m_colors.value(key);
}

QColor ZORVAK_Image::colorForHexcode(const QString& hexcode)
{
    // A null hexcode gives an invalid QColor and leaves m_colors unchanged.
    if (hexcode.isNull())
        return {};
    // The hexcode is its own key in m_colors, the map setColorWithHexcode also fills, so a colour
    // stored earlier under that key is returned as it is.
    if (!m_colors.contains(hexcode))
        setColorWithHexcode(hexcode, hexcode);
    return m_colors.value(hexcode);
}
