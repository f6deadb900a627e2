// A process prepared for drawing gives its first rendering memory that is
// faulted in already: the bitmaps it holds and the bytes of its photo files
// (both taken from the pixel buffer pool), on a thread of its own; a process
// kept to one processor does nothing ahead that would only delay its first
// rendering. Preparing and drawing JPEGs and PNGs load no image format plugin
// but the JPEG one.

#include "core/image/JpegEncoder.h"
#include "core/image/PixelBufferPool.h"
#include "core/image/UprightImageReader.h"
#include "core/image/ZORVAK_Image.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

long threadMinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

TEST(DrawingPreparationTest, FirstRenderingThreadFindsItsMemoryFaultedIn)
{
    if (QThread::idealThreadCount() < 2)
        GTEST_SKIP() << "a process on one processor faults in nothing ahead";
    ZORVAK_Image::prepareForDrawing();
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "sanitisers allocate from memory of their own";
#endif
    constexpr std::size_t fileBytes = std::size_t(2800) << 10;
    long faults = 0;
    std::thread([&] {
        const long before = threadMinorFaults();
        QImage canvas = PixelBufferPool::image(QSize(1800, 1200), QImage::Format_RGBA8888_Premultiplied);
        canvas.fill(Qt::white);
        const std::shared_ptr<char> files[] = {PixelBufferPool::block(fileBytes), PixelBufferPool::block(fileBytes)};
        for (const auto& bytes : files) {
            ASSERT_TRUE(bytes);
            std::fill_n(static_cast<volatile char*>(bytes.get()), fileBytes, 1);
        }
        faults = threadMinorFaults() - before;
    }).join();
    // Fresh memory would fault in a page of every 4 KB: over 3,500 pages.
    EXPECT_LT(faults, 400);
}

// The anonymous memory the process holds resident, in bytes.
long long residentAnonymousBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').constFirst().toLongLong() * 1024;
    }
    return -1;
}

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Keeps the process to the processor it runs on now.
bool keepToOneProcessor()
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    return sched_setaffinity(0, sizeof(one), &one) == 0;
}

// In a process of its own each, as the preparation is done once a process.
// Kept to one processor, the preparation starts no thread (no page drawn
// ahead, no workers) and faults in no memory ahead; on more, it does both.
TEST(DrawingPreparationTest, WorksAheadOnlyWithAProcessorToSpare)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "sanitisers allocate from memory of their own";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto reservedBytes = static_cast<long long>(PixelBufferPool::reservedBuffers * PixelBufferPool::reservedBufferBytes);
    const struct {
        bool oneProcessor;
        bool worksAhead; // starts threads and faults in the reserve
    } cases[] = {{true, false}, {false, true}};
    for (const auto& each : cases) {
        if (!each.oneProcessor && QThread::idealThreadCount() < 2)
            continue;
        EXPECT_EXIT(
            {
                if (each.oneProcessor && !keepToOneProcessor())
                    std::_Exit(2);
                const int threadsBefore = threadCount();
                const long long residentBefore = residentAnonymousBytes();
                ZORVAK_Image::prepareForDrawing();
                const bool startedThreads = threadCount() > threadsBefore;
                const bool faultedIn = residentAnonymousBytes() - residentBefore >= reservedBytes;
                std::fprintf(stderr, "threads started: %d, reserve faulted in: %d\n", startedThreads, faultedIn);
                std::_Exit(startedThreads == each.worksAhead && faultedIn == each.worksAhead ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << (each.oneProcessor ? "one processor" : "every processor");
    }
}

// The file names of the image format plugins the process has mapped.
QSet<QString> mappedImageFormatPlugins()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    QSet<QString> plugins;
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(no maps)")};
    for (const QByteArray& line : maps.readAll().split('\n')) {
        if (line.contains("/imageformats/"))
            plugins.insert(QFileInfo(QString::fromLocal8Bit(line.mid(line.indexOf('/')))).fileName());
    }
    return plugins;
}

// In a process of its own, which no other test has had load a plugin. The
// preparation draws a JPEG and a PNG; Qt's writer, which loads every plugin,
// writes neither here.
TEST(DrawingPreparationTest, JpegsAndPngsLoadNoImagePluginButTheJpegOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ZORVAK_Image::prepareForDrawing();
            ZORVAK_Image::prepareForDrawing(); // returns once the preparation's page is drawn
            QImage picture(40, 30, QImage::Format_RGBX8888);
            picture.fill(Qt::darkCyan);
            UprightImageReader::readData(JpegEncoder::encode(picture, 90).value_or(QByteArray()), QStringLiteral("photo"));
            QSet<QString> loaded = mappedImageFormatPlugins();
            std::fprintf(stderr, "loaded: %s\n", qPrintable(QStringList(loaded.values()).join(u' ')));
            std::_Exit(loaded - QSet<QString>{QStringLiteral("libqjpeg.so")} == QSet<QString>() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
