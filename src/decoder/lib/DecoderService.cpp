#include "decoder/lib/DecoderService.h"

#include "core/image/DecoderWire.h"
#include "core/image/ImageSource.h"
#include "core/image/SealedMemory.h"
#include "decoder/lib/DecoderConfinement.h"
#include "decoder/lib/FontFolders.h"
#include "decoder/lib/HeapWarming.h"
#include "decoder/lib/PdfPageRenderer.h"
#include "decoder/lib/PixelMemory.h"

#include <QBuffer>
#include <QImageReader>
#include <QTimeZone>

#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>

#include <sys/mman.h>
#include <unistd.h>

#include <ctime>
#include <new>
#include <thread>

namespace DecoderService {
namespace {

// Loads what the readers would otherwise load on first use, from files the
// confined decoder may no longer open: Qt's image plugins, libheif's, the
// XMP parser's tables, the time zone, fontconfig's configuration and caches.
void prepare()
{
    // Asked about no data, some plugins complain.
    const QtMessageHandler handler = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        QBuffer empty;
        empty.open(QIODevice::ReadOnly);
        QImageReader(&empty, format).canRead();
    }
    qInstallMessageHandler(handler);
    heif_init(nullptr);
    PdfPageRenderer::prepare();
    FontFolders::preload();
    Exiv2::XmpParser::initialize();
    tzset();
    QTimeZone::systemTimeZone();
}

DecoderWire::Answer refusal(const QString& reason)
{
    DecoderWire::Answer answer;
    answer.reason = reason;
    return answer;
}

// The reason of an error of the source named `name`, without the name, which
// the process that asked puts before it.
QString reasonOf(const platform::Error& error, const QString& name)
{
    const QString prefix = name + QStringLiteral(": ");
    return error.message.startsWith(prefix) ? error.message.mid(prefix.size()) : error.message;
}

// The memory of 4-byte pixels for a picture of `size`.
qsizetype bytesOf(QSize size)
{
    return size.isValid() ? qsizetype(size.width()) * size.height() * 4 : 0;
}

// Memory for the pixels of a picture of `size`, announced to the asking process.
PixelMemory pixelMemoryFor(QSize size)
{
    return PixelMemory(bytesOf(size), [](int fd) { DecoderWire::send(socketDescriptor, DecoderWire::encodePixelsAhead(), {fd}); });
}

// The decoded picture in a memfd: its layout in `answer`, the memfd in `pixels`.
DecoderWire::Answer handOver(QImage image, PixelMemory& memory, int* pixels)
{
    if (image.format() <= QImage::Format_Indexed8) // the colour table would not come along
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    *pixels = image.isNull() ? -1 : memory.handOver(image.constBits(), image.sizeInBytes());
    if (image.isNull() || *pixels < 0)
        return refusal(QStringLiteral("no memory for the decoded pixels"));
    DecoderWire::Answer answer;
    answer.ok = true;
    answer.imageSize = image.size();
    answer.bytesPerLine = image.bytesPerLine();
    answer.format = image.format();
    return answer;
}

DecoderWire::Answer answerTo(const DecoderWire::Question& question, const QByteArray& data, int* pixels)
{
    if (question.request == DecoderWire::Request::RenderPdfPage) {
        PixelMemory memory = pixelMemoryFor(question.scaledSize);
        QString reason;
        const QImage page = PdfPageRenderer::render(data, question.scaledSize, &reason);
        return page.isNull() ? refusal(reason) : handOver(page, memory, pixels);
    }
    platform::Error error;
    const auto source = ImageSource::createInProcess(data, &error, question.name);
    if (!source)
        return refusal(reasonOf(error, question.name));
    DecoderWire::Answer answer;
    answer.ok = true;
    answer.count = source->count();
    switch (question.request) {
    case DecoderWire::Request::Open:
        answer.properties = source->properties(0);
        return answer;
    case DecoderWire::Request::Properties:
        answer.properties = source->properties(question.index);
        return answer.properties.isEmpty() ? refusal(QStringLiteral("no picture %1").arg(question.index)) : answer;
    case DecoderWire::Request::Decode:
    case DecoderWire::Request::RenderPdfPage:
        break;
    }
    const QVariantMap stored = source->properties(question.index);
    const QSize storedSize(stored.value(ImageSource::pixelWidthKey).toInt(), stored.value(ImageSource::pixelHeightKey).toInt());
    PixelMemory memory = pixelMemoryFor(question.scaledSize.isValid() ? question.scaledSize : storedSize);
    const QImage image = source->createImage(question.index, question.scaledSize, &error);
    return image.isNull() ? refusal(reasonOf(error, question.name)) : handOver(image, memory, pixels);
}

int answer(int socket, const QString& unconfined)
{
    QList<int> descriptors;
    QString failure;
    const auto message = DecoderWire::receive(socket, &descriptors, QDeadlineTimer::Forever, &failure);
    if (!message)
        return 0; // let go unused
    const int bytes = descriptors.value(0, -1);
    if (descriptors.size() > 1)
        dup2(descriptors[1], STDERR_FILENO); // the asking process's standard error as it is now
    const auto question = DecoderWire::decodeQuestion(*message);
    const qint64 size = SealedMemory::sealedSize(bytes);
    // A question about a picture's properties reads parts of its bytes only.
    const bool decoding = question && question->request != DecoderWire::Request::Open && question->request != DecoderWire::Request::Properties;
    const uchar* mapped = size > 0 ? SealedMemory::mapReadOnly(bytes, qsizetype(size), SealedMemory::Reading::InParts) : nullptr;
    // Decoding reads them all: their pages are mapped on a thread of its own
    // while the reader starts on the first.
    std::jthread faultingIn;
    if (decoding && mapped)
        faultingIn = std::jthread([mapped, size] { madvise(const_cast<uchar*>(mapped), size_t(size), MADV_POPULATE_READ); });
    int pixels = -1;
    DecoderWire::Answer reply;
    try {
        reply = !question ? refusal(QStringLiteral("a malformed question"))
            : !mapped     ? refusal(QStringLiteral("no sealed picture bytes"))
                          : answerTo(*question, QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), qsizetype(size)), &pixels);
    } catch (const std::bad_alloc&) {
        reply = refusal(QStringLiteral("the decoder ran out of the memory it may use"));
    }
    reply.unconfined = unconfined;
    return DecoderWire::send(socket, DecoderWire::encode(reply), pixels >= 0 ? QList<int> {pixels} : QList<int> {}) ? 0 : 1;
}

} // namespace

int run(const QList<ImageSignature::Signature>& signatures)
{
    close_range(socketDescriptor + 1, ~0U, 0); // nothing the starting process left open
    ImageSignature::install(signatures);
    prepare();
    const QString unconfined = DecoderConfinement::confine(FontFolders::all());
    HeapWarming::warmWhileWaiting(socketDescriptor);
    const int status = answer(socketDescriptor, unconfined);
    _exit(status); // nothing to tidy: the memory goes with the process
}

} // namespace DecoderService
