// Which pictures this process decodes itself (JPEG and PNG, and nothing else), and
// which decoders the others go to.
#include "TestEnvironment.h"

#include "core/image/DecoderProcess.h"
#include "core/image/ImageSource.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace {

QByteArray saved(const char* format)
{
    QImage picture(16, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    return buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, format) ? bytes : QByteArray();
}

// With no decoder to start, only what this process decodes itself opens.
TEST(DecoderRouting, EveryFormatButJpegAndPngWaitsForTheDecoder)
{
    const QByteArray decoder = qgetenv(DecoderProcess::programVariable);
    qputenv(DecoderProcess::programVariable, "/nonexistent/kova-decoder");
    const struct {
        const char* format;
        bool here;
    } cases[] = {{"JPEG", true}, {"PNG", true}, {"BMP", false}, {"PPM", false}, {"TIFF", false}, {"WEBP", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const QByteArray bytes = saved(c.format);
        ASSERT_FALSE(bytes.isEmpty());
        platform::Error error;
        const auto source = ImageSource::create(bytes, &error);
        EXPECT_EQ(bool(source), c.here) << error.message.toStdString();
        EXPECT_EQ(error.message.contains(QStringLiteral("/nonexistent/kova-decoder cannot be started")), !c.here);
    }
    qputenv(DecoderProcess::programVariable, decoder);
}

} // namespace

namespace {

// The decoders this process started that run or have ended unreaped, by their pids.
QList<pid_t> startedDecoders()
{
    QList<pid_t> pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        const QByteArray fields = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
        const QList<QByteArray> afterName = fields.mid(fields.lastIndexOf(')') + 2).split(' ');
        if (fields.contains("(kova-decoder)") && afterName.value(1).toInt() == getpid())
            pids.append(entry.toInt());
    }
    return pids;
}

bool hasEnded(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    const QByteArray fields = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
    return fields.mid(fields.lastIndexOf(')') + 2, 1) == "Z";
}

// Decoders started ahead that were ended meanwhile (by the system short of memory,
// or by hand) are passed over: the next picture still decodes.
TEST(DecoderPool, DecodersEndedWhileWaitingAreNotAsked)
{
    ASSERT_TRUE(ImageSource::create(saved("BMP"))); // the decoders for the next questions are started
    const QList<pid_t> waiting = startedDecoders();
    ASSERT_FALSE(waiting.isEmpty());
    for (const pid_t pid : waiting)
        kill(pid, SIGKILL);
    ASSERT_TRUE(kova::test::waitUntil([&] { return std::all_of(waiting.begin(), waiting.end(), hasEnded); }, std::chrono::seconds(10)));
    platform::Error error;
    EXPECT_TRUE(ImageSource::create(saved("BMP"), &error)) << error.message.toStdString();
}

// A decoder that answered is ended without waiting for it and reaped while the
// next works: however many pictures go through, ended decoders do not pile up.
TEST(DecoderPool, AnsweredDecodersAreReaped)
{
    constexpr int pictures = 12;
    for (int picture = 0; picture < pictures; ++picture)
        ASSERT_TRUE(ImageSource::create(saved("BMP")));
    EXPECT_LE(startedDecoders().size(), 6);
}

} // namespace
