#pragma once

#include <QByteArray>

#include <functional>

namespace kova::test {

// Stand-ins a test installs in place of the system calls of the opens beneath a folder,
// to play what it cannot bring about by itself; an empty function puts the real
// behaviour back. Linked into the test programs that use them (kova_test_beneath), whose
// platform::BeneathFolderCalls then run these.
class BeneathFolderStandIns {
public:
    // The kernel's openat2 beneath `root` (answering a descriptor, or -1 with errno set): a
    // refusal with ENOSYS, EPERM or EINVAL (a container's seccomp profile) takes the walk.
    using Openat2 = std::function<int(int root, const QByteArray& relative, int flags)>;
    static void setOpenat2(Openat2 call);
    // Run by the walk after it looked at an entry of the folder `at` and before it opens it.
    using BeforeOpen = std::function<void(int at, const QByteArray& entry)>;
    static void setBeforeOpen(BeforeOpen step);
};

} // namespace kova::test
