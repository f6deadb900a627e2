/*
 * Tests the image writer from the outside: `writeImage` encodes a QImage to one or more file URLs
 * under an options map, `writeImageFile` copies an existing picture and only adds a user comment
 * to a JPEG, and `URLWithoutOverwriting` picks the next free name. Each fixture test gets a fresh
 * ScratchFolder and a 60×40 picture. It writes there and reads the result back through
 * QImageReader, ImageProperties, Poppler or PhotoshopPicture. The killed-write test reruns this
 * binary as child processes filtered to ImageWriterKilledChild, with the target folder passed in
 * an environment variable, and kills them mid-write.
 */
#include "core/image/ZORVAK_ImageWriter.h"

#include "ImageFileFixtures.h"
#include "KilledChild.h"
#include "core/image/ImageProperties.h"
#include "core/image/PhotoshopPicture.h"
#include "core/image/ZORVAK_EXIF.h"
#include "platform/files/StagingItems.h"

#include <QColorSpace>
#include <QDateTime>
#include <QDir>
#include <QImageReader>
#include <QtEndian>

#include <poppler/qt6/poppler-qt6.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <latch>
#include <random>
#include <thread>
#include <vector>

using kova::test::ScratchFolder;
using kova::test::fileUrl;
using kova::test::entriesOf;
using kova::test::KilledChild;
using kova::test::makeJpeg;
using kova::test::makeOld;
using kova::test::readFile;
using kova::test::stagingItemsIn;
using kova::test::withoutExifSegments;
using kova::test::writeFile;

namespace {

// A rendered image as the templates produce it.
QImage renderedImage(int width, int height)
{
    // Premultiplied RGBA in sRGB with one flat colour, so decoded pixels can be compared with
    // `rendered` within a small tolerance.
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.setColorSpace(QColorSpace::SRgb);
    image.fill(QColor(200, 80, 30));
    return image;
}

QVariantMap exifOf(const QString& path)
{
    // Gives an empty map when the file cannot be parsed or has no EXIF dictionary, so a missing
    // tag then compares as an empty QVariant.
    return ImageProperties::read(readFile(path)).value_or(QVariantMap()).value(ImageProperties::exifDictionaryKey).toMap();
}

// QImageReader::size reads the dimensions from the header without decoding the pixels.
QSize sizeOf(const QString& path) { return QImageReader(path).size(); }

class ImageWriter : public ::testing::Test {
protected:
    // A new folder for every test, so directory listings only see that test's output.
    ScratchFolder folder;
    const QImage image = renderedImage(60, 40);
};

} // namespace

// No type is given and the extension asks for PNG, yet JPEG is expected: the default type wins and
// the extension is rewritten to match it.
TEST_F(ImageWriter, writtenFileCarriesCommentNoteDatesAndOrientationOne)
{
    // EXIF dates have whole-second resolution (see the format below), so the window is widened by
    // one second on each side.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // Pre-filled with a stale error so the test can show that a successful write clears it.
    platform::Error error{platform::Error::CocoaDomain, 1, QStringLiteral("stale")};
    const QVariantMap options{{zorvakImageKey_exifComment, QStringLiteral("<plist>upload pt5</plist>")},
                              {zorvakImageKey_exifNote, QStringLiteral("note ✓")}};
    ASSERT_TRUE(ZORVAK_ImageWriter::writeImage(image, fileUrl(folder.path(QStringLiteral("out/print.png"))), options, &error));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    EXPECT_TRUE(error.isNull());

    // The extension follows the type, the missing folder is made, nothing else is left behind.
    const QString written = folder.path(QStringLiteral("out/print.jpeg"));
    EXPECT_EQ(entriesOf(folder.path(QStringLiteral("out"))), QStringList{QStringLiteral("print.jpeg")});
    EXPECT_EQ(QImageReader(written).format(), QByteArray("jpeg"));
    EXPECT_EQ(sizeOf(written), QSize(60, 40));

    const QVariantMap properties = ImageProperties::read(readFile(written)).value();
    EXPECT_EQ(properties.value(ImageProperties::orientationKey).toInt(), 1);
    const QVariantMap exif = exifOf(written);
    EXPECT_EQ(exif.value(QStringLiteral("UserComment")), QStringLiteral("<plist>upload pt5</plist>"));
    // MakerNote comes back as raw bytes, the UTF-8 encoding of the note including its non-ASCII
    // check mark.
    EXPECT_EQ(exif.value(QStringLiteral("MakerNote")).toByteArray(), QStringLiteral("note ✓").toUtf8());
    const QString exifDate = QStringLiteral("yyyy:MM:dd HH:mm:ss");
    const QDateTime original = QDateTime::fromString(exif.value(QStringLiteral("DateTimeOriginal")).toString(), exifDate);
    const QDateTime digitized = QDateTime::fromString(exif.value(QStringLiteral("DateTimeDigitized")).toString(), exifDate);
    ASSERT_TRUE(original.isValid() && digitized.isValid());
    // Both dates must fall inside the window, and the original time must not be later than the
    // digitized time.
    EXPECT_TRUE(before <= original && original <= digitized && digitized <= after);
}

