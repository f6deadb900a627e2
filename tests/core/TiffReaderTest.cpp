/*
 * Tests the TIFF path of ImageSource against libtiff's own decoding and against sRGB references.
 * Files are built in memory by kova::test::tiffFile from a picture and a TiffLayout, then opened
 * with ImageSource::create and decoded with createImage. For each photometric, the result is
 * compared pixel for pixel with libtiffRead, which writes the bytes to a temporary file and reads
 * them back through TIFFReadRGBAImageOriented. Further tests cover ICC conversion at 8 and 16 bits
 * and orientation tags. The last test measures the peak resident memory of a reduced decode
 * through /proc/self.
 */
#include "FileFixtures.h"
#include "PictureFormatFiles.h"
#include "TestProfiles.h"
#include "core/formats/ColorProfileConverter.h"
#include "core/image/ImageSource.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using kova::test::TiffLayout;

// A picture of colour gradients whose alpha falls from opaque at the top to clear at the
// bottom, when `withAlpha`.
QImage photo(int width, int height, bool withAlpha)
{
    // The gradient is converted to ARGB32 first, so that pixel and setPixel work on 32-bit words
    // with alpha in the top eight bits.
    QImage picture = kova::test::gradientPhoto(width, height).convertToFormat(QImage::Format_ARGB32);
    // withAlpha sits in the loop condition, so an opaque picture skips the loop at once. Alpha is
    // 255 - 255*y/height in integer arithmetic: with height 45, row 0 gets 255 and row 44 gets 255
    // - 249 = 6, near clear but not zero.
    for (int y = 0; withAlpha && y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, (picture.pixel(x, y) & 0xFFFFFF) | (quint32(255 - 255 * y / height) << 24));
    return picture;
}

// What libtiff's own RGBA read makes of `file`: top row first, premultiplied.
QImage libtiffRead(const QByteArray& file)
{
    // The temporary folder and its file are removed when folder goes out of scope, which happens
    // after TIFFClose has run.
    const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("picture.tif"));
    kova::test::writeFile(path, file);
    // TIFFOpen works on a path, hence the round trip through a file on disk.
    TIFF* tiff = TIFFOpen(path.toLocal8Bit().constData(), "r");
    quint32 width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    // The raster must be width*height contiguous words. Rows of 4*width bytes need no padding, so
    // bits() is one contiguous raster.
    QImage image(int(width), int(height), QImage::Format_RGBA8888_Premultiplied); // libtiff's ABGR words, little-endian
    // ORIENTATION_TOPLEFT asks libtiff for the top row first, so no flip is needed. The final 1
    // stops the read on an error, and a failed read returns a null image.
    const bool read = TIFFReadRGBAImageOriented(tiff, width, height, reinterpret_cast<quint32*>(image.bits()), ORIENTATION_TOPLEFT, 1);
    TIFFClose(tiff);
    return read ? image : QImage();
}

// A size the kernel reports for the process ("VmRSS", "VmHWM": its resident memory now
// and at its peak since the peak was last reset), in bytes.
qint64 statusBytes(const std::string& key)
{
    // Lines read like "VmRSS:   12345 kB". Matching key plus ':' at position 0 keeps one key from
    // matching another that starts with it, and the kB figure is turned into bytes.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key + ':', 0) == 0)
            return std::stoll(line.substr(key.size() + 1)) * 1024;
    }
    // -1 marks a key that was not found, or a file that could not be read.
    return -1;
}

} // namespace

