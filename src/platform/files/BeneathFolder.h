#pragma once

#include <QByteArray>
#include <QString>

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
};

} // namespace platform
