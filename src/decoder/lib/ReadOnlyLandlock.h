#pragma once

#include <QStringList>

// Restricts the calling process, and what it starts, for good to reading files
// and listing folders beneath `folders`: opening any other file, or any file to
// write, is refused with EACCES. Descriptors it already holds stay as they are.
namespace ReadOnlyLandlock {

// 0, or the error that kept the kernel from restricting the process (ENOSYS
// or EOPNOTSUPP where it has no Landlock).
int restrictTo(const QStringList& folders);

} // namespace ReadOnlyLandlock
