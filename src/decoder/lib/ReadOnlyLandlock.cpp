#include "decoder/lib/ReadOnlyLandlock.h"

#include <linux/landlock.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace ReadOnlyLandlock {
namespace {

// Every file-system access the kernel's Landlock `version` knows, so that all
// of them are refused but those a rule grants.
__u64 accessesKnownTo(int version)
{
    const int known = version >= 5 ? 16 : version >= 3 ? 15 : version >= 2 ? 14 : 13;
    return (__u64(1) << known) - 1;
}

// The rule that lets `ruleset` read beneath `folder`; a folder that went away is left out.
void grantReading(int ruleset, const QString& folder)
{
    const int descriptor = open(folder.toLocal8Bit().constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    landlock_path_beneath_attr beneath {};
    beneath.allowed_access = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
    beneath.parent_fd = descriptor;
    syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0);
    close(descriptor);
}

} // namespace

int restrictTo(const QStringList& folders)
{
    const long version = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (version < 1)
        return errno;
    landlock_ruleset_attr attributes {};
    attributes.handled_access_fs = accessesKnownTo(int(version));
    const int ruleset = int(syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
    if (ruleset < 0)
        return errno;
    for (const QString& folder : folders)
        grantReading(ruleset, folder);
    const bool restricted = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    const int failure = restricted ? 0 : errno;
    close(ruleset);
    return failure;
}

} // namespace ReadOnlyLandlock
