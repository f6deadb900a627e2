#include "core/formats/TiffReader.h"

#include "core/formats/BlockReducer.h"
#include "core/formats/ColorProfileConverter.h"
#include "core/formats/PictureLimits.h"
#include "core/formats/ReleasedBy.h"
#include "platform/Log.h"

#include <QTransform>

#include <tiffio.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

using Tiff = std::unique_ptr<TIFF, ReleasedBy<&TIFFClose>>;

// The most memory libtiff may take at once (a strip, a tile, a table): the largest
// strip of a picture within the limits, of four 16-bit samples a pixel.
constexpr tmsize_t maxSingleAllocation = tmsize_t(PictureLimits::maxPixels) * 8;

// About how much memory a band of decoded rows takes.
constexpr qint64 bandBytes = qint64(8) << 20;

// The bytes libtiff reads, where it stands in them, and the first error it reported.
struct MemoryFile {
    explicit MemoryFile(const QByteArray& bytes) : data(bytes) {}
    const QByteArray& data;
    qint64 at = 0;
    QString error;
};

tmsize_t readFrom(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    const qint64 count = std::clamp<qint64>(file->data.size() - file->at, 0, size);
    if (count > 0)
        memcpy(buffer, file->data.constData() + file->at, size_t(count));
    file->at += count;
    return tmsize_t(count);
}

tmsize_t refuseWriting(thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t seekIn(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(handle);
    const qint64 from = whence == SEEK_CUR ? file->at : whence == SEEK_END ? file->data.size() : 0;
    const qint64 to = from + qint64(offset);
    if (offset > toff_t(std::numeric_limits<qint64>::max()) || to < 0)
        return toff_t(-1);
    file->at = to; // past the end reads nothing
    return toff_t(to);
}

int closeNothing(thandle_t)
{
    return 0;
}

toff_t sizeOf(thandle_t handle)
{
    return toff_t(static_cast<MemoryFile*>(handle)->data.size());
}

int mapNothing(thandle_t, void**, toff_t*)
{
    return 0;
}

void unmapNothing(thandle_t, void*, toff_t) {}

QString formatted(const char* module, const char* format, va_list arguments)
{
    char message[512];
    vsnprintf(message, sizeof message, format, arguments);
    return module && *module ? QStringLiteral("%1: %2").arg(QString::fromUtf8(module), QString::fromUtf8(message))
                             : QString::fromUtf8(message);
}

int keepError(TIFF*, void* user, const char* module, const char* format, va_list arguments)
{
    auto* file = static_cast<MemoryFile*>(user);
    if (file->error.isEmpty())
        file->error = formatted(module, format, arguments);
    return 1; // handled: nothing reaches the global handlers
}

int logWarning(TIFF*, void*, const char* module, const char* format, va_list arguments)
{
    platform::Log::log(QStringLiteral("TIFF picture: %1").arg(formatted(module, format, arguments)));
    return 1;
}

Tiff opened(MemoryFile& file)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, &keepError, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &logWarning, &file);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, maxSingleAllocation);
    // "m": never mapped, read through the functions above.
    Tiff tiff(TIFFClientOpenExt("TIFF", "rm", &file, &readFrom, &refuseWriting, &seekIn, &closeNothing, &sizeOf, &mapNothing,
                                &unmapNothing, options));
    TIFFOpenOptionsFree(options);
    return tiff;
}

// The first directory's picture as stored: its size and its orientation (EXIF 1-8).
struct Stored {
    QSize size;
    int orientation = 1;
};

bool swapsSides(int orientation)
{
    return orientation >= 5;
}

// The stored picture of an opened file that libtiff can turn into RGBA and that
// stays within the limits.
std::optional<Stored> describe(TIFF* tiff, const MemoryFile& file, QString* reason)
{
    quint32 width = 0, height = 0;
    quint16 orientation = ORIENTATION_TOPLEFT;
    char message[1024] = {};
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height)) {
        *reason = file.error.isEmpty() ? QStringLiteral("the TIFF directory has no size") : file.error;
        return std::nullopt;
    }
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    const QSize size(int(std::min<quint32>(width, INT_MAX)), int(std::min<quint32>(height, INT_MAX)));
    if (!PictureLimits::isAcceptable(size, reason))
        return std::nullopt;
    if (!TIFFRGBAImageOK(tiff, message) || !file.error.isEmpty()) {
        *reason = file.error.isEmpty() ? QString::fromUtf8(message) : file.error;
        return std::nullopt;
    }
    return Stored{size, orientation >= 1 && orientation <= 8 ? int(orientation) : 1};
}

