#include "FileFixtures.h"
#include "HostileFiles.h"
#include "PictureFormatFiles.h"
#include "core/image/ImageSource.h"
#include "core/image/UprightImageReader.h"
#include "core/image/ZORVAK_ImageWriter.h"

#include <gtest/gtest.h>

#include <malloc.h>

namespace {

using kova::test::loggedBy;
using kova::test::patched;

// `dng` (one directory at 8, as dngFile writes it) with the values of `tags` replaced.
QByteArray withTags(QByteArray dng, std::initializer_list<std::pair<quint16, quint32>> tags)
{
    const quint16 entries = qFromLittleEndian<quint16>(dng.constData() + 8);
    for (int i = 0; i < entries; ++i) {
        char* entry = dng.data() + 10 + 12 * i;
        for (const auto& [tag, value] : tags) {
            if (qFromLittleEndian<quint16>(entry) == tag)
                qToLittleEndian(value, entry + 8);
        }
    }
    return dng;
}

// The EXIF block of the primary picture of a HEIF file, as libheif hands it out.
QByteArray heifExifBlock(const QByteArray& file)
{
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_item_id block = 0;
    QByteArray exif;
    if (heif_context_read_from_memory_without_copy(context, file.constData(), size_t(file.size()), nullptr).code == heif_error_Ok
        && heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok
        && heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &block, 1) == 1) {
        exif.resize(qsizetype(heif_image_handle_get_metadata_size(handle, block)));
        heif_image_handle_get_metadata(handle, block, exif.data());
    }
    heif_image_handle_release(handle);
    heif_context_free(context);
    return exif;
}

} // namespace

TEST(PictureFormats, BrokenAndOversizedPicturesAreRefusedNamingThePicture)
{
    const kova::test::ScratchFolder folder;
    // Sides the encoder needs no padding for: the file has one size box, and no clean aperture cuts it.
    const QByteArray heic = kova::test::heifFile(kova::test::gradientPhoto(128, 64), heif_compression_HEVC);
    const QByteArray jpeg2000 = kova::test::jpeg2000File(kova::test::gradientPhoto(64, 48), true);
    const QByteArray dng = kova::test::dngFile(kova::test::gradientPhoto(64, 48));
    const QImage photo = kova::test::gradientPhoto(64, 48);
    const struct {
        const char* name;
        QByteArray bytes;
        bool refusedWhenOpened = false;
    } cases[] = {
        {"truncated.heic", heic.left(heic.size() * 2 / 3)},
        {"oversized.heic", patched(heic, "ispe", 4, {20000, 20000})}, // within libheif's limit, beyond ours
        {"beyond-limit.heic", patched(heic, "ispe", 4, {40000, 30})},
        {"understated.heic", patched(heic, "ispe", 4, {64, 32})}, // smaller than its coded picture
        {"truncated.j2k", jpeg2000.left(jpeg2000.size() * 2 / 3)},
        {"oversized.j2k", patched(jpeg2000, "\xFF\x51", 4, {40000, 40000})},
        // Refused before the decoder sets up every component of every tile, which for
        // thousands of each would take all memory.
        {"five-components.j2k", kova::test::jpeg2000File(photo, true, 5), true},
        {"five-components.jp2", kova::test::jpeg2000File(photo, false, 5), true},
        {"truncated.dng", dng.left(dng.size() * 2 / 3)},
        // Lossless JPEG data stated for a sensor far larger than the file holds.
        {"data-less.dng", withTags(kova::test::dngFile(kova::test::gradientPhoto(32, 24)), {{256, 1600}, {257, 1280}, {259, 7}, {278, 1280}})},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        const QString path = folder.path(QString::fromLatin1(item.name));
        ASSERT_TRUE(kova::test::writeFile(path, item.bytes));
        platform::Error error;
        const auto source = ImageSource::create(path, &error);
        EXPECT_TRUE(!source || !item.refusedWhenOpened) << "opened";
        EXPECT_TRUE((source ? source->createImage(0, {}, &error) : QImage()).isNull());
        EXPECT_TRUE(error.message.startsWith(path)) << error.message.toStdString();
        EXPECT_TRUE(loggedBy([&] { EXPECT_TRUE(UprightImageReader::read(path).isNull()); }).contains(path));
    }
    // A CFA pattern of 36 values said to lie far past the end sends LibRaw's parser astray
    // (a crash) unless the file is refused before LibRaw reads it; Qt's TIFF reader then
    // refuses it as it does any damaged TIFF.
    const QByteArray patternPastTheEnd
        = QByteArray::fromBase64("SUkqAAgAAAAUAP4ABAABAAAAAAAAAAABBAABAAAAIAAAAAEBBAABAAAAGAAAAAIBAwABAAAAEAAA"
                                 "AAMBAwABAAAAAQAAAAYBAwABAAAAIy0AABEBBAABAAAAYwEAABIBAwABAAAABgAAABUBAwABAAAA"
                                 "AQAAABYBBAABAAAAGAAAABcBBAABAAAAAAYAABwBAwABAAAAAQAAAI2CAwACAAAAAgACAI6CAQAk"
                                 "AAAAAAEBAhLGAQAEAAAAAQQAABTGAgAFAAAA/gAAAB3GBAABAAAA/xI7BCISO6MlEjuxKBI74ysS"
                                 "OxUwEjuZMxI7QjcSOwAAAAAAAAAAAAAAAAEAAPYlfEijJRNOoyW5UqMlh1dvBaAgegigIFUM1gAB"
                                 "AAAAANMtoCAOEVF0BgQAADoAAAA=");
    const auto crafted = ImageSource::create(patternPastTheEnd);
    EXPECT_TRUE(!crafted || crafted->createImage(0, {}, nullptr).isNull());
}

