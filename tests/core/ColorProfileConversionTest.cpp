/*
 * Builds picture files in JPEG, PNG, TIFF, WebP, HEIF, AVIF and JPEG 2000 that carry an embedded
 * ICC profile or a JPEG 2000 colour box, decodes them through ImageSource and compares the pixels
 * with a reference. For most cases the reference is lcms2 converting the stored pixels itself. The
 * helpers splice profiles into already encoded bytes by hand, writing big-endian lengths and, for
 * PNG, the chunk CRC, so each file reaches the decoders exactly as built. One test checks
 * input-class profiles, one checks JPEG 2000 CMYK and CIELab colour boxes, and one checks that
 * unusable profiles are logged with the file's name while the pixels are left as stored.
 */
#include "core/image/ImageSource.h"
#include "core/image/JpegDecoder.h"
#include "core/image/UprightImageReader.h"

#include "FileFixtures.h"
#include "HostileFiles.h"
#include "PictureFormatFiles.h"
#include "TestProfiles.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

#include <array>
#include <zlib.h>

namespace {

using namespace kova::test;

// Writes the low `bytes` bytes of `value`, most significant first; for example 0x1234 with bytes =
// 2 gives the shifts 8 and 0, so 0x12 then 0x34. Higher bytes are dropped without a check.
void appendBig(QByteArray& out, quint32 value, int bytes = 4)
{
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
}

// An input-class (camera) profile like ROMM RGB: D50, wide primaries, gamma 1.8
// (or linear, as 16-bit camera data often is).
QByteArray rommLikeInputProfile(double gamma = 1.8)
{
    const cmsCIExyYTRIPLE primaries{{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}};
    cmsHPROFILE profile = matrixRgbProfile(5003, primaries, gamma);
    // The matrix and curves stay as built; only the device class in the header becomes input, the
    // camera kind these tests need.
    cmsSetDeviceClass(profile, cmsSigInputClass);
    return saved(profile);
}

// `picture` in `format`, at full quality, with the profile of its colour space
// (none when it has none).
QByteArray encoded(const QImage& picture, const char* format, const QColorSpace& space = {})
{
    // A copy, so the caller's picture keeps its own colour space; a default QColorSpace means no
    // profile is written.
    QImage tagged = picture;
    tagged.setColorSpace(space);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // Quality 100 keeps lossy changes small but not at zero, which is why the JPEG and HEIF cases
    // compare against decoded pixels rather than the source picture.
    writer.setQuality(100);
    writer.write(tagged);
    return bytes;
}

QByteArray withJpegProfile(QByteArray jpeg, const QByteArray& profile)
{
    // An APP2 segment: the two length bytes count themselves, the 14-byte identifier (including
    // the chunk number 1 of 1) and the profile, so a profile over 65519 bytes would wrap the
    // length.
    QByteArray segment("\xFF\xE2", 2);
    appendBig(segment, quint32(2 + 14 + profile.size()), 2);
    segment.append(QByteArray("ICC_PROFILE\0\1\1", 14)).append(profile);
    // Offset 2 is just after the start-of-image marker, which puts the profile before any segment
    // the encoder wrote.
    return jpeg.insert(2, segment);
}

QByteArray withPngProfile(QByteArray png, const QByteArray& profile)
{
    // iCCP content is a keyword, a null, compression method 0, then a zlib stream; qCompress puts
    // a 4-byte length in front of that stream, and mid(4) strips it.
    const QByteArray content = QByteArray("camera\0\0", 8) + qCompress(profile).mid(4);
    QByteArray chunk;
    appendBig(chunk, quint32(content.size()));
    const QByteArray typed = "iCCP" + content;
    chunk.append(typed);
    // The CRC covers the chunk type and data but not the length field.
    appendBig(chunk, quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))));
    // 8 signature bytes plus IHDR's 4 length, 4 type, 13 data and 4 CRC bytes make 25.
    return png.insert(8 + 25, chunk); // after the signature and the header chunk
}

