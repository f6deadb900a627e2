/*
 * Opens one file for bounded reading and hands out its bytes through positioned reads, so no
 * shared file offset is ever moved. The constructor opens the path without blocking, either
 * directly or through BeneathFolder::open when a folder is given. It then checks the opened
 * descriptor with fstat: it either records the size or closes the descriptor and stores an Error
 * through refuse(). Every reader first checks isOpen(), so a refused file yields nullopt or false
 * with error() already set. readAt() is the one buffered loop, and readAll(), copyInPiecesTo() and
 * endsWhereItDid() build on it; readWholeInto() and copyWholeTo() compare what they got against
 * the size recorded at open to catch a file that changed.
 */
#include "platform/files/BoundedFileRead.h"

#include "platform/files/BeneathFolder.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// A file that grows while it is read is read on in pieces of this size: it is
// never given more memory than it holds, even when the limit is far above that.
constexpr qint64 pieceSize = 256 * 1024;

QString kindOf(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFDIR:
        return QStringLiteral("a folder");
    case S_IFIFO:
        return QStringLiteral("a FIFO");
    case S_IFCHR:
        return QStringLiteral("a character device");
    case S_IFBLK:
        return QStringLiteral("a block device");
    case S_IFSOCK:
        return QStringLiteral("a socket");
    default:
        return QStringLiteral("of an unknown kind");
    }
}

Error notRegularFile(const QString& path, mode_t mode)
{
    // A folder gets EISDIR so a caller can tell it apart by errno; every other kind that is not a
    // regular file shares EINVAL.
    const int code = S_ISDIR(mode) ? EISDIR : EINVAL;
    return {Error::POSIXDomain, code, QStringLiteral("%1: not a regular file (%2)").arg(path, kindOf(mode))};
}

Error tooLarge(const QString& path, qint64 maximumSize)
{
    return {Error::POSIXDomain, EFBIG, QStringLiteral("%1: too large to read (more than %2 bytes)").arg(path).arg(maximumSize)};
}

Error openError(int code, const QString& path, const QString& beneath)
{
    // EXDEV gets its own message only for an open beneath a folder, where it means a link on the
    // way led out; without a folder it stays the generic errno error.
    if (code == EXDEV && !beneath.isEmpty())
        return {Error::POSIXDomain, code, QStringLiteral("%1: leads out of the folder %2").arg(path, beneath)};
    return Error::fromErrno(code, path);
}

Error changedWhileRead(const QString& path)
{
    return {Error::POSIXDomain, EIO, QStringLiteral("%1: changed while it was read").arg(path)};
}

} // namespace

BoundedFileRead::BoundedFileRead(const QString& path, qint64 maximumSize, const QString& beneath)
    : m_path(path)
    , m_maximumSize(maximumSize)
{
    // O_NONBLOCK keeps a FIFO or device from holding the open itself, and reads of a regular file
    // ignore it; O_NOCTTY keeps a terminal from becoming the controlling one, and O_CLOEXEC keeps
    // the descriptor out of child programs.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    m_descriptor = beneath.isEmpty() ? ::open(QFile::encodeName(path).constData(), flags)
                                     : BeneathFolder::open(beneath, path, flags);
    if (m_descriptor < 0) {
        // errno is read at once, before another call can overwrite it.
        m_error = openError(errno, path, beneath);
        return;
    }
    struct stat status {};
    // The checks use the opened descriptor rather than the path, so swapping the path after the
    // open cannot change what is judged; a size exactly equal to maximumSize is accepted.
    if (::fstat(m_descriptor, &status) != 0)
        refuse(Error::fromErrno(errno, path));
    else if (!S_ISREG(status.st_mode))
        refuse(notRegularFile(path, status.st_mode));
    else if (status.st_size > maximumSize)
        refuse(tooLarge(path, maximumSize));
    else
        m_size = status.st_size;
}

