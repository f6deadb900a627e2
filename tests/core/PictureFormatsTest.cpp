#include "FileFixtures.h"
#include "HostileFiles.h"
#include "ImageTestPictures.h"
#include "PictureFormatFiles.h"
#include "core/formats/CameraRawReader.h"
#include "core/formats/HeifCodec.h"
#include "core/formats/Jpeg2000Reader.h"
#include "core/image/ImageSignature.h"
#include "core/image/ImageSource.h"
#include "core/image/UprightImageReader.h"
#include "core/image/ZORVAK_ImageWriter.h"

#include <exiv2/exiv2.hpp>

#include <gtest/gtest.h>

namespace {

using kova::test::loggedBy;

// `file` with the 32-bit big-endian numbers after the first `marker` replaced.
QByteArray patched(QByteArray file, const QByteArray& marker, int skip, std::initializer_list<quint32> numbers)
{
    qsizetype at = file.indexOf(marker) + marker.size() + skip;
    for (quint32 number : numbers) {
        qToBigEndian(number, file.data() + at);
        at += 4;
    }
    return file;
}

// The EXIF user comment of the primary picture of a HEIF file, as libheif hands out its EXIF block.
QString heifUserComment(const QByteArray& file)
{
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    QString comment;
    heif_item_id block = 0;
    if (heif_context_read_from_memory_without_copy(context, file.constData(), size_t(file.size()), nullptr).code == heif_error_Ok
        && heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok
        && heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &block, 1) == 1) {
        QByteArray exif(qsizetype(heif_image_handle_get_metadata_size(handle, block)), Qt::Uninitialized);
        heif_image_handle_get_metadata(handle, block, exif.data());
        const quint32 tiffStart = 4 + qFromBigEndian<quint32>(exif.constData());
        Exiv2::ExifData data;
        Exiv2::ExifParser::decode(data, reinterpret_cast<const Exiv2::byte*>(exif.constData()) + tiffStart, uint32_t(exif.size() - tiffStart));
        const auto found = data.findKey(Exiv2::ExifKey("Exif.Photo.UserComment"));
        if (found != data.end())
            comment = QString::fromStdString(static_cast<const Exiv2::CommentValue&>(found->value()).comment());
    }
    heif_image_handle_release(handle);
    heif_context_free(context);
    return comment;
}

} // namespace

TEST(PictureFormats, CodecIsChosenBySignatureNotByName)
{
    const QImage photo = kova::test::gradientPhoto(64, 48);
    const struct {
        const char* kind;
        QByteArray bytes;
        const PictureReader* reader;
    } cases[] = {
        {"HEIC", kova::test::heifFile(photo, heif_compression_HEVC), &HeifCodec::reader},
        {"JPEG 2000 file", kova::test::jpeg2000File(photo), &Jpeg2000Reader::reader},
        {"JPEG 2000 codestream", kova::test::jpeg2000File(photo, true), &Jpeg2000Reader::reader},
        {"DNG", kova::test::dngFile(photo), &CameraRawReader::reader},
        {"plain TIFF", kova::test::encoded(photo, "TIFF"), nullptr},
        {"JPEG", kova::test::encoded(photo, "JPEG"), nullptr},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.kind);
        EXPECT_EQ(ImageSignature::reader(item.bytes), item.reader);
    }
}

TEST(PictureFormats, BrokenAndOversizedPicturesAreRefusedNamingThePicture)
{
    const kova::test::ScratchFolder folder;
    // Sides the encoder needs no padding for: the file has one size box, and no clean aperture cuts it.
    const QByteArray heic = kova::test::heifFile(kova::test::gradientPhoto(128, 64), heif_compression_HEVC);
    const QByteArray jpeg2000 = kova::test::jpeg2000File(kova::test::gradientPhoto(64, 48), true);
    const QByteArray dng = kova::test::dngFile(kova::test::gradientPhoto(64, 48));
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"truncated.heic", heic.left(heic.size() * 2 / 3)},
        {"oversized.heic", patched(heic, "ispe", 4, {20000, 20000})}, // within libheif's limit, beyond ours
        {"beyond-limit.heic", patched(heic, "ispe", 4, {40000, 30})},
        {"truncated.j2k", jpeg2000.left(jpeg2000.size() * 2 / 3)},
        {"oversized.j2k", patched(jpeg2000, "\xFF\x51", 4, {40000, 40000})},
        {"truncated.dng", dng.left(dng.size() * 2 / 3)},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        const QString path = folder.path(QString::fromLatin1(item.name));
        ASSERT_TRUE(kova::test::writeFile(path, item.bytes));
        platform::Error error;
        const auto source = ImageSource::create(path, &error);
        EXPECT_TRUE((source ? source->createImage(0, {}, &error) : QImage()).isNull());
        EXPECT_TRUE(error.message.startsWith(path)) << error.message.toStdString();
        EXPECT_TRUE(loggedBy([&] { EXPECT_TRUE(UprightImageReader::read(path).isNull()); }).contains(path));
    }
}

TEST(PictureFormats, HeicWrittenForASetIsReadByLibheifWithItsUploadComment)
{
    const kova::test::ScratchFolder folder;
    const QImage picture = kova::test::gradientPhoto(90, 61);
    const QString comment = QStringLiteral("order 4711 \u00E9t\u00E9");
    const QVariantMap options{{zorvakImageKey_utType, QStringLiteral("public.heic")},
                              {zorvakImageKey_exifComment, comment},
                              {zorvakImageKey_lossyCompressionQuality, 0.9}};
    ASSERT_TRUE(ZORVAK_ImageWriter::writeImage(picture, QUrl::fromLocalFile(folder.path(QStringLiteral("print.png"))), options));
    const QByteArray file = kova::test::readFile(folder.path(QStringLiteral("print.heic")));
    EXPECT_EQ(heifUserComment(file), comment);
    const auto source = ImageSource::create(file);
    ASSERT_TRUE(source);
    EXPECT_LE(kova::test::meanDifference(source->createImage(), picture), 4);
}