// `picture` in `format` (lossless) with a wide-gamut display profile of Qt's,
// which the file is then made to call an input (camera) profile; that profile in `profile`.
QByteArray withQtProfileAsInputClass(const QImage& picture, const char* format, QByteArray* profile)
{
    // Qt's own ProPhoto profile bytes, searched for verbatim in the encoded file.
    const QByteArray display = QColorSpace(QColorSpace::ProPhotoRgb).iccProfile();
    QByteArray bytes = encoded(picture, format, QColorSpace::ProPhotoRgb);
    const qsizetype at = bytes.indexOf(display);
    *profile = QByteArray(display).replace(12, 4, "scnr");
    // If the writer did not embed the bytes verbatim, the result is empty.
    return at < 0 ? QByteArray() : bytes.replace(at, display.size(), *profile);
}

// The RGB planes of `picture` at `precision` bits.
std::vector<std::vector<int>> planesOf(const QImage& picture, int precision)
{
    // Three planes in row-major order; at 8 bits each sample keeps only its high byte, so 0xABCD
    // becomes 0xAB.
    std::vector<std::vector<int>> planes(3);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgba64 pixel = picture.pixelColor(x, y).rgba64();
            const std::array<quint16, 3> samples{pixel.red(), pixel.green(), pixel.blue()};
            for (int c = 0; c < 3; ++c)
                planes[size_t(c)].push_back(precision == 16 ? samples[size_t(c)] : samples[size_t(c)] >> 8);
        }
    return planes;
}

// A JP2 file of `codestream` whose colour box states `colour` (method, precedence,
// approximation, then what the method gives).
QByteArray jp2Stating(const QByteArray& colour, const QByteArray& codestream, QSize size, int components, int precision)
{
    // A JP2 box: a 4-byte length that includes the 8-byte header, the 4-character type, then the
    // content.
    const auto box = [](const char* type, const QByteArray& content) {
        QByteArray out;
        appendBig(out, quint32(8 + content.size()));
        return out + type + content;
    };
    QByteArray header;
    appendBig(header, quint32(size.height()));
    appendBig(header, quint32(size.width()));
    appendBig(header, quint32(components), 2);
    // The ihdr fields after the component count: bits per component minus one, compression type 7,
    // colour space not unknown (0), no intellectual property box (0).
    header.append(char(precision - 1)).append(char(7)).append(char(0)).append(char(0));
    // Signature box, file type box (brand jp2, minor version 0, jp2 compatible), header superbox
    // with ihdr before colr, then the codestream.
    return box("jP  ", QByteArray("\r\n\x87\n", 4)) + box("ftyp", QByteArray("jp2 \0\0\0\0jp2 ", 12))
        + box("jp2h", box("ihdr", header) + box("colr", colour)) + box("jp2c", codestream);
}

QByteArray enumerated(quint32 space)
{
    // Method 1 (enumerated), precedence 0, approximation 0, followed by the 4-byte space code.
    QByteArray colour("\1\0\0", 3);
    appendBig(colour, space);
    return colour;
}

// A JP2 file of the RGB `picture` at `precision` bits with the ICC `profile`.
QByteArray jp2WithProfile(const QImage& picture, int precision, const QByteArray& profile)
{
    // Method 2 makes the colour box carry the ICC profile bytes directly.
    return jp2Stating(QByteArray("\2\0\0", 3) + profile, jpeg2000Of(planesOf(picture, precision), picture.size(), precision, OPJ_CLRSPC_SRGB, true),
                      picture.size(), 3, precision);
}

