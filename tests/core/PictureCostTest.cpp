// Pictures whose few bytes state far more pixels than they hold, or cost far more
// work than any real file: refused, or decoded at no more than the drawn size needs.

#include "PictureFormatFiles.h"
#include "core/formats/Jpeg2000Reader.h"
#include "core/image/ImageSource.h"
#include "core/image/JpegDecoder.h"
#include "core/image/PixelScaler.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <png.h>

namespace {

// How a test PNG is stored: its colour type and depth, the colour chunks it carries.
struct PngLayout {
    // The defaults give 8-bit RGB with no extra chunks and no interlacing. The test tables fill
    // the fields by position, so their order matters.
    int type = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    // A captureless function that adds colour chunks before the header is written; null adds none.
    void (*chunks)(png_structp, png_infop) = nullptr;
    bool interlaced = false;
};

// A PNG of 61 x 43 pixels written by libpng: samples that vary with x, y and the
// channel (palette indices run through 16 colours, the first 8 partly clear).
QByteArray pngFile(const PngLayout& layout)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    QByteArray file;
    // Output is appended to the QByteArray passed as the I/O pointer. The callback captures
    // nothing, so it converts to libpng's function pointer.
    png_set_write_fn(png, &file, [](png_structp p, png_bytep bytes, size_t length) {
        static_cast<QByteArray*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(bytes), qsizetype(length));
    }, nullptr);
    png_set_IHDR(png, info, 61, 43, layout.depth, layout.type, layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, 0, 0);
    png_color colours[16];
    png_byte clear[8];
    for (int i = 0; i < 16; ++i)
        colours[i] = {png_byte(i * 16), png_byte(255 - i * 9), png_byte(i * i)}, clear[i % 8] = png_byte(i * 36);
    if (layout.type == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, colours, 16), png_set_tRNS(png, info, clear, 8, nullptr);
    if (layout.chunks)
        layout.chunks(png, info);
    png_write_info(png, info);
    const int channels = png_get_channels(png, info);
    std::vector<png_byte> row(png_get_rowbytes(png, info));
    // png_set_interlace_handling returns the pass count, 7 for Adam7 and 1 otherwise. libpng then
    // takes every row once per pass, so 43 * pass rows are written.
    for (int pass = png_set_interlace_handling(png), y = 0; y < 43 * pass; ++y) {
        // The row is cleared first, because samples under 8 bits are ORed into place.
        std::fill(row.begin(), row.end(), 0);
        for (int at = 0, x = 0; at < 61 * channels; x = ++at / channels) {
            const int value = layout.type == PNG_COLOR_TYPE_PALETTE ? (x + y * 3) % 16
                                                                    : (x * 5003 + y * 3001 + at % channels * 20011 + x * y * 97) % 65536 >> (16 - layout.depth);
            if (layout.depth == 16)
                row[size_t(at * 2)] = png_byte(value >> 8), row[size_t(at * 2 + 1)] = png_byte(value);
            else
                row[size_t(at * layout.depth / 8)] |= png_byte(value << (8 - layout.depth - at * layout.depth % 8));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return file;
}

// How much the process's peak memory grew while `work` ran; -1 where the system does not tell.
qint64 peakGrowth(const std::function<void()>& work)
{
    const auto peak = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        const QByteArray text = status.open(QIODevice::ReadOnly) ? status.readAll() : QByteArray();
        const qsizetype at = text.indexOf("VmHWM:");
        // VmHWM is in kB, and the shift by 10 turns it into bytes; the result is -1 when the line
        // is absent.
        return at < 0 ? -1 : text.mid(at + 6, text.indexOf('\n', at) - at - 6).trimmed().split(' ').value(0).toLongLong() << 10;
    };
    QFile reset(QStringLiteral("/proc/self/clear_refs")); // "5" sets the peak to what the process holds now
    // Without a reset the peak could date from earlier work, so a failed reset returns -1 and the
    // caller skips.
    if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1 || !reset.flush())
        return -1;
    const qint64 before = peak();
    work();
    return before < 0 ? -1 : peak() - before;
}

} // namespace

