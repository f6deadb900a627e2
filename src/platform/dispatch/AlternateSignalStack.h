#pragma once

#include <cstddef>

namespace platform {

// A stack of its own for the signal handlers of the calling thread, for as long as the
// object lives. A handler installed with SA_ONSTACK runs on it, so that a fault still
// reaches the handler when the thread's own stack is used up by a runaway recursion:
// without it the kernel finds no room for the handler's frame and ends the process at
// once, and nothing can tell how it ended. A few pages, with an inaccessible page below
// them so that a handler that overruns them faults instead of writing over other memory.
// Every thread that runs dispatched work has one. A thread that already has a signal
// stack keeps it (the sanitizers give every thread theirs, and free it as it ends).
class AlternateSignalStack {
public:
    AlternateSignalStack();
    ~AlternateSignalStack();
    AlternateSignalStack(const AlternateSignalStack&) = delete;
    AlternateSignalStack& operator=(const AlternateSignalStack&) = delete;

private:
    void* m_mapping = nullptr;
    std::size_t m_mappingSize = 0;
};

} // namespace platform
