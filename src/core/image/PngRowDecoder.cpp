#include "core/image/PngRowDecoder.h"

#include "core/formats/EmbeddedIccProfile.h"
#include "core/formats/PictureLimits.h"
#include "core/image/DrawnRowScaler.h"

#include <QColorSpace>
#include <QPointF>

#include <png.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace {

const QByteArray signature("\x89PNG\r\n\x1A\n", 8);
constexpr qsizetype interlaceAt = 28; // in the header chunk, which comes first

// The bytes libpng reads, where it stands in them, and the first error it reported.
struct Source {
    explicit Source(const QByteArray& bytes) : data(bytes) {}
    const QByteArray& data;
    qsizetype at = 0;
    QString error;
};

void readFrom(png_structp png, png_bytep buffer, size_t length)
{
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (qsizetype(length) > source->data.size() - source->at)
        png_error(png, "the data ends early");
    std::memcpy(buffer, source->data.constData() + source->at, length);
    source->at += qsizetype(length);
}

[[noreturn]] void keepError(png_structp png, png_const_charp message)
{
    auto* source = static_cast<Source*>(png_get_error_ptr(png));
    if (source->error.isEmpty())
        source->error = QString::fromUtf8(message);
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// A reader and its information, freed together.
struct Reader {
    explicit Reader(Source& source)
        : png(png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, &keepError, &ignoreWarning))
        , info(png ? png_create_info_struct(png) : nullptr)
    {
    }
    ~Reader() { png_destroy_read_struct(&png, &info, nullptr); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    png_structp png;
    png_infop info;
};

// The colour space the PNG states as Qt's reader takes it, for pictures whose ICC
// profile (if any) the converter cannot read from the file: a profile Qt can use,
// the sRGB chunk, the gamma with the primaries when they are stated. Not valid
// when it states none (the pixels are then taken for sRGB).
QColorSpace colorSpaceOf(png_structp png, png_infop info)
{
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length)) {
        const QColorSpace space = QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char*>(profile), qsizetype(length)));
        if (space.isValid())
            return space;
    }
    int intent = -1;
    if (png_get_sRGB(png, info, &intent) && intent >= 0 && intent <= 3)
        return QColorSpace::SRgb;
    double gamma = 0;
    if (!png_get_gAMA(png, info, &gamma) || gamma <= 0)
        return {};
    double white[2], red[2], green[2], blue[2];
    if (png_get_cHRM(png, info, &white[0], &white[1], &red[0], &red[1], &green[0], &green[1], &blue[0], &blue[1])) {
        const QColorSpace space(QPointF(white[0], white[1]), QPointF(red[0], red[1]), QPointF(green[0], green[1]),
                                QPointF(blue[0], blue[1]), QColorSpace::TransferFunction::Gamma, float(1 / gamma));
        if (space.isValid())
            return space;
    }
    return QColorSpace(QColorSpace::Primaries::SRgb, QColorSpace::TransferFunction::Gamma, float(1 / gamma));
}

// Has libpng hand out rows of four channels, 8 or 16 bits (in the machine's byte
// order) each: palettes and grey expanded, transparency made alpha, a filler
// where there is none. Returns the rows' format.
QImage::Format setUpRows(png_structp png, png_infop info)
{
    const int depth = png_get_bit_depth(png, info);
    const int type = png_get_color_type(png, info);
    const bool alpha = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    if (!alpha)
        png_set_filler(png, depth == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
    if (depth == 16 && QSysInfo::ByteOrder == QSysInfo::LittleEndian)
        png_set_swap(png);
    png_read_update_info(png, info);
    if (depth == 16)
        return alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64;
    return alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888;
}

// What the reading makes, owned outside the functions libpng may jump out of.
struct Drawing {
    QByteArray profile;
    QColorSpace colorSpace;
    std::vector<uchar> row;
    std::optional<DrawnRowScaler> scaler;
    bool rowsRead = false;
};

// Called with the jump armed: the header, then every row (those the drawing does
// not read as well, so that data ending early is told), then the end.
bool readDrawn(Reader& reader, const QRectF& part, QSize drawnSize, Drawing& drawing, QString* reason)
{
    png_set_read_fn(reader.png, png_get_error_ptr(reader.png), &readFrom);
    png_set_option(reader.png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON); // as Qt's reader does, for old encoders' streams
    png_read_info(reader.png, reader.info);
    const QSize size(int(png_get_image_width(reader.png, reader.info)), int(png_get_image_height(reader.png, reader.info)));
    if (!PictureLimits::isAcceptable(size, reason))
        return false;
    drawing.colorSpace = colorSpaceOf(reader.png, reader.info);
    const QImage::Format format = setUpRows(reader.png, reader.info);
    drawing.row.resize(png_get_rowbytes(reader.png, reader.info));
    if (drawing.row.size() != size_t(size.width()) * QImage::toPixelFormat(format).bitsPerPixel() / 8) {
        *reason = QStringLiteral("rows of an unexpected layout");
        return false;
    }
    drawing.scaler.emplace(size, part, drawnSize, format, drawing.profile, drawing.colorSpace);
    for (int y = 0; y < size.height(); ++y) {
        png_read_row(reader.png, drawing.row.data(), nullptr);
        drawing.scaler->addRow(y, drawing.row.data());
    }
    // Every pixel is in: what follows the last row (the end chunk, a checksum cut
    // off) loses nothing, so a fault there does not refuse the picture.
    drawing.rowsRead = true;
    png_read_end(reader.png, nullptr);
    return true;
}

// Arms the jump libpng takes on errors.
bool readArmed(Reader& reader, const QRectF& part, QSize drawnSize, Drawing& drawing, QString* reason)
{
    if (setjmp(png_jmpbuf(reader.png)))
        return drawing.rowsRead;
    return readDrawn(reader, part, drawnSize, drawing, reason);
}

} // namespace

bool PngRowDecoder::drawsByRows(const QByteArray& data)
{
    return data.startsWith(signature) && data.size() > interlaceAt && data[interlaceAt] == 0;
}

QImage PngRowDecoder::decodeDrawn(const QByteArray& data, const QRectF& part, QSize drawnSize, QString* reason)
{
    Source source(data);
    Reader reader(source);
    Drawing drawing;
    if (!drawsByRows(data) || !reader.info) {
        *reason = QStringLiteral("not a PNG to draw by rows");
        return {};
    }
    drawing.profile = EmbeddedIccProfile::in(data);
    if (!readArmed(reader, part, drawnSize, drawing, reason)) {
        if (reason->isEmpty())
            *reason = source.error;
        return {};
    }
    QImage drawn = drawing.scaler->result();
    if (drawn.isNull())
        *reason = QStringLiteral("no memory for the drawn picture");
    return drawn;
}
