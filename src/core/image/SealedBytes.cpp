/*
 * Keeps a picture's bytes in one sealed memfd taken from SpareMemory and maps it read-only, each
 * page mapped when first read; bytes() hands out a QByteArray over that mapping, usable only while
 * this object lives, and the destructor unmaps before it closes the descriptor.
 */
#include "core/image/SealedBytes.h"

#include "core/image/SealedMemory.h"
#include "core/image/SpareMemory.h"
#include "platform/files/BoundedFileRead.h"

#include <unistd.h>

#include <utility>

SealedBytes::SealedBytes(const QByteArray& data)
    : SealedBytes(SealedMemory::sealedCopyInto(SpareMemory::take(data.size()), data.constData(), data.size()), data.size())
{
}

SealedBytes::SealedBytes(platform::BoundedFileRead& file)
{
    const int fd = SpareMemory::take(file.size());
    // If the file cannot be copied in whole, the memfd is closed and this stays the default,
    // invalid value. A failed take() (-1) goes to the else branch, where sealWritten(-1) also
    // gives -1.
    if (fd >= 0 && !file.copyWholeTo(fd))
        close(fd);
    else
        *this = SealedBytes(SealedMemory::sealWritten(fd), file.size());
}

SealedBytes::SealedBytes(int sealedDescriptor, qsizetype size)
    : m_descriptor(sealedDescriptor)
    , m_mapped(isValid() ? SealedMemory::mapReadOnly(m_descriptor, size, SealedMemory::Reading::InParts) : nullptr)
    , m_size(m_mapped ? size : 0)
{
}

SealedBytes::SealedBytes(SealedBytes&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
    , m_mapped(std::exchange(other.m_mapped, nullptr))
    , m_size(std::exchange(other.m_size, 0))
{
}

SealedBytes& SealedBytes::operator=(SealedBytes&& other) noexcept
{
    // Swapping hands this object's old mapping and descriptor to `other`, whose destructor then
    // releases them.
    std::swap(m_descriptor, other.m_descriptor);
    std::swap(m_mapped, other.m_mapped);
    std::swap(m_size, other.m_size);
    return *this;
}

SealedBytes::~SealedBytes()
{
    SealedMemory::release(m_mapped, m_size);
    if (m_descriptor >= 0)
        close(m_descriptor);
}

QByteArray SealedBytes::bytes() const
{
    return QByteArray::fromRawData(reinterpret_cast<const char*>(m_mapped), m_size);
}
