#pragma once

#include <QByteArray>

namespace platform {

// The calls of the system that the opens beneath a folder (BeneathFolder) make at the
// points a race or a refusal can strike, kept apart so that a test program can link
// stand-ins in their place: openat2() and beforeOpen() are defined weak here, and a
// program that defines them itself has its own run instead, with nothing of the kind
// on the way of every open in the programs that do not.
class BeneathFolderCalls {
public:
    // The kernel's openat2 of `relative` beneath `root`, links leading out refused: a
    // descriptor, or -1 with errno set. Here: kernelOpenat2().
    static int openat2(int root, const QByteArray& relative, int flags);
    // Run by the walk after it looked at an entry of the folder `at` and before it opens
    // it. Here: nothing.
    static void beforeOpen(int at, const QByteArray& entry);

    // The kernel's call itself, tried again while it asks for another try.
    static int kernelOpenat2(int root, const QByteArray& relative, int flags);
};

} // namespace platform
