#include "core/formats/CameraRawReader.h"

#include "core/formats/DecodedPixels.h"
#include "core/formats/PictureLimits.h"
#include "core/formats/TiffDirectories.h"

#include <QColorSpace>

#include <libraw/libraw.h>

#include <algorithm>
#include <memory>

namespace {

// A processor with the raw file opened from `data`, which must outlive it;
// none, with `reason` set, when LibRaw takes it for no raw file.
std::unique_ptr<LibRaw> opened(const QByteArray& data, QString* reason)
{
    const QList<qint64> structures = TiffDirectories::structuresIn(data);
    if (std::any_of(structures.begin(), structures.end(), [&](qint64 start) { return !TiffDirectories::entriesLieInside(data, start); })) {
        *reason = QStringLiteral("its TIFF directories point past the end of the file or at no image data");
        return nullptr;
    }
    auto processor = std::make_unique<LibRaw>(); // large: never on the stack
    // LibRaw would print data errors to the standard error, where the log goes; they are
    // counted, and the count refuses the picture.
    processor->set_dataerror_handler([](void*, const char*, int) {}, nullptr);
    const int result = processor->open_buffer(const_cast<char*>(data.constData()), size_t(data.size()));
    if (result == LIBRAW_SUCCESS)
        return processor;
    *reason = QString::fromUtf8(libraw_strerror(result));
    return nullptr;
}

// The size the sensor's pixels are shown at: pixels that are not square are stretched
// (across when wider than tall, down when taller than wide) to square ones.
QSize shownSize(const libraw_image_sizes_t& sizes)
{
    const double aspect = sizes.pixel_aspect > 0 ? sizes.pixel_aspect : 1;
    if (aspect < 1)
        return {sizes.width, int(std::min<double>(sizes.height / aspect + 0.5, PictureLimits::maxSide + 1))};
    return {int(std::min<double>(sizes.width * aspect + 0.5, PictureLimits::maxSide + 1)), sizes.height};
}

QSize uprightSizeOf(const LibRaw& processor)
{
    const libraw_image_sizes_t& sizes = processor.imgdata.sizes;
    const QSize shown = shownSize(sizes);
    return (sizes.flip & 4) ? shown.transposed() : shown;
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
        || !PictureLimits::isAcceptable(shownSize(sizes), reason))
        return false;
    if (qint64(sizes.raw_width) * sizes.raw_height <= fileBytes * maxPixelsPerByte)
        return true;
    *reason = QStringLiteral("%1 bytes are too few for a sensor of %2 x %3 pixels").arg(fileBytes).arg(sizes.raw_width).arg(sizes.raw_height);
    return false;
}

// Whether the `count` samples of each of `rows` rows, `pitch` bytes apart, are all the same.
template <typename Sample>
bool isUniform(const Sample* samples, qint64 rows, qint64 count, qint64 pitch)
{
    const auto* bytes = reinterpret_cast<const char*>(samples);
    for (qint64 row = 0; row < rows; ++row) {
        const auto* line = reinterpret_cast<const Sample*>(bytes + row * pitch);
        if (std::any_of(line, line + count, [&](Sample sample) { return sample != samples[0]; }))
            return false;
    }
    return true;
}

// Whether the sensor data LibRaw unpacked holds nothing: none at all, or one value
// everywhere, which is what LibRaw makes of data that is not there.
bool isEmpty(const libraw_rawdata_t& raw)
{
    const qint64 rows = raw.sizes.raw_height, width = raw.sizes.raw_width, pitch = raw.sizes.raw_pitch;
    if (raw.raw_image)
        return isUniform(raw.raw_image, rows, width, pitch);
    if (raw.color3_image)
        return isUniform(raw.color3_image[0], rows, width * 3, pitch);
    if (raw.color4_image)
        return isUniform(raw.color4_image[0], rows, width * 4, pitch);
    if (raw.float_image)
        return isUniform(raw.float_image, rows, width, pitch);
    if (raw.float3_image)
        return isUniform(raw.float3_image[0], rows, width * 3, pitch);
    return !raw.float4_image || isUniform(raw.float4_image[0], rows, width * 4, pitch);
}

// Whether the unpacked sensor data is the file's: decoded without a data error, and not empty.
bool isDecodedWhole(LibRaw& processor, QString* reason)
{
    if (processor.error_count() > 0) {
        *reason = QStringLiteral("its image data is corrupt or ends early");
        return false;
    }
    if (isEmpty(processor.imgdata.rawdata)) {
        *reason = QStringLiteral("its image data is empty");
        return false;
    }
    return true;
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
    if (!succeeded(processor->unpack(), reason) || !isDecodedWhole(*processor, reason)
        || !succeeded(processor->dcraw_process(), reason))
        return {};
    int width = 0;
    int height = 0;
    int colors = 0;
    int bits = 0;
    processor->get_mem_image_format(&width, &height, &colors, &bits);
    if (colors != 3 || bits != 8) {
        *reason = QStringLiteral("the developed picture is not 8-bit RGB");
        return {};
    }
    // Developed straight into the memory the pixels are handed on in, where lent.
    QImage image = DecodedPixels::image(QSize(width, height), QImage::Format_RGB888);
    if (image.isNull()) {
        *reason = QStringLiteral("no memory for the developed picture");
        return {};
    }
    if (!succeeded(processor->copy_mem_image(image.bits(), int(image.bytesPerLine()), 0), reason))
        return {};
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return image;
}
