#pragma once

#include <QByteArray>

namespace platform {
class BoundedFileRead;
}

// A picture's bytes sealed once in a memfd (see SealedMemory) for every
// question a decoder is asked about them: each decoder maps the same memory
// instead of a copy made for it. Owns the descriptor.
class SealedBytes {
public:
    SealedBytes() = default;
    // The bytes of `data` sealed; invalid (errno set) when no memory can hold them.
    explicit SealedBytes(const QByteArray& data);
    // The bytes of the opened `file`, copied in by the kernel and never held in
    // this process but mapped from the sealed memory; invalid when the file
    // cannot be read whole (its error() set) or no memory can hold it (errno set).
    explicit SealedBytes(platform::BoundedFileRead& file);
    SealedBytes(SealedBytes&& other) noexcept;
    SealedBytes& operator=(SealedBytes&& other) noexcept;
    SealedBytes(const SealedBytes&) = delete;
    SealedBytes& operator=(const SealedBytes&) = delete;
    ~SealedBytes();

    bool isValid() const { return m_descriptor >= 0; }
    int descriptor() const { return m_descriptor; }
    qsizetype size() const { return m_size; }
    // The sealed bytes mapped read-only, for as long as this lives (empty when
    // invalid or empty): the one copy the picture's bytes need kept.
    QByteArray bytes() const;

private:
    SealedBytes(int sealedDescriptor, qsizetype size);

    int m_descriptor = -1;
    const uchar* m_mapped = nullptr;
    qsizetype m_size = 0;
};
