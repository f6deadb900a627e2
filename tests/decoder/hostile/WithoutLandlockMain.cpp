// Starts the test decoder where the kernel answers that it has no Landlock, as
// an older kernel or a container that refuses it answers.
#include <seccomp.h>
#include <unistd.h>

#include <cerrno>

int main(int, char** arguments)
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (!filter || seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(landlock_create_ruleset), 0) != 0 || seccomp_load(filter) != 0)
        return 127;
    execv(KOVA_HOSTILE_DECODER, arguments);
    return 127;
}
