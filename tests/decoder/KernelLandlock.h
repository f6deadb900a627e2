#pragma once

#include <linux/landlock.h>

#include <sys/syscall.h>
#include <unistd.h>

// Whether this kernel lets a process restrict itself with Landlock (not so in
// an older kernel or a container that refuses it).
inline bool kernelHasLandlock()
{
    return syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 1;
}
