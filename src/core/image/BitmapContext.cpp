/*
 * Makes transparent sRGB canvases from pooled pixel buffers and gives their painters a
 * bottom-left, y-up geometry. flip maps that geometry onto bitmap rows, and uprightIn maps a
 * rectangle's top-left geometry into it, which drawImageUpright uses to place oriented pictures.
 */
#include "core/image/BitmapContext.h"

#include "core/image/ImageOrientation.h"
#include "core/image/PixelBufferPool.h"

#include <QColorSpace>

std::shared_ptr<BitmapContext> BitmapContext::create(QSize size, platform::Error* error)
{
    if (!isAcceptableSize(size)) {
        platform::setError(error, {platform::Error::CocoaDomain, 0,
                                   QStringLiteral("A canvas of %1 x %2 pixels cannot be made").arg(size.width()).arg(size.height())});
        return nullptr;
    }
    QImage bitmap = PixelBufferPool::image(size, QImage::Format_RGBA8888_Premultiplied);
    if (bitmap.isNull()) {
        platform::setError(error, {platform::Error::POSIXDomain, 12,
                                   QStringLiteral("No memory for a canvas of %1 x %2 pixels").arg(size.width()).arg(size.height())});
        return nullptr;
    }
    // A new canvas starts fully transparent, as create promises.
    bitmap.fill(Qt::transparent);
    bitmap.setColorSpace(QColorSpace::SRgb);
    return std::shared_ptr<BitmapContext>(new BitmapContext(std::move(bitmap)));
}

bool BitmapContext::isAcceptableSize(QSize size)
{
    return PictureLimits::isAcceptable(size);
}

std::unique_ptr<QPainter> BitmapContext::painter()
{
    auto painter = std::make_unique<QPainter>(&m_bitmap);
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    painter->setTransform(flip());
    return painter;
}

QTransform BitmapContext::flip() const
{
    // Mirrors y and shifts by the height: with a height of 100, canvas y = 0 maps to bitmap y =
    // 100, the bottom edge.
    return QTransform(1, 0, 0, -1, 0, m_bitmap.height());
}

QTransform BitmapContext::uprightIn(const QRectF& rect)
{
    // Within the rectangle, its top-left (0, 0) maps to (x, y + height), which is the rectangle's
    // top in y-up geometry.
    return QTransform(1, 0, 0, -1, rect.x(), rect.y() + rect.height());
}

void BitmapContext::drawImageUpright(QPainter& painter, const QRectF& rect, const QImage& image, const QRectF& source,
                                     int orientation)
{
    // The source check also keeps the scale below from dividing by zero.
    if (image.isNull() || source.isEmpty() || rect.isEmpty())
        return;
    // Stored source pixels -> unit square of the source -> upright picture of
    // the rectangle's size -> the painter's geometry.
    const QTransform sourceToRect = QTransform::fromTranslate(-source.x(), -source.y())
        * ImageOrientation::transform(source.size(), orientation)
        * QTransform::fromScale(rect.width() / ImageOrientation::oriented(source.size(), orientation).width(),
                                rect.height() / ImageOrientation::oriented(source.size(), orientation).height());
    painter.save();
    // sourceToRect applies first, then uprightIn, then the painter's transform; save and restore
    // put the painter's own transform back afterwards.
    painter.setTransform(sourceToRect * uprightIn(rect) * painter.transform());
    painter.drawImage(source.topLeft(), image, source);
    painter.restore();
}
