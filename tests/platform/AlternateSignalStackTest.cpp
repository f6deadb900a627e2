// A thread's own signal stack is there while the object lives and gone, memory and all,
// with it; a signal stack the thread had already (a sanitizer's) is left as it was. Every
// thread that runs queued work has one, so that a stack overflow there reaches the fault
// handler.
#include "platform/dispatch/AlternateSignalStack.h"
#include "platform/dispatch/DispatchQueue.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

stack_t signalStackOfThisThread()
{
    stack_t current{};
    ::sigaltstack(nullptr, &current);
    return current;
}

bool isMapped(void* address)
{
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    unsigned char resident = 0;
    return ::mincore(reinterpret_cast<void*>(std::uintptr_t(address) / page * page), 1, &resident) == 0;
}

TEST(AlternateSignalStack, IsTheThreadsWhileItLivesUnlessTheThreadHadOne)
{
    std::vector<char> earlier(256 * 1024);
    for (const bool hadOne : {false, true}) {
        std::thread([&] {
            SCOPED_TRACE(hadOne ? "a thread with a signal stack" : "a thread without one"); // traces are per thread
            if (!(signalStackOfThisThread().ss_flags & SS_DISABLE))
                GTEST_SKIP() << "the sanitizer gives every thread a signal stack of its own";
            stack_t given{};
            given.ss_sp = earlier.data();
            given.ss_size = earlier.size();
            if (hadOne) {
                ASSERT_EQ(::sigaltstack(&given, nullptr), 0);
            }
            stack_t during{};
            {
                const platform::AlternateSignalStack own;
                during = signalStackOfThisThread();
            }
            const stack_t after = signalStackOfThisThread();
            EXPECT_FALSE(during.ss_flags & SS_DISABLE);
            EXPECT_GE(during.ss_size, size_t(64 * 1024));
            EXPECT_EQ(during.ss_sp == given.ss_sp, hadOne);
            EXPECT_EQ(after.ss_sp == given.ss_sp, hadOne);
            EXPECT_EQ(bool(after.ss_flags & SS_DISABLE), !hadOne);
            EXPECT_EQ(isMapped(during.ss_sp), hadOne);
        }).join();
    }
}

TEST(AlternateSignalStack, EveryThreadThatRunsQueuedWorkHasOne)
{
    using platform::DispatchQueue;
    const struct {
        const char* thread;
        std::shared_ptr<DispatchQueue> queue;
    } queues[] = {
        {"the main thread", DispatchQueue::main()},
        {"a worker of the global queues", DispatchQueue::global()},
        {"a serial queue's thread", DispatchQueue::createSerial(QStringLiteral("signal-stack"))},
    };
    for (const auto& [thread, queue] : queues) {
        SCOPED_TRACE(thread);
        std::atomic<int> flags = -1;
        queue->async([&flags] { flags = signalStackOfThisThread().ss_flags; });
        ASSERT_TRUE(kova::test::waitUntil([&] { return flags != -1; }));
        EXPECT_FALSE(flags & SS_DISABLE);
    }
}

} // namespace
