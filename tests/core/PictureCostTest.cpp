// Pictures whose few bytes state far more pixels than they hold, or cost far more
// work than any real file: refused, or decoded at no more than the drawn size needs.

#include "PictureFormatFiles.h"
#include "core/formats/Jpeg2000Reader.h"
#include "core/image/ImageSource.h"

#include <gtest/gtest.h>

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

} // namespace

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