TEST_F(ImageWriter, optionsFallBackToThePlatformKeysAndDefaults)
{
    const QString plain = folder.path(QStringLiteral("plain.jpeg"));
    // With no options at all, the comment and the note fall back to fixed default texts.
    ASSERT_TRUE(ZORVAK_ImageWriter::writeImage(image, fileUrl(plain)));
    EXPECT_EQ(exifOf(plain).value(QStringLiteral("UserComment")), QStringLiteral("KOVA comment"));
    EXPECT_EQ(exifOf(plain).value(QStringLiteral("MakerNote")).toByteArray(), QByteArray("KOVA XML"));

    const QString platformKey = folder.path(QStringLiteral("platform.jpeg"));
    const QVariantMap platformComment{{ZORVAK_ImageWriter::exifUserCommentKey, QStringLiteral("from platform")}};
    ASSERT_TRUE(ZORVAK_ImageWriter::writeImage(image, fileUrl(platformKey), platformComment));
    EXPECT_EQ(exifOf(platformKey).value(QStringLiteral("UserComment")), QStringLiteral("from platform"));

    // The writer's own key wins, also with the empty comment of a delivery without upload information.
    const QString ownKey = folder.path(QStringLiteral("own.jpeg"));
    QVariantMap both = platformComment;
    // An empty string under the writer's own key still takes precedence over the platform key's
    // non-empty value.
    both.insert(zorvakImageKey_exifComment, QString());
    ASSERT_TRUE(ZORVAK_ImageWriter::writeImage(image, fileUrl(ownKey), both));
    EXPECT_EQ(exifOf(ownKey).value(QStringLiteral("UserComment")), QString());

    // The quality reaches the encoder: a busy picture at 0.1 is far smaller than at 1.0.
    QImage busy = QImage::fromData(makeJpeg()).scaled(240, 180);
    const QString low = folder.path(QStringLiteral("low.jpeg"));
    const QString high = folder.path(QStringLiteral("high.jpeg"));
    ASSERT_TRUE(ZORVAK_ImageWriter::writeImage(busy, fileUrl(low), {{zorvakImageKey_lossyCompressionQuality, 0.1}}));
    // The two quality values go through different keys, so both spellings must reach the encoder
    // for the size gap to appear.
    ASSERT_TRUE(ZORVAK_ImageWriter::writeImage(busy, fileUrl(high), {{ZORVAK_ImageWriter::lossyCompressionQualityKey, 1.0}}));
    // The low-quality file must be less than half the size of the high-quality one.
    EXPECT_LT(readFile(low).size() * 2, readFile(high).size());
}