BoundedFileRead::~BoundedFileRead()
{
    // refuse() leaves the descriptor at -1, so a refused file is not closed a second time here.
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

void BoundedFileRead::refuse(const Error& error)
{
    // After this isOpen() is false, and every later read returns at once without touching the
    // descriptor.
    m_error = error;
    ::close(m_descriptor);
    m_descriptor = -1;
}

std::optional<QByteArray> BoundedFileRead::readAt(qint64 offset, qint64 length)
{
    if (!isOpen())
        return std::nullopt;
    // Room for what the file held when opened and one byte more, so that finding
    // its end costs no copy; a file that grew meanwhile is read on in pieces.
    QByteArray bytes;
    // Example: with size 100, offset 40 and length 1000, 61 bytes are reserved; an offset past the
    // end clamps to 0, and length caps it so a small request never reserves the whole file. length
    // must not be negative.
    bytes.reserve(qsizetype(std::clamp<qint64>(m_size - offset + 1, 0, length)));
    while (bytes.size() < length) {
        const qsizetype filled = bytes.size();
        // While reserved room remains the loop fills it; once that is used up it grows by
        // pieceSize. Example: with size 100 and offset 0, the first pread asks for 101 bytes and
        // gets 100, and the next asks for the spare byte and gets 0.
        const qint64 room = bytes.capacity() > filled ? bytes.capacity() - filled : pieceSize;
        bytes.resize(filled + qsizetype(std::min({pieceSize, room, length - filled})));
        const ssize_t count = ::pread(m_descriptor, bytes.data() + filled, size_t(bytes.size() - filled), offset + filled);
        // Saved before resize, which may allocate and change errno.
        const int readError = errno;
        // Trims the buffer back to what pread actually filled, dropping the unfilled tail after a
        // short read or an error.
        bytes.resize(filled + std::max<qsizetype>(count, 0));
        if (count < 0 && readError == EINTR)
            continue;
        if (count < 0) {
            m_error = Error::fromErrno(readError, m_path);
            return std::nullopt;
        }
        // Zero is end of file; a short positive read just loops to ask for the rest.
        if (count == 0)
            break;
    }
    return bytes;
}

bool BoundedFileRead::readWholeInto(char* memory)
{
    if (!isOpen())
        return false;
    qint64 filled = 0;
    // One byte more than the size is asked for at the end, so that a file that
    // grew is told without another call.
    char beyond = 0;
    // The loop runs once more after filled reaches m_size and asks for one byte into beyond. Zero
    // confirms the end; one byte leaves filled at m_size + 1. Example: with size 10 it reads 10,
    // then asks for 1 and gets 0.
    while (filled <= m_size) {
        char* const into = filled < m_size ? memory + filled : &beyond;
        const qint64 wanted = filled < m_size ? m_size - filled : 1;
        const ssize_t count = ::pread(m_descriptor, into, size_t(wanted), filled);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            m_error = Error::fromErrno(errno, m_path);
            return false;
        }
        if (count == 0)
            break;
        filled += count;
    }
    // Fewer bytes mean the file shrank and more mean it grew; either way it changed.
    if (filled != m_size) {
        m_error = changedWhileRead(m_path);
        return false;
    }
    return true;
}

bool BoundedFileRead::copyWholeTo(int descriptor)
{
    if (!isOpen())
        return false;
    off_t copied = 0;
    while (copied < m_size) {
        // sendfile advances copied through the pointer and leaves this descriptor's own offset
        // alone; the destination's position does advance.
        const ssize_t count = ::sendfile(descriptor, m_descriptor, &copied, size_t(m_size - copied));
        if (count < 0 && errno == EINTR)
            continue;
        // A file system that cannot hand its pages to the kernel's copy is read here.
        if (count < 0 && (errno == EINVAL || errno == ENOSYS))
            return copyInPiecesTo(descriptor, copied);
        if (count < 0) {
            m_error = Error::fromErrno(errno, m_path);
            return false;
        }
        // Zero before m_size means the file shrank; the check below reports it.
        if (count == 0)
            break;
    }
    if (copied != m_size) {
        m_error = changedWhileRead(m_path);
        return false;
    }
    // sendfile was bounded to m_size and cannot see growth, so a one-byte read past the end
    // settles whether the file grew.
    return endsWhereItDid();
}

bool BoundedFileRead::copyInPiecesTo(int descriptor, qint64 from)
{
    for (qint64 offset = from; offset < m_size;) {
        const std::optional<QByteArray> piece = readAt(offset, std::min(pieceSize, m_size - offset));
        if (!piece)
            return false;
        // An empty piece before m_size means the file got shorter; without this the offset would
        // never advance and the loop would not end.
        if (piece->isEmpty()) {
            m_error = changedWhileRead(m_path);
            return false;
        }
        for (qsizetype written = 0; written < piece->size();) {
            const ssize_t count = ::write(descriptor, piece->constData() + written, size_t(piece->size() - written));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {
                // A write of zero bytes sets no errno, so ENOSPC stands in as the reason.
                m_error = Error::fromErrno(count < 0 ? errno : ENOSPC, m_path);
                return false;
            }
            written += count;
        }
        offset += piece->size();
    }
    return endsWhereItDid();
}

// Whether the file still ends at the size it had when opened.
bool BoundedFileRead::endsWhereItDid()
{
    // When readAt fails, its own error is kept and the result is false; an empty read means the
    // file still ends at m_size.
    const std::optional<QByteArray> beyond = readAt(m_size, 1);
    if (beyond && !beyond->isEmpty())
        m_error = changedWhileRead(m_path);
    return beyond && beyond->isEmpty();
}

std::optional<QByteArray> BoundedFileRead::readAll()
{
    // Asks for one byte past the limit, so a file that grew beyond it after the open is caught by
    // its size instead of being cut short at the limit.
    std::optional<QByteArray> bytes = readAt(0, m_maximumSize + 1);
    if (bytes && bytes->size() > m_maximumSize) {
        m_error = tooLarge(m_path, m_maximumSize);
        return std::nullopt;
    }
    return bytes;
}

std::optional<QByteArray> BoundedFileRead::contents(const QString& path, qint64 maximumSize, Error* error,
                                                    const QString& beneath)
{
    // The file object is local, so its descriptor closes on return. readAll also returns nullopt
    // for a file refused at open, so open and read failures both reach setError.
    BoundedFileRead file(path, maximumSize, beneath);
    std::optional<QByteArray> bytes = file.readAll();
    if (!bytes)
        setError(error, file.error());
    return bytes;
}

} // namespace platform
