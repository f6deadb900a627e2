#include "core/formats/CameraRawReader.h"

#include "core/formats/PictureLimits.h"
#include "core/formats/TiffDirectories.h"

#include <QColorSpace>

#include <libraw/libraw.h>

#include <memory>

namespace {

// A processor with the raw file opened from `data`, which must outlive it;
// none, with `reason` set, when LibRaw takes it for no raw file.
std::unique_ptr<LibRaw> opened(const QByteArray& data, QString* reason)
{
    if (TiffDirectories::isReadAsTiff(data) && !TiffDirectories::entriesLieInside(data)) {
        *reason = QStringLiteral("its TIFF directories point past the end of the file");
        return nullptr;
    }
    auto processor = std::make_unique<LibRaw>(); // large: never on the stack
    // LibRaw would print data errors to the standard error, where the log goes; they come back as results.
    processor->set_dataerror_handler([](void*, const char*, int) {}, nullptr);
    const int result = processor->open_buffer(const_cast<char*>(data.constData()), size_t(data.size()));
    if (result == LIBRAW_SUCCESS)
        return processor;
    *reason = QString::fromUtf8(libraw_strerror(result));
    return nullptr;
}

QSize uprightSizeOf(const LibRaw& processor)
{
    const libraw_image_sizes_t& sizes = processor.imgdata.sizes;
    const QSize developed(sizes.width, sizes.height);
    return (sizes.flip & 4) ? developed.transposed() : developed;
}

// The most sensor pixels one byte of a raw file holds: even the densest compression
// raw files use (lossy DNG, whose JPEG blocks of 64 samples take a few bits at least)
// stays far below it. LibRaw makes up the pixels of compressed data that is not there
// in black, so a file of a few bytes would be developed into a picture of the limits'
// size, taking seconds and gigabytes.
constexpr qint64 maxPixelsPerByte = 1024;

// The sensor and the developed picture stay within the limits, and the file has room
// for the sensor's data.
bool isAcceptable(const LibRaw& processor, qint64 fileBytes, QString* reason)
{
    const libraw_image_sizes_t& sizes = processor.imgdata.sizes;
    if (!PictureLimits::isAcceptable(QSize(sizes.raw_width, sizes.raw_height), reason)
        || !PictureLimits::isAcceptable(QSize(sizes.width, sizes.height), reason))
        return false;
    if (qint64(sizes.raw_width) * sizes.raw_height <= fileBytes * maxPixelsPerByte)
        return true;
    *reason = QStringLiteral("%1 bytes are too few for a sensor of %2 x %3 pixels").arg(fileBytes).arg(sizes.raw_width).arg(sizes.raw_height);
    return false;
}

bool succeeded(int result, QString* reason)
{
    if (result == LIBRAW_SUCCESS)
        return true;
    *reason = QString::fromUtf8(libraw_strerror(result));
    return false;
}

} // namespace

bool CameraRawReader::identifies(const QByteArray& data)
{
    QString reason;
    return bool(opened(data, &reason));
}

std::optional<QSize> CameraRawReader::uprightSize(const QByteArray& data, QString* reason)
{
    const std::unique_ptr<LibRaw> processor = opened(data, reason);
    if (!processor)
        return std::nullopt;
    return uprightSizeOf(*processor);
}

QImage CameraRawReader::decode(const QByteArray& data, QString* reason)
{
    const std::unique_ptr<LibRaw> processor = opened(data, reason);
    if (!processor || !isAcceptable(*processor, data.size(), reason))
        return {};
    libraw_output_params_t& params = processor->imgdata.params;
    params.use_camera_wb = 1;
    params.output_color = 1; // sRGB primaries, and sRGB's tone curve rather than BT.709's
    params.gamm[0] = 1 / 2.4;
    params.gamm[1] = 12.92;
    params.output_bps = 8;
    params.half_size = 0;
    int result = LIBRAW_SUCCESS;
    if (!succeeded(processor->unpack(), reason) || !succeeded(processor->dcraw_process(), reason))
        return {};
    libraw_processed_image_t* developed = processor->dcraw_make_mem_image(&result);
    if (!developed || !succeeded(result, reason) || developed->type != LIBRAW_IMAGE_BITMAP || developed->colors != 3 || developed->bits != 8) {
        LibRaw::dcraw_clear_mem(developed);
        if (reason->isEmpty())
            *reason = QStringLiteral("the developed picture is not 8-bit RGB");
        return {};
    }
    // The developed pixels, handed over without a copy.
    QImage image(developed->data, developed->width, developed->height, qsizetype(developed->width) * 3, QImage::Format_RGB888,
                 [](void* memory) { LibRaw::dcraw_clear_mem(static_cast<libraw_processed_image_t*>(memory)); }, developed);
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return image;
}