// Each layout in the table is written by tiffFile and decoded both by ImageSource and by libtiff.
// The case named "RGB, 8 bits" uses a default TiffLayout.
TEST(TiffReader, ReadsEveryPhotometricAsLibtiffDoes)
{
    const QImage opaque = photo(61, 45, false);
    const QImage translucent = photo(61, 45, true);
    // The palette collects the first 256 distinct colours met in row order. Once it is full, no
    // more are added, and convertToFormat maps any later colour to its closest entry.
    QVector<QRgb> palette;
    for (int y = 0; y < opaque.height(); ++y)
        for (int x = 0; x < opaque.width() && palette.size() < 256; ++x)
            if (!palette.contains(opaque.pixel(x, y)))
                palette.append(opaque.pixel(x, y));
    // Converting back to ARGB32 gives a true-colour picture made only of palette entries. The same
    // palette goes to tiffFile, so the stored indices reproduce these pixels.
    const QImage paletted = opaque.convertToFormat(QImage::Format_Indexed8, palette).convertToFormat(QImage::Format_ARGB32);
    const struct {
        const char* name;
        QImage picture;
        TiffLayout layout;
    } cases[] = {
        {"RGB, 8 bits", opaque, {}},
        {"RGB, 16 bits", opaque, {PHOTOMETRIC_RGB, 16}},
        {"RGB, 8 bits, in tiles", opaque, {PHOTOMETRIC_RGB, 8, false, COMPRESSION_ADOBE_DEFLATE, ORIENTATION_TOPLEFT, 16}},
        {"RGB and alpha, 8 bits", translucent, {PHOTOMETRIC_RGB, 8, true}},
        {"RGB and alpha, 16 bits, LZW", translucent, {PHOTOMETRIC_RGB, 16, true, COMPRESSION_LZW}},
        {"grey, 8 bits", opaque, {PHOTOMETRIC_MINISBLACK}},
        {"grey, 16 bits, uncompressed", opaque, {PHOTOMETRIC_MINISBLACK, 16, false, COMPRESSION_NONE}},
        {"palette", paletted, {PHOTOMETRIC_PALETTE}},
        {"CMYK", opaque, {PHOTOMETRIC_SEPARATED}},
        {"YCbCr in JPEG", opaque, {PHOTOMETRIC_YCBCR, 8, false, COMPRESSION_JPEG}},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        const QByteArray file = kova::test::tiffFile(item.picture, item.layout, palette);
        const QImage expected = libtiffRead(file);
        ASSERT_FALSE(expected.isNull());
        const auto source = ImageSource::create(file);
        ASSERT_TRUE(source);
        QImage image = source->createImage();
        // Only layouts with alpha set may yield an image with an alpha channel, so the grey,
        // palette and CMYK cases must come out opaque.
        EXPECT_EQ(image.hasAlphaChannel(), item.layout.alpha);
        // Both sides are brought to premultiplied RGBA8888, the format libtiffRead returns,
        // because the mean difference must be exactly 0.
        image = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        EXPECT_EQ(kova::test::meanDifference(image, expected), 0);
    }
}

// The pixels of a TIFF with an ICC profile come out in sRGB, converted from the profile's
// colours, whether the converter takes its samples or libtiff's RGBA.
TEST(TiffReader, ConvertsTheColoursOfItsProfile)
{
    // Tagging the picture as Display P3 and converting it to sRGB gives the reference. The ASSERT
    // checks that the two differ by more than 5, so a profile that was ignored would fail the
    // test.
    QImage picture = photo(32, 24, false);
    picture.setColorSpace(QColorSpace::DisplayP3);
    const QImage inSRGB = picture.convertedToColorSpace(QColorSpace::SRgb);
    ASSERT_GT(kova::test::meanDifference(picture, inSRGB), 5);
    const struct {
        const char* name;
        TiffLayout layout;
        double tolerance;
    } cases[] = {
        {"RGB samples", {}, 1},
        {"YCbCr in JPEG", {PHOTOMETRIC_YCBCR, 8, false, COMPRESSION_JPEG}, 4},
    };
    // Lossy JPEG coding of YCbCr is allowed a mean difference of 4, against 1 for plain RGB
    // samples.
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        TiffLayout layout = item.layout;
        // The profile travels in the layout, so tiffFile embeds it while the stored pixel values
        // stay those of picture.
        layout.profile = picture.colorSpace().iccProfile();
        const auto source = ImageSource::create(kova::test::tiffFile(picture, layout));
        ASSERT_TRUE(source);
        EXPECT_LE(kova::test::meanDifference(source->createImage(), inSRGB), item.tolerance);
    }
}