// `pixels` converted to sRGB by lcms2 itself through `profile`, perceptually.
QImage lcmsSRGB(const QImage& pixels, const QByteArray& profile)
{
    // RGBX64 is 64 bits a pixel, so deep pictures go through lcms2 at 16 bits and are not cut to 8
    // bits first.
    const bool deep = pixels.depth() > 32;
    const QImage samples = pixels.convertToFormat(deep ? QImage::Format_RGBX64 : QImage::Format_RGBX8888);
    cmsHPROFILE source = cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size()));
    cmsHPROFILE sRGB = cmsCreate_sRGBProfile();
    // The fourth sample is passed along as alpha; the output is filled white beforehand so its
    // padding byte starts at 255.
    cmsHTRANSFORM transform = cmsCreateTransform(source, deep ? TYPE_RGBA_16 : TYPE_RGBA_8, sRGB, TYPE_RGBA_8, INTENT_PERCEPTUAL, 0);
    QImage converted(samples.size(), QImage::Format_RGBX8888);
    converted.fill(Qt::white);
    for (int y = 0; y < samples.height(); ++y)
        cmsDoTransform(transform, samples.constScanLine(y), converted.scanLine(y), cmsUInt32Number(samples.width()));
    cmsDeleteTransform(transform);
    cmsCloseProfile(sRGB);
    cmsCloseProfile(source);
    return converted;
}

int largestDifference(const QImage& a, const QImage& b)
{
    // A size mismatch counts as 255, the largest 8-bit difference, so every tolerance check fails.
    if (a.size() != b.size())
        return 255;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor first = a.pixelColor(x, y), second = b.pixelColor(x, y);
            // The largest difference over red, green and blue only; alpha is ignored.
            largest = std::max({largest, std::abs(first.red() - second.red()), std::abs(first.green() - second.green()),
                                std::abs(first.blue() - second.blue())});
        }
    return largest;
}

QImage decoded(const QByteArray& data, QString* reason = nullptr)
{
    platform::Error error;
    // Both creation and decoding report into the same error, so `reason` holds whichever message
    // was set last.
    const std::shared_ptr<ImageSource> source = ImageSource::create(data, &error);
    const QImage image = source ? source->createImage(0, {}, &error) : QImage();
    if (reason)
        *reason = error.message;
    return image;
}

// Reference colour for one Lab value through lcms2's v4 Lab profile into 8-bit sRGB, with the same
// perceptual intent the decoder is compared against.
QColor labInSRGB(double l, double a, double b)
{
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE sRGB = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(lab, TYPE_Lab_DBL, sRGB, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    const cmsCIELab value{l, a, b};
    std::array<uchar, 3> rgb{};
    cmsDoTransform(transform, &value, rgb.data(), 1);
    cmsDeleteTransform(transform);
    cmsCloseProfile(sRGB);
    cmsCloseProfile(lab);
    return QColor(rgb[0], rgb[1], rgb[2]);
}

} // namespace

