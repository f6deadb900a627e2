#include "core/image/JpegDecoder.h"

#include "core/image/BitmapContext.h"
#include "core/formats/ColorProfileConverter.h"
#include "core/image/DrawnRowScaler.h"

#include <QColorSpace>

#include <cmath>
#include <cstdio> // jpeglib.h needs FILE
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace {

// libjpeg reports errors by calling `error_exit`, which must not return: it
// jumps back to the function that armed `jump`, keeping the message.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    char warning[JMSG_LENGTH_MAX]; // the first warning that lost no pixels
};

[[noreturn]] void jumpOut(j_common_ptr info)
{
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    if (info->err->msg_code == JERR_NO_BACKING_STORE) // libjpeg's way of saying the memory limit was reached
        std::snprintf(errors->message, sizeof errors->message, "the picture needs more memory to decode than allowed");
    else
        info->err->format_message(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// The memory libjpeg may take for one picture: the coefficients of the largest
// picture the limits allow in four components, as progressive pictures keep them all
// (even those decoded reduced, whose stored size the limits do not bound), and room
// for the rest.
constexpr long maxDecoderBytes = long(BitmapContext::maxPixels) * 4 * long(sizeof(JCOEF)) + (64L << 20);

// The most scans a JPEG may have. Cameras and editors write one (baseline) or up to
// a dozen or two (progressive: libjpeg's default script has 10, Photoshop's 3 to 5,
// optimising encoders some 20); each scan is a pass over all the coefficients, so a
// crafted picture of hundreds of scans that each refine a little would take a minute.
constexpr int maxScans = 100;

// Called by libjpeg as it reads; stops at the first scan past the limit.
void refuseEndlessScans(j_common_ptr info)
{
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number <= maxScans)
        return;
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    std::snprintf(errors->message, sizeof errors->message, "more than %d scans, more than any camera or editor writes", maxScans);
    std::longjmp(errors->jump, 1);
}

// Warnings after which every pixel is still the one stored: stray bytes between
// segments (some cameras write them), a marker of a newer version or of an unknown
// colour transform, an unusable colour profile.
bool losesNoPixels(int code)
{
    switch (code) {
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_ADOBE_XFORM:
    case JWRN_JFIF_MAJOR:
    case JWRN_BOGUS_ICC:
        return true;
    default:
        return false;
    }
}

// Any other warning means pixels were made up (data ending early, a corrupt segment):
// the picture cannot be decoded whole, which is an error; the others are kept to be logged.
void onMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return; // trace messages
    if (!losesNoPixels(info->err->msg_code))
        jumpOut(info);
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    if (errors->warning[0] == '\0')
        info->err->format_message(info, errors->warning);
}

