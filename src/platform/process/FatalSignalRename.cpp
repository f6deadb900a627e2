#include "platform/process/FatalSignalRename.h"

#include <QFile>

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 5> faultSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// What the handler reads: written only while `armed` is false.
struct Rename {
    int folder = -1;
    char from[NAME_MAX + 1] = {};
    char to[NAME_MAX + 1] = {};
};

Rename prepared;
std::atomic<bool> armed{false};
std::array<struct sigaction, faultSignals.size()> previousActions{};
std::mutex arming; // one arm or disarm at a time; never taken by the handler

static_assert(std::atomic<bool>::is_always_lock_free, "the handler reads the flag without a lock");

void onFault(int signal)
{
    const int saved = errno;
    if (armed.exchange(false)) {
        ::renameat(prepared.folder, prepared.from, prepared.folder, prepared.to);
        ::fsync(prepared.folder);
    }
    for (size_t index = 0; index < faultSignals.size(); ++index) {
        if (faultSignals[index] == signal)
            ::sigaction(signal, &previousActions[index], nullptr);
    }
    errno = saved;
    // Blocked while this runs: delivered with the action put back as the handler returns.
    ::raise(signal);
}

void installHandler()
{
    struct sigaction action {};
    action.sa_handler = onFault;
    // On the thread's signal stack (AlternateSignalStack): a fault by stack overflow leaves
    // no room for the handler on the thread's own.
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t index = 0; index < faultSignals.size(); ++index)
        ::sigaction(faultSignals[index], &action, &previousActions[index]);
}

bool copyName(const QString& name, char (&into)[NAME_MAX + 1])
{
    const QByteArray encoded = QFile::encodeName(name);
    if (encoded.isEmpty() || encoded.size() > NAME_MAX || encoded.contains('/') || encoded.contains('\0'))
        return false;
    std::memcpy(into, encoded.constData(), size_t(encoded.size()));
    into[encoded.size()] = '\0';
    return true;
}

void disarmLocked()
{
    armed.store(false);
    if (prepared.folder >= 0)
        ::close(prepared.folder);
    prepared.folder = -1;
}

} // namespace

namespace platform {

bool FatalSignalRename::arm(const QString& folder, const QString& from, const QString& to)
{
    static std::once_flag installed;
    std::call_once(installed, installHandler);
    const std::lock_guard lock(arming);
    disarmLocked();
    if (!copyName(from, prepared.from) || !copyName(to, prepared.to))
        return false;
    prepared.folder = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (prepared.folder < 0)
        return false;
    armed.store(true);
    return true;
}

void FatalSignalRename::disarm()
{
    const std::lock_guard lock(arming);
    disarmLocked();
}

} // namespace platform
