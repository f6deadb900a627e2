/*
 * Turns PDF pages, image files and raw pixel data into bitmaps and back, and reads barcodes from
 * images. A PDF's first page goes from a bounded read of the file, through the confined decoder,
 * into a newly allocated canvas, where it is centred over an optional background.
 * rgbaBitmapDataWithObject writes packed 16-bit rows and a property map, and imageFromBitmapData
 * reads that map back under the same keys. Both barcode calls share one reader that takes only
 * local files. Nothing is kept between calls.
 */
#include "core/image/ZORVAK_ImageBitmaps.h"

#include "core/image/BarcodeReader.h"
#include "core/image/DecoderClient.h"
#include "core/image/UprightImageReader.h"
#include "core/image/ZORVAK_color.h"
#include "platform/Log.h"
#include "platform/files/BoundedFileRead.h"

#include <QColor>
#include <QColorSpace>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr qint64 corruptFileCode = 259; // the Cocoa domain's "file is not in the right format"

// The log entry is made before the hand-off and does not depend on it, so it is written whatever
// `out` is.
void fail(platform::Error* out, const platform::Error& error)
{
    platform::Log::error(error.message);
    platform::setError(out, error);
}

platform::Error unreadablePdf(const QString& message)
{
    return {platform::Error::CocoaDomain, corruptFileCode, message};
}

// The first page of the PDF at `path` rendered to fit `canvasSize`, by the
// confined decoder: the PDF library parses the file's bytes there, never in
// this process, and never opens anything by a path. Its complaints about
// damaged files reach the standard log.
QImage renderFirstPage(const QString& path, const QString& beneath, QSize canvasSize, platform::Error* error)
{
    // The read is capped at maximumPDFFileSize and confined beneath `beneath`. Its own error text
    // goes into the new message, so the cause is kept after rewrapping.
    platform::Error readError;
    const auto contents
        = platform::BoundedFileRead::contents(path, ZORVAK_ImageBitmaps::maximumPDFFileSize, &readError, beneath);
    if (!contents) {
        *error = unreadablePdf(QStringLiteral("The PDF document cannot be read: %1").arg(readError.message));
        return {};
    }
    QString reason;
    const QImage page = DecoderClient::renderPdfPage(*contents, canvasSize, &reason);
    if (page.isNull())
        *error = unreadablePdf(QStringLiteral("The file at %1 is not a readable PDF document (%2)").arg(path, reason));
    return page;
}

// The canvas size in whole pixels (each side rounded to the nearest pixel);
// none below one pixel or above the largest side.
std::optional<QSize> canvasPixelSize(const QSizeF& size)
{
    // Checked before rounding, because converting an infinite or NaN double to int is undefined
    // behaviour.
    if (!std::isfinite(size.width()) || !std::isfinite(size.height()))
        return std::nullopt;
    // std::round rounds halves away from zero. So 0.5 becomes 1 and is accepted, and 0.4 becomes 0
    // and is refused. In the same way, 20000.4 passes and 20000.5, which rounds to 20001, does
    // not.
    const double width = std::round(size.width());
    const double height = std::round(size.height());
    if (width < 1 || height < 1 || width > ZORVAK_ImageBitmaps::maximumSide || height > ZORVAK_ImageBitmaps::maximumSide)
        return std::nullopt;
    return QSize(int(width), int(height));
}

// A transparent premultiplied ARGB canvas in sRGB whose rows are width x 4
// bytes rounded up to a multiple of 16 (QImage itself aligns rows to 4 only).
QImage makeCanvas(const QSize& size)
{
    // Width 3 gives 12 bytes, rounded up to 16. Width 4 stays at 16. Width 5 gives 20, rounded up
    // to 32.
    const qsizetype bytesPerRow = (qsizetype(size.width()) * 4 + 15) / 16 * 16;
    // calloc zero-fills, and all-zero premultiplied ARGB is fully transparent, so no separate
    // clear is needed. A failed allocation yields a null image, which the caller reports as
    // ENOMEM.
    void* pixels = std::calloc(size_t(bytesPerRow) * size_t(size.height()), 1);
    if (!pixels)
        return {};
    // The cleanup function frees the calloc buffer when the last QImage sharing it lets go.
    QImage canvas(static_cast<uchar*>(pixels), size.width(), size.height(), bytesPerRow,
                  QImage::Format_ARGB32_Premultiplied, [](void* buffer) { std::free(buffer); }, pixels);
    canvas.setColorSpace(QColorSpace::SRgb);
    return canvas;
}

