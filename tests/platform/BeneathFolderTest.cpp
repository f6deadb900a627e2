#include "platform/files/BeneathFolder.h"

#include "FileFixtures.h"
#include "platform/files/BoundedFileRead.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using platform::BeneathFolder;

// Entries of a job opened beneath it, by the kernel and by the walk done without openat2:
// links that stay inside are followed; one leading out, an absolute one and ".." above
// the job are refused, and a bounded read beneath the job names the folder it left.
TEST(BeneathFolder, linksLeadingOutOfTheFolderAreRefusedAndLinksInsideFollowed)
{
    const kova::test::ScratchFolder scratch;
    const QString job = scratch.path(QStringLiteral("job"));
    ASSERT_TRUE(QDir().mkpath(job + QStringLiteral("/pictures")) && QDir().mkpath(scratch.path(QStringLiteral("elsewhere"))));
    ASSERT_TRUE(kova::test::writeFile(job + QStringLiteral("/pictures/a.jpg"), "inside"));
    ASSERT_TRUE(kova::test::writeFile(scratch.path(QStringLiteral("elsewhere/a.jpg")), "outside"));
    const QString links[][2] = {// target, and where the link lies below the job
                                {QStringLiteral("pictures"), QStringLiteral("images")},
                                {QStringLiteral("../pictures/a.jpg"), QStringLiteral("pictures/again.jpg")},
                                {QStringLiteral("../../elsewhere/a.jpg"), QStringLiteral("pictures/out.jpg")},
                                {scratch.path(QStringLiteral("elsewhere")), QStringLiteral("out")},
                                {job + QStringLiteral("/pictures/a.jpg"), QStringLiteral("pictures/absolute.jpg")}};
    for (const auto& [target, at] : links)
        ASSERT_TRUE(QFile::link(target, job + QLatin1Char('/') + at));
    const std::pair<const char*, int> cases[] = {// path below the job, and its error (0: opens the file inside)
                                                 {"pictures/a.jpg", 0},          {"images/a.jpg", 0},
                                                 {"pictures/again.jpg", 0},      {"pictures/out.jpg", EXDEV},
                                                 {"out/a.jpg", EXDEV},           {"pictures/absolute.jpg", EXDEV},
                                                 {"../elsewhere/a.jpg", EXDEV},  {"pictures/../../elsewhere/a.jpg", EXDEV},
                                                 {"pictures/none.jpg", ENOENT}};
    for (const auto open : {&BeneathFolder::open, &BeneathFolder::openByEntries}) {
        for (const auto& [path, error] : cases) {
            SCOPED_TRACE(std::string(path) + (open == &BeneathFolder::open ? " (kernel)" : " (walk)"));
            const int descriptor = open(job, job + QLatin1Char('/') + QString::fromUtf8(path), O_RDONLY);
            const int failure = descriptor < 0 ? errno : 0;
            char bytes[8] = {};
            EXPECT_EQ(failure, error);
            EXPECT_EQ(descriptor >= 0 && ::read(descriptor, bytes, sizeof bytes) == 6 && ::close(descriptor) == 0, error == 0);
        }
    }
    platform::Error error;
    EXPECT_FALSE(platform::BoundedFileRead::contents(job + QStringLiteral("/out/a.jpg"), 64, &error, job));
    EXPECT_TRUE(error.code == EXDEV && error.message.contains(QStringLiteral("leads out of the folder ") + job)) << error.message.toStdString();
}
