/*
 * Gives the calling thread a signal stack of its own unless it already has one: it maps a guard
 * page plus a page-rounded usable area, makes the guard inaccessible and installs the rest with
 * sigaltstack. The destructor disables and unmaps only a stack this object installed.
 */
#include "platform/dispatch/AlternateSignalStack.h"

#include "platform/Log.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace platform {
namespace {

// Room for the handlers' frames: the fatal-signal handler needs little, a handler it
// hands the signal on to (a sanitizer's report) needs more.
constexpr std::size_t leastUsableSize = 64 * 1024;

std::size_t pageSize()
{
    return std::size_t(::sysconf(_SC_PAGESIZE));
}

std::size_t usableSize()
{
    const long minimum = ::sysconf(_SC_MINSIGSTKSZ);
    // Four times the larger of the runtime and compile-time minimum, but never under 64 KiB; a
    // failing sysconf (-1) falls back to MINSIGSTKSZ. With a minimum of 2048, 8192 loses to 65536.
    const std::size_t wanted = std::max(leastUsableSize, 4 * std::size_t(std::max(minimum, long(MINSIGSTKSZ))));
    const std::size_t page = pageSize();
    // Rounds up to whole pages: with 4096-byte pages, 65537 becomes 69632.
    return (wanted + page - 1) / page * page;
}

bool hasSignalStack()
{
    stack_t current{};
    // A failing query counts as no stack.
    return ::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE);
}

void logFailure(const char* step)
{
    Log::error(QStringLiteral("cannot give a thread a signal stack of its own (%1: %2); a stack overflow on it ends KOVA "
                              "without a trace")
                   .arg(QString::fromLatin1(step), QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace

AlternateSignalStack::AlternateSignalStack()
{
    if (hasSignalStack())
        return;
    const std::size_t guard = pageSize();
    const std::size_t size = guard + usableSize();
    void* mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) {
        logFailure("mmap");
        return;
    }
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(mapping) + guard;
    stack.ss_size = size - guard;
    // The guard lies at the lowest address, which a downward-growing stack reaches first on
    // overrun; either failure unmaps the whole area.
    if (::mprotect(mapping, guard, PROT_NONE) != 0 || ::sigaltstack(&stack, nullptr) != 0) {
        logFailure("sigaltstack");
        ::munmap(mapping, size);
        return;
    }
    m_mapping = mapping;
    m_mappingSize = size;
}

AlternateSignalStack::~AlternateSignalStack()
{
    if (!m_mapping)
        return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(m_mapping, m_mappingSize);
}

} // namespace platform
