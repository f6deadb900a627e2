#include "FileFixtures.h"
#include "HostileFiles.h"
#include "PictureFormatFiles.h"
#include "core/image/ImageSource.h"
#include "core/image/UprightImageReader.h"
#include "core/image/ZORVAK_ImageWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A deflate TIFF whose strips hold bytes that are no deflate data.
QByteArray damagedStrips()
{
    QByteArray file = kova::test::tiffFile(kova::test::gradientPhoto(64, 48), {});
    for (qsizetype at = 8 + 10; at < file.size() / 2; at += 7)
        file[at] = char(0xA5);
    return file;
}

// A raw file whose CFA pattern of 36 values is said to lie far past its end, which sends
// LibRaw's parser astray (a crash) unless the file is refused before LibRaw reads it.
QByteArray patternPastTheEnd()
{
    return QByteArray::fromBase64("SUkqAAgAAAAUAP4ABAABAAAAAAAAAAABBAABAAAAIAAAAAEBBAABAAAAGAAAAAIBAwABAAAAEAAA"
                                  "AAMBAwABAAAAAQAAAAYBAwABAAAAIy0AABEBBAABAAAAYwEAABIBAwABAAAABgAAABUBAwABAAAA"
                                  "AQAAABYBBAABAAAAGAAAABcBBAABAAAAAAYAABwBAwABAAAAAQAAAI2CAwACAAAAAgACAI6CAQAk"
                                  "AAAAAAEBAhLGAQAEAAAAAQQAABTGAgAFAAAA/gAAAB3GBAABAAAA/xI7BCISO6MlEjuxKBI74ysS"
                                  "OxUwEjuZMxI7QjcSOwAAAAAAAAAAAAAAAAEAAPYlfEijJRNOoyW5UqMlh1dvBaAgegigIFUM1gAB"
                                  "AAAAANMtoCAOEVF0BgQAADoAAAA=");
}

// `file` (one little-endian directory at 8, of BYTE, ASCII, SHORT and LONG values)
// under `magic`, its numbers turned into the order a big-endian magic says.
QByteArray underMagic(QByteArray file, const QByteArray& magic)
{
    const auto turn = [&file](qsizetype at, int bytes) { std::reverse(file.begin() + at, file.begin() + at + bytes); };
    const qsizetype end = 10 + 12 * qFromLittleEndian<quint16>(file.constData() + 8);
    for (qsizetype entry = 10; magic.startsWith("MM") && entry < end; entry += 12) {
        const char type = file[entry + 2], count = file[entry + 4];
        turn(entry, 2), turn(entry + 2, 2), turn(entry + 4, 4);
        if (type == 3 && count <= 2) // SHORTs in place
            turn(entry + 8, 2), turn(entry + 10, 2);
        else if (type > 2) // a LONG, or where the values lie
            turn(entry + 8, 4);
    }
    if (magic.startsWith("MM"))
        turn(4, 4), turn(8, 2), turn(end, 4);
    return file.replace(0, 4, magic);
}

// `tiff` inside a Fuji RAF file, and inside a Minolta MRW file.
QByteArray inFujiRaw(const QByteArray& tiff)
{
    QByteArray file = QByteArrayLiteral("FUJIFILMCCD-RAW 0201FF383501").leftJustified(160, '\0');
    qToBigEndian<quint32>(160, file.data() + 100); // where the raw data's TIFF begins
    return file + tiff;
}

QByteArray inMinoltaRaw(const QByteArray& tiff)
{
    QByteArray file = QByteArrayLiteral("\0MRM\0\0\0\0\0TTW\0\0\0\0") + tiff;
    qToBigEndian(quint32(file.size() - 8), file.data() + 4); // the length of its blocks
    qToBigEndian(quint32(tiff.size()), file.data() + 12); // of its TIFF block
    return file;
}

