// A fault by stack overflow on any thread that runs queued work (the main thread, the
// global queues' workers, a serial queue's thread) still leaves its trace: the handler
// runs on the thread's signal stack, and the process still dies by the signal.
#include "platform/dispatch/DispatchQueue.h"
#include "platform/process/FatalSignalRename.h"

#include "FileFixtures.h"
#include "KilledChild.h"
#include "StackOverflow.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <functional>

namespace {

using platform::DispatchQueue;

// "<queue>:<folder>": the queue whose thread a child overflows with the rename armed in the folder.
constexpr const char* overflowVariable = "KOVA_OVERFLOWING_QUEUE";

const struct {
    const char* thread;
    std::function<std::shared_ptr<DispatchQueue>()> queue;
} overflowedQueues[] = {
    {"main", [] { return DispatchQueue::main(); }},
    {"global", [] { return DispatchQueue::global(); }},
    {"serial", [] { return DispatchQueue::createSerial(QStringLiteral("overflowing")); }},
};

// Runs only as a child of the test below.
TEST(OverflowingChild, OverflowsTheStackOfTheThreadOfItsQueue)
{
    if (!qEnvironmentVariableIsSet(overflowVariable))
        GTEST_SKIP() << "runs as a child of FatalSignalRename";
    const QString value = qEnvironmentVariable(overflowVariable);
    ASSERT_TRUE(platform::FatalSignalRename::arm(value.section(QLatin1Char(':'), 1), QStringLiteral("ended"),
                                                 QStringLiteral("running")));
    ::prctl(PR_SET_DUMPABLE, 0); // no core left behind
    for (const auto& overflowed : overflowedQueues) {
        if (value.section(QLatin1Char(':'), 0, 0) == QLatin1String(overflowed.thread))
            overflowed.queue()->async([] { kova::test::recurseWithoutEnd(0); });
    }
    kova::test::waitUntil([] { return false; }, std::chrono::seconds(30));
}

TEST(FatalSignalRename, AStackOverflowOnAThreadThatRunsQueuedWorkLeavesTheTrace)
{
    if (kova::test::startsNoChildProcesses)
        GTEST_SKIP() << "starts child processes";
    const kova::test::KilledChild child(QStringLiteral("OverflowingChild.*"), overflowVariable);
    for (const auto& overflowed : overflowedQueues) {
        SCOPED_TRACE(overflowed.thread);
        const kova::test::ScratchFolder scratch;
        ASSERT_TRUE(kova::test::writeFile(scratch.path(QStringLiteral("ended")), "ended"));
        ASSERT_TRUE(kova::test::writeFile(scratch.path(QStringLiteral("running")), "running"));
        const auto [exitCode, log] = child.runToEnd(QStringLiteral("%1:%2").arg(QLatin1String(overflowed.thread), scratch.path()));
        EXPECT_EQ(exitCode, -1) << qPrintable(log);
        EXPECT_EQ(kova::test::readFile(scratch.path(QStringLiteral("running"))), "ended");
    }
}

} // namespace
