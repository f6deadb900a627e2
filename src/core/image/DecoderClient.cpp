#include "core/image/DecoderClient.h"

#include "core/formats/PictureLimits.h"
#include "core/image/DecoderProcess.h"
#include "core/image/DecoderWire.h"
#include "core/image/PixelsAhead.h"
#include "core/image/SealedMemory.h"
#include "core/image/SpareMemory.h"
#include "platform/Log.h"

#include <QColorSpace>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

// More than any reader pads its rows with, little enough that no row count overflows.
constexpr qint64 maxRowPadding = 1 << 16;

std::atomic<qint64> timeLimitMs {DecoderClient::defaultTimeLimit.count()};

// A descriptor closed when it goes out of scope.
struct OwnedFd {
    int fd = -1;
    OwnedFd() = default;
    explicit OwnedFd(int owned)
        : fd(owned)
    {
    }
    OwnedFd(OwnedFd&& other) noexcept
        : fd(std::exchange(other.fd, -1))
    {
    }
    OwnedFd& operator=(OwnedFd&&) = delete;
    ~OwnedFd()
    {
        if (fd >= 0)
            close(fd);
    }
};

// How a decoder that gave no answer ended.
QString endingOf(int status)
{
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS)
        return QStringLiteral("made a system call its sandbox refuses (signal %1)").arg(SIGSYS);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
        return QStringLiteral("ran out of its processor time (signal %1)").arg(SIGXCPU);
    if (WIFSIGNALED(status))
        return QStringLiteral("ended by signal %1 (%2)").arg(WTERMSIG(status)).arg(QString::fromLocal8Bit(strsignal(WTERMSIG(status))));
    return QStringLiteral("ended with status %1 before it answered").arg(WEXITSTATUS(status));
}

// Logs, once a process, what of its confinement the decoder could not have.
void noteUnconfined(const QString& unconfined)
{
    static std::once_flag logged;
    if (!unconfined.isEmpty())
        std::call_once(logged, [&] { platform::Log::log(QStringLiteral("the picture decoder runs without %1").arg(unconfined)); });
}

struct Reply {
    DecoderWire::Answer answer;
    OwnedFd pixels;
    PixelsAhead ahead;
};

// The memory of 4-byte pixels for a picture of `size`; 0 when it is not known.
qsizetype bytesOf(QSize size)
{
    return size.isValid() && PictureLimits::isAcceptable(size) ? qsizetype(size.width()) * size.height() * 4 : 0;
}

// The decoder's next message, after the memory its pixels will be in when it
// sends that first: mapped into `ahead` when the pixels are expected to take
// `expectedBytes` and it holds no more.
std::optional<QByteArray> receiveAnswer(int socket, qsizetype expectedBytes, PixelsAhead* ahead, QList<int>* descriptors,
                                        const QDeadlineTimer& deadline, QString* failure)
{
    std::optional<QByteArray> message = DecoderWire::receive(socket, descriptors, deadline, failure);
    if (!message || !DecoderWire::isPixelsAhead(*message))
        return message;
    *ahead = PixelsAhead(descriptors->value(0, -1), expectedBytes);
    for (const int extra : descriptors->mid(1))
        close(extra);
    descriptors->clear();
    return DecoderWire::receive(socket, descriptors, deadline, failure);
}

