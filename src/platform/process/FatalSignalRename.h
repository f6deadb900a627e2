#pragma once

#include <QString>

namespace platform {

// Leaves a trace when the process ends by a fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE or
// SIGABRT) while some work is under way: a file written beforehand is renamed over
// another in the same folder, so that a later start can tell how the process ended.
// The handler does only that (a rename and a sync on a folder opened beforehand, no
// allocation, no lock) and then hands the signal on to the action that was there
// before, mostly the default one: the process still dies by the signal and cores as
// it would have. The handler runs on the thread's signal stack, so that a stack overflow
// is caught on the main thread and the dispatch threads (AlternateSignalStack); on other
// threads it ends the process without a trace. An ending by SIGKILL or SIGTERM leaves no
// trace. One rename is armed at a time, for the whole process.
class FatalSignalRename {
public:
    // From now until disarm(), a fault renames `from` over `to`, both names within
    // `folder`. False, with nothing armed, when the folder cannot be opened or a name
    // is too long.
    static bool arm(const QString& folder, const QString& from, const QString& to);
    static void disarm();
};

} // namespace platform
