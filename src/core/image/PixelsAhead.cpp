/*
 * Maps a decoder's memfd read-only before its answer arrives, and records the file's device and
 * inode. Later it hands the mapping over only when the answered descriptor names that same file;
 * the destructor releases any mapping not taken.
 */
#include "core/image/PixelsAhead.h"

#include "core/image/SealedMemory.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

PixelsAhead::PixelsAhead(int fd, qsizetype mostBytes)
{
    struct stat status {};
    // An empty file, or one larger than `mostBytes`, is not mapped; `fd` is closed either way.
    if (fd >= 0 && fstat(fd, &status) == 0 && status.st_size > 0 && status.st_size <= mostBytes) {
        void* mapped = mmap(nullptr, size_t(status.st_size), PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
        if (mapped != MAP_FAILED) {
            m_mapped = static_cast<const uchar*>(mapped);
            m_size = qsizetype(status.st_size);
            // Device and inode identify the file, so take can compare a later descriptor with it.
            m_device = status.st_dev;
            m_inode = status.st_ino;
        }
    }
    if (fd >= 0)
        close(fd);
}

PixelsAhead::PixelsAhead(PixelsAhead&& other) noexcept
    : m_mapped(std::exchange(other.m_mapped, nullptr))
    , m_size(std::exchange(other.m_size, 0))
    , m_device(other.m_device)
    , m_inode(other.m_inode)
{
}

PixelsAhead& PixelsAhead::operator=(PixelsAhead&& other) noexcept
{
    // Swapping hands this object's old mapping to `other`, whose destructor releases it.
    std::swap(m_mapped, other.m_mapped);
    std::swap(m_size, other.m_size);
    std::swap(m_device, other.m_device);
    std::swap(m_inode, other.m_inode);
    return *this;
}

PixelsAhead::~PixelsAhead()
{
    SealedMemory::release(m_mapped, m_size);
}

const uchar* PixelsAhead::take(int answered, qsizetype bytes, qsizetype* mappedBytes)
{
    struct stat status {};
    if (!m_mapped || bytes > m_size || fstat(answered, &status) != 0 || status.st_dev != m_device || status.st_ino != m_inode)
        return nullptr;
    *mappedBytes = std::exchange(m_size, 0);
    return std::exchange(m_mapped, nullptr);
}
