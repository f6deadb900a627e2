// Cost of reading a 12-megapixel HEIC photo through the image source (the
// file read, decoded to 4-byte pixels in sRGB), beside `heif-convert` decoding
// the same file into raw YUV frames (.y4m, the output it writes with the least
// work of its own), a whole process started and run to its end.
#include "PhotoFixtures.h"
#include "core/formats/HeifEncoder.h"
#include "core/image/ImageSource.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// The photo, encoded once for the whole run.
struct HeifPhoto {
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("photo.heic"));
    bool written = false;

    HeifPhoto()
    {
        QString reason;
        const auto encoded = HeifEncoder::encode(PhotoFixtures::photoLikePicture(QSize(4000, 3000), 0x2545F491u), 85, {}, &reason);
        QFile file(path);
        written = encoded && file.open(QIODevice::WriteOnly) && file.write(*encoded) == encoded->size();
    }

    static const HeifPhoto& shared()
    {
        static const HeifPhoto photo;
        return photo;
    }
};

bool heifConvert(const HeifPhoto& photo)
{
    QProcess convert;
    convert.setStandardOutputFile(QProcess::nullDevice());
    convert.start(QStringLiteral("heif-convert"), {photo.path, photo.folder.filePath(QStringLiteral("frames.y4m"))});
    return convert.waitForFinished(-1) && convert.exitStatus() == QProcess::NormalExit && convert.exitCode() == 0;
}

bool readThroughImageSource(const HeifPhoto& photo)
{
    const auto source = ImageSource::create(photo.path);
    const QImage picture = source ? source->createImage() : QImage();
    benchmark::DoNotOptimize(picture.constBits());
    return picture.size() == QSize(4000, 3000);
}

void BM_HeifDecoding(benchmark::State& state)
{
    const HeifPhoto& photo = HeifPhoto::shared();
    if (!photo.written) {
        state.SkipWithError("the HEIC photo could not be written");
        return;
    }
    PhotoFixtures::measureAgainstPlain(state, [&] { return heifConvert(photo); }, [&] { return readThroughImageSource(photo); });
}

} // namespace

BENCHMARK(BM_HeifDecoding)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(10.0);
