#include "decoder/lib/HeapWarming.h"

#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace HeapWarming {
namespace {

// Touched between two looks at the socket: well under a millisecond's work,
// so that a question arriving meanwhile hardly waits.
constexpr qsizetype stepBytes = qsizetype(1) << 20;

bool questionArrived(int socket)
{
    char byte;
    iovec part {&byte, 1};
    msghdr peek {};
    peek.msg_iov = &part;
    peek.msg_iovlen = 1;
    return recvmsg(socket, &peek, MSG_PEEK | MSG_DONTWAIT) != -1 || (errno != EAGAIN && errno != EWOULDBLOCK);
}

} // namespace

void warmWhileWaiting(int socket)
{
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Large blocks too come from the heap rather than from mappings of their
    // own, the threads' blocks from the same heap, and nothing freed is given
    // back to the system: the process ends after one question.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
    auto* heap = static_cast<volatile char*>(std::malloc(std::size_t(warmedBytes)));
    if (!heap)
        return;
    const long page = sysconf(_SC_PAGESIZE);
    for (qsizetype step = 0; step < warmedBytes && !questionArrived(socket); step += stepBytes)
        for (qsizetype at = step; at < std::min(step + stepBytes, warmedBytes); at += page)
            heap[at] = 0;
    std::free(const_cast<char*>(heap));
#else
    (void)socket;
#endif
}

} // namespace HeapWarming