// The pixel format of raw RGBA data with `bitsPerComponent` and `alphaInfo`.
std::optional<QImage::Format> rgbaFormat(int bitsPerComponent, int alphaInfo)
{
    struct Layout {
        int bitsPerComponent;
        int alphaInfo;
        QImage::Format format;
    };
    // Only these six pairs are supported. Any other combination, such as 8 bits with alpha layout
    // 2, gives none, and the description is refused.
    static constexpr std::array layouts {
        Layout {16, ZORVAK_ImageBitmaps::alphaPremultipliedLast, QImage::Format_RGBA64_Premultiplied},
        Layout {16, ZORVAK_ImageBitmaps::alphaLast, QImage::Format_RGBA64},
        Layout {16, ZORVAK_ImageBitmaps::alphaNoneSkipLast, QImage::Format_RGBX64},
        Layout {8, ZORVAK_ImageBitmaps::alphaPremultipliedLast, QImage::Format_RGBA8888_Premultiplied},
        Layout {8, ZORVAK_ImageBitmaps::alphaLast, QImage::Format_RGBA8888},
        Layout {8, ZORVAK_ImageBitmaps::alphaNoneSkipLast, QImage::Format_RGBX8888},
    };
    for (const Layout& layout : layouts) {
        if (layout.bitsPerComponent == bitsPerComponent && layout.alphaInfo == alphaInfo)
            return layout.format;
    }
    return std::nullopt;
}

QString describe(const QVariant& pathOrUrl)
{
    return UprightImageReader::localPath(pathOrUrl).value_or(pathOrUrl.toString());
}

// The barcodes, of every symbology or QR codes alone, found in the image at
// `pathOrUrl`, with the size of the image they were found in.
std::pair<QList<BarcodeReader::Found>, QSize> readBarcodes(const QVariant& pathOrUrl, bool qrCodesOnly)
{
    // Anything that is not a local file, image data included, gives an empty list and a zero size.
    // observationOf is therefore never reached with that size.
    if (!UprightImageReader::localPath(pathOrUrl))
        return {};
    const QImage image = UprightImageReader::read(pathOrUrl);
    if (image.isNull())
        return {};
    return {BarcodeReader::read(image, qrCodesOnly), image.size()};
}

ZORVAK_ImageBitmaps::BarcodeObservation observationOf(const BarcodeReader::Found& found, const QSize& imageSize)
{
    const QRect& corners = found.bounds;
    const double width = imageSize.width(), height = imageSize.height();
    // Flips rows to a bottom-left origin and scales to fractions. For a 100 x 200 image with
    // corners left 10, top 20, right 50, bottom 60: x = 0.1, y = (200 - 60) / 200 = 0.7, width =
    // 40 / 100 = 0.4, height = 40 / 200 = 0.2.
    const QRectF boundingBox(corners.left() / width, (height - corners.bottom()) / height, (corners.right() - corners.left()) / width,
                             (corners.bottom() - corners.top()) / height);
    return {found.format, found.text, boundingBox};
}

} // namespace

QImage ZORVAK_ImageBitmaps::imageWithPDFObject(const QVariant& object, const QSizeF& size, std::optional<double> alpha,
                                               const QString& backgroundColorCode, platform::Error* error,
                                               const QString& beneath)
{
    // Checks run in order: path, canvas size, then file read and render. The canvas is allocated
    // only after all of them pass.
    const auto path = UprightImageReader::localPath(object);
    if (!path) {
        fail(error, {platform::Error::CocoaDomain, 0,
                     QStringLiteral("Passed parameter to %1 not a path or URL").arg(QLatin1String(Q_FUNC_INFO))});
        return {};
    }
    const auto canvasSize = canvasPixelSize(size);
    if (!canvasSize) {
        fail(error, {platform::Error::POSIXDomain, EINVAL,
                     QStringLiteral("Bad canvas size %1 x %2 for the PDF at %3").arg(size.width()).arg(size.height()).arg(*path)});
        return {};
    }
    platform::Error renderError;
    const QImage page = renderFirstPage(*path, beneath, *canvasSize, &renderError);
    if (page.isNull()) {
        fail(error, renderError);
        return {};
    }
    QImage canvas = makeCanvas(*canvasSize);
    if (canvas.isNull()) {
        fail(error, platform::Error::fromErrno(ENOMEM, *path));
        return {};
    }
    QPainter painter(&canvas);
    // Opacity is set before the fill, so the background is faded too. An alpha of 1.5 clamps to 1,
    // -0.2 clamps to 0, and a NaN or infinite alpha gives full opacity.
    painter.setOpacity(alpha && std::isfinite(*alpha) ? std::clamp(*alpha, 0.0, 1.0) : 1.0);
    if (!backgroundColorCode.isNull())
        painter.fillRect(canvas.rect(), ZORVAK_color::colorForHexcode(backgroundColorCode));
    // Centred; a page that fits one side exactly fills it.
    painter.drawImage(QPoint((canvasSize->width() - page.width()) / 2, (canvasSize->height() - page.height()) / 2), page);
    return canvas;
}

