#pragma once

#include <QtGlobal>

#include <functional>
#include <thread>

// The memfd a decoded picture's pixels are handed back in. Fresh shared memory
// costs several times more to fill than memory already there, so its pages are
// allocated and mapped on a thread of its own while the picture decodes, for the
// size the picture is expected to take; handing the pixels over is then one copy.
// The memfd is announced before the picture decodes, so that the asking process
// maps it meanwhile too.
class PixelMemory {
public:
    // The most memory prepared ahead: a picture larger than that, or than it
    // was expected to be, is copied into fresh memory.
    static constexpr qsizetype maxPreparedBytes = qsizetype(256) << 20;

    // Makes a memfd of `expectedBytes` (none when not positive), hands it to
    // `announce`, and starts preparing its pages.
    explicit PixelMemory(qsizetype expectedBytes, std::function<void(int fd)> announce = {});
    PixelMemory(const PixelMemory&) = delete;
    PixelMemory& operator=(const PixelMemory&) = delete;
    ~PixelMemory();

    // A memfd holding the `size` bytes at `bytes`, sealed; -1 (errno set) when
    // no memory holds them. Once only.
    int handOver(const uchar* bytes, qsizetype size);

private:
    void finishPreparing();

    std::thread m_preparing;
    int m_descriptor = -1;
    uchar* m_mapped = nullptr;
    qsizetype m_size = 0;
};
