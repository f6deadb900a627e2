#include "core/image/SealedBytes.h"

#include "core/image/SealedMemory.h"

#include <unistd.h>

#include <utility>

SealedBytes::SealedBytes(const QByteArray& data)
    : m_descriptor(SealedMemory::sealedCopy("kova-picture", data.constData(), data.size()))
{
}

SealedBytes::SealedBytes(SealedBytes&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
{
}

SealedBytes& SealedBytes::operator=(SealedBytes&& other) noexcept
{
    std::swap(m_descriptor, other.m_descriptor);
    return *this;
}

SealedBytes::~SealedBytes()
{
    if (m_descriptor >= 0)
        close(m_descriptor);
}
