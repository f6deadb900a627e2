#include "core/image/PhotoshopPicture.h"

#include "core/formats/PhotoshopReader.h"
#include "core/image/BitmapContext.h"
#include "core/image/ColorProfileConverter.h"

#include <QColorSpace>

namespace {

// The RGB samples as a bitmap that owns them, without copying them.
QImage rgbImageOwning(QByteArray samples, QSize size, qsizetype bytesPerLine)
{
    auto* owner = new QByteArray(std::move(samples));
    return QImage(reinterpret_cast<uchar*>(owner->data()), size.width(), size.height(), bytesPerLine, QImage::Format_RGB888,
                  [](void* bytes) { delete static_cast<QByteArray*>(bytes); }, owner);
}

QImage rgbInSRGB(PhotoshopReader::Composite& composite)
{
    QImage image = rgbImageOwning(std::move(composite.samples), composite.size, composite.bytesPerLine);
    const QColorSpace sRGB(QColorSpace::SRgb);
    const QColorSpace embedded = composite.iccProfile.isEmpty() ? QColorSpace() : QColorSpace::fromIccProfile(composite.iccProfile);
    if (embedded.isValid() && embedded != sRGB) {
        image.setColorSpace(embedded);
        image.convertToColorSpace(sRGB);
    }
    image.setColorSpace(sRGB);
    return image;
}

} // namespace

std::optional<QSize> PhotoshopPicture::uprightSize(const QByteArray& data, QString* reason)
{
    const QSize size = PhotoshopReader::size(data);
    if (size.isValid())
        return size;
    *reason = QStringLiteral("not a Photoshop document that can be read");
    return std::nullopt;
}

QImage PhotoshopPicture::decode(const QByteArray& data, QString* reason)
{
    std::optional<PhotoshopReader::Composite> composite = PhotoshopReader::read(data, BitmapContext::maxPixels, reason);
    if (!composite)
        return {};
    if (composite->colors == PhotoshopReader::Colors::Rgb)
        return rgbInSRGB(*composite);
    const auto layout = composite->colors == PhotoshopReader::Colors::Cmyk ? ColorProfileConverter::Samples::InvertedCmyk
                                                                           : ColorProfileConverter::Samples::Gray;
    return ColorProfileConverter::toSRGB(reinterpret_cast<const uchar*>(composite->samples.constData()),
                                         composite->bytesPerLine, composite->size, layout, composite->iccProfile);
}
