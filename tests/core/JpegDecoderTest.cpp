/*
 * Builds JPEGs in memory with libjpeg, pairs them with ICC profiles made with Little CMS, and
 * checks what JpegDecoder, ImageSource and UprightImageReader make of them. The test files include
 * CMYK and YCCK files with or without the Adobe marker, progressive files with chosen scan
 * scripts, and grey files. The CMYK profile makes a profile-driven conversion and a naive one give
 * different colours at the same pixel, so each test can tell which path ran. Damaged, truncated
 * and oversized inputs must come back as null images with an error text rather than as partial
 * pictures. A last test calls ColorProfileConverter directly on padded rows.
 */
#include "core/formats/ColorProfileConverter.h"
#include "core/image/ImageSource.h"
#include "core/image/JpegDecoder.h"
#include "core/image/UprightImageReader.h"

#include "ImageTestPictures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QtEndian>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>
#include <lcms2.h>

namespace {

using namespace kova::test;
using Ink = std::array<uchar, 4>;

// Ink values are in C, M, Y, K order: full cyan alone, and no ink at all, which is bare paper.
const Ink cyanInk {255, 0, 0, 0};
const Ink noInk {0, 0, 0, 0};
// Expected sRGB results: what a naive conversion gives for full cyan ink, and what paper with no
// ink gives.
const QColor cyan(0, 255, 255);
const QColor white(255, 255, 255);

// Everything compressed() needs to know about one test JPEG; the defaults give a 32 x 16
// sequential CMYK file with no profile. The fields are filled by position in the initialisers
// below, so inserting one in the middle shifts those.
struct JpegLayout {
    int width = 32;
    int height = 16;
    J_COLOR_SPACE input = JCS_CMYK;
    J_COLOR_SPACE stored = JCS_CMYK; // JCS_YCCK as Photoshop stores CMYK
    // When true, libjpeg writes an Adobe APP14 marker, and cmykJpeg inverts the inks to match.
    bool adobeMarker = false;
    // ICC profile embedded by jpeg_write_icc_profile; an empty one writes none.
    QByteArray profile;
    int acBand = 0; // progressive, each component's AC coefficients in scans of this many; 0 sequential
};

// A progressive JPEG of `picture` whose frame header states `width` x `height`.
QByteArray progressiveStating(const QImage& picture, quint16 width, quint16 height)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.write(picture);
    // 0xFFC2 is the progressive frame marker, followed by a 2-byte length and a 1-byte precision,
    // so height sits at offset 5 and width at offset 7, both big-endian. Only the stated size
    // changes, so the scans still hold the small picture.
    const qsizetype frame = jpeg.indexOf("\xFF\xC2");
    qToBigEndian(height, jpeg.data() + frame + 5);
    qToBigEndian(width, jpeg.data() + frame + 7);
    return jpeg;
}

// Samples (1 or 4 bytes a pixel, rows packed) compressed at full quality.
QByteArray compressed(std::vector<uchar>& samples, const JpegLayout& layout)
{
    // The component count follows the input colour space: 1 for grey, 3 for RGB, and 4 for
    // anything else, which covers CMYK.
    const int components = layout.input == JCS_GRAYSCALE ? 1 : layout.input == JCS_RGB ? 3 : 4;
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // jpeg_mem_dest allocates the output itself and reports its size in length once compression
    // finishes; the buffer is released with std::free after copying.
    unsigned char* bytes = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&info, &bytes, &length);
    info.image_width = JDIMENSION(layout.width);
    info.image_height = JDIMENSION(layout.height);
    info.input_components = components;
    info.in_color_space = layout.input;
    // jpeg_set_defaults needs in_color_space already set, and it resets the stored colour space
    // and the scan script, so jpeg_set_colorspace and scan_info must come after it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_set_colorspace(&info, layout.stored);
    info.write_Adobe_marker = layout.adobeMarker;
    std::vector<jpeg_scan_info> scans{{components, {0, 1, 2, 3}, 0, 0, 0, 0}}; // the DC of all
    // With acBand set, each component's 63 AC coefficients follow in bands of acBand. For example,
    // acBand 4 on 3 components gives 16 bands each, 1 + 48 = 49 scans, and acBand 63 gives 1 + 3 =
    // 4.
    for (int component = 0; layout.acBand > 0 && component < components; ++component)
        for (int first = 1; first <= 63; first += layout.acBand)
            scans.push_back({1, {component, 0, 0, 0}, first, std::min(63, first + layout.acBand - 1), 0, 0});
    // The script is used only for progressive layouts; with acBand 0, libjpeg writes its default
    // sequential file. scans stays alive until jpeg_finish_compress, because libjpeg reads it
    // throughout compression.
    if (layout.acBand > 0) {
        info.scan_info = scans.data();
        info.num_scans = int(scans.size());
    }
    jpeg_start_compress(&info, TRUE);
    // The profile must be written after jpeg_start_compress and before the first scanline, while
    // libjpeg still accepts markers.
    if (!layout.profile.isEmpty())
        jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(layout.profile.constData()), unsigned(layout.profile.size()));
    while (info.next_scanline < info.image_height) {
        // Rows are packed with no padding, so row y starts at y * width * components. samples is
        // non-const because JSAMPROW points to writable memory.
        JSAMPROW row = &samples[std::size_t(info.next_scanline) * layout.width * components];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The library's buffer is copied into Qt-owned memory before it is freed.
    const QByteArray jpeg(reinterpret_cast<const char*>(bytes), qsizetype(length));
    std::free(bytes);
    return jpeg;
}

