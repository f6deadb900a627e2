// A process prepared for drawing gives its first rendering memory that is
// faulted in already: the bitmaps it holds and the bytes of its photo files
// (both taken from the pixel buffer pool), on a thread of its own. Preparing
// and drawing JPEGs and PNGs load no image format plugin but the JPEG one.

#include "core/image/JpegEncoder.h"
#include "core/image/PixelBufferPool.h"
#include "core/image/UprightImageReader.h"
#include "core/image/ZORVAK_Image.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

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
