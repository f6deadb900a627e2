#pragma once

namespace kova::test {

// Never reached: the recursion below has no end the compiler could see.
inline volatile int deepestFrame = -1;

// Calls itself until the calling thread's stack is used up and the process faults, as a
// runaway recursive parser would. Every frame keeps a buffer the compiler cannot fold away.
inline int recurseWithoutEnd(int depth)
{
    volatile char frame[256];
    frame[0] = char(depth);
    if (depth == deepestFrame)
        return frame[0];
    return recurseWithoutEnd(depth + 1) + frame[0];
}

} // namespace kova::test
