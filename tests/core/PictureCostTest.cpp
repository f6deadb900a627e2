// Pictures whose few bytes state far more pixels than they hold, or cost far more
// work than any real file: refused, or decoded at no more than the drawn size needs.

#include "PictureFormatFiles.h"
#include "core/formats/Jpeg2000Reader.h"
#include "core/image/ImageSource.h"

#include <gtest/gtest.h>

#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace {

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

QImage flat(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB888);
    picture.fill(QColor(90, 140, 200));
    return picture;
}

// A progressive JPEG of `picture` whose AC coefficients come in bands of `band` each,
// scanned a component at a time after one scan of every component's DC; with a
// `band` of 0, libjpeg's own progression.
QByteArray progressiveJpeg(const QImage& picture, int band)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* bytes = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&info, &bytes, &length);
    info.image_width = JDIMENSION(rgb.width());
    info.image_height = JDIMENSION(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    std::vector<jpeg_scan_info> scans{{3, {0, 1, 2, 0}, 0, 0, 0, 0}};
    for (int component = 0; band > 0 && component < 3; ++component)
        for (int first = 1; first <= 63; first += band)
            scans.push_back({1, {component, 0, 0, 0}, first, std::min(63, first + band - 1), 0, 0});
    if (band > 0) {
        info.scan_info = scans.data();
        info.num_scans = int(scans.size());
    } else {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        auto* row = const_cast<JSAMPROW>(rgb.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const QByteArray jpeg(reinterpret_cast<const char*>(bytes), qsizetype(length));
    std::free(bytes);
    return jpeg;
}

} // namespace

TEST(PictureCost, JpegsOfMoreScansThanAnyEncoderWritesAreRefused)
{
    const QImage photo = kova::test::gradientPhoto(64, 48);
    const struct {
        const char* name;
        int band;
        bool refused;
    } cases[] = {
        {"libjpeg's progression, 10 scans", 0, false},
        {"a scan per component's AC, 4 scans", 63, false},
        {"a scan per 4 AC coefficients, 49 scans", 4, false},
        {"a scan per AC coefficient, 190 scans", 1, true},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        const auto source = ImageSource::create(progressiveJpeg(photo, item.band));
        ASSERT_TRUE(source);
        platform::Error whole, drawn;
        EXPECT_EQ(source->createImage(0, {}, &whole).isNull(), item.refused);
        EXPECT_EQ(source->createDrawnImage(QRectF(0, 0, 64, 48), {32, 24}, 1, &drawn).isNull(), item.refused);
        for (const platform::Error& error : {whole, drawn})
            EXPECT_EQ(error.message.contains(QStringLiteral("more than 100 scans")), item.refused) << error.message.toStdString();
    }
}

TEST(PictureCost, Jpeg2000StatingMorePixelsThanItsBytesHoldIsRefused)
{
    // One tile of 13000 x 13000 pixels stated by a codestream of some hundred bytes.
    const QByteArray bomb = patched(kova::test::jpeg2000File(flat(32, 32), true), "\xFF\x51", 4, {13000, 13000, 0, 0, 13000, 13000});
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
