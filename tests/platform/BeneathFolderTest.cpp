#include "platform/files/BeneathFolder.h"

#include "FileFixtures.h"
#include "platform/files/BoundedFileRead.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

using platform::BeneathFolder;

// Entries of a job opened beneath it, by the kernel and by the walk done without openat2:
// links that stay inside are followed, one leading out (or absolute) and ".." above the
// job are refused, and a bounded read beneath the job says which folder it left.
TEST(BeneathFolder, linksLeadingOutOfTheFolderAreRefusedAndLinksInsideFollowed)
{
    const kova::test::ScratchFolder scratch;
    const QString job = scratch.path(QStringLiteral("job"));
    ASSERT_TRUE(QDir().mkpath(job + QStringLiteral("/pictures")) && QDir().mkpath(scratch.path(QStringLiteral("elsewhere"))));
    ASSERT_TRUE(kova::test::writeFile(job + QStringLiteral("/pictures/a.jpg"), "inside"));
    ASSERT_TRUE(kova::test::writeFile(scratch.path(QStringLiteral("elsewhere/a.jpg")), "outside"));
    // Each link's target, and where it lies below the job.
    const std::pair<QString, const char*> links[] = {
        {QStringLiteral("pictures"), "images"},
        {QStringLiteral("../pictures/a.jpg"), "pictures/again.jpg"},
        {QStringLiteral("../../elsewhere/a.jpg"), "pictures/out.jpg"},
        {scratch.path(QStringLiteral("elsewhere")), "out"},
        {job + QStringLiteral("/pictures/a.jpg"), "pictures/absolute.jpg"},
    };
    for (const auto& [target, at] : links)
        ASSERT_TRUE(QFile::link(target, job + QLatin1Char('/') + QString::fromUtf8(at)));
    const struct {
        const char* path; // below the job
        int error;        // 0: opens the file inside
    } cases[] = {
        {"pictures/a.jpg", 0}, {"images/a.jpg", 0},         {"pictures/again.jpg", 0},
        {"pictures/out.jpg", EXDEV}, {"out/a.jpg", EXDEV}, {"pictures/absolute.jpg", EXDEV},
        {"../elsewhere/a.jpg", EXDEV}, {"pictures/../../elsewhere/a.jpg", EXDEV}, {"pictures/none.jpg", ENOENT},
    };
    for (const auto open : {&BeneathFolder::open, &BeneathFolder::openByEntries}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.path) + (open == &BeneathFolder::open ? " (kernel)" : " (walk)"));
            const QString path = job + QLatin1Char('/') + QString::fromUtf8(c.path);
            errno = 0;
            const int descriptor = open(job, path, O_RDONLY);
            const int error = errno;
            char bytes[8] = {};
            EXPECT_EQ(descriptor >= 0 ? ::read(descriptor, bytes, sizeof bytes) : -1, c.error == 0 ? 6 : -1);
            EXPECT_EQ(descriptor >= 0 ? QByteArray(bytes) : QByteArray::number(error),
                      c.error == 0 ? QByteArray("inside") : QByteArray::number(c.error));
            if (descriptor >= 0)
                ::close(descriptor);
        }
    }
    platform::Error error;
    EXPECT_FALSE(platform::BoundedFileRead::contents(job + QStringLiteral("/out/a.jpg"), 64, &error, job));
    EXPECT_EQ(error.code, EXDEV);
    EXPECT_TRUE(error.message.contains(QStringLiteral("leads out of the folder ") + job)) << error.message.toStdString();
}