// `file` (little-endian, its directory at 8) reached through 64 sub-directories: its
// first directory now lists a harmless one 64 times, which lists the old first one.
QByteArray behind64Directories(QByteArray file)
{
    const auto append = [&file](std::initializer_list<quint32> numbers, int bytes) {
        for (quint32 number : numbers)
            file.append(reinterpret_cast<const char*>(&number), bytes); // little-endian, as the machine
    };
    const auto harmless = quint32(file.size());
    append({1}, 2), append({330, 4}, 2), append({1, 8, 0}, 4);
    const auto first = quint32(file.size());
    append({2}, 2), append({254, 4}, 2), append({1, 0}, 4), append({330, 4}, 2), append({64, first + 2 + 24 + 4, 0}, 4);
    for (int each = 0; each < 64; ++each)
        append({harmless}, 4);
    qToLittleEndian(first, file.data() + 4);
    return file;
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
        // What a file whose data was cut away says, lossless JPEG data that is none, a
        // camera's 14-bit samples that are not (which LibRaw reports as a data error) and the
        // sensor data LibRaw makes up for data it cannot find: one value everywhere.
        {"data-past-the-end.dng", withTags(dng, {{273, 1'000'000}})},
        {"data-ending-past-the-end.dng", withTags(dng, {{279, 64 * 48 * 2 + 2}})},
        {"data-not-lossless-jpeg.dng", withTags(dng, {{259, 7}})},
        {"data-beyond-its-bits.tif", withTags(dng, {{258, 14}, {50706, 0}, {50717, 16383}})},
        {"blank-sensor.dng", kova::test::dngFile(photo.copy(64, 0, 64, 48))}, // copied from beside the photo: all black
        // Directories that would send LibRaw's parser astray, under each magic it reads as TIFF.
        {"pattern-past-the-end.tif", patternPastTheEnd()},
        {"pattern-past-the-end-big-endian.tif", underMagic(patternPastTheEnd(), QByteArrayLiteral("MM\0*"))},
        {"pattern-past-the-end.orf", underMagic(patternPastTheEnd(), "IIRO"), true},
        {"pattern-past-the-end-s.orf", underMagic(patternPastTheEnd(), "IIRS"), true},
        {"pattern-past-the-end-big-endian.orf", underMagic(patternPastTheEnd(), "MMOR"), true},
        {"pattern-past-the-end.rw2", underMagic(patternPastTheEnd(), QByteArrayLiteral("IIU\0")), true},
        {"pattern-past-the-end.raf", inFujiRaw(patternPastTheEnd()), true},
        {"pattern-past-the-end.mrw", inMinoltaRaw(patternPastTheEnd()), true},
        {"pattern-behind-64-directories.dng", behind64Directories(patternPastTheEnd())},
        {"damaged-strips.tif", damagedStrips()},
        {"pattern-behind-64-directories.rw2", underMagic(behind64Directories(patternPastTheEnd()), QByteArrayLiteral("IIU\0")), true},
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
}

// A raw file whose pixels are not square is shown, and so laid out, stretched to square
// ones, and its size says so.
TEST(PictureFormats, RawPicturesWithNonSquarePixelsAreShownStretched)
{
    const QImage photo = kova::test::gradientPhoto(64, 48);
    const struct {
        const char* name;
        quint32 orientation;
        double pixelAspect;
        QSize shown;
    } cases[] = {
        {"wide pixels", 1, 2, {128, 48}},
        {"tall pixels", 1, 0.5, {64, 96}},
        {"wide pixels, camera held upright", 6, 2, {48, 128}},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        const auto source = ImageSource::create(kova::test::dngFile(photo, item.orientation, item.pixelAspect));
        ASSERT_TRUE(source);
        const QVariantMap properties = source->properties();
        EXPECT_EQ(QSize(properties.value(ImageSource::pixelWidthKey).toInt(), properties.value(ImageSource::pixelHeightKey).toInt()), item.shown);
        const QImage developed = source->createImage();
        EXPECT_EQ(developed.size(), item.shown);
        const QImage stretched = photo.scaled(item.orientation == 6 ? item.shown.transposed() : item.shown);
        const QImage upright = item.orientation == 6 ? stretched.transformed(QTransform().rotate(90)) : stretched;
        EXPECT_LE(kova::test::meanDifference(developed, upright), 12);
    }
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
        // First: the HEIC decoder's threads may still be ending after its case.
        {"tiff with alpha", kova::test::tiffFile(kova::test::gradientPhoto(64, 32), {PHOTOMETRIC_RGB, 8, true})},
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
