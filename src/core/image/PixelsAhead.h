#pragma once

#include <QtGlobal>

#include <sys/types.h>

// The memfd a decoder said, ahead of its answer, it will hand its pixels back
// in, mapped read-only (its pages faulted in) while the picture still decodes,
// so that taking the pixels then costs nothing more. Nothing in it is read
// before the answer: only the answer's memfd is checked sealed and large
// enough, and the mapping serves only when it is that same memory.
class PixelsAhead {
public:
    PixelsAhead() = default;
    // Maps the memfd `fd` when it holds at most `mostBytes` (what the picture
    // is expected to take), and closes `fd`.
    PixelsAhead(int fd, qsizetype mostBytes);
    PixelsAhead(PixelsAhead&& other) noexcept;
    PixelsAhead& operator=(PixelsAhead&& other) noexcept;
    PixelsAhead(const PixelsAhead&) = delete;
    PixelsAhead& operator=(const PixelsAhead&) = delete;
    ~PixelsAhead();

    // The mapping, handed to the caller (who unmaps its `*mappedBytes` when
    // done), when the checked memfd `answered` is the memory mapped ahead and
    // the mapping holds `bytes`; null otherwise.
    const uchar* take(int answered, qsizetype bytes, qsizetype* mappedBytes);

private:
    const uchar* m_mapped = nullptr;
    qsizetype m_size = 0;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};
