#include "core/image/SpareMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>

namespace SpareMemory {

namespace {

struct Spare {
    std::mutex mutex;
    int descriptor = -1;
    qsizetype capacity = 0;
};

Spare& spare()
{
    static Spare* const ready = new Spare; // never destroyed: taken on threads that may outlive statics
    return *ready;
}

int newMemfd()
{
    return memfd_create("kova-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
}

} // namespace

int take(qsizetype size)
{
    int fd = -1;
    {
        std::lock_guard lock(spare().mutex);
        fd = std::exchange(spare().descriptor, -1);
        spare().capacity = 0;
    }
    if (fd < 0)
        fd = newMemfd();
    // Cut to the picture: the pages beyond go back, and nothing but zeros and
    // the picture's bytes is ever in it.
    if (fd >= 0 && ftruncate(fd, size) != 0) {
        const int cause = errno;
        close(fd);
        errno = cause;
        return -1;
    }
    return fd;
}

void prepare(qsizetype size)
{
    const qsizetype capacity = std::min(size, maxSpareBytes);
    {
        std::lock_guard lock(spare().mutex);
        if (capacity <= 0 || spare().capacity >= capacity)
            return;
    }
    int made = newMemfd();
    if (made < 0)
        return;
    if (fallocate(made, 0, 0, capacity) != 0) {
        close(made);
        return;
    }
    {
        std::lock_guard lock(spare().mutex);
        if (spare().capacity < capacity) {
            std::swap(made, spare().descriptor);
            spare().capacity = capacity;
        }
    }
    if (made >= 0)
        close(made);
}

} // namespace SpareMemory
