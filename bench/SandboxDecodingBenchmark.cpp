// Cost of decoding a 12-megapixel HEIC photo and a 12-megapixel raw file (DNG)
// in the confined decoder (a decoder started ahead, the bytes handed over in a
// sealed memfd, the pixels mapped back from another) beside the same decode in
// this process, the file read in both.
#include "PhotoFixtures.h"
#include "core/formats/HeifEncoder.h"
#include "core/image/ImageSignature.h"
#include "core/image/ImageSource.h"
#include "decoder/lib/PictureSignatures.h"

#include "../tests/core/PictureFormatFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr QSize photoSize(4000, 3000);

// The two photos, written once for the whole run.
struct Photos {
    QTemporaryDir folder;
    QString heic = folder.filePath(QStringLiteral("photo.heic"));
    QString raw = folder.filePath(QStringLiteral("photo.dng"));
    bool written = false;

    Photos()
    {
        const QImage picture = PhotoFixtures::photoLikePicture(photoSize, 0x2545F491u);
        QString reason;
        const auto encoded = HeifEncoder::encode(picture, 85, {}, &reason);
        written = encoded && write(heic, *encoded) && write(raw, kova::test::dngFile(picture));
        ImageSignature::install(PictureSignatures::all()); // for the decodes in this process
    }

    static bool write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    static const Photos& shared()
    {
        static const Photos photos;
        return photos;
    }
};

bool decodedWhole(const std::shared_ptr<ImageSource>& source)
{
    const QImage picture = source ? source->createImage() : QImage();
    benchmark::DoNotOptimize(picture.constBits());
    return picture.size() == photoSize;
}

bool decodeHere(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && decodedWhole(ImageSource::createInProcess(file.readAll()));
}

void BM_SandboxedDecoding(benchmark::State& state)
{
    const Photos& photos = Photos::shared();
    if (!photos.written) {
        state.SkipWithError("the photos could not be written");
        return;
    }
    const QString& path = state.range(0) == 0 ? photos.heic : photos.raw;
    PhotoFixtures::measureAgainstPlain(state, [&] { return decodeHere(path); }, [&] { return decodedWhole(ImageSource::create(path)); });
}

} // namespace

// 0: the HEIC photo, 1: the raw file.
BENCHMARK(BM_SandboxedDecoding)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(10.0);
