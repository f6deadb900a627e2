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

#include <vector>

#include <png.h>

namespace {

QImage flat(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB888);
    picture.fill(QColor(90, 140, 200));
    return picture;
}

// How a test PNG is stored: its colour type and depth, the colour chunks it
// carries, interlaced or not.
struct PngLayout {
    int type = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    void (*chunks)(png_structp, png_infop) = nullptr;
    bool interlaced = false;
    bool flat = false; // every sample 0
};

// A sample of (x, y) in 16 bits: colours that vary in both directions and from
// channel to channel; the last of four channels, alpha, runs from clear to opaque.
int sampleAt(int x, int y, int channel, int channels)
{
    if (channels % 2 == 0 && channel == channels - 1)
        return std::min(65535, (x * 2100 + y * 1300) % 70000);
    return (x * 5003 + y * 3001 + channel * 20011 + x * y * 97) % 65536;
}

// A PNG of `width` x `height` samples from sampleAt (palette indices count through
// a palette of 16 colours, the first half partly clear), written by libpng.
QByteArray pngFile(int width, int height, const PngLayout& layout)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    QByteArray file;
    png_set_write_fn(png, &file, [](png_structp p, png_bytep bytes, size_t length) {
        static_cast<QByteArray*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(bytes), qsizetype(length));
    }, nullptr);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), layout.depth, layout.type,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const bool palette = layout.type == PNG_COLOR_TYPE_PALETTE;
    std::vector<png_color> colours(16);
    std::vector<png_byte> clear(8);
    for (int i = 0; i < 16; ++i)
        colours[size_t(i)] = {png_byte(i * 16), png_byte(255 - i * 9), png_byte(i * i)};
    for (int i = 0; i < 8; ++i)
        clear[size_t(i)] = png_byte(i * 36);
    if (palette) {
        png_set_PLTE(png, info, colours.data(), 16);
        png_set_tRNS(png, info, clear.data(), 8, nullptr);
    }
    if (layout.chunks)
        layout.chunks(png, info);
    png_write_info(png, info);
    const int channels = png_get_channels(png, info);
    std::vector<png_byte> row(png_get_rowbytes(png, info));
    for (int pass = 0; pass < png_set_interlace_handling(png); ++pass)
        for (int y = 0; y < height; ++y) {
            std::fill(row.begin(), row.end(), 0);
            for (int at = 0; at < width * channels; ++at) {
                const int x = at / channels, channel = at % channels;
                const int value = layout.flat ? 0 : palette ? (x + y * 3) % 16 : sampleAt(x, y, channel, channels) >> (16 - layout.depth);
                const int bit = at * layout.depth;
                if (layout.depth == 16)
                    row[size_t(at * 2)] = png_byte(value >> 8), row[size_t(at * 2 + 1)] = png_byte(value);
                else
                    row[size_t(bit / 8)] |= png_byte(value << (8 - layout.depth - bit % 8));
            }
            png_write_row(png, row.data());
        }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return file;
}

// The most memory the process has taken since the last call, in bytes; -1 where
// the system does not tell.
qint64 peakMemorySinceLast()
{
    QFile status(QStringLiteral("/proc/self/status"));
    qint64 peak = -1;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                peak = line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1)
        return -1;
    return peak;
}

// The largest difference of any channel of two pictures of 4-byte pixels.
int largestDifference(const QImage& first, const QImage& second)
{
    if (first.size() != second.size() || first.isNull())
        return 256;
    int largest = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width() * 4; ++x)
            largest = std::max(largest, std::abs(int(first.constScanLine(y)[x]) - int(second.constScanLine(y)[x])));
    return largest;
}

} // namespace

TEST(PictureCost, Jpeg2000StatingMorePixelsThanItsBytesHoldIsRefused)
{
    // One tile of 13000 x 13000 pixels stated by a codestream of some hundred bytes.
    const QByteArray bomb = kova::test::patched(kova::test::jpeg2000File(flat(32, 32), true), "\xFF\x51", 4, {13000, 13000, 0, 0, 13000, 13000});
    ASSERT_LT(bomb.size(), 1000);
    platform::Error error;
    EXPECT_FALSE(ImageSource::create(bomb, &error));
    EXPECT_TRUE(error.message.contains(QStringLiteral("cannot hold a picture of 13000 x 13000 pixels"))) << error.message.toStdString();
}