QByteArray ZORVAK_ImageBitmaps::rgbaBitmapDataWithObject(const QVariant& object, QVariantMap* properties)
{
    QImage image = UprightImageReader::read(object);
    if (image.isNull())
        return {};
    if (!image.colorSpace().isValid())
        image.setColorSpace(QColorSpace::SRgb);
    image.convertTo(QImage::Format_RGBA64_Premultiplied);
    if (image.isNull())
        return {};
    const qsizetype rowLength = qsizetype(image.width()) * 8;
    QByteArray data(rowLength * image.height(), Qt::Uninitialized);
    // Each row is copied at exactly width x 8 bytes, so the output stays packed whatever row
    // stride the QImage uses.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(data.data() + y * rowLength, image.constScanLine(y), size_t(rowLength));
    if (properties) {
        *properties = {{widthKey, image.width()},
                       {heightKey, image.height()},
                       {bitsPerComponentKey, 16},
                       {alphaInfoKey, int(alphaPremultipliedLast)},
                       {colorSpaceKey, image.colorSpace().iccProfile()}};
    }
    return data;
}

QImage ZORVAK_ImageBitmaps::imageFromBitmapData(const QByteArray& data, const QVariantMap& properties)
{
    const int width = properties.value(widthKey).toInt();
    const int height = properties.value(heightKey).toInt();
    const auto format = rgbaFormat(properties.value(bitsPerComponentKey, 16).toInt(),
                                   properties.value(alphaInfoKey, int(alphaPremultipliedLast)).toInt());
    if (data.isEmpty() || width < 1 || height < 1 || width > maximumSide || height > maximumSide || !format)
        return {};
    QImage image(width, height, *format);
    if (image.isNull())
        return {};
    // The row stride is inferred from the data length. For width 10, height 4 at 16 bits, a row
    // needs 80 bytes. With 352 bytes of data the stride is 88, so rows are read at offsets 0, 88,
    // 176 and 264 and 8 bytes are skipped after each. With 300 bytes the stride is 75, short of
    // 80, which gives a null image.
    const qsizetype bytesPerRow = data.size() / height;
    const qsizetype rowLength = qsizetype(width) * (image.depth() / 8);
    if (bytesPerRow < rowLength)
        return {};
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), data.constData() + y * bytesPerRow, size_t(rowLength));
    const QByteArray profile = properties.value(colorSpaceKey).toByteArray();
    const QColorSpace colorSpace = profile.isEmpty() ? QColorSpace() : QColorSpace::fromIccProfile(profile);
    image.setColorSpace(colorSpace.isValid() ? colorSpace : QColorSpace(QColorSpace::SRgb));
    return image;
}

void ZORVAK_ImageBitmaps::detectBarcodesInImage(const QVariant& pathOrUrl, const BarcodeResultBlock& result)
{
    // A null callback returns before any file is read. Otherwise the callback is always called,
    // with an empty list when nothing was read or found.
    if (!result)
        return;
    const auto [barcodes, imageSize] = readBarcodes(pathOrUrl, false);
    QList<BarcodeObservation> observations;
    for (const BarcodeReader::Found& barcode : barcodes)
        observations.append(observationOf(barcode, imageSize));
    result(observations);
}

std::optional<QString> ZORVAK_ImageBitmaps::decodedBarcodeImage(const QVariant& pathOrUrl)
{
    const auto [barcodes, imageSize] = readBarcodes(pathOrUrl, true);
    // The first QR code's text is the result. Each later one is still logged, as a warning naming
    // the file, but not returned.
    std::optional<QString> message;
    for (const BarcodeReader::Found& barcode : barcodes) {
        const QString& text = barcode.text;
        platform::Log::log(QStringLiteral("found a feature QRCode \"%1\"").arg(text));
        if (!message)
            message = text;
        else
            platform::Log::log(QStringLiteral("WARNING: found extra QRCode (value = \"%1\") in image at %2").arg(text, describe(pathOrUrl)));
    }
    return message;
}
