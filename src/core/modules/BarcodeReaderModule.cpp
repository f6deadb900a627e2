// The barcode reader module: zxing-cpp behind BarcodeReader::read.
#include "core/image/BarcodeReader.h"

#include <ZXing/ReadBarcode.h>

#include <algorithm>

// The entry point is exported with C linkage, so the module's symbol carries its plain, unmangled
// name.
extern "C" Q_DECL_EXPORT BarcodeReader::ModuleRead kova_readBarcodes;

namespace {

QRect boundsOf(const ZXing::Position& corners)
{
    // Starts from the first corner rather than from extreme values, so the bounds are right for
    // any coordinates, negative ones included.
    int left = corners[0].x, top = corners[0].y, right = left, bottom = top;
    for (const ZXing::PointI& corner : corners) {
        left = std::min(left, corner.x);
        top = std::min(top, corner.y);
        right = std::max(right, corner.x);
        bottom = std::max(bottom, corner.y);
    }
    // A QRect built from two points includes both, so corners spanning x 10 to 20 give a width of
    // 11.
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

void kova_readBarcodes(const QImage& grayscale, bool qrCodesOnly, QList<BarcodeReader::Found>* found)
{
    // The image is viewed in place as one luminance byte per pixel. bytesPerLine is passed so that
    // padded rows are stepped over correctly; `grayscale` must be an 8-bit single-channel image.
    const ZXing::ImageView view(grayscale.constBits(), grayscale.width(), grayscale.height(), ZXing::ImageFormat::Lum,
                                int(grayscale.bytesPerLine()));
    // An empty format set leaves zxing to search for every format it supports.
    const ZXing::BarcodeFormats formats = qrCodesOnly ? ZXing::BarcodeFormats(ZXing::BarcodeFormat::QRCode) : ZXing::BarcodeFormats {};
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, ZXing::DecodeHints().setFormats(formats)))
        found->append({QString::fromUtf8(ZXing::ToString(result.format())), QString::fromStdString(result.text()), boundsOf(result.position())});
}
