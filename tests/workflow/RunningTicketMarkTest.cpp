// A ticket whose run ends the process by a fault runs once more at the next start, and is
// filed as failed at the start after its second such end, so that the processor goes on
// with the tickets behind it; a process killed while it runs a ticket runs it again.
#include "workflow/outputs/KOVA_OutputDelivery.h"
#include "workflow/processing/KOVA_JobProcessor.h"

#include "KilledChild.h"
#include "SharedTree.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>

namespace {

using kova::test::entries;
using kova::test::ticketName;

// "<signal>:<tree>": the signal a processor ends by at its first delivery, 0 for none;
// stackOverflow for a recursion that uses up the stack of the worker thread that
// delivers, as a runaway parser would.
constexpr const char* endingVariable = "KOVA_ENDING_TREE";
constexpr int stackOverflow = -1;

// Never reached: the recursion below has no end the compiler could see.
volatile int deepestFrame = -1;

int recurseWithoutEnd(int depth)
{
    volatile char frame[256];
    frame[0] = char(depth);
    if (depth == deepestFrame)
        return frame[0];
    return recurseWithoutEnd(depth + 1) + frame[0];
}

// Ends the process by its signal at the first picture it is handed, as a fault in
// rendering would, without leaving a core behind.
class EndingDelivery : public KOVA_OutputDelivery {
public:
    explicit EndingDelivery(int signal)
        : m_signal(signal)
    {
    }
    void deliver(KOVA_Output&, const QImage&, const std::shared_ptr<KOVA_Destination>&, const Reply&) override { end(); }
    void deliverOriginal(KOVA_Output&, const std::shared_ptr<KOVA_Destination>&, const Reply&) override { end(); }

private:
    void end() const
    {
        ::prctl(PR_SET_DUMPABLE, 0);
        if (m_signal == stackOverflow)
            recurseWithoutEnd(0);
        ::raise(m_signal);
    }

    int m_signal;
};

// Runs only as a child of the test below: a processor on the tree, the same state folder at
// every start, until its hot folder is empty; then it tells what it counted.
TEST(EndingProcessor, RunsTheTreeUntilItsHotFolderIsEmpty)
{
    if (!qEnvironmentVariableIsSet(endingVariable))
        GTEST_SKIP() << "runs as a child of RunningTicketEnd";
    const QString value = qEnvironmentVariable(endingVariable);
    const int signal = value.section(QLatin1Char(':'), 0, 0).toInt();
    const kova::test::SharedTree tree(value.section(QLatin1Char(':'), 1), 2);
    qputenv("XDG_STATE_HOME", QFile::encodeName(tree.path(QStringLiteral("State"))));
    tree.configureProcessor();
    if (signal != 0)
        KOVA_OutputDelivery::install(KOVA_Destination::Kind::Printer, std::make_shared<EndingDelivery>(signal));
    const auto folder = tree.watchHotFolder();
    const auto processor = KOVA_JobProcessor::shared();
    ASSERT_TRUE(kova::test::waitUntil([&] { return tree.hotFolderIsEmpty() && !processor->isProcessing(); },
                                      std::chrono::seconds(60)));
    const auto defaults = platform::UserDefaults::standardUserDefaults();
    std::fprintf(stderr, "counted completed: %lld failed: %lld\n", defaults->integerForKey(key_kovaProcessorJobsCompleted),
                 defaults->integerForKey(key_kovaProcessorJobsFailed));
}

TEST(RunningTicketEnd, OnlyATicketThatEndedTheProcessByAFaultTwiceIsFiledAsFailed)
{
    if (kova::test::startsNoChildProcesses)
        GTEST_SKIP() << "starts child processes";
    const struct {
        const char* ending;
        int signal;
        const char* firstFiledIn;
        QStringList deliveries; // at the third start
        const char* counted;
    } cases[] = {
        {"a fault", SIGSEGV, "Failed", {ticketName(2)}, "counted completed: 1 failed: 1\n"},
        {"an abort", SIGABRT, "Failed", {ticketName(2)}, "counted completed: 1 failed: 1\n"},
        {"a stack overflow", stackOverflow, "Failed", {ticketName(2)}, "counted completed: 1 failed: 1\n"},
        {"a kill", SIGKILL, "Completed", {ticketName(1), ticketName(2)}, "counted completed: 2 failed: 0\n"},
    };
    // AddressSanitizer's handler, which ours hands a fault on to, reports it and exits: the
    // children leave faults to the default action, as a build without it does.
    const kova::test::ScopedEnvironment defaultAction(
        "ASAN_OPTIONS", qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":handle_segv=0:handle_sigbus=0:handle_sigfpe=0"));
    const kova::test::KilledChild processor(QStringLiteral("EndingProcessor.*"), endingVariable);
    for (const auto& ending : cases) {
        SCOPED_TRACE(ending.ending);
        kova::test::ScratchFolder scratch;
        const kova::test::SharedTree tree(scratch.path(), 2);
        ASSERT_TRUE(tree.make());
        const QString first = tree.path(QStringLiteral("Hot/%1.xml").arg(ticketName(1)));
        // The oldest ticket is taken first at each start, and ends the process twice.
        for (int start = 1; start <= 2; ++start) {
            const auto [exitCode, log] = processor.runToEnd(QStringLiteral("%1:%2").arg(ending.signal).arg(scratch.path()));
            EXPECT_EQ(exitCode, -1) << "start " << start;
            EXPECT_TRUE(tree.deliveries().isEmpty());
            EXPECT_EQ(entries(tree.path(QStringLiteral("Hot"))).size(), 2);
        }
        const auto [exitCode, log] = processor.runToEnd(QStringLiteral("0:%1").arg(scratch.path()));
        EXPECT_EQ(exitCode, 0) << qPrintable(log);
        const QString line = QStringLiteral("ERROR: the ticket %1: KOVA ended twice while running this ticket; it is filed as failed\n")
                                 .arg(QUrl::fromLocalFile(first).toString());
        EXPECT_EQ(log.count(line), ending.signal == SIGKILL ? 0 : 1) << qPrintable(log);
        EXPECT_TRUE(log.contains(QString::fromLatin1(ending.counted))) << qPrintable(log);
        EXPECT_EQ(tree.deliveries(), ending.deliveries);
        const QStringList filed = entries(tree.path(QString::fromLatin1(ending.firstFiledIn)));
        EXPECT_TRUE(std::any_of(filed.cbegin(), filed.cend(), [](const QString& name) { return name.startsWith(ticketName(1)); }))
            << qPrintable(filed.join(QLatin1Char(' ')));
        EXPECT_TRUE(entries(tree.path(QStringLiteral("State/KOVA/Running Tickets"))).isEmpty());
    }
}

} // namespace
