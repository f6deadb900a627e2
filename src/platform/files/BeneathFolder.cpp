#include "platform/files/BeneathFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// As many links as the kernel follows on one path.
constexpr int maximumLinks = 40;
// openat2 asks for another try when a rename raced the resolution of "..".
constexpr int maximumTries = 8;

// The part of `path` below `folder` as written ("." for the folder itself); empty when
// the path does not lie inside the folder.
QByteArray relativeEntry(const QString& folder, const QString& path)
{
    const QString cleanFolder = QDir::cleanPath(folder);
    const QString cleanPath = QDir::cleanPath(path);
    if (cleanPath == cleanFolder)
        return QByteArrayLiteral(".");
    const QString prefix = cleanFolder.endsWith(QLatin1Char('/')) ? cleanFolder : cleanFolder + QLatin1Char('/');
    if (cleanFolder.isEmpty() || !cleanPath.startsWith(prefix))
        return {};
    return QFile::encodeName(cleanPath.mid(prefix.size()));
}

int failing(int code)
{
    errno = code;
    return -1;
}

// Closes the descriptors it holds when it goes, keeping errno.
struct Descriptors {
    ~Descriptors()
    {
        const int kept = errno;
        for (const int descriptor : held)
            ::close(descriptor);
        errno = kept;
    }
    void pop()
    {
        ::close(held.back());
        held.pop_back();
    }
    std::vector<int> held;
};

std::deque<QByteArray> entriesOf(const QByteArray& path)
{
    std::deque<QByteArray> entries;
    for (const QByteArray& entry : path.split('/')) {
        if (!entry.isEmpty() && entry != ".")
            entries.push_back(entry);
    }
    return entries;
}

// The text of the link `entry` in the folder `at`; empty with errno set when it cannot be read.
QByteArray linkText(int at, const QByteArray& entry)
{
    QByteArray text(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(at, entry.constData(), text.data(), size_t(text.size()));
    if (length < 0 || length >= text.size()) {
        if (length >= 0)
            errno = ENAMETOOLONG;
        return {};
    }
    text.truncate(qsizetype(length));
    return text;
}

// A stand-in a test installs while other threads may open files.
template <class Function>
class StandIn {
public:
    Function get() const
    {
        std::lock_guard lock(m_mutex);
        return m_function;
    }
    void set(Function function)
    {
        std::lock_guard lock(m_mutex);
        m_function = std::move(function);
    }

private:
    mutable std::mutex m_mutex;
    Function m_function;
};

StandIn<BeneathFolder::Openat2> openat2StandIn;
StandIn<BeneathFolder::BeforeOpen> beforeOpenStandIn;

int openBeneath(int root, const QByteArray& relative, int flags)
{
    if (const auto standIn = openat2StandIn.get())
        return standIn(root, relative, flags);
    open_how how {};
    how.flags = quint64(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int tries = 0;; ++tries) {
        const long descriptor = ::syscall(SYS_openat2, root, relative.constData(), &how, sizeof how);
        if (descriptor >= 0 || errno != EAGAIN || tries == maximumTries)
            return int(descriptor);
    }
}

// Walks `relative` below the folder `root` an entry at a time: each folder on the way
// is opened without following a link and held, so that ".." steps back to the folder
// it came from, never above `root`.
int walkBeneath(int root, const QByteArray& relative, int flags)
{
    Descriptors folders;
    folders.held.push_back(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (folders.held.back() < 0)
        return -1;
    std::deque<QByteArray> entries = entriesOf(relative);
    int links = 0;
    while (!entries.empty()) {
        const QByteArray entry = entries.front();
        entries.pop_front();
        if (entry == "..") {
            if (folders.held.size() == 1)
                return failing(EXDEV);
            folders.pop();
            continue;
        }
        const int at = folders.held.back();
        struct stat status {};
        if (::fstatat(at, entry.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return -1;
        if (S_ISLNK(status.st_mode)) {
            const QByteArray target = linkText(at, entry);
            if (target.isEmpty())
                return -1;
            if (target.startsWith('/'))
                return failing(EXDEV);
            if (++links > maximumLinks)
                return failing(ELOOP);
            const std::deque<QByteArray> followed = entriesOf(target);
            entries.insert(entries.begin(), followed.begin(), followed.end());
            continue;
        }
        if (const auto beforeOpen = beforeOpenStandIn.get())
            beforeOpen(at, entry);
        // A link swapped in after the look is refused by O_NOFOLLOW rather than followed.
        if (entries.empty())
            return ::openat(at, entry.constData(), flags | O_NOFOLLOW | O_CLOEXEC);
        const int folder = ::openat(at, entry.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0)
            return -1;
        folders.held.push_back(folder);
    }
    return ::openat(folders.held.back(), ".", flags | O_CLOEXEC);
}

using Walk = int (*)(int root, const QByteArray& relative, int flags);

int openWith(Walk walk, const QString& folder, const QString& path, int flags)
{
    const QByteArray relative = relativeEntry(folder, path);
    if (relative.isEmpty())
        return failing(EXDEV);
    const int root = ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        return -1;
    const int descriptor = walk(root, relative, flags);
    const int kept = errno;
    ::close(root);
    errno = kept;
    return descriptor;
}

// A kernel without openat2 answers ENOSYS; a seccomp profile that does not know it (as
// container runtimes ship) answers EPERM or EINVAL instead.
bool openat2Refused(int error)
{
    return error == ENOSYS || error == EPERM || error == EINVAL;
}

int openBeneathOrWalk(int root, const QByteArray& relative, int flags)
{
    const int descriptor = openBeneath(root, relative, flags);
    return descriptor < 0 && openat2Refused(errno) ? walkBeneath(root, relative, flags) : descriptor;
}

} // namespace

int BeneathFolder::open(const QString& folder, const QString& path, int flags)
{
    return openWith(&openBeneathOrWalk, folder, path, flags);
}

int BeneathFolder::openByEntries(const QString& folder, const QString& path, int flags)
{
    return openWith(&walkBeneath, folder, path, flags);
}

void BeneathFolder::setOpenat2(Openat2 call)
{
    openat2StandIn.set(std::move(call));
}

void BeneathFolder::setBeforeOpen(BeforeOpen step)
{
    beforeOpenStandIn.set(std::move(step));
}

} // namespace platform