// Asks a decoder of its own `question` about the sealed `bytes`; none, with
// `reason` saying how the decoder failed or what it answered, unless it
// answered ok. The decoders started ahead are topped up while this one works.
// Pixels asked for are expected to take `expectedBytes` (0: not known).
std::optional<Reply> ask(const DecoderWire::Question& question, const SealedBytes& bytes, QString* reason,
                         qsizetype expectedBytes = 0)
{
    if (!bytes.isValid()) {
        *reason = QStringLiteral("no memory to hand the picture to its decoder: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return std::nullopt;
    }
    auto decoder = DecoderProcess::take(reason);
    if (!decoder)
        return std::nullopt;
    const QDeadlineTimer deadline(std::chrono::milliseconds(timeLimitMs.load()));
    Reply reply;
    QString failure;
    std::optional<QByteArray> message;
    QList<int> descriptors;
    // The decoder writes to this process's standard error as it is now (a log
    // file's, a test's capture), not as it was when the decoder started.
    const bool sent = DecoderWire::send(decoder->socket(), DecoderWire::encode(question), {bytes.descriptor(), STDERR_FILENO});
    DecoderProcess::startAhead();
    // While a decoder works on a picture, memory is made ready for the next.
    if (sent && question.request == DecoderWire::Request::Decode)
        SpareMemory::prepare(bytes.size());
    if (sent)
        message = receiveAnswer(decoder->socket(), expectedBytes, &reply.ahead, &descriptors, deadline, &failure);
    reply.pixels.fd = descriptors.value(0, -1);
    for (const int extra : descriptors.mid(1))
        close(extra); // an answer brings its pixels only
    if (!message) {
        const int status = decoder->end();
        *reason = QStringLiteral("the decoder %1").arg(deadline.hasExpired() ? QStringLiteral("took longer than %1 s and was ended").arg(timeLimitMs.load() / 1000.0)
                                                                            : endingOf(status));
        return std::nullopt;
    }
    decoder->dismiss(); // it answered: how it ends no longer matters
    const auto answer = DecoderWire::decodeAnswer(*message);
    if (!answer) {
        *reason = QStringLiteral("the decoder answered something malformed");
        return std::nullopt;
    }
    noteUnconfined(answer->unconfined);
    if (!answer->ok) {
        *reason = answer->reason;
        return std::nullopt;
    }
    reply.answer = *answer;
    return reply;
}

// The pixels the decoder sent, mapped read-only, once every size in the
// answer agrees with the limits and with the memory that came along.
QImage mappedPixels(Reply& reply, QString* reason)
{
    const DecoderWire::Answer& answer = reply.answer;
    const int pixels = reply.pixels.fd;
    const QImage::Format format = QImage::Format(answer.format);
    const bool known = format > QImage::Format_Indexed8 && format < QImage::NImageFormats;
    const int depth = known ? QImage::toPixelFormat(format).bitsPerPixel() : 0;
    const qint64 rowBytes = (qint64(answer.imageSize.width()) * depth + 7) / 8;
    const qint64 bytes = answer.bytesPerLine * answer.imageSize.height();
    const bool fits = known && PictureLimits::isAcceptable(answer.imageSize) && answer.bytesPerLine >= rowBytes
        && answer.bytesPerLine <= rowBytes + maxRowPadding && bytes <= SealedMemory::sealedSize(pixels);
    qsizetype mappedBytes = qsizetype(bytes);
    const uchar* mapped = !fits ? nullptr : reply.ahead.take(pixels, qsizetype(bytes), &mappedBytes);
    if (fits && !mapped)
        mapped = SealedMemory::mapReadOnly(pixels, qsizetype(bytes));
    if (!mapped) {
        *reason = QStringLiteral("the decoder handed back pixels that do not fit what it said");
        return {};
    }
    struct Mapping {
        const uchar* bytes;
        qsizetype size;
    };
    auto* mapping = new Mapping {mapped, mappedBytes};
    QImage image(mapped, answer.imageSize.width(), answer.imageSize.height(), qsizetype(answer.bytesPerLine), format,
                 [](void* info) {
                     auto* held = static_cast<Mapping*>(info);
                     SealedMemory::release(held->bytes, held->size);
                     delete held;
                 },
                 mapping);
    image.setColorSpace(QColorSpace::SRgb);
    return image;
}

} // namespace

void DecoderClient::setTimeLimit(std::chrono::milliseconds limit)
{
    timeLimitMs = limit.count();
}

std::optional<DecoderClient::Opened> DecoderClient::open(const SealedBytes& bytes, const QString& name, QString* reason)
{
    const auto reply = ask({DecoderWire::Request::Open, 0, {}, name}, bytes, reason);
    if (!reply)
        return std::nullopt;
    if (reply->answer.count < 1) {
        *reason = QStringLiteral("the decoder found no picture");
        return std::nullopt;
    }
    return Opened {reply->answer.count, reply->answer.properties};
}

std::optional<QVariantMap> DecoderClient::properties(const SealedBytes& bytes, const QString& name, int index, QString* reason)
{
    const auto reply = ask({DecoderWire::Request::Properties, index, {}, name}, bytes, reason);
    return reply ? std::optional(reply->answer.properties) : std::nullopt;
}

QImage DecoderClient::decode(const SealedBytes& bytes, const QString& name, int index, QSize scaledSize, QSize storedSize,
                             QString* reason)
{
    const qsizetype expectedBytes = bytesOf(scaledSize.isValid() ? scaledSize : storedSize);
    auto reply = ask({DecoderWire::Request::Decode, index, scaledSize, name}, bytes, reason, expectedBytes);
    if (!reply)
        return {};
    QImage image = mappedPixels(*reply, reason);
    if (!image.isNull() && scaledSize.isValid() && image.size() != scaledSize) {
        *reason = QStringLiteral("the decoder handed back %1 x %2 pixels for %3 x %4")
                      .arg(image.width()).arg(image.height()).arg(scaledSize.width()).arg(scaledSize.height());
        return {};
    }
    return image;
}

QImage DecoderClient::renderPdfPage(const QByteArray& data, QSize canvasSize, QString* reason)
{
    auto reply = ask({DecoderWire::Request::RenderPdfPage, 0, canvasSize, {}}, SealedBytes(data), reason, bytesOf(canvasSize));
    if (!reply)
        return {};
    QImage page = mappedPixels(*reply, reason);
    // Rounding the scale may make a side a pixel longer than the canvas's.
    if (!page.isNull() && (page.width() > canvasSize.width() + 1 || page.height() > canvasSize.height() + 1)) {
        *reason = QStringLiteral("the decoder handed back a page larger than its canvas");
        return {};
    }
    return page;
}
