// The memory a decoder hands its pixels back in, prepared ahead for the size the
// picture was expected to take.
#include "core/image/SealedMemory.h"
#include "core/formats/DecodedPixels.h"
#include "decoder/lib/PixelMemory.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

QByteArray pixelsOf(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype at = 0; at < size; ++at)
        bytes[at] = char(at * 7 + 3);
    return bytes;
}

// Whatever was expected, exactly the pixels arrive, sealed, and the memory holds
// no more than they take.
TEST(PixelMemory, HandsOverExactlyThePixelsWhateverWasExpected)
{
    const struct {
        const char* name;
        qsizetype expected;
        qsizetype handed;
    } cases[] = {
        {"as expected", 64 * 48 * 4, 64 * 48 * 4},
        {"smaller", 64 * 48 * 4, 20 * 10 * 4},
        {"larger", 64 * 48 * 4, 64 * 48 * 8},
        {"nothing expected", 0, 64 * 4},
        {"beyond what is prepared", PixelMemory::maxPreparedBytes + 4, 64 * 4},
    };
    for (const auto& c : cases) {
        for (const bool decodedInPlace : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (decodedInPlace ? ", decoded into the memory lent" : ", copied"));
            const QByteArray pixels = pixelsOf(c.handed);
            PixelMemory memory(c.expected);
            // A reader asking for a bitmap is lent the memory when it holds it.
            QImage decoded = decodedInPlace ? DecodedPixels::image(QSize(int(c.handed / 4), 1), QImage::Format_RGB32) : QImage();
            if (decodedInPlace)
                std::memcpy(decoded.bits(), pixels.constData(), std::size_t(pixels.size()));
            const uchar* handed = decodedInPlace ? decoded.constBits() : reinterpret_cast<const uchar*>(pixels.constData());
            const int fd = memory.handOver(handed, pixels.size());
            ASSERT_GE(fd, 0);
            EXPECT_EQ(SealedMemory::sealedSize(fd), c.handed);
            const uchar* mapped = SealedMemory::mapReadOnly(fd, c.handed);
            ASSERT_TRUE(mapped);
            EXPECT_EQ(QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), c.handed), pixels);
            SealedMemory::release(mapped, c.handed);
            close(fd);
        }
    }
}

// Memory is lent to one bitmap it holds, never to one larger.
TEST(DecodedPixels, LendsItsMemoryOnceAndOnlyToABitmapItHolds)
{
    std::vector<uchar> memory(1000);
    const uchar* lent = memory.data();
    DecodedPixels::lend(memory.data(), qsizetype(memory.size()));
    EXPECT_NE(DecodedPixels::image(QSize(20, 20), QImage::Format_RGB888).constBits(), lent); // 1200 bytes
    EXPECT_EQ(DecodedPixels::image(QSize(10, 10), QImage::Format_RGB888).constBits(), lent); // 320 bytes
    EXPECT_NE(DecodedPixels::image(QSize(5, 5), QImage::Format_RGB888).constBits(), lent); // lent once only
    DecodedPixels::lend(nullptr, 0);
}

} // namespace
