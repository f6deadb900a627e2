/*
 * Builds minimal Photoshop documents byte by byte and checks that PhotoshopReader turns their
 * composite image into sRGB pixels, read through ImageSource or directly. The builder writes the
 * fixed header, an optional ICC profile resource and empty layer data. The planar channel data
 * follows, raw or as PackBits, with all row byte counts ahead of all rows. The tests cover each
 * supported colour mode and depth, the large-document variant, a round trip through
 * PhotoshopWriter, and malformed or oversized documents that must be refused with a reason.
 */
#include "core/formats/PhotoshopReader.h"
#include "core/formats/PhotoshopWriter.h"
#include "core/image/ImageSource.h"

#include <QColorSpace>
#include <QtEndian>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Writes the low `bytes` bytes of value big-endian, most significant first; for example, 0x0102 in
// 2 bytes gives 01 02.
void appendBig(QByteArray& out, quint32 value, int bytes)
{
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
}

// A document of `width` x 2 pixels whose channel c holds `samples[c]` in
// every pixel, planar as the format stores it, raw or with each row as
// PackBits runs of its width, with the ICC profile when one is given; as a
// large document (version 2, with wider lengths) when `large`.
QByteArray document(quint16 mode, int depth, const std::vector<quint8>& samples, bool packBits, int width = 3,
                    const QByteArray& profile = {}, bool large = false)
{
    constexpr int height = 2;
    // A 4-byte signature, a 2-byte version and 6 reserved zero bytes; version 2 marks the large
    // variant.
    QByteArray psd("8BPS\0\1\0\0\0\0\0\0", 12);
    psd[5] = large ? 2 : 1;
    // Channel count, height, width, depth and mode follow in that order, so the width lands at
    // offset 18.
    appendBig(psd, quint32(samples.size()), 2);
    appendBig(psd, height, 4);
    appendBig(psd, quint32(width), 4);
    appendBig(psd, quint32(depth), 2);
    appendBig(psd, mode, 2);
    appendBig(psd, 0, 4); // no colour mode data
    // Resource 0x040F holds the ICC profile. The two zero bytes are its empty name, and the data
    // is padded to an even length.
    QByteArray resources("8BIM\x04\x0F\0\0", 8);
    appendBig(resources, quint32(profile.size()), 4);
    resources.append(profile + QByteArray(profile.size() % 2, '\0'));
    // The section length is 0 when there is no profile, so the resource built above is then left
    // out.
    appendBig(psd, profile.isEmpty() ? 0 : quint32(resources.size()), 4);
    psd.append(profile.isEmpty() ? QByteArray() : resources);
    appendBig(psd, 0, 4); // no layers
    if (large)
        appendBig(psd, 0, 4); // whose length takes 8 bytes
    // Compression: 0 is raw, 1 is PackBits.
    appendBig(psd, packBits ? 1 : 0, 2);
    const int bytesPerSample = depth / 8;
    const int rowBytes = width * bytesPerSample;
    QByteArray rows;
    for (const quint8 sample : samples) {
        QByteArray row;
        for (int x = 0; x < width; ++x)
            row.append(QByteArray(bytesPerSample, char(sample)));
        for (int y = 0; y < height; ++y) {
            // Row byte counts go straight into psd while row data goes into rows, so every count
            // precedes all data. There is one count per row of each channel, 2 bytes wide, or 4 in
            // the large variant.
            if (packBits)
                appendBig(psd, 2, large ? 4 : 2);
            // A header byte of 1 - n repeats the next byte n times, so one 2-byte run fills the
            // row. For example, width 3 at 16 bits is 6 bytes: header -5 gives six copies of the
            // sample, making each 16-bit sample equal to sample * 257.
            rows.append(packBits ? QByteArray(1, char(1 - rowBytes)) + char(sample) : row);
        }
    }
    return psd + rows;
}

// The first pixel as the image source decodes the document.
QColor firstPixel(const QByteArray& psd)
{
    const std::shared_ptr<ImageSource> source = ImageSource::create(psd);
    if (!source)
        return {};
    const QImage image = source->createImage(0, {}, nullptr);
    // A null image gives an invalid colour, which the tests assert against.
    return image.isNull() ? QColor() : image.pixelColor(0, 0);
}

} // namespace

