#include "platform/files/BeneathFolder.h"

#include "BeneathFolderStandIns.h"
#include "FileFixtures.h"
#include "platform/files/BoundedFileRead.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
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

namespace {
// A job holding pictures/a.jpg ("inside") beside a file of the same name outside it ("outside").
struct JobBesideOutside {
    JobBesideOutside()
    {
        EXPECT_TRUE(QDir().mkpath(job + QStringLiteral("/pictures")) && QDir().mkpath(scratch.path(QStringLiteral("elsewhere"))));
        EXPECT_TRUE(kova::test::writeFile(job + QStringLiteral("/pictures/a.jpg"), "inside"));
        EXPECT_TRUE(kova::test::writeFile(scratch.path(QStringLiteral("elsewhere/a.jpg")), "outside"));
    }
    // The bytes read through `descriptor`, which is closed; empty when it is -1.
    static QByteArray readAndClose(int descriptor)
    {
        char bytes[16] = {};
        const ssize_t length = descriptor < 0 ? 0 : ::read(descriptor, bytes, sizeof bytes);
        if (descriptor >= 0)
            ::close(descriptor);
        return QByteArray(bytes, int(std::max<ssize_t>(length, 0)));
    }
    ~JobBesideOutside()
    {
        kova::test::BeneathFolderStandIns::setOpenat2({});
        kova::test::BeneathFolderStandIns::setBeforeOpen({});
    }
    const kova::test::ScratchFolder scratch;
    const QString job = scratch.path(QStringLiteral("job"));
};
} // namespace

// Where a seccomp profile refuses openat2 itself, entries are still opened, by the walk:
// the file inside is read and a link leading out is refused.
TEST(BeneathFolder, aRefusedOpenat2TakesTheWalk)
{
    JobBesideOutside files;
    ASSERT_TRUE(QFile::link(QStringLiteral("../../elsewhere/a.jpg"), files.job + QStringLiteral("/pictures/out.jpg")));
    for (const int refusal : {ENOSYS, EPERM, EINVAL}) {
        SCOPED_TRACE(refusal);
        kova::test::BeneathFolderStandIns::setOpenat2([refusal](int, const QByteArray&, int) {
            errno = refusal;
            return -1;
        });
        EXPECT_EQ(JobBesideOutside::readAndClose(BeneathFolder::open(files.job, files.job + QStringLiteral("/pictures/a.jpg"), O_RDONLY)), "inside");
        EXPECT_EQ(BeneathFolder::open(files.job, files.job + QStringLiteral("/pictures/out.jpg"), O_RDONLY), -1);
        EXPECT_EQ(errno, EXDEV);
    }
}

// A link put in place of the last entry after the walk looked at it is not followed.
TEST(BeneathFolder, theWalkRefusesALinkSwappedInBeforeItOpensTheLastEntry)
{
    JobBesideOutside files;
    kova::test::BeneathFolderStandIns::setBeforeOpen([](int at, const QByteArray& entry) {
        if (entry == "a.jpg" && ::unlinkat(at, "a.jpg", 0) == 0)
            EXPECT_EQ(::symlinkat("../../elsewhere/a.jpg", at, "a.jpg"), 0);
    });
    const int descriptor = BeneathFolder::openByEntries(files.job, files.job + QStringLiteral("/pictures/a.jpg"), O_RDONLY);
    EXPECT_EQ(descriptor < 0 ? errno : 0, ELOOP);
    EXPECT_EQ(JobBesideOutside::readAndClose(descriptor), QByteArray());
}
