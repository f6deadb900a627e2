#include "platform/files/BeneathFolder.h"

#include "platform/files/BeneathFolderCalls.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// As many links as the kernel follows on one path.
constexpr int maximumLinks = 40;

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
        BeneathFolderCalls::beforeOpen(at, entry);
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
    const int descriptor = BeneathFolderCalls::openat2(root, relative, flags);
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

} // namespace platform
