#include "core/formats/DecodedPixels.h"

#include <mutex>
#include <utility>

namespace DecodedPixels {

namespace {

struct Loan {
    std::mutex mutex;
    uchar* memory = nullptr;
    qsizetype bytes = 0;
};

Loan& loan()
{
    static Loan lent;
    return lent;
}

// The lent memory when it holds `bytes`, no longer lent; null otherwise.
uchar* borrowed(qsizetype bytes)
{
    std::lock_guard lock(loan().mutex);
    if (!loan().memory || bytes > loan().bytes)
        return nullptr;
    loan().bytes = 0;
    return std::exchange(loan().memory, nullptr);
}

} // namespace

QImage image(QSize size, QImage::Format format)
{
    const int depth = size.isEmpty() || format == QImage::Format_Invalid ? 0 : QImage::toPixelFormat(format).bitsPerPixel();
    // Rows are aligned to 4 bytes, as Qt aligns its own.
    const qsizetype bytesPerLine = (qsizetype(size.width()) * depth + 31) / 32 * 4;
    uchar* memory = depth > 0 ? borrowed(bytesPerLine * size.height()) : nullptr;
    if (!memory)
        return QImage(size, format);
    return QImage(memory, size.width(), size.height(), bytesPerLine, format);
}

void lend(uchar* memory, qsizetype bytes)
{
    std::lock_guard lock(loan().mutex);
    loan().memory = memory;
    loan().bytes = memory ? bytes : 0;
}

} // namespace DecodedPixels
