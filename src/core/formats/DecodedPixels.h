#pragma once

#include <QImage>
#include <QSize>

// The memory a reader decodes a picture's pixels into: a new bitmap, unless
// the process lent memory it hands decoded pixels on in (the decoder's memfd
// for the asking process), in which case the picture decodes straight into
// it and is not copied again. Thread-safe.
namespace DecodedPixels {

// A bitmap of `size` and `format`, uninitialised: in the lent memory when that
// holds it (which it then no longer lends), else a new one; null when there is
// no memory.
QImage image(QSize size, QImage::Format format);

// Lends the `bytes` at `memory` to the next image() they hold. The lender keeps
// the memory while any bitmap made in it lives; null withdraws the loan.
void lend(uchar* memory, qsizetype bytes);

} // namespace DecodedPixels
