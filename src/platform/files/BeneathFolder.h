#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace platform {

// Entries of a folder whose contents are untrusted (a job bundle) opened so that no
// link on their way leads out of it: the path is resolved by the kernel beneath the
// folder's own descriptor, so that a link put in place after a check, or between two
// steps of the walk, is refused rather than followed.
class BeneathFolder {
public:
    // A descriptor for `path`, which lies inside `folder` as written (`folder` itself
    // counts), opened with `flags` (O_CLOEXEC is added). Links on the way, the last entry
    // included, are followed while they stay inside the folder; one that leads out, an
    // absolute one and ".." above the folder refuse the open with EXDEV. -1 with errno set
    // when it cannot be opened. The folder itself is opened as named, links and all.
    static int open(const QString& folder, const QString& path, int flags);
    // The same by walking the path an entry at a time, each opened without following a
    // link and any link read and resolved here; what open() does where the kernel has no
    // openat2.
    static int openByEntries(const QString& folder, const QString& path, int flags);

    // Stand-ins a test installs to play what it cannot bring about by itself; an empty
    // function puts the real behaviour back.
    // The kernel's openat2 beneath `root` (answering a descriptor, or -1 with errno set): a
    // refusal with ENOSYS, EPERM or EINVAL (a container's seccomp profile) takes the walk.
    using Openat2 = std::function<int(int root, const QByteArray& relative, int flags)>;
    static void setOpenat2(Openat2 call);
    // Run by the walk after it looked at an entry of the folder `at` and before it opens it.
    using BeforeOpen = std::function<void(int at, const QByteArray& entry)>;
    static void setBeforeOpen(BeforeOpen step);
};

} // namespace platform