// Camera and scanner profiles, which Qt refuses, convert as lcms2 converts them,
// whichever reader decodes the file, at 8 and at 16 bits.
TEST(ColorProfileConversion, InputClassProfilesPrintAsLcmsConvertsThem)
{
    const QByteArray profile = rommLikeInputProfile();
    const QByteArray linear = rommLikeInputProfile(1.0);
    const QImage picture = gradientPhoto(48, 32).convertToFormat(QImage::Format_RGBX8888);
    const QImage deepPicture = picture.convertToFormat(QImage::Format_RGBX64);
    // Dark linear samples, between the steps of 8 bits: cut to 8 bits first, they would print far off.
    QImage deepShadows(48, 32, QImage::Format_RGBX64);
    // Samples reach at most 47 * 17 = 799 out of 65535, which is about three 8-bit steps of 257,
    // so only a 16-bit path keeps them apart.
    for (int y = 0; y < deepShadows.height(); ++y)
        for (int x = 0; x < deepShadows.width(); ++x)
            deepShadows.setPixelColor(x, y, QColor::fromRgba64(quint16(x * 17), quint16(y * 23), quint16((x + y) * 11)));
    // The same on the steps of 12 bits.
    const auto step12 = [](int value) { return quint16((value * 65535 + 2047) / 4095); };
    QImage shadows12(48, 32, QImage::Format_RGBX64);
    for (int y = 0; y < shadows12.height(); ++y)
        for (int x = 0; x < shadows12.width(); ++x)
            shadows12.setPixelColor(x, y, QColor::fromRgba64(step12(x), step12(y * 2 + 1), step12((x + y) % 29)));
    const QByteArray jpeg = encoded(picture, "jpeg");
    QByteArray tiffProfile, webpProfile;
    const QByteArray tiff = withQtProfileAsInputClass(picture, "tiff", &tiffProfile);
    const QByteArray webp = withQtProfileAsInputClass(picture, "webp", &webpProfile);
    struct Case {
        const char* name;
        QByteArray file;
        QImage stored; // the pixels as they are stored
        QByteArray profile;
    };
    // `stored` is the input lcms2 converts for the reference: for the lossy JPEG and HEIF files it
    // is the same file decoded without a profile, so compression loss does not count against the
    // decoder.
    const Case cases[] = {
        {"JPEG", withJpegProfile(jpeg, profile), JpegDecoder::decode(jpeg), profile},
        {"PNG", withPngProfile(encoded(picture, "png"), profile), picture, profile},
        {"16-bit PNG", withPngProfile(encoded(deepShadows, "png"), linear), deepShadows, linear},
        {"TIFF", tiff, picture, tiffProfile},
        {"WebP", webp, picture, webpProfile},
        {"HEIF", heifFile(picture, heif_compression_HEVC, 1, heif_color_primaries_ITU_R_BT_709_5, profile),
         decoded(heifFile(picture, heif_compression_HEVC)), profile},
        {"12-bit linear AVIF", twelveBitAvifFile(shadows12, linear), shadows12, linear},
        {"JPEG 2000", jp2WithProfile(picture, 8, profile), picture, profile},
        {"16-bit JPEG 2000", jp2WithProfile(deepPicture, 16, profile), deepPicture, profile},
        {"16-bit linear JPEG 2000", jp2WithProfile(deepShadows, 16, linear), deepShadows, linear},
    };
    for (const Case& test : cases) {
        const QImage printed = decoded(test.file);
        ASSERT_FALSE(printed.isNull()) << test.name;
        // Allows two 8-bit levels per channel between the decoder's output and lcms2's direct
        // conversion.
        EXPECT_LE(largestDifference(printed, lcmsSRGB(test.stored, test.profile)), 2) << test.name;
    }
}

// CMYK and CIELab JPEG 2000 pictures are converted once decoded; a colour space
// the reader does not convert fails the picture rather than printing as RGB.
TEST(ColorProfileConversion, Jpeg2000ColourSpacesAreConvertedAfterDecoding)
{
    const QSize size(4, 2);
    const auto plane = [&size](int value) { return std::vector<int>(size_t(size.width() * size.height()), value); };
    // With default ranges the expected Lab is L = 128 * 100 / 255 ≈ 50.2, a = (175 - 128) * 170 /
    // 255 ≈ 31.3 and b = (58 - 96) * 200 / 255 ≈ -29.8.
    const QByteArray lab8 = jpeg2000Of({plane(128), plane(175), plane(58)}, size, 8, OPJ_CLRSPC_UNSPECIFIED, true);
    const QByteArray lab16 = jpeg2000Of({plane(30000), plane(40000), plane(20000)}, size, 16, OPJ_CLRSPC_UNSPECIFIED, true);
    const QByteArray cmyk = jpeg2000Of({plane(0), plane(255), plane(51), plane(102)}, size, 8, OPJ_CLRSPC_UNSPECIFIED, true);
    const auto labStating = [](quint32 illuminant) {
        QByteArray colour = enumerated(14);
        // Range and offset pairs for L, a and b, then the illuminant; the 16-bit case expects a =
        // (40000 - 32768) * 255 / 65535 ≈ 28.1.
        for (const quint32 field : {100u, 0u, 255u, 32768u, 255u, 32768u, illuminant})
            appendBig(colour, field);
        return colour;
    };
    struct Case {
        const char* name;
        QByteArray file;
        // An invalid colour makes the case a refusal: no picture, and the reason must contain
        // `refusal`.
        QColor expected; // invalid: the picture is refused for the reason below
        const char* refusal = "";
    };
    const Case cases[] = {
        {"CMYK", jp2Stating(enumerated(12), cmyk, size, 4, 8), QColor(153, 0, 122)},
        {"CIELab, default ranges", jp2Stating(enumerated(14), lab8, size, 3, 8),
         labInSRGB(128 * 100 / 255.0, (175 - 128) * 170 / 255.0, (58 - 96) * 200 / 255.0)},
        {"CIELab, stated ranges", jp2Stating(labStating(0x00443530), lab16, size, 3, 16),
         labInSRGB(30000 * 100 / 65535.0, (40000 - 32768) * 255 / 65535.0, (20000 - 32768) * 255 / 65535.0)},
        {"CIELab under an unknown illuminant", jp2Stating(labStating(0x00463131), lab16, size, 3, 16), QColor(), "illuminant"},
        {"ROMM RGB, enumerated", jp2Stating(enumerated(21), lab8, size, 3, 8), QColor(), "colour space"},
    };
    for (const Case& test : cases) {
        QString reason;
        const QImage printed = decoded(test.file, &reason);
        if (!test.expected.isValid()) {
            EXPECT_TRUE(printed.isNull()) << test.name;
            EXPECT_TRUE(reason.contains(QLatin1String(test.refusal))) << test.name << ": " << reason.toStdString();
            continue;
        }
        ASSERT_FALSE(printed.isNull()) << test.name << ": " << reason.toStdString();
        // Every plane is a single value, so any pixel inside the 4 x 2 picture stands for the
        // whole.
        const QColor pixel = printed.pixelColor(1, 1);
        // Up to 4 levels summed over the three channels, which absorbs rounding in Lab scaling and
        // conversion.
        EXPECT_LE(std::abs(pixel.red() - test.expected.red()) + std::abs(pixel.green() - test.expected.green())
                      + std::abs(pixel.blue() - test.expected.blue()),
                  4)
            << test.name << ": " << pixel.name().toStdString() << " for " << test.expected.name().toStdString();
    }
}