// Samples of 16 bits go through their profile at 16 bits: linear grey in the darkest
// sixty-fourth of its range, which 8 bits would flatten to four steps, keeps its shadows.
TEST(TiffReader, ConvertsSixteenBitSamplesThroughTheirProfileWhole)
{
    // The file is written with libtiff directly. It holds one row of 256 grey samples at 16 bits
    // and a grey profile made by greyProfile with D50 and 1.0.
    const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("shadows.tif"));
    TIFF* tiff = TIFFOpen(path.toLocal8Bit().constData(), "w");
    for (const auto& [tag, value] : std::initializer_list<std::pair<ttag_t, quint32>>{{TIFFTAG_IMAGEWIDTH, 256}, {TIFFTAG_IMAGELENGTH, 1},
             {TIFFTAG_BITSPERSAMPLE, 16}, {TIFFTAG_SAMPLESPERPIXEL, 1}, {TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK}})
        TIFFSetField(tiff, tag, value);
    const QByteArray profile = kova::test::saved(kova::test::greyProfile(cmsD50_xyY(), 1.0));
    TIFFSetField(tiff, TIFFTAG_ICCPROFILE, quint32(profile.size()), profile.constData());
    std::vector<quint16> row(256);
    // Sample x is 4*x, so the row runs from 0 to 1020 of 65535. At x = 64, sample 256 scaled to 8
    // bits is 256/257, about 1.
    for (int x = 0; x < 256; ++x)
        row[size_t(x)] = quint16(4 * x);
    TIFFWriteScanline(tiff, row.data(), 0, 0);
    TIFFClose(tiff);
    const auto source = ImageSource::create(path);
    ASSERT_TRUE(source);
    using Converter = ColorProfileConverter;
    // The reference comes from the converter fed the 16-bit samples directly; 512 is the row
    // length in bytes, 256 samples of two bytes each.
    const QImage expected = Converter::toSRGB(row.data(), 512, QSize(256, 1), {Converter::Colors::Gray, Converter::Depth::Bits16}, profile);
    ASSERT_GT(qRed(expected.pixel(64, 0)), 5); // where 8 bits would have left 1
    EXPECT_EQ(kova::test::meanDifference(source->createImage(), expected), 0);
}

// Each stored picture is the upright one turned so that its orientation tag turns it back. The
// reported pixel width must be 40, the upright width, even where the stored picture is 30 wide.
TEST(TiffReader, TurnsThePictureUprightByItsOrientation)
{
    const QImage upright = photo(40, 30, false);
    const struct {
        quint16 orientation;
        QImage stored;
    } cases[] = {
        {ORIENTATION_TOPRIGHT, upright.mirrored(true, false)},
        {ORIENTATION_BOTRIGHT, upright.mirrored(true, true)},
        {ORIENTATION_LEFTTOP, upright.transformed(QTransform().rotate(90)).mirrored(true, false)},
        {ORIENTATION_RIGHTTOP, upright.transformed(QTransform().rotate(270))},
        {ORIENTATION_LEFTBOT, upright.transformed(QTransform().rotate(90))},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.orientation);
        TiffLayout layout;
        layout.orientation = item.orientation;
        const auto source = ImageSource::create(kova::test::tiffFile(item.stored, layout));
        ASSERT_TRUE(source);
        EXPECT_EQ(source->properties().value(ImageSource::pixelWidthKey).toInt(), 40);
        EXPECT_EQ(kova::test::meanDifference(source->createImage(), upright), 0);
        // The 20 by 15 request is compared with a smooth scale of the upright picture and may
        // differ by a mean of 3.
        EXPECT_LE(kova::test::meanDifference(source->createImage(0, QSize(20, 15)), upright.scaled(20, 15, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)), 3);
    }
}

// A large deflate TIFF asked at a small size is reduced as its strips are decoded: a
// full-size picture would take 384 MB.
TEST(TiffReader, LargePictureAskedSmallNeverHoldsItWhole)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps what is freed";
#endif
    TiffLayout layout;
    layout.photometric = PHOTOMETRIC_MINISBLACK;
    layout.compression = COMPRESSION_ADOBE_DEFLATE;
    // Green is (x/100 + y/100) mod 256 in blocks of 100 pixels. At (3000, 3000) that gives 30 + 30
    // = 60.
    const QByteArray file = kova::test::tiffFile(12000, 8000, [](int x, int y) { return qRgb(0, (x / 100 + y / 100) % 256, 0); }, layout);
    const auto source = ImageSource::create(file);
    ASSERT_TRUE(source);
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    ASSERT_TRUE(clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1); // resets the peak
    clearRefs.close();
    // After the reset, VmHWM starts at the current resident size. VmHWM minus VmRSS read now is
    // therefore what the decode added at its peak.
    const qint64 before = statusBytes("VmRSS");
    const QImage image = source->createImage(0, QSize(600, 400));
    const qint64 peak = statusBytes("VmHWM") - before;
    ASSERT_EQ(image.size(), QSize(600, 400));
    // Pixel (150, 150) of the 600 by 400 result maps to (3000, 3000) of the source, a factor of 20
    // both ways.
    EXPECT_EQ(qGreen(image.pixel(150, 150)), 60); // the block from (3000, 3000)
    // The full picture would be 12000 × 8000 × 4 bytes = 384 MB. The peak must stay under 64 MB.
    EXPECT_LT(peak, qint64(64) << 20);
}
