// Feeds arbitrary bytes to the image source the way a customer's photo or a designer's
// graphic reaches it: as the contents of a file, whose size and properties are asked
// and which is decoded at full size, at a reduced size and as a drawn part, and read
// upright as a preview. The formats the confined decoder reads are read here as the
// decoder reads them, with its readers. A refusal is fine; a crash, hang or runaway
// allocation is not.
// What each decode gave is logged (seen with KOVA_FUZZ_LOG=1), to check the seeds.
#include "FuzzSandbox.h"

#include "core/image/ImageSignature.h"
#include "core/image/ImageSource.h"
#include "core/image/UprightImageReader.h"
#include "decoder/lib/PictureSignatures.h"
#include "platform/Log.h"

#include <QByteArray>
#include <QSaveFile>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

QString pictureFile;

void writePictureFile(const QByteArray& bytes)
{
    QSaveFile file(pictureFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        std::abort();
}

QSize reduced(QSize size)
{
    return {std::max(1, size.width() / 3), std::max(1, size.height() / 3)};
}

void logOutcome(const char* decode, const QImage& image, const platform::Error& error)
{
    platform::Log::log(image.isNull() ? QStringLiteral("%1: %2").arg(QLatin1String(decode), error.message)
                                      : QStringLiteral("%1: %2 x %3").arg(QLatin1String(decode)).arg(image.width()).arg(image.height()));
}

void decodeEveryWay(const ImageSource& source)
{
    const QVariantMap properties = source.properties();
    const QSize stored(properties.value(ImageSource::pixelWidthKey).toInt(), properties.value(ImageSource::pixelHeightKey).toInt());
    source.properties(source.count() - 1);
    platform::Error error;
    logOutcome("whole", source.createImage(0, {}, &error), error);
    logOutcome("reduced", source.createImage(0, reduced(stored), &error), error);
    const QRectF middle(stored.width() / 4.0, stored.height() / 4.0, stored.width() / 2.0, stored.height() / 2.0);
    logOutcome("drawn", source.createDrawnImage(middle, reduced(stored), 6, &error), error);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    pictureFile = FuzzSandbox::prepare(argc, argv, "kova_fuzz_picture") + QStringLiteral("/picture");
    ImageSignature::install(PictureSignatures::all());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    writePictureFile(bytes);
    platform::Error error;
    const bool here = ImageSource::decodesInProcess(bytes);
    if (const auto source = here ? ImageSource::create(pictureFile, &error) : ImageSource::createInProcess(bytes, &error))
        decodeEveryWay(*source);
    else
        platform::Log::log(QStringLiteral("refused: %1").arg(error.message));
    if (here)
        logOutcome("upright", UprightImageReader::read(pictureFile, 200), {});
    return 0;
}
