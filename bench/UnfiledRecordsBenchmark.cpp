// What the processor's look every few seconds costs with the records of tickets that ran
// and are not filed: the records are gathered and each checked against the enabled folders,
// while nothing changed since the last look.
#include "workflow/processing/KOVA_UnfiledTickets.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

// A hot folder with `count` tickets that ran, each with its record.
bool makeRecordedTickets(const QString& hotFolder, int count)
{
    for (int number = 0; number < count; ++number) {
        const QString ticket = hotFolder + QStringLiteral("/ticket-%1.xml").arg(number);
        QFile file(ticket);
        if (!file.open(QIODevice::WriteOnly)
            || file.write("<data type=\"kova_job\" version=\"1.0\"><!--" + QByteArray::number(number) + "--></data>") <= 0)
            return false;
        file.close();
        if (!KOVA_UnfiledTickets::store(KOVA_UnfiledTickets::ofTicket(ticket, KOVA_UnfiledTickets::digestOf(ticket), {})))
            return false;
    }
    return true;
}

void IdleLookAtUnfiledRecords(benchmark::State& state)
{
    QDir(KOVA_UnfiledTickets::folder()).removeRecursively();
    const QTemporaryDir hotFolder;
    if (!makeRecordedTickets(hotFolder.path(), int(state.range(0)))) {
        state.SkipWithError("the tickets and their records cannot be made");
        return;
    }
    const QSet<QString> enabled{hotFolder.path()};
    QSet<QString> logged;
    // Records written a moment ago are read again until the file system's clock moved on.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    KOVA_UnfiledTickets::dropPassedOver(enabled, logged);
    for (auto _ : state)
        KOVA_UnfiledTickets::dropPassedOver(enabled, logged);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    QDir(KOVA_UnfiledTickets::folder()).removeRecursively();
}
BENCHMARK(IdleLookAtUnfiledRecords)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