// A decompressor over bytes; destroyed safely whether or not it was created
// (libjpeg frees nothing while its memory manager is unset).
struct Decompressor {
    explicit Decompressor(const QByteArray& bytes) : data(bytes)
    {
        std::memset(&info, 0, sizeof info);
        info.err = jpeg_std_error(&errors.base);
        errors.base.error_exit = jumpOut;
        errors.base.emit_message = onMessage;
        errors.message[0] = '\0';
        errors.warning[0] = '\0';
        progress.progress_monitor = refuseEndlessScans;
    }
    ~Decompressor() { jpeg_destroy_decompress(&info); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    const QByteArray& data;
    jpeg_decompress_struct info;
    ErrorManager errors;
    jpeg_progress_mgr progress{};
};

// What the header says; filled in by the functions that arm the jump, so that
// nothing they own needs destroying when libjpeg jumps out of them.
struct Picture {
    ColorProfileConverter::Colors colors = ColorProfileConverter::Colors::Gray;
    bool isGrayOrCmyk = false;
    bool needsConversion = false;
    QByteArray profile;
    QByteArray samples; // grey or CMYK
    QImage rgb;         // colour pictures decode straight into 4-byte pixels
    QSize size;
};

// True when pixels decoded as they are stored are sRGB: no profile, or an sRGB one.
bool isSRGB(const QByteArray& profile)
{
    return profile.isEmpty() || QColorSpace::fromIccProfile(profile) == QColorSpace(QColorSpace::SRgb);
}

// Called only after the jump is armed.
void readHeader(Decompressor& jpeg, Picture& picture)
{
    jpeg_create_decompress(&jpeg.info);
    jpeg.info.mem->max_memory_to_use = maxDecoderBytes;
    jpeg.info.progress = &jpeg.progress;
    jpeg_mem_src(&jpeg.info, reinterpret_cast<const unsigned char*>(jpeg.data.constData()), static_cast<unsigned long>(jpeg.data.size()));
    jpeg_save_markers(&jpeg.info, JPEG_APP0 + 2, 0xFFFF); // where the ICC profile lives
    jpeg_read_header(&jpeg.info, TRUE);
    JOCTET* profile = nullptr;
    unsigned int profileLength = 0;
    if (jpeg_read_icc_profile(&jpeg.info, &profile, &profileLength)) {
        picture.profile = QByteArray(reinterpret_cast<const char*>(profile), qsizetype(profileLength));
        std::free(profile);
    }
    const J_COLOR_SPACE space = jpeg.info.jpeg_color_space;
    if (space == JCS_CMYK || space == JCS_YCCK) {
        // Adobe applications store ink values inverted and say so with their marker.
        picture.colors = jpeg.info.saw_Adobe_marker ? ColorProfileConverter::Colors::InvertedCmyk : ColorProfileConverter::Colors::Cmyk;
        picture.isGrayOrCmyk = picture.needsConversion = true;
        jpeg.info.out_color_space = JCS_CMYK;
    } else if (space == JCS_GRAYSCALE) {
        picture.isGrayOrCmyk = true;
        picture.needsConversion = !picture.profile.isEmpty();
        jpeg.info.out_color_space = JCS_GRAYSCALE;
    } else {
        picture.needsConversion = !isSRGB(picture.profile);
        jpeg.info.out_color_space = JCS_EXT_RGBX;
    }
}

bool inspect(Decompressor& jpeg, Picture& picture)
{
    if (setjmp(jpeg.errors.jump))
        return false;
    readHeader(jpeg, picture);
    return true;
}

void fail(Decompressor& jpeg, const char* reason)
{
    std::snprintf(jpeg.errors.message, sizeof jpeg.errors.message, "%s", reason);
}

// The smallest DCT scaling (in eighths) that still covers `target`.
void chooseScale(jpeg_decompress_struct& info, QSize target)
{
    if (target.isEmpty())
        return;
    info.scale_denom = 8;
    for (unsigned int eighths = 1; eighths <= 8; ++eighths) {
        info.scale_num = eighths;
        jpeg_calc_output_dimensions(&info);
        if (int(info.output_width) >= target.width() && int(info.output_height) >= target.height())
            return;
    }
}

bool readSamples(Decompressor& jpeg, Picture& picture, QSize scaledSize)
{
    if (setjmp(jpeg.errors.jump))
        return false;
    readHeader(jpeg, picture);
    chooseScale(jpeg.info, scaledSize);
    jpeg_calc_output_dimensions(&jpeg.info);
    picture.size = QSize(int(jpeg.info.output_width), int(jpeg.info.output_height));
    if (!BitmapContext::isAcceptableSize(picture.size)) {
        std::snprintf(jpeg.errors.message, sizeof jpeg.errors.message, "picture too large (%d x %d pixels)",
                      picture.size.width(), picture.size.height());
        return false;
    }
    jpeg_start_decompress(&jpeg.info);
    const qsizetype bytesPerLine = qsizetype(jpeg.info.output_width) * jpeg.info.output_components;
    if (picture.isGrayOrCmyk)
        picture.samples.resize(bytesPerLine * jpeg.info.output_height);
    else
        picture.rgb = QImage(picture.size, QImage::Format_RGBX8888);
    if (picture.rgb.isNull() && !picture.isGrayOrCmyk) {
        fail(jpeg, "no memory for the picture");
        return false;
    }
    while (jpeg.info.output_scanline < jpeg.info.output_height) {
        const JDIMENSION y = jpeg.info.output_scanline;
        JSAMPROW row = picture.isGrayOrCmyk ? reinterpret_cast<JSAMPROW>(picture.samples.data() + bytesPerLine * y)
                                            : picture.rgb.scanLine(int(y));
        jpeg_read_scanlines(&jpeg.info, &row, 1);
    }
    // Reads on to the end of the picture, so that data ending after the last row is told.
    jpeg_finish_decompress(&jpeg.info);
    return true;
}

// `rgb`, converted into sRGB through `profile`.
QImage inSRGB(QImage rgb, const QByteArray& profile)
{
    if (!profile.isEmpty())
        return ColorProfileConverter::toSRGB(rgb, profile);
    rgb.setColorSpace(QColorSpace::SRgb);
    return rgb;
}

// Where the rows of a part come from, and what they go to.
struct Drawing {
    QByteArray profile;
    std::optional<DrawnRowScaler> scaler;
    std::vector<uchar> row;
    int firstRow = 0; // the decoded row the scaler's row 0 is
};

// Called with the jump armed by readDrawn. Picks the decoding scale, starts the
// decompressor and keeps to the rows and columns under `part`.
bool startDrawing(Decompressor& jpeg, const QRectF& part, QSize drawnSize, Drawing& drawing)
{
    const QSize stored(int(jpeg.info.image_width), int(jpeg.info.image_height));
    chooseScale(jpeg.info, QSize(int(std::ceil(drawnSize.width() * stored.width() / part.width() - 1e-6)),
                                 int(std::ceil(drawnSize.height() * stored.height() / part.height() - 1e-6))));
    jpeg_calc_output_dimensions(&jpeg.info);
    const double factorX = double(jpeg.info.output_width) / stored.width();
    const double factorY = double(jpeg.info.output_height) / stored.height();
    const QRectF scaledPart(part.x() * factorX, part.y() * factorY, part.width() * factorX, part.height() * factorY);
    const QRect covered = scaledPart.toAlignedRect() & QRect(0, 0, int(jpeg.info.output_width), int(jpeg.info.output_height));
    if (covered.isEmpty() || !BitmapContext::isAcceptableSize(covered.size())) {
        fail(jpeg, "the part lies outside the picture or is too large");
        return false;
    }
    jpeg.info.out_color_space = JCS_EXT_RGBX;
    jpeg_start_decompress(&jpeg.info);
    JDIMENSION left = JDIMENSION(covered.x());
    JDIMENSION width = JDIMENSION(covered.width());
    if (width < jpeg.info.output_width)
        jpeg_crop_scanline(&jpeg.info, &left, &width); // widens to whole blocks
    drawing.scaler.emplace(QSize(int(width), covered.height()), scaledPart.translated(-double(left), -covered.y()), drawnSize,
                           QImage::Format_RGBX8888, drawing.profile, QColorSpace());
    drawing.row.resize(size_t(width) * 4);
    drawing.firstRow = covered.y();
    return true;
}

// Called with the jump armed by readDrawn. Goes on to the end of the picture, the
// rows below the part skipped and the last one read into `row`, so that data ending
// early is told even where the part does not reach it.
void readToEnd(Decompressor& jpeg, std::vector<uchar>& row)
{
    const JDIMENSION height = jpeg.info.output_height;
    if (jpeg.info.output_scanline + 1 < height)
        jpeg_skip_scanlines(&jpeg.info, height - 1 - jpeg.info.output_scanline);
    if (jpeg.info.output_scanline < height) {
        JSAMPROW last = row.data();
        jpeg_read_scanlines(&jpeg.info, &last, 1);
    }
    jpeg_finish_decompress(&jpeg.info);
}

bool readDrawn(Decompressor& jpeg, Picture& picture, const QRectF& part, QSize drawnSize, Drawing& drawing)
{
    if (setjmp(jpeg.errors.jump))
        return false;
    readHeader(jpeg, picture);
    if (picture.isGrayOrCmyk && picture.needsConversion) {
        fail(jpeg, "the picture needs colour conversion");
        return false;
    }
    drawing.profile = picture.profile;
    if (!startDrawing(jpeg, part, drawnSize, drawing))
        return false;
    const int first = drawing.firstRow + drawing.scaler->firstRow();
    const int last = drawing.firstRow + drawing.scaler->lastRow();
    if (first > 0)
        jpeg_skip_scanlines(&jpeg.info, JDIMENSION(first));
    for (int y = first; y <= last; ++y) {
        JSAMPROW row = drawing.row.data();
        jpeg_read_scanlines(&jpeg.info, &row, 1);
        drawing.scaler->addRow(y - drawing.firstRow, drawing.row.data());
    }
    readToEnd(jpeg, drawing.row);
    return true;
}

} // namespace