// A profile lcms2 cannot use is named in the log, with the file, and the
// picture prints as sRGB.
TEST(ColorProfileConversion, AnUnusableProfileIsNamedInTheLog)
{
    const ScratchFolder folder;
    const QImage picture = gradientPhoto(16, 8).convertToFormat(QImage::Format_RGBX8888);
    // Two hundred repeated bytes that lcms2 cannot parse as a profile.
    const QByteArray unreadable(200, 'x');
    // A profile that parses but describes CMYK, so it cannot take RGB pixels.
    const QByteArray forOtherColours = saved(cmykPlaceholderProfile());
    const QByteArray jpeg = encoded(picture, "jpeg");
    struct Case {
        QString name;
        QByteArray bytes;
        QImage stored; // the pixels as they are stored
    };
    const Case files[] = {
        {QStringLiteral("IMG_1.jp2"), jp2WithProfile(picture, 8, unreadable), picture},
        {QStringLiteral("IMG_2.png"), withPngProfile(encoded(picture, "png"), forOtherColours), picture},
        {QStringLiteral("IMG_3.jpg"), withJpegProfile(jpeg, unreadable), JpegDecoder::decode(jpeg)},
    };
    // Each file is written to disk because the expected log line names the file, and
    // UprightImageReader reads from a path.
    for (const auto& [name, bytes, stored] : files) {
        QFile file(folder.path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        QImage printed;
        const QString log = loggedBy([&] {
            const std::shared_ptr<ImageSource> source = ImageSource::create(file.fileName());
            printed = source ? source->createImage(0, {}, nullptr) : QImage();
        });
        // The upright reader must log the same line as ImageSource.
        const QString uprightLog = loggedBy([&] { EXPECT_FALSE(UprightImageReader::read(file.fileName()).isNull()); });
        for (const QString& logged : {log, uprightLog})
            EXPECT_TRUE(logged.contains(QStringLiteral("the profile of %1 cannot be used: printed as sRGB").arg(name)))
                << logged.toStdString();
        // Exact equality: an unusable profile leaves the stored pixels untouched rather than
        // converting them.
        EXPECT_EQ(largestDifference(printed, stored), 0) << name.toStdString();
    }
}