// `image` (as stored) turned upright by `orientation`.
QImage upright(const QImage& image, int orientation)
{
    switch (orientation) {
    case 2: return image.mirrored(true, false);
    case 3: return image.mirrored(true, true);
    case 4: return image.mirrored(false, true);
    case 5: return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6: return image.transformed(QTransform().rotate(90));
    case 7: return image.transformed(QTransform().rotate(270)).mirrored(true, false);
    case 8: return image.transformed(QTransform().rotate(270));
    default: return image;
    }
}

// The rows a band holds: whole strips or tile rows, so that libtiff decodes each once.
int bandRows(TIFF* tiff, const QSize& size)
{
    quint32 unit = 1;
    if (TIFFIsTiled(tiff))
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &unit);
    else
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &unit);
    unit = std::clamp<quint32>(unit, 1, quint32(size.height()));
    const qint64 rowsInBand = std::max<qint64>(1, bandBytes / (qint64(size.width()) * 4));
    return int(std::max<qint64>(1, rowsInBand / unit) * unit);
}

// The file's ICC profile; empty when it has none.
QByteArray profileOf(TIFF* tiff)
{
    quint32 length = 0;
    const char* profile = nullptr;
    if (!TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &length, &profile) || !profile)
        return {};
    return QByteArray(profile, qsizetype(length));
}

// How the colour converter takes the samples of a picture stored in strips of
// interleaved grey, RGB or CMYK samples of 8 or 16 bits (and unassociated alpha at
// most); none for other pictures, which libtiff turns into RGBA.
std::optional<ColorProfileConverter::Layout> sampleLayout(TIFF* tiff)
{
    using Colors = ColorProfileConverter::Colors;
    quint16 photometric = 0, bits = 0, samples = 0, planes = 0, format = 0, inks = 0, extras = 0;
    quint16* extra = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planes);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inks);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extras, &extra);
    const std::optional<Colors> colors = photometric == PHOTOMETRIC_MINISBLACK ? std::optional(Colors::Gray)
        : photometric == PHOTOMETRIC_RGB                                         ? std::optional(Colors::Rgb)
        : photometric == PHOTOMETRIC_SEPARATED && inks == INKSET_CMYK            ? std::optional(Colors::Cmyk)
                                                                                 : std::nullopt;
    const int colorSamples = colors == Colors::Gray ? 1 : colors == Colors::Rgb ? 3 : 4;
    const bool alpha = extras == 1 && extra && extra[0] == EXTRASAMPLE_UNASSALPHA;
    if (!colors || TIFFIsTiled(tiff) || planes != PLANARCONFIG_CONTIG || format != SAMPLEFORMAT_UINT || (bits != 8 && bits != 16)
        || samples != colorSamples + (alpha ? 1 : 0))
        return std::nullopt;
    using Depth = ColorProfileConverter::Depth;
    return ColorProfileConverter::Layout{*colors, bits == 16 ? Depth::Bits16 : Depth::Bits8, alpha, false};
}

// Decodes the stored picture's samples band by band, whole strips at a time, and
// hands them to `reducer` in sRGB, converted through `profile`; false, with
// `reason` set, on any error libtiff reports. `unusable` says whether the profile
// could not be used.
bool decodeSamplesInto(TIFF* tiff, MemoryFile& file, const Stored& stored, ColorProfileConverter::Layout layout,
                       const QByteArray& profile, BlockReducer& reducer, QString* reason, bool* unusable)
{
    quint32 rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<quint32>(rowsPerStrip, 1, quint32(stored.size.height()));
    const int rows = bandRows(tiff, stored.size);
    const qint64 lineBytes = TIFFScanlineSize64(tiff);
    std::vector<uchar> band;
    for (int row = 0; row < stored.size.height(); row += rows) {
        const int count = std::min(rows, stored.size.height() - row);
        band.resize(size_t(lineBytes * count));
        for (int strip = row; strip < row + count; strip += int(rowsPerStrip)) {
            const qint64 bytes = lineBytes * std::min<qint64>(rowsPerStrip, row + count - strip);
            if (TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, quint32(strip), 0), band.data() + lineBytes * (strip - row), bytes) != bytes
                || !file.error.isEmpty()) {
                *reason = file.error.isEmpty() ? QStringLiteral("a strip of the picture ends early") : file.error;
                return false;
            }
        }
        bool used = true;
        QImage converted = ColorProfileConverter::toSRGB(band.data(), lineBytes, QSize(stored.size.width(), count), layout, profile, &used);
        if (layout.alpha)
            converted = converted.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        if (converted.isNull()) {
            *reason = QStringLiteral("no memory for the picture");
            return false;
        }
        *unusable = !used;
        reducer.add(converted.constBits(), count, converted.bytesPerLine());
    }
    return true;
}