bool JpegDecoder::needsColorConversion(const QByteArray& data)
{
    if (!data.startsWith("\xFF\xD8"))
        return false;
    Decompressor jpeg(data);
    Picture picture;
    return inspect(jpeg, picture) && picture.needsConversion;
}

QImage JpegDecoder::decode(const QByteArray& data, QSize scaledSize, QString* error, QString* warning)
{
    Decompressor jpeg(data);
    Picture picture;
    if (!readSamples(jpeg, picture, scaledSize)) {
        if (error)
            *error = QString::fromLocal8Bit(jpeg.errors.message);
        return {};
    }
    if (warning)
        *warning = QString::fromLocal8Bit(jpeg.errors.warning);
    QImage image = picture.isGrayOrCmyk
        ? ColorProfileConverter::toSRGB(picture.samples.constData(), picture.samples.size() / picture.size.height(), picture.size,
                                        {picture.colors}, picture.profile)
        : inSRGB(std::move(picture.rgb), picture.profile);
    if (scaledSize.isValid() && image.size() != scaledSize)
        image = image.scaled(scaledSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage JpegDecoder::decodeDrawn(const QByteArray& data, const QRectF& part, QSize drawnSize, QString* error, QString* warning)
{
    Decompressor jpeg(data);
    Picture picture;
    Drawing drawing;
    const bool readable = data.startsWith("\xFF\xD8") && !part.isEmpty() && !drawnSize.isEmpty();
    if (!readable || !readDrawn(jpeg, picture, part, drawnSize, drawing)) {
        if (error)
            *error = readable ? QString::fromLocal8Bit(jpeg.errors.message) : QStringLiteral("not a JPEG part to decode");
        return {};
    }
    if (warning)
        *warning = QString::fromLocal8Bit(jpeg.errors.warning);
    QImage image = drawing.scaler->result();
    if (image.isNull() && error)
        *error = QStringLiteral("no memory for the drawn picture");
    return image;
}