TEST_F(ImageWriter, withoutOverwritingTheNextFreeNameIsTaken)
{
    const QUrl print = fileUrl(folder.path(QStringLiteral("print.jpeg")));
    const QVariantMap keep{{zorvakImageKey_overwriteExistingFile, false}};
    // Each write with overwriting off must land on a new name: the first writes print.jpeg, then
    // print 1.jpeg and print 2.jpeg follow.
    ASSERT_TRUE(ZORVAK_ImageWriter::writeImage(image, print, keep));
    ASSERT_TRUE(ZORVAK_ImageWriter::writeImage(image, print, keep));
    ASSERT_TRUE(ZORVAK_ImageWriter::writeImage(image, print, keep));
    EXPECT_EQ(entriesOf(folder.path()),
              (QStringList{QStringLiteral("print 1.jpeg"), QStringLiteral("print 2.jpeg"), QStringLiteral("print.jpeg")}));

    // Overwriting (the default) replaces the file.
    ASSERT_TRUE(ZORVAK_ImageWriter::writeImage(renderedImage(30, 20), print));
    // Replacing print.jpeg adds no file; the smaller size below shows the content really changed.
    EXPECT_EQ(entriesOf(folder.path()).size(), 3);
    EXPECT_EQ(sizeOf(print.toLocalFile()), QSize(30, 20));

    // The naming scheme.
    EXPECT_EQ(ZORVAK_ImageWriter::URLWithoutOverwriting(print), fileUrl(folder.path(QStringLiteral("print 3.jpeg"))));
    const QString seven = folder.path(QStringLiteral("print 7.jpeg"));
    // A name that is still free is returned as it is, even if it already carries a number.
    EXPECT_EQ(ZORVAK_ImageWriter::URLWithoutOverwriting(fileUrl(seven)), fileUrl(seven));
    const QString huge = folder.path(QStringLiteral("print 9223372036854775807.jpeg"));
    const QString bare = folder.path(QStringLiteral("notes"));
    ASSERT_TRUE(writeFile(seven, "x") && writeFile(huge, "x") && writeFile(bare, "x"));
    // A trailing number on a taken name is incremented (7 becomes 8) rather than a new " 1" being
    // appended.
    EXPECT_EQ(ZORVAK_ImageWriter::URLWithoutOverwriting(fileUrl(seven)), fileUrl(folder.path(QStringLiteral("print 8.jpeg"))));
    // 9223372036854775807 is the largest signed 64-bit value and cannot be incremented, so " 1" is
    // appended instead.
    EXPECT_EQ(ZORVAK_ImageWriter::URLWithoutOverwriting(fileUrl(huge)),
              fileUrl(folder.path(QStringLiteral("print 9223372036854775807 1.jpeg"))));
    // A name without an extension gets its number at the very end.
    EXPECT_EQ(ZORVAK_ImageWriter::URLWithoutOverwriting(fileUrl(bare)), fileUrl(folder.path(QStringLiteral("notes 1"))));
}

