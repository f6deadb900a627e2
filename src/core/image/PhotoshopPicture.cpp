/*
 * Reads a Photoshop document's composite through PhotoshopReader and converts its samples to sRGB
 * with ColorProfileConverter, which applies the document's embedded profile; uprightSize reads
 * only the header.
 */
#include "core/image/PhotoshopPicture.h"

#include "core/formats/ColorProfileConverter.h"
#include "core/formats/PhotoshopReader.h"
#include "core/image/BitmapContext.h"

namespace {

ColorProfileConverter::Colors colorsOf(PhotoshopReader::Colors colors)
{
    switch (colors) {
    case PhotoshopReader::Colors::Rgb: return ColorProfileConverter::Colors::Rgb;
    // CMYK samples are handed over as inverted ink values, and any colour kind other than RGB or
    // CMYK is taken as grey.
    case PhotoshopReader::Colors::Cmyk: return ColorProfileConverter::Colors::InvertedCmyk;
    default: return ColorProfileConverter::Colors::Gray;
    }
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
    // The reader refuses composites above BitmapContext::maxPixels and sets `reason` itself.
    std::optional<PhotoshopReader::Composite> composite = PhotoshopReader::read(data, BitmapContext::maxPixels, reason);
    if (!composite)
        return {};
    // Two bytes per sample means 16-bit depth; any other count is taken as 8 bits.
    return ColorProfileConverter::toSRGB(composite->samples.constData(), composite->bytesPerLine, composite->size,
                                         {colorsOf(composite->colors), composite->bytesPerSample == 2 ? ColorProfileConverter::Depth::Bits16
                                                                                                      : ColorProfileConverter::Depth::Bits8},
                                         composite->iccProfile);
}