using RgbaImage = std::unique_ptr<TIFFRGBAImage, ReleasedBy<&TIFFRGBAImageEnd>>;

// Decodes the stored picture band by band into `reducer`; false, with `reason` set,
// on any error libtiff reports.
bool decodeInto(TIFFRGBAImage& rgba, MemoryFile& file, const Stored& stored, BlockReducer& reducer, QString* reason)
{
    // Rows as stored, top first: the orientation is applied afterwards, to the result.
    rgba.req_orientation = ORIENTATION_TOPLEFT;
    rgba.orientation = ORIENTATION_TOPLEFT;
    const int rows = bandRows(rgba.tif, stored.size);
    std::vector<quint32> band;
    for (int row = 0; row < stored.size.height(); row += rows) {
        const int count = std::min(rows, stored.size.height() - row);
        band.assign(size_t(stored.size.width()) * size_t(count), 0);
        rgba.row_offset = row;
        if (!TIFFRGBAImageGet(&rgba, band.data(), quint32(stored.size.width()), quint32(count)) || !file.error.isEmpty()) {
            *reason = file.error.isEmpty() ? QStringLiteral("the picture's data cannot be decoded") : file.error;
            return false;
        }
        reducer.add(reinterpret_cast<const uchar*>(band.data()), count, qsizetype(stored.size.width()) * 4);
    }
    return true;
}

QImage decodeReduced(const QByteArray& data, QSize size, QString* reason)
{
    MemoryFile file(data);
    const Tiff tiff = opened(file);
    if (!tiff) {
        *reason = file.error.isEmpty() ? QStringLiteral("not a TIFF file") : file.error;
        return {};
    }
    const std::optional<Stored> stored = describe(tiff.get(), file, reason);
    if (!stored)
        return {};
    const QByteArray profile = profileOf(tiff.get());
    const std::optional<ColorProfileConverter::Layout> samples = profile.isEmpty() ? std::nullopt : sampleLayout(tiff.get());
    const QSize storedTarget = swapsSides(stored->orientation) ? size.transposed() : size;
    TIFFRGBAImage rgba;
    char message[1024] = {};
    if (!samples && !TIFFRGBAImageBegin(&rgba, tiff.get(), 1, message)) {
        *reason = file.error.isEmpty() ? QString::fromUtf8(message) : file.error;
        return {};
    }
    const RgbaImage ending(samples ? nullptr : &rgba);
    const bool alpha = samples ? samples->alpha : rgba.alpha != 0;
    BlockReducer reducer(stored->size, BlockReducer::factorsFor(stored->size, storedTarget),
                         alpha ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBX8888);
    if (reducer.result().isNull()) {
        *reason = QStringLiteral("no memory for the picture");
        return {};
    }
    bool unusable = false;
    if (samples ? !decodeSamplesInto(tiff.get(), file, *stored, *samples, profile, reducer, reason, &unusable)
                : !decodeInto(rgba, file, *stored, reducer, reason))
        return {};
    // A profile of pictures libtiff turned into RGBA converts the result.
    QImage image = samples || profile.isEmpty() ? reducer.result() : ColorProfileConverter::toSRGB(reducer.result(), profile);
    if (image.isNull())
        *reason = QStringLiteral("no memory for the picture");
    if (unusable)
        image.setText(QString::fromLatin1(ColorProfileConverter::unusableProfileKey), QStringLiteral("1"));
    return upright(image, stored->orientation);
}

} // namespace

std::optional<QSize> TiffReader::uprightSize(const QByteArray& data, QString* reason)
{
    MemoryFile file(data);
    const Tiff tiff = opened(file);
    if (!tiff) {
        *reason = file.error.isEmpty() ? QStringLiteral("not a TIFF file") : file.error;
        return std::nullopt;
    }
    const std::optional<Stored> stored = describe(tiff.get(), file, reason);
    if (!stored)
        return std::nullopt;
    return swapsSides(stored->orientation) ? stored->size.transposed() : stored->size;
}

QImage TiffReader::decode(const QByteArray& data, QString* reason)
{
    return decodeReduced(data, QSize(), reason);
}

QImage TiffReader::decodeCovering(const QByteArray& data, QSize size, QString* reason)
{
    return decodeReduced(data, size, reason);
}
