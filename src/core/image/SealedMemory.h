#pragma once

#include <QtGlobal>

// Memory handed between a process and its decoder as a memfd sealed against
// growing and shrinking, so that neither side can cut it short under the
// other's reads, and against writing: a picture's bytes against every write,
// a decoder's pixels against every write but through the mapping the decoder
// filled them in, which ends with the decoder as soon as it has answered.
namespace SealedMemory {

// A new memfd named `name` holding the `size` bytes at `bytes`, sealed against
// every write; -1 (errno set) when it cannot be made.
int sealedCopy(const char* name, const void* bytes, qsizetype size);

// The memfd `fd` (open to sealing, empty or `size` zero bytes long) with the
// `size` bytes at `bytes` written into it, sealed as sealWritten() seals it.
int sealedCopyInto(int fd, const void* bytes, qsizetype size);

// The memfd `fd`, filled by writes alone, sealed against every write; -1
// (errno set, `fd` closed) when it cannot be, or when `fd` is -1.
int sealWritten(int fd);

// Seals the memfd `fd` that its maker filled through a writable mapping it keeps
// (it can no longer be written otherwise); false (errno set) when it cannot be.
bool sealFilled(int fd);

// The size of the memfd `fd` when it carries every required seal; -1 when it
// does not, or is no memfd.
qint64 sealedSize(int fd);

// How mapped memory is read: all of it, its pages mapped at once, or parts of
// it, each page mapped when first read.
enum class Reading { Whole, InParts };

// The `size` bytes of the sealed memfd `fd` mapped read-only; null when it is
// not sealed or shorter. Unmap with release().
const uchar* mapReadOnly(int fd, qsizetype size, Reading reading = Reading::Whole);
void release(const uchar* mapped, qsizetype size);

} // namespace SealedMemory