// A CMYK JPEG whose left half carries `left` and right half `right` (each half
// a whole number of 8 x 8 blocks, so the colours survive exactly). With the
// Adobe marker the inks are stored inverted, as Adobe applications do.
QByteArray cmykJpeg(const Ink& left, const Ink& right, JpegLayout layout)
{
    std::vector<uchar> samples(std::size_t(layout.width) * layout.height * 4);
    for (std::size_t pixel = 0; pixel < samples.size() / 4; ++pixel) {
        // The left half is x < width / 2: with width 32, columns 0 to 15 take left and 16 to 31
        // take right, two 8-pixel block columns each.
        const Ink& ink = int(pixel % std::size_t(layout.width)) < layout.width / 2 ? left : right;
        for (std::size_t c = 0; c < 4; ++c)
            samples[pixel * 4 + c] = layout.adobeMarker ? uchar(255 - ink[c]) : ink[c];
    }
    return compressed(samples, layout);
}

QByteArray grayJpeg(uchar level, const QByteArray& profile)
{
    // 16 x 16 is two 8 x 8 blocks each way, all at one level; acBand keeps its default of 0, so
    // the file is sequential.
    std::vector<uchar> samples(16 * 16, level);
    return compressed(samples, {16, 16, JCS_GRAYSCALE, JCS_GRAYSCALE, false, profile});
}

QByteArray saved(cmsHPROFILE profile)
{
    // The usual two-call pattern: a null buffer asks only for the length, and the second call
    // fills the sized array. The profile is closed here, so callers hand over ownership.
    cmsUInt32Number length = 0;
    EXPECT_TRUE(cmsSaveProfileToMem(profile, nullptr, &length));
    QByteArray bytes(qsizetype(length), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &length);
    cmsCloseProfile(profile);
    return bytes;
}

// A CMYK printer profile that no naive conversion could imitate: cyan ink
// prints red, black ink black, paper white, magenta and yellow mid grey.
QByteArray cyanPrintsRedProfile()
{
    // Encodes L*, a*, b* as 16-bit ICC Lab: L from 0 to 100 spans 0 to 65535, and a and b are
    // offset by 128 and scaled by 257. For example, lab(100, 0, 0) gives 65535, 32896, 32896.
    const auto lab = [](double l, double a, double b) {
        return std::array<cmsUInt16Number, 3> {cmsUInt16Number(l / 100 * 65535), cmsUInt16Number((a + 128) * 257), cmsUInt16Number((b + 128) * 257)};
    };
    std::vector<cmsUInt16Number> table;
    // A 2-point grid on each of the four inks gives 16 nodes, with C varying slowest and K
    // fastest, which is the order the CLUT stage reads.
    for (int c = 0; c < 2; ++c) {
        for (int m = 0; m < 2; ++m) {
            for (int y = 0; y < 2; ++y) {
                for (int k = 0; k < 2; ++k) {
                    // Precedence decides each corner. Any black ink gives Lab black; otherwise any
                    // cyan gives Lab (54, 80, 67), near sRGB red; otherwise magenta or yellow give
                    // L 50 grey; and no ink gives paper white.
                    const auto node = k ? lab(0, 0, 0) : c ? lab(54, 80, 67) : (m || y) ? lab(50, 0, 0) : lab(100, 0, 0);
                    table.insert(table.end(), node.begin(), node.end());
                }
            }
        }
    }
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    // A version 4 output-class profile from CMYK to Lab, so the AToB0 tag below is the
    // device-to-PCS table.
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
    // Identity curves around the table: the stored form of the tag requires them.
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 2, 4, 3, table.data()));
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    // cmsWriteTag stores its own copy of the pipeline, which is why lut can be freed straight
    // after.
    cmsWriteTag(profile, cmsSigAToB0Tag, lut);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(lut);
    return saved(profile);
}

