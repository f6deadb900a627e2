// Which pictures this process decodes itself: JPEG and PNG, and nothing else.
#include "core/image/DecoderProcess.h"
#include "core/image/ImageSource.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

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
