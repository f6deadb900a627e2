#pragma once

#include <QtGlobal>

// Memory handed between a process and its decoder as a memfd sealed against
// writing, growing and shrinking: once sealed, neither side can change what the
// other has mapped, nor cut it short under the other's reads.
namespace SealedMemory {

// The seals every handed-over memfd carries.
int requiredSeals();

// A new memfd named `name` holding the `size` bytes at `bytes`, sealed; -1
// (errno set) when it cannot be made.
int sealedCopy(const char* name, const void* bytes, qsizetype size);

// The size of the memfd `fd` when it carries every required seal; -1 when it
// does not, or is no memfd.
qint64 sealedSize(int fd);

// The `size` bytes of the sealed memfd `fd` mapped read-only; null when it is
// not sealed or shorter. Unmap with release().
const uchar* mapReadOnly(int fd, qsizetype size);
void release(const uchar* mapped, qsizetype size);

} // namespace SealedMemory