TEST(PictureCost, Jpeg2000StatingMorePixelsThanItsBytesHoldIsRefused)
{
    // One tile of 13000 x 13000 pixels stated by a codestream of some hundred bytes.
    const QByteArray bomb = kova::test::patched(kova::test::jpeg2000File(kova::test::gradientPhoto(32, 32), true), "\xFF\x51", 4, {13000, 13000, 0, 0, 13000, 13000});
    // The bomb stays under 1000 bytes, so the refusal has to come from the stated size and not
    // from the data.
    ASSERT_LT(bomb.size(), 1000);
    platform::Error error;
    EXPECT_FALSE(ImageSource::create(bomb, &error));
    EXPECT_TRUE(error.message.contains(QStringLiteral("cannot hold a picture of 13000 x 13000 pixels"))) << error.message.toStdString();
}

TEST(PictureCost, Jpeg2000IsDecodedAtTheResolutionLevelTheSizeNeeds)
{
    const QByteArray file = kova::test::jpeg2000File(kova::test::gradientPhoto(1024, 768), true);
    // The smallest halving whose width and height both cover the wanted size is decoded. 1000 x 10
    // needs the full width, 300 x 200 fits in 512 x 384, 100 x 75 in 128 x 96, and 1 x 1 stops at
    // 32 x 24, which is 1024 / 32.
    const struct {
        QSize wanted;
        QSize decoded;
    } cases[] = {
        {{}, {1024, 768}},
        {{1024, 768}, {1024, 768}},
        {{1000, 10}, {1024, 768}},
        {{512, 384}, {512, 384}},
        {{300, 200}, {512, 384}},
        {{100, 75}, {128, 96}},
        {{1, 1}, {32, 24}}, // no further than the file's five levels
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(testing::Message() << item.wanted.width() << " x " << item.wanted.height());
        QString reason;
        EXPECT_EQ(Jpeg2000Reader::decodeCovering(file, item.wanted, &reason).size(), item.decoded) << reason.toStdString();
    }
    // The reduced decoding is the picture, not made-up samples.
    const auto source = ImageSource::create(file);
    ASSERT_TRUE(source);
    const QImage whole = source->createImage();
    // The mean difference from a smooth downscale of the full decode must be under 2.
    EXPECT_LT(kova::test::meanDifference(source->createImage(0, {256, 192}), whole.scaled(256, 192, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)), 2.0);
}

TEST(PictureCost, PngsDrawnRowByRowMatchTheWholePictureDecoded)
{
    const QByteArray displayP3 = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    // Static, so the captureless lambda below can read it and still convert to PngLayout's
    // function pointer.
    static QByteArray profile;
    profile = displayP3;
    const auto iccp = [](png_structp png, png_infop info) {
        png_set_iCCP(png, info, "P3", 0, reinterpret_cast<png_const_bytep>(profile.constData()), png_uint_32(profile.size()));
    };
    const auto gamma = [](png_structp png, png_infop info) { png_set_gAMA(png, info, 1 / 1.8); };
    // Colour described by gAMA and cHRM chunks rather than by a profile.
    const auto gammaAndPrimaries = [](png_structp png, png_infop info) {
        png_set_gAMA(png, info, 1 / 2.2);
        png_set_cHRM(png, info, 0.3127, 0.3290, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06);
    };
    const auto sRGB = [](png_structp png, png_infop info) { png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL); };
    const struct {
        const char* name;
        PngLayout layout;
    } cases[] = {
        {"rgb", {}},
        {"rgba", {PNG_COLOR_TYPE_RGB_ALPHA}},
        {"rgb 16 bits", {PNG_COLOR_TYPE_RGB, 16}},
        {"rgba 16 bits", {PNG_COLOR_TYPE_RGB_ALPHA, 16}},
        {"grey", {PNG_COLOR_TYPE_GRAY}},
        {"grey 16 bits", {PNG_COLOR_TYPE_GRAY, 16}},
        {"grey 1 bit", {PNG_COLOR_TYPE_GRAY, 1}},
        {"grey and alpha", {PNG_COLOR_TYPE_GRAY_ALPHA}},
        {"palette, partly clear", {PNG_COLOR_TYPE_PALETTE}},
        {"palette of 4 bits", {PNG_COLOR_TYPE_PALETTE, 4}},
        {"rgb with a Display P3 profile", {PNG_COLOR_TYPE_RGB, 8, iccp}},
        {"rgba 16 bits with a Display P3 profile", {PNG_COLOR_TYPE_RGB_ALPHA, 16, iccp}},
        {"rgb with a gamma", {PNG_COLOR_TYPE_RGB, 8, gamma}},
        {"rgb with a gamma and primaries", {PNG_COLOR_TYPE_RGB, 8, gammaAndPrimaries}},
        {"rgb with the sRGB chunk", {PNG_COLOR_TYPE_RGB, 8, sRGB}},
    };
    // Three drawings: the whole picture at its own size, the whole reduced to about a third, and a
    // part starting at a half pixel enlarged 1.5 times. Each drawing must stay within a mean
    // difference of 0.25 of PixelScaler applied to the whole decode.
    const struct {
        QRectF part;
        QSize drawn;
    } drawings[] = {{{0, 0, 61, 43}, {61, 43}}, {{0, 0, 61, 43}, {20, 14}}, {{10.5, 5, 30, 20}, {45, 30}}};
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        const auto source = ImageSource::create(pngFile(item.layout));
        ASSERT_TRUE(source);
        QImage whole = source->createImage();
        ASSERT_FALSE(whole.isNull());
        // Converted to premultiplied RGBA or to RGBX, so the comparison is made in one fixed
        // format.
        whole.convertTo(whole.hasAlphaChannel() ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBX8888);
        for (const auto& drawing : drawings) {
            platform::Error error;
            const QImage drawn = source->createDrawnImage(drawing.part, drawing.drawn, 1, &error);
            EXPECT_LT(kova::test::meanDifference(drawn, PixelScaler::scaled(whole, drawing.part, drawing.drawn)), 0.25) << error.message.toStdString();
        }
    }
    // Interlaced rows come in passes over the whole picture: such PNGs are drawn whole.
    const auto interlaced = ImageSource::create(pngFile({PNG_COLOR_TYPE_RGB, 8, nullptr, true}));
    ASSERT_TRUE(interlaced);
    // Drawn whole, an interlaced file must match the whole decode exactly.
    EXPECT_EQ(interlaced->createDrawnImage(QRectF(0, 0, 61, 43), {61, 43}, 1), interlaced->createImage().convertToFormat(QImage::Format_RGBX8888));
    // Nothing after the last row holds a pixel: a PNG whose end chunk is cut off is drawn whole.
    const QByteArray complete = pngFile({});
    // chopped(12) removes the IEND chunk, which is 12 bytes with no data: length, type and CRC.
    const auto endless = ImageSource::create(complete.chopped(12));
    ASSERT_TRUE(endless);
    platform::Error error;
    const QImage drawn = endless->createDrawnImage(QRectF(0, 0, 61, 43), {61, 43}, 1, &error);
    EXPECT_EQ(drawn, ImageSource::create(complete)->createDrawnImage(QRectF(0, 0, 61, 43), {61, 43}, 1)) << error.message.toStdString();
}