// Grey stored in linear light: mid grey 128 is sRGB's 188.
QByteArray linearGrayProfile()
{
    // With gamma 1.0, a stored 128 is 0.502 in linear light, which sRGB encodes as about 0.737 of
    // full scale, i.e. 188.
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), linear);
    // cmsCreateGrayProfile keeps its own copy of the curve, so the curve is freed here.
    cmsFreeToneCurve(linear);
    return saved(profile);
}

QImage decodedThroughSource(const QByteArray& jpeg, QSize scaledSize = {})
{
    const auto source = ImageSource::create(jpeg);
    // A null image here makes the callers' size assertions fail rather than crash.
    if (!source)
        return {};
    platform::Error error;
    // Frame 0 at scaledSize; an empty size asks for the stored size.
    const QImage image = source->createImage(0, scaledSize, &error);
    EXPECT_FALSE(image.isNull()) << error.message.toStdString();
    return image;
}

TEST(JpegDecoderTest, CmykIsConvertedThroughItsEmbeddedProfile)
{
    const QByteArray profile = cyanPrintsRedProfile();
    // With and without the Adobe marker, the profile must drive the conversion: cyan ink comes out
    // red, which a naive CMYK-to-RGB formula would not give. Column 4 lies in the cyan half and
    // column 28 in the half with no ink.
    for (const bool adobe : {false, true}) {
        const QByteArray jpeg = cmykJpeg(cyanInk, noInk, {.adobeMarker = adobe, .profile = profile});
        EXPECT_TRUE(JpegDecoder::needsColorConversion(jpeg));
        const QImage image = decodedThroughSource(jpeg);
        ASSERT_EQ(image.size(), QSize(32, 16)) << adobe;
        EXPECT_EQ(image.colorSpace(), QColorSpace(QColorSpace::SRgb));
        EXPECT_TRUE(near(image.pixelColor(4, 8), red, 30)) << adobe << " " << image.pixelColor(4, 8).name().toStdString();
        EXPECT_TRUE(near(image.pixelColor(28, 8), white, 10)) << adobe << " " << image.pixelColor(28, 8).name().toStdString();
    }
    // YCCK storage is paired with the Adobe marker, which carries the transform flag; the result
    // must match the CMYK case.
    const QImage ycck = decodedThroughSource(cmykJpeg(cyanInk, noInk, {.stored = JCS_YCCK, .adobeMarker = true, .profile = profile}));
    ASSERT_EQ(ycck.size(), QSize(32, 16));
    EXPECT_TRUE(near(ycck.pixelColor(4, 8), red, 30)) << ycck.pixelColor(4, 8).name().toStdString();
    EXPECT_TRUE(near(ycck.pixelColor(28, 8), white, 10)) << ycck.pixelColor(28, 8).name().toStdString();
}

TEST(JpegDecoderTest, CmykWithoutUsableProfileIsConvertedNaively)
{
    const QByteArray rgbProfile = QColorSpace(QColorSpace::SRgb).iccProfile();
    // Three unusable profiles: none, an sRGB profile whose colour space does not match CMYK, and
    // bytes that do not parse. Each must fall back to the naive conversion, so full cyan gives
    // cyan and full black gives black.
    for (const QByteArray& profile : {QByteArray(), rgbProfile, QByteArray("not a profile")}) {
        for (const bool adobe : {false, true}) {
            const QImage image = decodedThroughSource(cmykJpeg(cyanInk, Ink {0, 0, 0, 255}, {.adobeMarker = adobe, .profile = profile}));
            ASSERT_EQ(image.size(), QSize(32, 16));
            EXPECT_TRUE(near(image.pixelColor(4, 8), cyan, 6)) << adobe << " " << image.pixelColor(4, 8).name().toStdString();
            EXPECT_TRUE(near(image.pixelColor(28, 8), Qt::black, 6)) << adobe;
        }
    }
}

