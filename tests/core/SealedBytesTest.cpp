// A picture's bytes sealed for its decoders, written into memory made ready for
// the last picture, or fresh.
#include "FileFixtures.h"
#include "core/image/SealedBytes.h"
#include "core/image/SealedMemory.h"
#include "core/image/SpareMemory.h"
#include "platform/files/BoundedFileRead.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray pictureOf(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype at = 0; at < size; ++at)
        bytes[at] = char(at * 13 + 5);
    return bytes;
}

// What a decoder reads: all of the memory it is handed, sealed against writes.
QByteArray whatADecoderReads(const SealedBytes& sealed)
{
    const qint64 size = SealedMemory::sealedSize(sealed.descriptor());
    const int seals = fcntl(sealed.descriptor(), F_GET_SEALS);
    if (size < 0 || (seals & F_SEAL_WRITE) == 0)
        return QByteArrayLiteral("not sealed");
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    return pread(sealed.descriptor(), bytes.data(), size_t(size), 0) == size ? bytes : QByteArrayLiteral("unreadable");
}

ino_t inodeOf(int fd)
{
    struct stat status {};
    return fstat(fd, &status) == 0 ? status.st_ino : 0;
}

// Whatever memory was ready, from data or from a file, a decoder is handed
// exactly the picture's bytes: never a spare's room beyond them, nor memory a
// decoder of an earlier picture was handed.
TEST(SealedBytes, ADecoderIsHandedExactlyThePictureWhateverMemoryWasReady)
{
    const qsizetype pictureBytes = 300 * 1024;
    const struct {
        const char* ready;
        qsizetype spareBytes;
    } cases[] = {
        {"no spare", 0},
        {"a smaller spare", 4096},
        {"a spare as large", pictureBytes},
        {"a larger spare", 3 * pictureBytes},
        {"a spare beyond the most kept", SpareMemory::maxSpareBytes + 4096},
    };
    const kova::test::ScratchFolder folder;
    const QString path = folder.path(QStringLiteral("photo.dng"));
    const QByteArray picture = pictureOf(pictureBytes);
    ASSERT_TRUE(kova::test::writeFile(path, picture));
    ino_t earlier = 0;
    for (const auto& c : cases) {
        for (const bool fromFile : {false, true}) {
            SCOPED_TRACE(std::string(c.ready) + (fromFile ? ", from the file" : ", from data"));
            SpareMemory::prepare(c.spareBytes);
            platform::BoundedFileRead file(path, 1 << 30);
            const SealedBytes sealed = fromFile ? SealedBytes(file) : SealedBytes(picture);
            ASSERT_TRUE(sealed.isValid());
            EXPECT_EQ(sealed.bytes(), picture);
            EXPECT_EQ(whatADecoderReads(sealed), picture);
            EXPECT_NE(inodeOf(sealed.descriptor()), earlier);
            earlier = inodeOf(sealed.descriptor());
        }
    }
}

} // namespace
