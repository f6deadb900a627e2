/*
 * Makes, checks and maps memfds sealed against resizing and writing. mapReadOnly maps a descriptor
 * only after sealedSize has found every size seal, a write seal, and a length at least as long as
 * requested.
 */
#include "core/image/SealedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace SealedMemory {

namespace {

constexpr int sizeSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

bool isSealed(int seals)
{
    // F_GET_SEALS gives -1 for a descriptor that is no memfd, and that fails here. Either write
    // seal counts, because sealWritten adds F_SEAL_WRITE and sealFilled adds F_SEAL_FUTURE_WRITE.
    return seals >= 0 && (seals & sizeSeals) == sizeSeals && (seals & (F_SEAL_WRITE | F_SEAL_FUTURE_WRITE)) != 0;
}

// Closes `fd`, keeping errno as it was; -1.
int closedKeepingCause(int fd)
{
    const int cause = errno;
    close(fd);
    errno = cause;
    return -1;
}

} // namespace

int sealedCopy(const char* name, const void* bytes, qsizetype size)
{
    return sealedCopyInto(memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING), bytes, size);
}

int sealedCopyInto(int fd, const void* bytes, qsizetype size)
{
    if (fd < 0)
        return -1;
    // Written rather than copied into a mapping: the kernel fills the pages
    // without mapping each into this process, which costs far less.
    const auto* from = static_cast<const char*>(bytes);
    qsizetype written = 0;
    while (written < size) {
        const ssize_t wrote = write(fd, from + written, size_t(size - written));
        // An interrupted write is retried. A write of zero bytes would loop forever, so it is
        // reported as ENOSPC and the descriptor is closed.
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            errno = wrote == 0 ? ENOSPC : errno;
            return closedKeepingCause(fd);
        }
        written += wrote;
    }
    return sealWritten(fd);
}

int sealWritten(int fd)
{
    if (fd < 0)
        return -1;
    return fcntl(fd, F_ADD_SEALS, sizeSeals | F_SEAL_WRITE) == 0 ? fd : closedKeepingCause(fd);
}

bool sealFilled(int fd)
{
    return fcntl(fd, F_ADD_SEALS, sizeSeals | F_SEAL_FUTURE_WRITE) == 0;
}

qint64 sealedSize(int fd)
{
    const int seals = fcntl(fd, F_GET_SEALS);
    struct stat status {};
    if (!isSealed(seals) || fstat(fd, &status) != 0)
        return -1;
    return qint64(status.st_size);
}

const uchar* mapReadOnly(int fd, qsizetype size, Reading reading)
{
    // The seals are checked before mapping, so the file cannot shrink below `size` and leave reads
    // through the mapping past its end.
    if (size <= 0 || sealedSize(fd) < size)
        return nullptr;
    // Reading::Whole prefaults every page with MAP_POPULATE; InParts leaves each page to fault in
    // when it is first touched.
    const int populated = reading == Reading::Whole ? MAP_POPULATE : 0;
    void* mapped = mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED | populated, fd, 0);
    return mapped == MAP_FAILED ? nullptr : static_cast<const uchar*>(mapped);
}

void release(const uchar* mapped, qsizetype size)
{
    if (mapped)
        munmap(const_cast<uchar*>(mapped), size_t(size));
}

} // namespace SealedMemory