TEST(JpegDecoderTest, GrayIsConvertedThroughItsProfileAndLeftToQtWithoutOne)
{
    // 128 in linear light must come out near 188, with red equal to blue, i.e. still neutral.
    const QByteArray linear = grayJpeg(128, linearGrayProfile());
    EXPECT_TRUE(JpegDecoder::needsColorConversion(linear));
    const QColor converted = decodedThroughSource(linear).pixelColor(8, 8);
    EXPECT_NEAR(converted.red(), 188, 3);
    EXPECT_EQ(converted.red(), converted.blue());

    // Without a profile nothing needs converting, and the level passes through as 128.
    const QByteArray plain = grayJpeg(128, {});
    EXPECT_FALSE(JpegDecoder::needsColorConversion(plain));
    EXPECT_NEAR(decodedThroughSource(plain).pixelColor(8, 8).red(), 128, 2);
    // Ordinary RGB JPEGs and non-JPEG data also report that no conversion is needed.
    EXPECT_FALSE(JpegDecoder::needsColorConversion(encoded(quadrants(16, 16), "JPEG")));
    EXPECT_FALSE(JpegDecoder::needsColorConversion(encoded(quadrants(16, 16), "PNG")));
}

TEST(JpegDecoderTest, ReducedDecodingAndPreviewsKeepTheConversion)
{
    // Each reduced path must keep the profile. The source decodes at 20 x 10; a thumbnail of 64 is
    // 64 x 32 for this 2:1 picture; an upright read of 100 is 100 x 50. The pixels sampled lie in
    // the left, cyan-inked half.
    const QByteArray jpeg = cmykJpeg(cyanInk, noInk, {.width = 256, .height = 128, .adobeMarker = true, .profile = cyanPrintsRedProfile()});
    const QImage reduced = decodedThroughSource(jpeg, QSize(20, 10));
    ASSERT_EQ(reduced.size(), QSize(20, 10));
    EXPECT_EQ(reduced.colorSpace(), QColorSpace(QColorSpace::SRgb));
    EXPECT_TRUE(near(reduced.pixelColor(2, 5), red, 30));
    EXPECT_TRUE(near(reduced.pixelColor(18, 5), white, 10));

    const QImage thumbnail = ImageSource::create(jpeg)->createThumbnail(64);
    ASSERT_EQ(thumbnail.size(), QSize(64, 32));
    EXPECT_TRUE(near(thumbnail.pixelColor(4, 16), red, 30));

    const QImage upright = UprightImageReader::read(jpeg, 100);
    ASSERT_EQ(upright.size(), QSize(100, 50));
    EXPECT_TRUE(near(upright.pixelColor(4, 25), red, 30));
}

TEST(JpegDecoderTest, DamagedDataGivesAnErrorNotACrash)
{
    const QByteArray jpeg = cmykJpeg(cyanInk, noInk, {.adobeMarker = true, .profile = cyanPrintsRedProfile()});
    QString error;
    // 12 bytes: a start-of-image marker and a baseline frame marker followed by junk. decode must
    // return null and fill error.
    EXPECT_TRUE(JpegDecoder::decode(QByteArray("\xFF\xD8\xFF\xC0garbage", 12), {}, &error).isNull());
    EXPECT_FALSE(error.isEmpty());
    // A bare start-of-image marker is not reported as needing conversion.
    EXPECT_FALSE(JpegDecoder::needsColorConversion(QByteArray("\xFF\xD8", 2)));
    // Every cut through a file is refused, never filled with made-up pixels, never a crash:
    // decoded whole, drawn in part and through the image source.
    const QByteArray rgb = encoded(quadrants(64, 64), "JPEG");
    for (const QByteArray& whole : {jpeg, rgb}) {
        // Every 7th prefix length, from 0 up to but not including the whole file; each prefix must
        // fail on all three paths.
        for (qsizetype length = 0; length < whole.size(); length += 7) {
            SCOPED_TRACE(length);
            EXPECT_TRUE(JpegDecoder::decode(whole.left(length)).isNull());
            EXPECT_TRUE(JpegDecoder::decodeDrawn(whole.left(length), QRectF(0, 0, 16, 16), QSize(4, 4)).isNull());
            const auto source = ImageSource::create(whole.left(length));
            EXPECT_TRUE(!source || source->createImage().isNull());
        }
    }
    // Stray bytes between segments lose no pixel: the picture is decoded and the warning handed back.
    QByteArray stray = rgb;
    // Bytes 4 and 5 hold the big-endian length of the first segment after start-of-image, counted
    // from byte 4, so 4 + length is where the next marker begins. For example, a length of 16 puts
    // the 16 zero bytes at offset 20.
    stray.insert(4 + ((uchar(rgb.at(4)) << 8) | uchar(rgb.at(5))), QByteArray(16, '\0'));
    QString warning;
    const QImage decoded = JpegDecoder::decode(stray, {}, &error, &warning);
    EXPECT_EQ(decoded.size(), QSize(64, 64));
    // libjpeg reports these bytes as a warning about extraneous bytes before a marker, which
    // decode passes back through warning.
    EXPECT_TRUE(warning.contains(QStringLiteral("extraneous bytes"))) << warning.toStdString();
    // A progressive picture keeps the coefficients of its stored size even when decoded
    // reduced: one stating far more pixels than the limits is refused before they are taken.
    error.clear();
    // 60000 x 12000 at 1/8 is 7500 x 1500, but the coefficients for all 720 million stored pixels
    // would still be needed, so decode must refuse with a message about memory.
    EXPECT_TRUE(JpegDecoder::decode(progressiveStating(quadrants(64, 64), 60000, 12000), QSize(7500, 1500), &error).isNull());
    EXPECT_TRUE(error.contains(QStringLiteral("memory"))) << error.toStdString();
}

