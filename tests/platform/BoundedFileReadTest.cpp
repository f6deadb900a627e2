/*
 * Checks that a bounded read opens regular files, following links, and reads them whole or at an
 * offset. It also checks that errors carry a code and a message naming the path, and that a file
 * whose size changed after opening is refused. That refusal is tested both for a read into memory
 * and for a copy to a descriptor. The last test passes three readers (the bounded read itself, the
 * user defaults and the Java preferences) to a shared helper that expects special files to be
 * refused.
 */
#include "platform/files/BoundedFileRead.h"

#include "HostileFiles.h"
#include "platform/defaults/JavaPreferences.h"
#include "platform/defaults/UserDefaults.h"

#include <QDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <vector>

using platform::BoundedFileRead;

TEST(BoundedFileRead, ReadsRegularFilesThroughLinksWholeOrInParts)
{
    const kova::test::ScratchFolder folder;
    const QString path = folder.path(QStringLiteral("photo.jpeg"));
    ASSERT_TRUE(kova::test::writeFile(path, "0123456789"));
    ASSERT_TRUE(QFile::link(path, folder.path(QStringLiteral("link.jpeg"))));

    // A limit equal to the file's ten bytes still reads it whole, through the link.
    EXPECT_EQ(BoundedFileRead::contents(folder.path(QStringLiteral("link.jpeg")), 10), QByteArray("0123456789"));
    BoundedFileRead file(path, 10);
    // Ten bytes from offset 8 leave only two, so the read is clipped to "89" rather than failing.
    EXPECT_EQ(file.readAt(8, 5), QByteArray("89"));
    EXPECT_EQ(file.readAt(0, 3), QByteArray("012"));

    platform::Error error;
    // A missing file gives no contents and fills `error` with ENOENT and a message that contains
    // the path.
    EXPECT_FALSE(BoundedFileRead::contents(folder.path(QStringLiteral("missing.jpeg")), 10, &error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_TRUE(error.message.contains(folder.path(QStringLiteral("missing.jpeg"))));
}

TEST(BoundedFileRead, RefusesAFileThatGrewBeyondItsLimitOnceOpened)
{
    const kova::test::ScratchFolder folder;
    const QString path = folder.path(QStringLiteral("growing.xml"));
    ASSERT_TRUE(kova::test::writeFile(path, "small"));
    BoundedFileRead file(path, 8);
    ASSERT_TRUE(file.isOpen());
    // The file was five bytes, within the limit of 8, when opened. It is fifteen when read, so the
    // limit is checked against the file at read time and readAll fails with EFBIG.
    ASSERT_TRUE(kova::test::writeFile(path, "much larger now"));
    EXPECT_FALSE(file.readAll());
    EXPECT_EQ(file.error().code, EFBIG);
}

// The whole file read into this process's memory, or copied to a descriptor.
struct WholeRead {
    // Label of the way, shown in failure messages.
    const char* way;
    // Gets the scratch path as well, which only the appending way uses for a file of its own.
    std::function<std::optional<QByteArray>(BoundedFileRead&, const QString& scratch)> read;
};

std::optional<QByteArray> readIntoMemory(BoundedFileRead& file, const QString&)
{
    // Sized from file.size(), the size at opening, and filled with '-', so bytes the read did not
    // write would differ from the expected contents.
    std::vector<char> memory(size_t(file.size()), '-');
    return file.readWholeInto(memory.data()) ? std::optional(QByteArray(memory.data(), qsizetype(memory.size()))) : std::nullopt;
}

std::optional<QByteArray> copyTo(BoundedFileRead& file, int descriptor)
{
    // Takes the descriptor over and closes it in every case. A descriptor below zero, from a
    // failed open, gives nullopt.
    const bool copied = descriptor >= 0 && file.copyWholeTo(descriptor);
    QByteArray bytes(qsizetype(file.size()), '-');
    // pread from offset 0 reads back exactly file.size() bytes whatever the write position, so the
    // copy counts only if that many came back.
    const bool readBack = copied && pread(descriptor, bytes.data(), size_t(bytes.size()), 0) == bytes.size();
    if (descriptor >= 0)
        close(descriptor);
    return readBack ? std::optional(bytes) : std::nullopt;
}

// A file read whole into memory of the size it had when opened, or copied
// whole, is refused, with an error naming it, once it shrinks or grows
// meanwhile: the copy never holds bytes the file no longer has, nor part of
// what it has now. The kernel's copy refuses a descriptor open for appending,
// which is then written piece by piece.
TEST(BoundedFileRead, ReadingWholeRefusesAFileThatChangedMeanwhile)
{
    struct Case {
        const char* change;
        std::function<bool(const QString&)> apply;
        bool read;
    };
    const Case cases[] = {
        {"unchanged", [](const QString&) { return true; }, true},
        {"shrunk", [](const QString& path) { return QFile::resize(path, 4); }, false},
        {"emptied", [](const QString& path) { return QFile::resize(path, 0); }, false},
        {"grown", [](const QString& path) { return QFile::resize(path, 4096); }, false},
    };
    const WholeRead ways[] = {
        {"into memory", readIntoMemory},
        {"to a memfd", [](BoundedFileRead& file, const QString&) { return copyTo(file, memfd_create("copy", MFD_CLOEXEC)); }},
        {"to a file open for appending",
         [](BoundedFileRead& file, const QString& scratch) {
             // O_TRUNC empties what an earlier case left in the shared "copy" file.
             return copyTo(file, open(QFile::encodeName(scratch).constData(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600));
         }},
    };
    const kova::test::ScratchFolder folder;
    for (const WholeRead& way : ways) {
        for (const Case& each : cases) {
            // Each change has its own file, rewritten to ten bytes for every way before the change
            // is applied.
            const QString path = folder.path(QString::fromLatin1(each.change) + QStringLiteral(".jpeg"));
            ASSERT_TRUE(kova::test::writeFile(path, "0123456789"));
            // The 1 MiB limit is far above 4096, so "grown" fails for having changed (EIO), not
            // for passing the limit (EFBIG, as in the test above).
            BoundedFileRead file(path, 1 << 20);
            ASSERT_TRUE(file.isOpen());
            ASSERT_TRUE(each.apply(path)) << each.change;
            const std::optional<QByteArray> read = way.read(file, folder.path(QStringLiteral("copy")));
            EXPECT_EQ(read.has_value(), each.read) << way.way << ", " << each.change;
            if (each.read) {
                EXPECT_EQ(read.value_or(QByteArray()), QByteArray("0123456789")) << way.way;
            } else {
                EXPECT_EQ(file.error().code, EIO) << way.way << ", " << each.change;
                EXPECT_TRUE(file.error().message.contains(path)) << way.way << ", " << each.change;
            }
        }
    }
}

TEST(BoundedFileRead, SpecialFilesAreRefusedByEveryPlatformReader)
{
    const kova::test::ScratchFolder folder;
    const kova::test::PathReader readers[] = {
        {"the bounded read", 1024, [&](const QString& kind) { return folder.path(kind); },
         [](const QString& path) {
             platform::Error error;
             // Empty when the read succeeded, otherwise the error's message.
             return BoundedFileRead::contents(path, 1024, &error) ? QString() : error.message;
         }},
        {"the preferences", 64 * 1024 * 1024,
         [](const QString& kind) { return platform::UserDefaults::initWithSuiteName(QStringLiteral("special.") + kind)->filePath(); },
         [](const QString& path) {
             // The suite name comes back from the file's base name, so the read opens the same
             // suite whose file the setup returned.
             const QString domain = QFileInfo(path).completeBaseName();
             return kova::test::loggedBy([&] { platform::UserDefaults::initWithSuiteName(domain)->objectForKey(QStringLiteral("key")); });
         }},
        {"the Java preferences", 4 * 1024 * 1024,
         [&](const QString& kind) {
             // The Java preferences are read from a folder, so each kind gets a folder of its own
             // holding prefs.xml, and the folder is what gets read.
             QDir().mkpath(folder.path(QStringLiteral("java-") + kind));
             return folder.path(QStringLiteral("java-%1/prefs.xml").arg(kind));
         },
         [](const QString& path) { return kova::test::loggedBy([&] { platform::JavaPreferences::read(QFileInfo(path).path()); }); }},
    };
    for (const kova::test::PathReader& reader : readers)
        kova::test::expectSpecialFilesRefused(reader);
}
