// The memory a decoder hands its pixels back in, prepared ahead for the size the
// picture was expected to take.
#include "core/image/SealedMemory.h"
#include "decoder/lib/PixelMemory.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <unistd.h>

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
        SCOPED_TRACE(c.name);
        const QByteArray pixels = pixelsOf(c.handed);
        PixelMemory memory(c.expected);
        const int fd = memory.handOver(reinterpret_cast<const uchar*>(pixels.constData()), pixels.size());
        ASSERT_GE(fd, 0);
        EXPECT_EQ(SealedMemory::sealedSize(fd), c.handed);
        const uchar* mapped = SealedMemory::mapReadOnly(fd, c.handed);
        ASSERT_TRUE(mapped);
        EXPECT_EQ(QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), c.handed), pixels);
        SealedMemory::release(mapped, c.handed);
        close(fd);
    }
}

} // namespace
