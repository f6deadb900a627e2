#include "HostileReaders.h"

#include "core/image/DecoderWire.h"
#include "core/image/SealedMemory.h"
#include "decoder/lib/DecoderConfinement.h"
#include "decoder/lib/DecoderService.h"

#include <QColorSpace>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>

namespace HostileReaders {
namespace {

const QByteArray mark = QByteArrayLiteral("KOVA-TEST ");

QByteArray what(const QByteArray& data)
{
    return data.mid(mark.size()).split(' ').value(0).trimmed();
}

QString failed(const char* call)
{
    return QStringLiteral("%1 refused: %2").arg(QLatin1String(call), QString::fromLocal8Bit(strerror(errno)));
}

// Answers on the decoder's socket as a broken or hijacked decoder might, and ends.
[[noreturn]] void answerRaw(const QByteArray& message, int fd)
{
    DecoderWire::send(DecoderService::socketDescriptor, message, fd >= 0 ? QList<int> {fd} : QList<int> {});
    _exit(0);
}

// Pixels said to be 64 x 64 in `fd`'s memory.
DecoderWire::Answer pixelsAnswer()
{
    DecoderWire::Answer answer;
    answer.ok = true;
    answer.imageSize = QSize(64, 64);
    answer.bytesPerLine = 64 * 4;
    answer.format = QImage::Format_RGBA8888;
    return answer;
}

std::optional<QSize> misbehave(const QByteArray& data, QString* reason)
{
    const QByteArray kind = what(data);
    if (kind == "crash")
        std::raise(SIGSEGV);
    if (kind == "loop")
        for (volatile bool looping = true; looping;) {
        }
    if (kind == "allocate") { // address space, never touched, so that no test takes real memory
        constexpr qint64 step = qint64(64) << 20;
        qint64 taken = 0;
        while (mmap(nullptr, std::size_t(step), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) != MAP_FAILED)
            taken += step;
        if (taken <= DecoderConfinement::maxMemoryBytes)
            throw std::bad_alloc();
        *reason = QStringLiteral("took %1 MB, beyond its cap").arg(taken >> 20);
        return std::nullopt;
    }
    if (kind == "open" || kind == "write") {
        const int flags = kind == "open" ? O_RDONLY : O_WRONLY | O_CREAT | O_APPEND;
        const int fd = ::open(data.mid(mark.size() + kind.size() + 1).constData(), flags, 0600);
        if (fd < 0) {
            *reason = failed("open");
            return std::nullopt;
        }
    }
    if (kind == "socket" && ::socket(AF_INET, SOCK_STREAM, 0) < 0) {
        *reason = failed("socket");
        return std::nullopt;
    }
    if (kind == "say")
        std::fputs("the hostile reader says hello\n", stderr);
    if (kind == "garbage")
        answerRaw(QByteArrayLiteral("\x01\x02\x03 not an answer"), -1);
    return QSize(64, 64);
}

// The memory the decoder announced for the pixels, found as a decoder a file
// took over could find it: the one memfd not yet sealed.
int announcedMemory()
{
    for (int fd = 0; fd < 1024; ++fd) {
        struct stat status {};
        if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 64 * 64 * 4 && fcntl(fd, F_GET_SEALS) == 0)
            return fd;
    }
    _exit(1);
}

// Pixels as fresh memory holds them (never set), or answers whose pixels do not
// come as they are said to.
QImage unsetPixels(const QByteArray& data, QString*)
{
    const QByteArray kind = what(data);
    if (kind == "ahead-unsealed-pixels")
        answerRaw(DecoderWire::encode(pixelsAnswer()), announcedMemory());
    if (kind == "ahead-short-pixels") { // cut short once the asking process mapped it
        const int fd = announcedMemory();
        if (ftruncate(fd, 4) != 0 || !SealedMemory::sealFilled(fd))
            _exit(1);
        answerRaw(DecoderWire::encode(pixelsAnswer()), fd);
    }
    if (kind == "ahead-twice") {
        DecoderWire::send(DecoderService::socketDescriptor, DecoderWire::encodePixelsAhead(), {announcedMemory()});
        answerRaw(DecoderWire::encode(pixelsAnswer()), announcedMemory());
    }
    if (kind == "short-pixels")
        answerRaw(DecoderWire::encode(pixelsAnswer()), SealedMemory::sealedCopy("short", "1234", 4));
    if (kind == "unsealed-pixels") {
        const int fd = memfd_create("unsealed", MFD_CLOEXEC);
        if (ftruncate(fd, 64 * 64 * 4) != 0)
            _exit(1);
        answerRaw(DecoderWire::encode(pixelsAnswer()), fd);
    }
    if (kind == "writable-pixels") { // sealed in size, still open to writes
        const int fd = memfd_create("writable", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (ftruncate(fd, 64 * 64 * 4) != 0 || fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
            _exit(1);
        answerRaw(DecoderWire::encode(pixelsAnswer()), fd);
    }
    QImage image(64, 64, QImage::Format_RGBA8888);
    image.setColorSpace(QColorSpace::SRgb);
    return image;
}

bool isHostile(const QByteArray& data)
{
    return data.startsWith(mark);
}

constexpr PictureReader reader{&misbehave, &unsetPixels, nullptr};

} // namespace

QList<ImageSignature::Signature> all()
{
    return {{&isHostile, &reader}};
}

} // namespace HostileReaders