// What the readers' libraries hand out is freed on every path, their errors' included,
// so a picture decoded again and again keeps no memory.
TEST(PictureFormats, DecodingAgainAndAgainKeepsNoMemory)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator replaces the heap";
#endif
    const QByteArray heic = kova::test::heifFile(kova::test::gradientPhoto(64, 32), heif_compression_HEVC);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        // Primaries 21, which libheif does not know, and sRGB's tone curve.
        {"heic with unknown primaries", patched(heic, "nclx", 0, {21u << 16 | 13u})},
    };
    constexpr int decodings = 40;
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        const auto source = ImageSource::create(item.bytes);
        ASSERT_TRUE(source);
        ASSERT_FALSE(source->createImage().isNull()); // the first decoding may fill caches
        const size_t before = mallinfo2().uordblks;
        for (int i = 0; i < decodings; ++i)
            source->createImage();
        EXPECT_LT(mallinfo2().uordblks, before + decodings * 16);
    }
}

TEST(PictureFormats, HeicWrittenForASetIsReadByLibheifWithItsUploadComment)
{
    const kova::test::ScratchFolder folder;
    const QImage picture = kova::test::gradientPhoto(90, 61);
    const QString comment = QStringLiteral("order 4711, 2 prints");
    const QVariantMap options{{zorvakImageKey_utType, QStringLiteral("public.heic")},
                              {zorvakImageKey_exifComment, comment},
                              {zorvakImageKey_lossyCompressionQuality, 0.9}};
    ASSERT_TRUE(ZORVAK_ImageWriter::writeImage(picture, QUrl::fromLocalFile(folder.path(QStringLiteral("print.png"))), options));
    const QByteArray file = kova::test::readFile(folder.path(QStringLiteral("print.heic")));
    // Its EXIF block: the offset of the TIFF header, then the TIFF structure holding the comment as ASCII.
    const QByteArray exif = heifExifBlock(file);
    EXPECT_TRUE(exif.mid(4).startsWith(QByteArrayLiteral("II*\0")));
    EXPECT_TRUE(exif.contains(QByteArrayLiteral("ASCII\0\0\0") + comment.toLatin1()));
    const auto source = ImageSource::create(file);
    ASSERT_TRUE(source);
    EXPECT_LE(kova::test::meanDifference(source->createImage(), picture), 4);
}