TEST(PictureCost, PngsOfFewBytesAndManyPixelsAreDrawnInTheMemoryOfTheDrawnSize)
{
    // 30000 x 8333 pixels of one colour, some hundred kilobytes; whole, in 4-byte pixels, 1000 MB.
    QImage blank(30000, 8333, QImage::Format_Mono);
    blank.fill(0);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && blank.save(&buffer, "PNG"));
    // Released before measuring, so the source picture's memory is not part of the measured
    // growth.
    blank = QImage();
    const auto source = ImageSource::create(png);
    ASSERT_TRUE(source);
    QImage drawn;
    const qint64 growth = peakGrowth([&] { drawn = source->createDrawnImage(QRectF(0, 0, 30000, 8333), {3000, 833}, 1); });
    // Without /proc support the growth is -1 and nothing can be measured.
    if (growth < 0)
        GTEST_SKIP() << "the system does not tell the process's peak memory";
    EXPECT_EQ(drawn.size(), QSize(3000, 833));
    // A tenth each way is 3000 x 833. Peak memory must grow by less than 100 MiB, a tenth of what
    // the whole decode would take.
    EXPECT_LT(growth, 100 << 20);
}

TEST(PictureCost, JpegsWithAProfileAreDrawnRowByRowInTheColoursOfTheWholePicture)
{
    QImage photo = kova::test::gradientPhoto(96, 64);
    // Saving embeds each wide-gamut space. decodeDrawn at full size must agree with the whole
    // decode through the image source within 0.25.
    for (const QColorSpace::NamedColorSpace space : {QColorSpace::DisplayP3, QColorSpace::AdobeRgb}) {
        photo.setColorSpace(space);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && photo.save(&buffer, "JPEG", 95));
        const QImage drawn = JpegDecoder::decodeDrawn(jpeg, QRectF(0, 0, 96, 64), {96, 64});
        EXPECT_LT(kova::test::meanDifference(drawn, ImageSource::create(jpeg)->createImage()), 0.25) << space;
    }
}
