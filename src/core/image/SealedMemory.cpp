#include "core/image/SealedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace SealedMemory {

int requiredSeals()
{
    return F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;
}

int sealedCopy(const char* name, const void* bytes, qsizetype size)
{
    const int fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    // Written rather than copied into a mapping: the kernel fills the pages it
    // allocates without mapping each into this process, which costs far less.
    const auto* from = static_cast<const char*>(bytes);
    qsizetype written = 0;
    while (written < size) {
        const ssize_t wrote = write(fd, from + written, size_t(size - written));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            errno = wrote == 0 ? ENOSPC : errno;
            break;
        }
        written += wrote;
    }
    const bool filled = written == size;
    if (!filled || fcntl(fd, F_ADD_SEALS, requiredSeals()) != 0) {
        const int cause = errno;
        close(fd);
        errno = cause;
        return -1;
    }
    return fd;
}

qint64 sealedSize(int fd)
{
    const int seals = fcntl(fd, F_GET_SEALS);
    struct stat status {};
    if (seals < 0 || (seals & requiredSeals()) != requiredSeals() || fstat(fd, &status) != 0)
        return -1;
    return qint64(status.st_size);
}

const uchar* mapReadOnly(int fd, qsizetype size)
{
    if (size <= 0 || sealedSize(fd) < size)
        return nullptr;
    // Populated at once: the reader goes through every page.
    void* mapped = mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    return mapped == MAP_FAILED ? nullptr : static_cast<const uchar*>(mapped);
}

void release(const uchar* mapped, qsizetype size)
{
    if (mapped)
        munmap(const_cast<uchar*>(mapped), size_t(size));
}

} // namespace SealedMemory
