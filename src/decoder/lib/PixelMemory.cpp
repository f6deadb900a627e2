#include "decoder/lib/PixelMemory.h"

#include "core/image/SealedMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <utility>

PixelMemory::PixelMemory(qsizetype expectedBytes)
{
    if (expectedBytes > 0 && expectedBytes <= maxPreparedBytes)
        m_preparing = std::thread([this, expectedBytes] { prepare(expectedBytes); });
}

PixelMemory::~PixelMemory()
{
    finishPreparing();
    // Memory handed over stays mapped: the decoder ends once it has answered.
    if (m_descriptor >= 0) {
        munmap(m_mapped, std::size_t(m_size));
        close(m_descriptor);
    }
}

void PixelMemory::prepare(qsizetype bytes)
{
    const int fd = memfd_create("kova-pixels", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0 || ftruncate(fd, bytes) != 0) {
        if (fd >= 0)
            close(fd);
        return;
    }
    void* mapped = mmap(nullptr, std::size_t(bytes), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (mapped == MAP_FAILED) {
        close(fd);
        return;
    }
    m_descriptor = fd;
    m_mapped = static_cast<uchar*>(mapped);
    m_size = bytes;
}

void PixelMemory::finishPreparing()
{
    if (m_preparing.joinable())
        m_preparing.join();
}

int PixelMemory::handOver(const uchar* bytes, qsizetype size)
{
    finishPreparing();
    if (!m_mapped || size > m_size)
        return SealedMemory::sealedCopy("kova-pixels", bytes, size);
    std::memcpy(m_mapped, bytes, std::size_t(size));
    // What is left over is given back, so that the asking process holds no more
    // than the pixels while it keeps them.
    if ((size < m_size && ftruncate(m_descriptor, size) != 0) || !SealedMemory::sealFilled(m_descriptor))
        return -1;
    return std::exchange(m_descriptor, -1);
}