TEST(PictureCost, Jpeg2000IsDecodedAtTheResolutionLevelTheSizeNeeds)
{
    const QByteArray file = kova::test::jpeg2000File(kova::test::gradientPhoto(1024, 768), true);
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
    EXPECT_LT(kova::test::meanDifference(source->createImage(0, {256, 192}), whole.scaled(256, 192, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)), 2.0);
}

TEST(PictureCost, PngsDrawnRowByRowMatchTheWholePictureDecoded)
{
    const QByteArray displayP3 = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    static QByteArray profile;
    profile = displayP3;
    const auto iccp = [](png_structp png, png_infop info) {
        png_set_iCCP(png, info, "P3", 0, reinterpret_cast<png_const_bytep>(profile.constData()), png_uint_32(profile.size()));
    };
    const auto gamma = [](png_structp png, png_infop info) { png_set_gAMA(png, info, 1 / 1.8); };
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
    const struct {
        QRectF part;
        QSize drawn;
    } drawings[] = {{{0, 0, 61, 43}, {61, 43}}, {{0, 0, 61, 43}, {20, 14}}, {{10.5, 5, 30, 20}, {45, 30}}};
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        const auto source = ImageSource::create(pngFile(61, 43, item.layout));
        ASSERT_TRUE(source);
        QImage whole = source->createImage();
        ASSERT_FALSE(whole.isNull());
        whole.convertTo(whole.hasAlphaChannel() ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBX8888);
        for (const auto& drawing : drawings) {
            platform::Error error;
            const QImage drawn = source->createDrawnImage(drawing.part, drawing.drawn, 1, &error);
            EXPECT_LE(largestDifference(drawn, PixelScaler::scaled(whole, drawing.part, drawing.drawn)), 1) << error.message.toStdString();
        }
    }
    // Interlaced rows come in passes over the whole picture: such PNGs are drawn whole.
    const auto interlaced = ImageSource::create(pngFile(61, 43, {PNG_COLOR_TYPE_RGB_ALPHA, 8, nullptr, true}));
    ASSERT_TRUE(interlaced);
    const QImage whole = interlaced->createImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(largestDifference(interlaced->createDrawnImage(QRectF(0, 0, 61, 43), {61, 43}, 1), whole), 0);
}

TEST(PictureCost, PngsOfFewBytesAndManyPixelsAreDrawnInTheMemoryOfTheDrawnSize)
{
    // 30000 x 8333 pixels of one colour compress to some hundred kilobytes; whole, in
    // 4-byte pixels, they would take 1000 MB.
    const auto source = ImageSource::create(pngFile(30000, 8333, {PNG_COLOR_TYPE_GRAY, 1, nullptr, false, true}));
    ASSERT_TRUE(source);
    if (peakMemorySinceLast() < 0)
        GTEST_SKIP() << "the system does not tell the process's peak memory";
    const QImage drawn = source->createDrawnImage(QRectF(0, 0, 30000, 8333), {3000, 833}, 1);
    const qint64 peak = peakMemorySinceLast();
    EXPECT_EQ(drawn.size(), QSize(3000, 833));
    EXPECT_LT(peak, 200 << 20);
}

TEST(PictureCost, JpegsWithAProfileAreDrawnRowByRowInTheColoursOfTheWholePicture)
{
    QImage photo = kova::test::gradientPhoto(96, 64);
    QByteArray jpeg;
    for (const QColorSpace::NamedColorSpace space : {QColorSpace::DisplayP3, QColorSpace::AdobeRgb, QColorSpace::SRgb}) {
        SCOPED_TRACE(QColorSpace(space).description().toStdString());
        photo.setColorSpace(space);
        jpeg.clear();
        QBuffer buffer(&jpeg);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && photo.save(&buffer, "JPEG", 95));
        const auto source = ImageSource::create(jpeg);
        ASSERT_TRUE(source);
        QString error;
        const QImage drawn = JpegDecoder::decodeDrawn(jpeg, QRectF(0, 0, 96, 64), {96, 64}, &error);
        EXPECT_LE(largestDifference(drawn, source->createImage().convertToFormat(QImage::Format_RGBX8888)), 1) << error.toStdString();
    }
}