TEST(PhotoshopReader, compositeOfEachKindIsReadInSRGB)
{
    struct Case {
        const char* name;
        QByteArray psd;
        QColor expected;
    };
    // Modes use the format's numbers: 1 grey, 3 RGB, 4 CMYK. CMYK samples are stored inverted, so
    // 255 on every channel is no ink, and a 0 in the fourth channel is full black.
    const Case cases[] = {
        {"8-bit RGB, raw", document(3, 8, {200, 80, 30}, false), QColor(200, 80, 30)},
        {"8-bit RGB with alpha, PackBits", document(3, 8, {10, 120, 240, 255}, true), QColor(10, 120, 240)},
        {"16-bit grey, PackBits", document(1, 16, {90}, true), QColor(90, 90, 90)},
        {"8-bit CMYK, no ink", document(4, 8, {255, 255, 255, 255}, false), QColor(255, 255, 255)},
        {"large document, raw", document(3, 8, {200, 80, 30}, false, 3, {}, true), QColor(200, 80, 30)},
        {"large document, PackBits", document(3, 16, {10, 120, 240}, true, 3, {}, true), QColor(10, 120, 240)},
        {"8-bit CMYK, full black", document(4, 8, {255, 255, 255, 0}, true), QColor(0, 0, 0)},
        {"8-bit RGB in ProPhoto", document(3, 8, {40, 120, 200}, false, 3, QColorSpace(QColorSpace::ProPhotoRgb).iccProfile()),
         QColorSpace(QColorSpace::ProPhotoRgb).transformationToColorSpace(QColorSpace::SRgb).map(QColor(40, 120, 200))},
        {"16-bit RGB in ProPhoto as a camera profile",
         document(3, 16, {40, 120, 200}, false, 3, QColorSpace(QColorSpace::ProPhotoRgb).iccProfile().replace(12, 4, "scnr")),
         QColorSpace(QColorSpace::ProPhotoRgb).transformationToColorSpace(QColorSpace::SRgb).map(QColor(40, 120, 200))},
    };
    for (const Case& test : cases) {
        const QColor pixel = firstPixel(test.psd);
        ASSERT_TRUE(pixel.isValid()) << test.name;
        EXPECT_NEAR(pixel.red(), test.expected.red(), 8) << test.name;
        EXPECT_NEAR(pixel.green(), test.expected.green(), 8) << test.name;
        EXPECT_NEAR(pixel.blue(), test.expected.blue(), 8) << test.name;
    }
}

TEST(PhotoshopReader, writtenDocumentReadsBackAsThePicture)
{
    // In the left half, red steps by 30 and repeats every 7 columns; the right half is flat
    // yellow. The checked points include both sides of the split at column 150.
    QImage picture(300, 7, QImage::Format_RGBX8888);
    for (int x = 0; x < picture.width(); ++x) {
        for (int y = 0; y < picture.height(); ++y)
            picture.setPixelColor(x, y, x < 150 ? QColor(x % 7 * 30, 40, 200) : QColor(250, 250, 10));
    }
    QString reason;
    const std::optional<QByteArray> psd = PhotoshopWriter::encode(picture, &reason);
    ASSERT_TRUE(psd) << reason.toStdString();
    const std::optional<PhotoshopReader::Composite> composite = PhotoshopReader::read(*psd, 1 << 20, &reason);
    ASSERT_TRUE(composite) << reason.toStdString();
    EXPECT_EQ(composite->size, picture.size());
    for (const QPoint point : {QPoint(0, 0), QPoint(6, 3), QPoint(149, 6), QPoint(299, 6)}) {
        // The composite holds 3 bytes per pixel, with rows bytesPerLine apart.
        const char* pixel = composite->samples.constData() + composite->bytesPerLine * point.y() + point.x() * 3;
        EXPECT_EQ(QColor(quint8(pixel[0]), quint8(pixel[1]), quint8(pixel[2])), picture.pixelColor(point)) << point.x();
    }
}

TEST(PhotoshopReader, hostileDocumentsAreRefusedWithAReason)
{
    const QByteArray valid = document(3, 8, {1, 2, 3}, true);
    QByteArray overrun = valid;
    // The last two bytes are the final row's run; a header of -5 repeats 6 bytes into a 3-byte
    // row.
    overrun[overrun.size() - 2] = char(-5); // a run longer than its row
    QByteArray tooWide = valid;
    // 30001 is one more than the format's widest picture, and maxPixels is set huge so that only
    // the range check can refuse.
    qToBigEndian(quint32(30001), tooWide.data() + 18);
    struct Case {
        const char* name;
        QByteArray psd;
        qint64 maxPixels;
        const char* reason;
    };
    // Width 600 gives 600 x 2 = 1200 pixels, over maxPixels 1000. With PackBits, one run repeats
    // at most 128 bytes, so 600-byte rows stay short and are refused even under a huge limit.
    std::vector<Case> cases{
        {"run past the row", overrun, 1000, "past its width"},
        {"wider than the format", tooWide, qint64(1) << 40, "out of range"},
        {"more pixels than allowed", document(3, 8, {1, 2, 3}, false, 600), 1000, "too large"},
        // Refused before the picture's memory is taken.
        {"rows too short for the size", document(3, 8, {1, 2, 3}, true, 600), qint64(1) << 40, "too short"},
        {"too few channels for RGB", document(3, 8, {1, 2}, false), 1000, "channels"},
        {"32-bit samples", document(1, 32, {1}, false), 1000, "32-bit"},
        {"Lab colour", document(9, 8, {1, 2, 3}, false), 1000, "colour mode 9"},
    };
    // Every prefix shorter than the whole must be refused. Their expected reason is empty, which
    // any text contains, so only the presence of a reason is checked.
    for (qsizetype length = 0; length < valid.size(); ++length)
        cases.push_back({"truncated", valid.left(length), 1000, ""});
    for (const Case& test : cases) {
        QString reason;
        EXPECT_FALSE(PhotoshopReader::read(test.psd, test.maxPixels, &reason)) << test.name << " " << test.psd.size();
        EXPECT_FALSE(reason.isEmpty()) << test.name;
        EXPECT_TRUE(reason.contains(QLatin1String(test.reason))) << test.name << ": " << reason.toStdString();
    }
}
