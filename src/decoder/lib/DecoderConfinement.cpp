#include "decoder/lib/DecoderConfinement.h"

#include "decoder/lib/ReadOnlyLandlock.h"

#include <QStringList>

#include <fcntl.h>
#include <seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace DecoderConfinement {
namespace {

// What decoding needs of the system: the socket, memory, threads and their
// locks (and the wake-up descriptor Qt gives a thread it starts), the clocks,
// signals for a codec's own abort, sealed memfds, the standard error it is handed.
const int allowedCalls[] = {
    SCMP_SYS(read), SCMP_SYS(write), SCMP_SYS(readv), SCMP_SYS(writev), SCMP_SYS(pread64), SCMP_SYS(recvmsg),
    SCMP_SYS(sendmsg), SCMP_SYS(close), SCMP_SYS(lseek), SCMP_SYS(fstat), SCMP_SYS(mmap),
    SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(mprotect), SCMP_SYS(madvise), SCMP_SYS(brk), SCMP_SYS(futex),
    SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigreturn),
    SCMP_SYS(sigaltstack), SCMP_SYS(tgkill), SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(exit), SCMP_SYS(exit_group),
    SCMP_SYS(memfd_create), SCMP_SYS(ftruncate), SCMP_SYS(fcntl), SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres),
    SCMP_SYS(gettimeofday), SCMP_SYS(clock_nanosleep), SCMP_SYS(nanosleep), SCMP_SYS(sched_yield),
    SCMP_SYS(sched_getaffinity), SCMP_SYS(getrandom), SCMP_SYS(prlimit64), SCMP_SYS(restart_syscall),
    SCMP_SYS(getrusage), SCMP_SYS(prctl), SCMP_SYS(sysinfo), SCMP_SYS(eventfd2), SCMP_SYS(dup2), SCMP_SYS(dup3),
};

// Libraries look for configuration files and their own program, and go on
// without them: opening or looking at a file by its name is refused, not fatal.
const int refusedCalls[] = {SCMP_SYS(open),     SCMP_SYS(openat2),    SCMP_SYS(creat),   SCMP_SYS(stat),
                            SCMP_SYS(lstat),    SCMP_SYS(access),     SCMP_SYS(faccessat), SCMP_SYS(faccessat2),
                            SCMP_SYS(readlink), SCMP_SYS(readlinkat), SCMP_SYS(statx),   SCMP_SYS(getcwd)};
// An open that could change a file (Landlock refuses these too) or that hands out
// a descriptor of a name Landlock does not look at.
constexpr scmp_datum_t changingOpen = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_EXCL | O_PATH | (O_TMPFILE & ~O_DIRECTORY);

bool capped(int resource, rlim_t limit)
{
    const rlimit cap {limit, limit};
    return setrlimit(resource, &cap) == 0;
}

// The caps on memory, processor time and core files; the names of those refused.
QStringList capResources()
{
    QStringList refused;
    // The address and thread sanitizers reserve terabytes of address space for
    // their shadow memory: under them no cap on the address space can work, so
    // the sanitised builds run without one.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    if (!capped(RLIMIT_AS, rlim_t(maxMemoryBytes)))
        refused << QStringLiteral("its memory cap");
#endif
    if (!capped(RLIMIT_CPU, rlim_t(maxProcessorSeconds)))
        refused << QStringLiteral("its processor time cap");
    capped(RLIMIT_CORE, 0); // a crashing decoder leaves no core file
    return refused;
}

// While Landlock keeps the decoder to reading the font folders, it may open a
// file there to read and list a folder (Poppler lists its character maps);
// else opening a file is refused.
void ruleOpening(scmp_filter_ctx filter, bool landlocked)
{
    const uint32_t reading = landlocked ? SCMP_ACT_ALLOW : SCMP_ACT_ERRNO(EACCES);
    seccomp_rule_add(filter, reading, SCMP_SYS(openat), 1, SCMP_A2(SCMP_CMP_MASKED_EQ, changingOpen, 0));
    for (scmp_datum_t flag = 1; flag <= changingOpen; flag <<= 1)
        if (changingOpen & flag)
            seccomp_rule_add(filter, SCMP_ACT_ERRNO(EACCES), SCMP_SYS(openat), 1, SCMP_A2(SCMP_CMP_MASKED_EQ, flag, flag));
    seccomp_rule_add(filter, reading, SCMP_SYS(getdents64), 0);
}

// 0, or the error that kept the filter from being loaded.
int filterSystemCalls(bool landlocked)
{
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return errno;
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (!filter)
        return ENOMEM;
    for (int call : allowedCalls)
        seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0); // a call this architecture lacks is left out
    for (int call : refusedCalls)
        seccomp_rule_add(filter, SCMP_ACT_ERRNO(EACCES), call, 0);
    // The status of a descriptor (the C library asks by an empty name), of no named file.
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(newfstatat), 1, SCMP_A3(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH));
    seccomp_rule_add(filter, SCMP_ACT_ERRNO(EACCES), SCMP_SYS(newfstatat), 1, SCMP_A3(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, 0));
    ruleOpening(filter, landlocked);
#ifdef __SANITIZE_ADDRESS__
    // The address checker tells readable memory by writing it into a pipe of its own.
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(pipe2), 0);
#endif
    // Threads for the codecs that decode in parallel, and no other process.
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD));
    // clone3's flags lie in memory the filter cannot read: refused as unknown, so
    // that the C library falls back on clone.
    seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
    const int loaded = seccomp_load(filter);
    seccomp_release(filter);
    return -loaded;
}

} // namespace

QString confine(const QStringList& readableFolders)
{
    QStringList refused = capResources();
    prctl(PR_SET_DUMPABLE, 0);
    const int unrestricted = ReadOnlyLandlock::restrictTo(readableFolders);
    const int unfiltered = filterSystemCalls(unrestricted == 0);
    // Without Landlock the filter refuses every file, fonts too.
    const QString textUndrawn = unfiltered ? QString() : QStringLiteral(", so PDF text whose fonts are not embedded is not drawn");
    if (unrestricted)
        refused << QStringLiteral("Landlock (%1)%2").arg(QString::fromLocal8Bit(strerror(unrestricted)), textUndrawn);
    if (unfiltered)
        refused << QStringLiteral("its system-call filter (%1)").arg(QString::fromLocal8Bit(strerror(unfiltered)));
    return refused.join(QStringLiteral(", "));
}

} // namespace DecoderConfinement
