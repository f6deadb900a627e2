/*
 * Backs the memfd of PixelMemory. The constructor makes and maps the memory, announces it, lends
 * it to DecodedPixels and starts faulting its pages in on a thread. handOver joins that thread,
 * takes the loan back, trims and seals the memfd and gives up its descriptor, or copies the pixels
 * into a fresh sealed memfd when the prepared memory cannot hold them.
 */
#include "decoder/lib/PixelMemory.h"

#include "core/formats/DecodedPixels.h"
#include "core/image/SealedMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <utility>

PixelMemory::PixelMemory(qsizetype expectedBytes, std::function<void(int fd)> announce)
{
    // Nothing is prepared for such a size (300 MiB is above the 256 MiB limit), and m_mapped stays
    // null, so handOver copies into fresh memory.
    if (expectedBytes <= 0 || expectedBytes > maxPreparedBytes)
        return;
    // Sealing must be allowed here, or handOver could not seal the memfd later.
    const int fd = memfd_create("kova-pixels", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0 || ftruncate(fd, expectedBytes) != 0) {
        if (fd >= 0)
            close(fd);
        return;
    }
    void* mapped = mmap(nullptr, std::size_t(expectedBytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
        close(fd);
        return;
    }
    // The members are set only once every step has succeeded, so any failure above leaves the
    // object holding no memory.
    m_descriptor = fd;
    m_mapped = static_cast<uchar*>(mapped);
    m_size = expectedBytes;
    if (announce)
        announce(fd);
    // Pixels that come back at m_mapped itself need no copy in handOver.
    DecodedPixels::lend(m_mapped, m_size);
    // The thread reads m_mapped and m_size through `this`, so it is joined before the memory is
    // unmapped or trimmed.
    m_preparing = std::thread([this] { madvise(m_mapped, std::size_t(m_size), MADV_POPULATE_WRITE); });
}

PixelMemory::~PixelMemory()
{
    finishPreparing();
    DecodedPixels::lend(nullptr, 0);
    // Memory handed over stays mapped: the decoder ends once it has answered.
    if (m_descriptor >= 0) {
        munmap(m_mapped, std::size_t(m_size));
        close(m_descriptor);
    }
}

void PixelMemory::finishPreparing()
{
    if (m_preparing.joinable())
        m_preparing.join();
}

int PixelMemory::handOver(const uchar* bytes, qsizetype size)
{
    finishPreparing();
    // The loan is taken back before the memory is trimmed and sealed.
    DecodedPixels::lend(nullptr, 0);
    if (!m_mapped || size > m_size)
        return SealedMemory::sealedCopy("kova-pixels", bytes, size);
    if (bytes != m_mapped)
        std::memcpy(m_mapped, bytes, std::size_t(size));
    // What is left over is given back, so that the asking process holds no more
    // than the pixels while it keeps them.
    if ((size < m_size && ftruncate(m_descriptor, size) != 0) || !SealedMemory::sealFilled(m_descriptor))
        return -1;
    // The descriptor becomes the caller's, and the destructor, finding -1, neither unmaps nor
    // closes it.
    return std::exchange(m_descriptor, -1);
}