TEST(ColorProfileConverterTest, RowsWithPaddingAreReadByTheirStride)
{
    // Two rows of two pixels, each row padded to 12 bytes with bytes that would show if read.
    const std::array<uchar, 24> samples {255, 0, 0, 0, 0, 0, 0, 0, 77, 77, 77, 77,
                                         0, 0, 0, 255, 0, 0, 0, 0, 77, 77, 77, 77};
    // Run once with no profile, expecting the naive conversion, and once with the cyan-prints-red
    // profile, expecting red at the cyan pixel. A row stride of 12 with 8 bytes of pixels leaves 4
    // padding bytes of 77 per row, which would show as wrong colours if rows were read packed.
    for (const QByteArray& profile : {QByteArray(), cyanPrintsRedProfile()}) {
        // usedProfile starts at the opposite of the expected answer, so the check proves that
        // toSRGB wrote it.
        bool usedProfile = profile.isEmpty();
        const QImage image = ColorProfileConverter::toSRGB(samples.data(), 12, QSize(2, 2), {ColorProfileConverter::Colors::Cmyk},
                                                           profile, &usedProfile);
        EXPECT_EQ(usedProfile, !profile.isEmpty());
        EXPECT_TRUE(near(image.pixelColor(0, 0), profile.isEmpty() ? cyan : red, 30));
        EXPECT_TRUE(near(image.pixelColor(1, 0), white, 3));
        EXPECT_TRUE(near(image.pixelColor(0, 1), Qt::black, 3));
        EXPECT_TRUE(near(image.pixelColor(1, 1), white, 3));
    }
}

} // namespace

TEST(JpegDecoderTest, JpegsOfMoreScansThanAnyEncoderWritesAreRefused)
{
    const struct {
        int band;
        bool refused;
    } cases[] = {{63, false}, {4, false}, {2, false}, {1, true}}; // 4, 49, 97 and 190 scans
    // The limit lies between 97 and 190 scans. Refusal must show on both whole and drawn decoding,
    // each with a message naming more than 100 scans.
    for (const auto& item : cases) {
        SCOPED_TRACE(item.band);
        std::vector<uchar> samples(64 * 48 * 3);
        for (std::size_t at = 0; at < samples.size(); ++at)
            samples[at] = uchar(at * 7 % 251);
        const auto source = ImageSource::create(compressed(samples, {64, 48, JCS_RGB, JCS_YCbCr, false, {}, item.band}));
        ASSERT_TRUE(source);
        platform::Error whole, drawn;
        EXPECT_EQ(source->createImage(0, {}, &whole).isNull(), item.refused);
        EXPECT_EQ(source->createDrawnImage(QRectF(0, 0, 64, 48), {32, 24}, 1, &drawn).isNull(), item.refused);
        for (const platform::Error& error : {whole, drawn})
            EXPECT_EQ(error.message.contains(QStringLiteral("more than 100 scans")), item.refused) << error.message.toStdString();
    }
}
