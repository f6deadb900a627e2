/*
 * Reads a local picture file into memory once, bounded in size, and works out its stored size,
 * whether it is a JPEG, and its size once turned by its orientation. The constructor fills every
 * field. reductionFor then picks a decode reduction from the stored size, and decode decodes the
 * held bytes at that reduction and converts them to sRGB. A file that is not local, cannot be read
 * or has an empty size leaves the upright size invalid.
 */
#include "printing/raster/PageImageFile.h"

#include "core/image/ImageOrientation.h"
#include "core/image/ImageProperties.h"
#include "core/image/ImageSignature.h"
#include "core/image/ImageSource.h"
#include "core/image/UprightImageReader.h"
#include "platform/files/BoundedFileRead.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>

#include <tuple>
#include <utility>

namespace {

// The stored size and the metadata of the picture in `data`: a JPEG's or a PNG's
// read here, any other picture's by the confined decoder.
std::pair<QSize, QVariantMap> storedSizeAndProperties(QByteArray& data, const QString& path)
{
    // When no ImageSource can be made from the bytes, both size keys read as 0, so the size comes
    // out empty and the page is treated as invalid.
    if (!ImageSource::decodesInProcess(data)) {
        const auto source = ImageSource::createFromData(data, path);
        const QVariantMap properties = source ? source->properties() : QVariantMap();
        return {QSize(properties.value(ImageSource::pixelWidthKey).toInt(), properties.value(ImageSource::pixelHeightKey).toInt()),
                properties};
    }
    // The reader works on a buffer over the held bytes, so no second file read is needed to learn
    // the size.
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return {QImageReader(&buffer).size(), ImageProperties::read(data).value_or(QVariantMap())};
}

} // namespace

PageImageFile::PageImageFile(const QUrl& url)
{
    if (!url.isLocalFile())
        return;
    // A picture that cannot be read gives no page picture, which its callers report.
    m_path = url.toLocalFile();
    const auto contents = platform::BoundedFileRead::contents(m_path, UprightImageReader::maximumFileSize);
    if (!contents)
        return;
    m_data = *contents;
    QVariantMap properties;
    std::tie(m_storedSize, properties) = storedSizeAndProperties(m_data, m_path);
    m_isJpeg = ImageSignature::format(m_data) == "jpeg";
    // An unknown or zero size returns before m_uprightSize is set, which keeps isValid() false.
    if (!m_storedSize.isValid() || m_storedSize.isEmpty())
        return;
    // A picture with no orientation counts as 1; one turned a quarter swaps sides, so a stored
    // 4000 x 3000 becomes 3000 x 4000.
    const int orientation = ImageOrientation::valid(int(properties.value(ImageProperties::orientationKey, 1).toLongLong()));
    m_uprightSize = ImageOrientation::oriented(QSizeF(m_storedSize), orientation).toSize();
}

int PageImageFile::reductionFor(double scale) const
{
    if (!m_isJpeg)
        return 1;
    // Trying 8, then 4, then 2 makes the largest fitting reduction win. For a 4000 x 3000 JPEG at
    // scale 0.2, 8 divides both sides but 0.2 x 8 = 1.6 exceeds 1, while 4 gives 0.8, so 4 is
    // returned.
    for (int reduction : {8, 4, 2}) {
        const bool exact = m_storedSize.width() % reduction == 0 && m_storedSize.height() % reduction == 0;
        if (exact && scale * reduction <= 1.0)
            return reduction;
    }
    return 1;
}

QImage PageImageFile::decode(int reduction) const
{
    // At reduction 4 a 4000 x 3000 picture passes 1000 as the longer side; at reduction 1 the
    // reader is passed 0 instead.
    const int longerSide = std::max(m_storedSize.width(), m_storedSize.height()) / std::max(1, reduction);
    QImage image = UprightImageReader::readData(m_data, m_path, reduction > 1 ? longerSide : 0);
    const QColorSpace sRGB(QColorSpace::SRgb);
    // A picture with no valid colour space is returned as decoded, without conversion.
    if (image.colorSpace().isValid() && image.colorSpace() != sRGB)
        image.convertToColorSpace(sRGB);
    return image;
}
