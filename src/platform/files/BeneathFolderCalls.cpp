/*
 * Holds the two hooks the beneath-folder opener calls, both weak so a strong definition elsewhere
 * replaces them, and the real openat2 call that resolves a path only below a folder descriptor.
 */
#include "platform/files/BeneathFolderCalls.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// openat2 asks for another try when a rename raced the resolution of "..".
constexpr int maximumTries = 8;

} // namespace

__attribute__((weak)) int BeneathFolderCalls::openat2(int root, const QByteArray& relative, int flags)
{
    return kernelOpenat2(root, relative, flags);
}

__attribute__((weak)) void BeneathFolderCalls::beforeOpen(int, const QByteArray&)
{
}

int BeneathFolderCalls::kernelOpenat2(int root, const QByteArray& relative, int flags)
{
    open_how how {};
    how.flags = quint64(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int tries = 0;; ++tries) {
        const long descriptor = ::syscall(SYS_openat2, root, relative.constData(), &how, sizeof how);
        // EAGAIN is retried until tries reaches maximumTries, nine calls in all; any other failure
        // returns -1 with errno left from the call.
        if (descriptor >= 0 || errno != EAGAIN || tries == maximumTries)
            return int(descriptor);
    }
}

} // namespace platform
