#include "core/image/SealedBytes.h"

#include "core/image/SealedMemory.h"

#include <unistd.h>

#include <utility>

SealedBytes::SealedBytes(const QByteArray& data)
    : m_descriptor(SealedMemory::sealedCopy("kova-picture", data.constData(), data.size()))
    , m_mapped(isValid() ? SealedMemory::mapReadOnly(m_descriptor, data.size(), SealedMemory::Reading::InParts) : nullptr)
    , m_size(m_mapped ? data.size() : 0)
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
