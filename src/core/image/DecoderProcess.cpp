/*
 * Starts, pools and ends the decoder processes. start() spawns the program with one end of a fresh
 * socket pair at descriptor 3 and every signal reset to its default. take() hands out a pooled
 * decoder that still runs the program now wanted, or else starts one. startAhead() refills the
 * pool to keptReady and reaps dismissed decoders. A decoder is finished either by end(), which
 * kills and waits, or by dismiss(), which kills and leaves the wait to startAhead(). The pool and
 * the list of dismissed pids are shared by all threads and guarded by poolLock.
 */
#include "core/image/DecoderProcess.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

// Passed to posix_spawn, so the decoder inherits this process's whole environment, programVariable
// included.
extern char** environ;

namespace {

// Enough started ahead for the outputs a job renders at once to find one each
// most of the time, few enough to cost little while the processor is idle.
constexpr std::size_t keptReady = 2;
// The descriptor the decoder finds its socket on.
constexpr int decoderSocket = 3;

// Guards both the pool from ready() and the pids from ending(), which take(), startAhead() and
// dismiss() touch from any thread.
std::mutex poolLock;
// Function-local statics are built on first use, so no static initialisation order matters.
std::deque<std::unique_ptr<DecoderProcess>>& ready()
{
    static std::deque<std::unique_ptr<DecoderProcess>> decoders;
    return decoders;
}

// Dismissed decoders not reaped yet.
std::vector<pid_t>& ending()
{
    static std::vector<pid_t> pids;
    return pids;
}

// Reads errno at the call, so it must come right after the failing call, before anything else can
// change errno.
QString errnoText()
{
    return QString::fromLocal8Bit(strerror(errno));
}

} // namespace

DecoderProcess::DecoderProcess(QString program, pid_t pid, int socket)
    : m_program(std::move(program))
    , m_pid(pid)
    , m_socket(socket)
{
}

DecoderProcess::~DecoderProcess()
{
    end();
}

QString DecoderProcess::program()
{
    // Read on every call, so a value set later takes effect for the next decoder; only the
    // fallback below is cached.
    const QString named = qEnvironmentVariable(programVariable);
    if (!named.isEmpty())
        return named;
    static const QString located = [] { // once: the application's folder is cached unguarded
        // Without an application object there is no application folder to look beside.
        if (!QCoreApplication::instance())
            return QStringLiteral(KOVA_DECODER_INSTALLED);
        const QString folder = QCoreApplication::applicationDirPath();
        const QString beside = folder + QStringLiteral("/kova-decoder");
        if (QFileInfo(beside).isExecutable())
            return beside;
        if (folder.startsWith(QStringLiteral(KOVA_BUILD_TREE "/")))
            return QStringLiteral(KOVA_DECODER_BUILT);
        return QStringLiteral(KOVA_DECODER_INSTALLED);
    }();
    return located;
}

std::unique_ptr<DecoderProcess> DecoderProcess::start(const QString& program, QString* reason)
{
    int sockets[2];
    // Both ends are close-on-exec, so the decoder keeps only its copy at decoderSocket, and
    // decoders spawned later inherit neither end.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        *reason = QStringLiteral("no socket to a decoder: %1").arg(errnoText());
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], decoderSocket); // the copy is not closed on exec
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // An empty mask and default handlers, so the decoder keeps none of this process's blocked or
    // ignored signals.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const QByteArray path = QFile::encodeName(program);
    char* const arguments[] = {const_cast<char*>(path.constData()), nullptr};
    pid_t pid = -1;
    const int failure = posix_spawn(&pid, path.constData(), &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent drops the child's end in every case, so once the decoder ends, reading the
    // parent's end sees end of file instead of waiting.
    close(sockets[1]);
    if (failure != 0) {
        close(sockets[0]);
        *reason = QStringLiteral("the decoder %1 cannot be started: %2").arg(program, QString::fromLocal8Bit(strerror(failure)));
        return nullptr;
    }
    return std::unique_ptr<DecoderProcess>(new DecoderProcess(program, pid, sockets[0]));
}

std::unique_ptr<DecoderProcess> DecoderProcess::take(QString* reason)
{
    const QString wanted = program();
    {
        std::lock_guard lock(poolLock);
        auto& decoders = ready();
        // Decoders that do not fit are destroyed here, and end() kills and reaps them. The loop
        // stops at the first decoder that fits.
        while (!decoders.empty()) {
            auto taken = std::move(decoders.front());
            decoders.pop_front();
            if (taken->m_program == wanted && taken->isWaiting())
                return taken;
            // else started before another program was named, or gone meanwhile
        }
    }
    // Started outside the lock, so other threads are not held up by a spawn.
    return start(wanted, reason);
}

void DecoderProcess::startAhead()
{
    const QString wanted = program();
    std::lock_guard lock(poolLock);
    auto& pids = ending();
    // waitpid gives 0 while a process still runs, so that pid is kept. Any other result (reaped,
    // or an error) drops it from the list.
    std::erase_if(pids, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
    auto& decoders = ready();
    QString reason; // a decoder that cannot be started is told of when one is taken
    // For example, with the pool empty, two decoders are started. The first start that fails stops
    // the refill.
    while (decoders.size() < keptReady) {
        auto started = start(wanted, &reason);
        if (!started)
            break;
        decoders.push_back(std::move(started));
    }
}

void DecoderProcess::dismiss()
{
    if (m_pid < 0)
        return;
    // Clearing m_pid makes end() and the destructor do nothing more later; end() then returns
    // m_status as it stood, which is no wait status of this decoder.
    close(m_socket);
    kill(m_pid, SIGKILL);
    std::lock_guard lock(poolLock);
    ending().push_back(std::exchange(m_pid, -1));
}

bool DecoderProcess::isWaiting()
{
    // A negative pid means it has already ended. Otherwise WNOHANG answers 0 while the decoder
    // runs; any other result means it has gone, and its status stays in m_status.
    if (m_pid < 0 || waitpid(m_pid, &m_status, WNOHANG) == 0)
        return m_pid >= 0;
    m_pid = -1; // reaped
    close(m_socket);
    return false;
}

int DecoderProcess::end()
{
    if (m_pid < 0)
        return m_status;
    close(m_socket);
    kill(m_pid, SIGKILL); // an exiting process keeps the cause it ends by
    // Retried when a signal interrupts the wait, so the killed decoder is always reaped.
    while (waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    return m_status;
}