TEST_F(ImageWriter, concurrentWritersNeverTakeTheSameName)
{
    constexpr int writers = 8;
    const QUrl print = fileUrl(folder.path(QStringLiteral("print.jpeg")));
    // The latch releases all eight threads at once, to make name collisions as likely as possible.
    std::latch start(writers);
    std::vector<std::thread> threads;
    // char rather than bool: std::vector<bool> packs its elements into shared words, so writes
    // from different threads would race.
    std::vector<char> results(writers, false);
    for (int index = 0; index < writers; ++index) {
        threads.emplace_back([&, index] {
            start.arrive_and_wait();
            results[index] = ZORVAK_ImageWriter::writeImage(image, print, {{zorvakImageKey_overwriteExistingFile, false}});
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(std::count(results.begin(), results.end(), true), writers);
    const QStringList files = entriesOf(folder.path());
    // Eight successes must mean eight distinct files, each fully decodable at 60×40.
    EXPECT_EQ(files.size(), writers) << files.join(QLatin1Char(',')).toStdString();
    for (const QString& file : files)
        EXPECT_EQ(sizeOf(folder.path(file)), QSize(60, 40)) << file.toStdString();
}

TEST_F(ImageWriter, downsamplingLimitsTheLongerSide)
{
    struct Case {
        QSize source;
        QVariant downsample;
        qint64 maxPixelLength;
        QSize expected;
    };
    // Longer side 600 capped at 200 gives 400·200/600 = 133.3, so 133. A limit of 0, a negative
    // limit, a huge limit, or downsampling off leave the size unchanged. In the 600×3 case,
    // 3·100/600 = 0.5 still yields one pixel.
    const Case cases[] = {
        {{600, 400}, true, 200, {200, 133}},  {{400, 600}, true, 200, {133, 200}}, {{600, 400}, true, 800, {600, 400}},
        {{600, 400}, true, 500, {500, 333}},  {{600, 400}, false, 200, {600, 400}}, {{600, 400}, true, 0, {600, 400}},
        {{600, 400}, true, -5, {600, 400}},   {{600, 400}, true, 2147483647, {600, 400}}, {{600, 3}, true, 100, {100, 1}},
    };
    int index = 0;
    for (const Case& test : cases) {
        // One file per case, so a failing size can be traced to its case by the path in the
        // message.
        const QString path = folder.path(QStringLiteral("case%1.jpeg").arg(index++));
        ASSERT_TRUE(ZORVAK_ImageWriter::writeImage(renderedImage(test.source.width(), test.source.height()), fileUrl(path),
                                                   {{zorvakImageKey_downsample, test.downsample},
                                                    {zorvakImageKey_maxPixelLength, test.maxPixelLength}}));
        EXPECT_EQ(sizeOf(path), test.expected) << path.toStdString();
    }
}

TEST_F(ImageWriter, failuresAreReportedAndTheOtherDestinationsWritten)
{
    // A comment too large for the EXIF segment is an error, not a file without it.
    platform::Error error;
    const QString oversize = folder.path(QStringLiteral("oversize.jpeg"));
    // 70000 characters cannot fit, because a JPEG segment length is a 16-bit field (at most
    // 65535).
    EXPECT_FALSE(ZORVAK_ImageWriter::writeImage(image, fileUrl(oversize),
                                                {{zorvakImageKey_exifComment, QString(70000, QLatin1Char('c'))}}, &error));
    EXPECT_TRUE(error.message.startsWith(QStringLiteral("Failed to finalize image to"))) << error.message.toStdString();
    // The failed finalize must not leave a partial file behind.
    EXPECT_TRUE(entriesOf(folder.path()).isEmpty());

    // One bad destination of three: the others are written, the first error is kept.
    ASSERT_TRUE(writeFile(folder.path(QStringLiteral("blocker")), "x"));
    const QString good = folder.path(QStringLiteral("good.jpeg"));
    // Destinations in order: a non-file URL, a writable path, and a path below the regular file
    // "blocker", where no folder can be made.
    const QList<QUrl> destinations{QUrl(QStringLiteral("https://example.com/a.jpeg")), fileUrl(good),
                                   fileUrl(folder.path(QStringLiteral("blocker/inside.jpeg")))};
    EXPECT_FALSE(ZORVAK_ImageWriter::writeImage(image, destinations, {}, &error));
    // The reported error is the first one, from the https URL, even though a later destination
    // also fails.
    EXPECT_EQ(error.domain, platform::Error::CocoaDomain);
    EXPECT_TRUE(error.message.contains(QStringLiteral("not a path or URL"))) << error.message.toStdString();
    EXPECT_EQ(sizeOf(good), QSize(60, 40));

    EXPECT_FALSE(ZORVAK_ImageWriter::writeImage(image, QList<QUrl>{fileUrl(folder.path(QStringLiteral("blocker/x.jpeg")))}, {}, &error));
    // A failure on the sole destination reports the destination-creation error rather than a path
    // error.
    EXPECT_TRUE(error.message.startsWith(QStringLiteral("Failed to create CGImageDestination"))) << error.message.toStdString();

    // A type without an image format, a null image, no destination.
    EXPECT_FALSE(ZORVAK_ImageWriter::writeImage(image, fileUrl(folder.path(QStringLiteral("data.bin"))),
                                                {{zorvakImageKey_utType, QStringLiteral("public.data")}}, &error));
    // Nothing is created for an unsupported type, not even under the name without its extension.
    EXPECT_FALSE(QFile::exists(folder.path(QStringLiteral("data"))));
    EXPECT_FALSE(ZORVAK_ImageWriter::writeImage(QImage(), fileUrl(good), {}, &error));
    EXPECT_EQ(error.domain, platform::Error::POSIXDomain);
    // 22 is EINVAL in the POSIX domain; a null image and an empty destination list are both
    // rejected as invalid arguments.
    EXPECT_EQ(error.code, 22);
    EXPECT_FALSE(ZORVAK_ImageWriter::writeImage(image, QList<QUrl>{}, {}, &error));
    EXPECT_EQ(error.code, 22);
}

TEST_F(ImageWriter, pngAndTiffAreWrittenByTypeIdentifier)
{
    // The target name has no extension, and the writer appends the one that matches each type.
    for (const auto& [type, name, format] : {std::tuple{"public.png", "print.png", "png"}, {"public.tiff", "print.tiff", "tiff"}}) {
        ASSERT_TRUE(ZORVAK_ImageWriter::writeImage(image, fileUrl(folder.path(QStringLiteral("print"))),
                                                   {{zorvakImageKey_utType, QString::fromLatin1(type)},
                                                    {zorvakImageKey_exifComment, QStringLiteral("typed")}}))
            << type;
        const QString written = folder.path(QString::fromLatin1(name));
        EXPECT_EQ(QImageReader(written).format(), QByteArray(format));
        EXPECT_EQ(sizeOf(written), QSize(60, 40));
        // The EXIF comment must survive in both PNG and TIFF, not only in JPEG.
        EXPECT_EQ(exifOf(written).value(QStringLiteral("UserComment")), QStringLiteral("typed")) << type;
    }
}

namespace {

// 300 dots per inch ÷ 0.0254 m per inch ≈ 11811 dots per metre.
constexpr int dotsPerMeterAt300Dpi = 11811;
const QColor rendered(200, 80, 30);

bool isNear(const QColor& actual, const QColor& expected)
{
    // The sum of channel differences must stay below 12, which leaves room for lossy encoding and
    // colour conversion.
    return std::abs(actual.red() - expected.red()) + std::abs(actual.green() - expected.green())
        + std::abs(actual.blue() - expected.blue()) < 12;
}

// The byte offset of the PNG chunk `type`, or -1.
qsizetype pngChunkAt(const QByteArray& png, const char* type)
{
    // Chunks follow the 8-byte PNG signature. Each one is a 4-byte length, a 4-byte type, its data
    // and a 4-byte CRC, hence the step of 12 + length. The loop ends when fewer than 12 bytes
    // remain.
    for (qsizetype at = 8; at + 12 <= png.size(); at += 12 + qFromBigEndian<quint32>(png.constData() + at)) {
        if (png.mid(at + 4, 4) == type)
            return at;
    }
    return -1;
}

void checkPngWithExifChunk(const QString& path)
{
    const QByteArray png = readFile(path);
    EXPECT_EQ(QImageReader(path).format(), QByteArray("png"));
    EXPECT_TRUE(isNear(QImage(path).pixelColor(5, 5), rendered));
    // The result is -1 when the chunk is absent, so "greater than 0" checks that it is present.
    EXPECT_GT(pngChunkAt(png, "eXIf"), 0);
    // The EXIF chunk must come before the image data.
    EXPECT_LT(pngChunkAt(png, "eXIf"), pngChunkAt(png, "IDAT"));
    EXPECT_EQ(exifOf(path).value(QStringLiteral("UserComment")), QStringLiteral("typed"));
}

// What image editors look at first: signature, version 1, three 8-bit RGB
// channels of the picture's size, no colour mode data.
void checkPhotoshopDocument(const QString& path)
{
    const QByteArray psd = readFile(path);
    ASSERT_GT(psd.size(), 30);
    const auto u16 = [&](qsizetype at) { return qFromBigEndian<quint16>(psd.constData() + at); };
    const auto u32 = [&](qsizetype at) { return qFromBigEndian<quint32>(psd.constData() + at); };
    EXPECT_TRUE(psd.startsWith(QByteArray("8BPS\0\1\0\0\0\0\0\0", 12)));
    // From offset 12: channel count 3, height 40, width 60, depth 8, colour mode 3, and a
    // colour-mode data length of 0 at offset 26.
    EXPECT_EQ(u16(12), 3);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(u32(18), 60u);
    EXPECT_EQ(u16(22), 8);
    EXPECT_EQ(u16(24), 3);
    EXPECT_EQ(u32(26), 0u);
    QString reason;
    // The header must agree with a real decode of the document, not only look right.
    const QImage picture = PhotoshopPicture::decode(psd, &reason);
    EXPECT_EQ(picture.size(), QSize(60, 40)) << reason.toStdString();
    EXPECT_TRUE(isNear(picture.pixelColor(30, 20), rendered));
}

// One page of the picture's size at 300 pixels an inch, showing the picture.
void checkPdfPage(const QString& path)
{
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->numPages(), 1);
    const std::unique_ptr<Poppler::Page> page = document->page(0);
    // 60 px at 300 dpi is 60·72/300 = 14.4 points wide; 40 px gives 9.6 points.
    EXPECT_NEAR(page->pageSizeF().width(), 60 * 72.0 / 300, 0.5);
    EXPECT_NEAR(page->pageSizeF().height(), 40 * 72.0 / 300, 0.5);
    // Rendered at 300 dpi the page is 60×40 pixels again, so (30, 20) is its centre.
    EXPECT_TRUE(isNear(page->renderToImage(300, 300).pixelColor(30, 20), rendered));
}

} // namespace

TEST_F(ImageWriter, everyOfferedTypeIsWrittenAsThePictureItsToolsRead)
{
    // The 300-dpi resolution set here is what gives the PDF page its physical size.
    QImage picture = image;
    picture.setDotsPerMeterX(dotsPerMeterAt300Dpi);
    picture.setDotsPerMeterY(dotsPerMeterAt300Dpi);
    const std::tuple<const char*, const char*, std::function<void(const QString&)>> types[] = {
        {"public.png", "print.png", checkPngWithExifChunk},
        {"com.adobe.photoshop-image", "print.psd", checkPhotoshopDocument},
        {"com.adobe.pdf", "print.pdf", checkPdfPage},
    };
    for (const auto& [type, name, check] : types) {
        // Overwriting is off, but each type rewrites the .jpeg extension to its own, so the three
        // files do not collide.
        ASSERT_TRUE(ZORVAK_ImageWriter::writeImage(picture, fileUrl(folder.path(QStringLiteral("print.jpeg"))),
                                                   {{zorvakImageKey_utType, QString::fromLatin1(type)},
                                                    {zorvakImageKey_exifComment, QStringLiteral("typed")},
                                                    {zorvakImageKey_overwriteExistingFile, false}}))
            << type;
        // Placed after the write assertion, so only the format check below is tagged with the
        // type.
        SCOPED_TRACE(type);
        check(folder.path(QString::fromLatin1(name)));
    }
}

TEST_F(ImageWriter, losslessCopyKeepsTheScanDataAndAddsTheComment)
{
    const QByteArray original = makeJpeg();
    const QString source = folder.path(QStringLiteral("IMG_1.JPG"));
    ASSERT_TRUE(writeFile(source, original));
    const QString copy = folder.path(QStringLiteral("upload/IMG_1.jpg"));

    platform::Error error;
    ASSERT_TRUE(ZORVAK_ImageWriter::writeImageFile(fileUrl(source), fileUrl(copy), QStringLiteral("upload info"), false, &error));
    // Apart from the EXIF segments, the copy is the original byte for byte: the scan data is not
    // re-encoded.
    EXPECT_EQ(withoutExifSegments(readFile(copy)), original);
    EXPECT_EQ(ZORVAK_EXIF::getEXIFUserCommentForImage(fileUrl(copy)), QStringLiteral("upload info"));
    // The source file stays untouched.
    EXPECT_EQ(readFile(source), original);

    // Without overwriting the next free name; with it the file is replaced; no comment, the bytes as they were.
    ASSERT_TRUE(ZORVAK_ImageWriter::writeImageFile(original, fileUrl(copy), QString(), false));
    EXPECT_EQ(readFile(folder.path(QStringLiteral("upload/IMG_1 1.jpg"))), original);
    ASSERT_TRUE(ZORVAK_ImageWriter::writeImageFile(original, fileUrl(copy), QString(), true));
    // An empty comment leaves the bytes exactly as they were, with no EXIF added.
    EXPECT_EQ(readFile(copy), original);
    EXPECT_EQ(entriesOf(folder.path(QStringLiteral("upload"))).size(), 2);

    // Any other picture is copied byte for byte; its metadata is not rewritten.
    const QString png = folder.path(QStringLiteral("IMG_2.png"));
    ASSERT_TRUE(ZORVAK_ImageWriter::writeImage(image, fileUrl(png), {{zorvakImageKey_utType, QStringLiteral("public.png")}}));
    // Even with a comment requested, a PNG source is copied unchanged.
    ASSERT_TRUE(ZORVAK_ImageWriter::writeImageFile(fileUrl(png), fileUrl(folder.path(QStringLiteral("upload/IMG_2.png"))),
                                                   QStringLiteral("upload info"), true, &error));
    EXPECT_EQ(readFile(folder.path(QStringLiteral("upload/IMG_2.png"))), readFile(png));
}

TEST_F(ImageWriter, losslessCopyFailuresWriteNothing)
{
    const QString target = folder.path(QStringLiteral("out/copy.jpeg"));
    platform::Error error;

    // Bytes that hold no picture are not copied.
    EXPECT_FALSE(ZORVAK_ImageWriter::writeImageFile(QByteArray("plain text, no picture"), fileUrl(target), QString(), true, &error));
    EXPECT_FALSE(error.isNull());

    // A comment that cannot be added fails the copy instead of dropping the comment.
    EXPECT_FALSE(ZORVAK_ImageWriter::writeImageFile(makeJpeg(), fileUrl(target), QString(70000, QLatin1Char('c')), true, &error));
    // The copy fails rather than being written without the comment.
    EXPECT_TRUE(error.message.startsWith(QStringLiteral("Failed to set UserComment"))) << error.message.toStdString();

    // No source, no usable destination.
    EXPECT_FALSE(ZORVAK_ImageWriter::writeImageFile(fileUrl(folder.path(QStringLiteral("missing.jpeg"))), fileUrl(target),
                                                    QString(), true, &error));
    // A missing source is reported as EINVAL.
    EXPECT_EQ(error.code, 22);
    // A relative URL is not a local file, and "/" has no enclosing folder to make, so both are
    // rejected.
    for (const QUrl& unusable : {QUrl(QStringLiteral("relative.jpeg")), QUrl::fromLocalFile(QStringLiteral("/"))}) {
        EXPECT_FALSE(ZORVAK_ImageWriter::writeImageFile(makeJpeg(), unusable, QString(), true, &error));
        EXPECT_EQ(error.code, 22);
    }
    EXPECT_FALSE(ZORVAK_ImageWriter::makeEnclosingDirectoryForFileURL(QUrl::fromLocalFile(QStringLiteral("/"))));
    // None of the failures above may have created the target's "out" folder.
    EXPECT_FALSE(QDir(folder.path(QStringLiteral("out"))).exists());
}

namespace {

// The variable both marks a process as the child and carries its target folder.
const char writeChildVariable[] = "KOVA_KILLED_IMAGE_WRITE_FOLDER";

// A picture that compresses badly, so that writing it takes a while.
QImage noisyImage()
{
    QImage noise(400, 300, QImage::Format_RGB32);
    // A fixed seed gives the same noise each run, which keeps write times and file sizes
    // comparable.
    std::mt19937 random(7);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random());
    return noise;
}

bool isWholeImage(const QString& path)
{
    // The file must end with the expected closing bytes and also decode to the full 400×300 size.
    return readFile(path).endsWith("\xFF\xD9") && QImageReader(path).read().size() == QSize(400, 300);
}

// A killed writer leaves the whole image or none under its name, and maybe a
// staging item; made stale, that goes with the next write. Counts in `staged`.
void expectWholeImageThenWriteAgain(const QString& folder, const QImage& noise, int& staged)
{
    const QString print = folder + QStringLiteral("/print.jpeg");
    const QStringList staging = stagingItemsIn(folder);
    // The folder may hold only staging items and, at most, the target file.
    ASSERT_EQ(entriesOf(folder).size(), staging.size() + (QFile::exists(print) ? 1 : 0));
    // If the target exists at all, it must be complete, never truncated.
    ASSERT_TRUE(!QFile::exists(print) || isWholeImage(print));
    for (const QString& item : staging)
        ASSERT_TRUE(makeOld(folder + QLatin1Char('/') + item, platform::StagingItems::staleAge + std::chrono::minutes(1)));
    // Counts folders that had any staging items, not the items themselves.
    staged += staging.isEmpty() ? 0 : 1;

    ASSERT_TRUE(ZORVAK_ImageWriter::writeImage(noise, fileUrl(print)));
    // After the write only the target remains, so the stale staging was cleared.
    EXPECT_EQ(entriesOf(folder), QStringList{QStringLiteral("print.jpeg")});
}

} // namespace

// Runs only as the child of the test below: writes one image over and over until it is killed.
TEST(ImageWriterKilledChild, WritesOverAndOver)
{
    // Skipped in a normal run; only the parent test sets the variable.
    if (!qEnvironmentVariableIsSet(writeChildVariable))
        GTEST_SKIP() << "runs as the child of ImageWriter.killedWritesLeaveWholeImagesAndTheNextWriteClearsTheirStaging";
    const QUrl print = fileUrl(qEnvironmentVariable(writeChildVariable) + QStringLiteral("/print.jpeg"));
    const QImage noise = noisyImage();
    KilledChild::startsWork();
    // Far more writes than can finish before the kill, so the process is always busy writing when
    // it dies.
    for (int write = 0; write < 1000; ++write)
        ASSERT_TRUE(ZORVAK_ImageWriter::writeImage(noise, print));
}

TEST_F(ImageWriter, killedWritesLeaveWholeImagesAndTheNextWriteClearsTheirStaging)
{
    // Skipped in runs configured to start no child processes.
    if (kova::test::startsNoChildProcesses)
        GTEST_SKIP() << "starts child processes";
    constexpr int killRuns = 30;
    constexpr int childrenAtOnce = 10;
    QStringList folders;
    for (int each = 0; each < childrenAtOnce; ++each)
        folders += folder.path(QString::number(each));
    const QImage noise = noisyImage();
    KilledChild child(QStringLiteral("ImageWriterKilledChild.*"), writeChildVariable);
    int staged = 0;
    // 30 runs with 10 children at once gives 3 rounds, each with its own set of killed children.
    for (int round = 0; round < killRuns / childrenAtOnce; ++round) {
        // Each round must report all ten children as killed.
        ASSERT_EQ(child.runAndKill(folders, std::chrono::milliseconds(200)), childrenAtOnce) << "round " << round;
        for (const QString& written : folders)
            ASSERT_NO_FATAL_FAILURE(expectWholeImageThenWriteAgain(written, noise, staged)) << qPrintable(written);
    }
    // Printed for information only, since leaving staging items depends on where each kill landed.
    std::printf("%d killed image writes: %d left staging items\n", killRuns, staged);
}
