/*
 * Exercises the processor's non-window pieces directly: the switch title and shared job counters,
 * the context-menu plan, file actions on job URLs, drops into the pending folder, the pending-jobs
 * table model and the picture preview. Most tests build real job bundles in a ScratchFolder with
 * makeBundles, so moves and drops are checked on disk. Settings go through the standard
 * UserDefaults, and beeps are counted through a Beeper hook that each test clears again at its
 * end.
 */
#include "../core/PictureFormatFiles.h"
#include "app/processor/JobDrop.h"
#include "app/processor/JobFileActions.h"
#include "app/processor/JobMenuPlan.h"
#include "app/processor/JobPreviewDialog.h"
#include "app/processor/PendingJobsModel.h"
#include "app/processor/ProcessorStatus.h"
#include "core/foundation/KOVA_Constants.h"
#include "core/ui/Beeper.h"
#include "platform/defaults/UserDefaults.h"
#include "workflow/folders/KOVA_JobFolders.h"
#include "workflow/processing/KOVA_JobProcessor.h"

#include "HostileFiles.h"
#include "JobFixtures.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QItemSelectionModel>
#include <QThread>
#include <QMimeData>

#include <gtest/gtest.h>

#include <thread>

using namespace kova::test;

// The first argument alone decides "Paused". The second only chooses between idle and processing
// once the first is true.
TEST(ProcessorStatus, TitleFollowsTheSwitchAndTheRunningJob)
{
    EXPECT_EQ(ProcessorStatus::buttonTitle(false, false), "Paused");
    EXPECT_EQ(ProcessorStatus::buttonTitle(false, true), "Paused");
    EXPECT_EQ(ProcessorStatus::buttonTitle(true, false), "Idle (waiting for jobs…)");
    EXPECT_EQ(ProcessorStatus::buttonTitle(true, true), "Processing jobs…");
}

TEST(ProcessorStatus, CountersChangedOnAnotherThreadAreShownOnTheMainThread)
{
    const auto defaults = platform::UserDefaults::standardUserDefaults();
    // Written before the status object exists, so its first read already sees 3.
    defaults->setInteger(3, key_kovaProcessorJobsCompleted);
    int changes = 0;
    bool onMainOnly = true;
    // The callback counts every change it is told of and remembers whether any of them ran off the
    // application's main thread.
    ProcessorStatus status([&] {
        ++changes;
        onMainOnly = onMainOnly && QThread::currentThread() == qApp->thread();
    });
    EXPECT_EQ(status.jobsCompleted(), 3);
    // The write happens on a joined std::thread, yet the callback must still run on the main
    // thread, which onMainOnly checks at the end.
    std::thread([&] { defaults->setInteger(4, key_kovaProcessorJobsFailed); }).join();
    EXPECT_TRUE(waitUntil([&] { return status.jobsFailed() == 4; }));
    // resetJobStats zeroes both counters, and both readings must follow.
    ProcessorStatus::resetJobStats();
    EXPECT_TRUE(waitUntil([&] { return status.jobsCompleted() == 0 && status.jobsFailed() == 0; }));
    EXPECT_TRUE(onMainOnly);
    // At least three notifications are expected between the failed-count write and the reset.
    EXPECT_GE(changes, 3);
}

// The plan acts on the clicked row alone unless that row is part of a selection of several. In
// that case it acts on the whole selection and its titles say "selected items".
TEST(JobMenuPlan, ActsOnTheClickedRowUnlessItIsOneOfSeveralSelected)
{
    ScratchFolder scratch;
    const auto jobs = makeBundles(scratch.path(), { "Order A", "Order B", "Order C" });
    const QUrl a = QUrl::fromLocalFile(scratch.path("Order A.kovajob"));
    const QUrl b = QUrl::fromLocalFile(scratch.path("Order B.kovajob"));
    const QUrl c = QUrl::fromLocalFile(scratch.path("Order C.kovajob"));
    struct Case {
        const char* name;
        int clicked;
        QList<int> selected;
        bool completedWanted;
        bool hasItems;
        QList<QUrl> urls;
        QString reveal;
        QString trash;
    };
    // Row 2 is clicked outside the selection {0, 1}, so only C is acted on. Row 1 is inside it, so
    // A and B are. A clicked row that is the only one selected keeps its own name. Row -1 yields
    // no items and the generic titles.
    const Case cases[] {
        { "unselected row among two selected", 2, { 0, 1 }, false, true, { c }, "Reveal \"Order C\" in File Manager …", "Move \"Order C\" to the Trash …" },
        { "one of two selected", 1, { 0, 1 }, true, true, { a, b }, "Reveal \"selected items\" in File Manager …", "Move \"selected items\" to the Trash …" },
        { "the only selected row", 0, { 0 }, false, true, { a }, "Reveal \"Order A\" in File Manager …", "Move \"Order A\" to the Trash …" },
        { "outside the list", -1, { 0, 1 }, false, false, {}, "Reveal \"selected items\" in File Manager …", "Move \"selected items\" to the Trash …" },
    };
    for (const Case& expected : cases) {
        SCOPED_TRACE(expected.name);
        const JobMenuPlan plan = JobMenuPlan::make(jobs, expected.clicked, expected.selected, expected.completedWanted);
        EXPECT_EQ(plan.hasItems, expected.hasItems);
        EXPECT_EQ(plan.urls, expected.urls);
        EXPECT_EQ(plan.revealTitle(), expected.reveal);
        EXPECT_EQ(plan.trashTitle(), expected.trash);
        EXPECT_EQ(plan.completedWanted, expected.completedWanted);
    }
    // completedTitle is checked only for a case that wants it, on the shared selection.
    EXPECT_EQ(JobMenuPlan::make(jobs, 1, { 0, 1 }, true).completedTitle(), "Move \"selected items\" to the Completed Folder …");
}

// fileURLs accepts a list of file URLs, duplicates included, or a single file URL. It refuses an
// empty variant, an empty list, a list holding any non-file URL, and a plain path string.
TEST(JobFileActions, AnythingButFileURLsBeepsAndLogsOnce)
{
    int beeps = 0;
    // The hook counts beeps, so each refusal can be checked to beep exactly once.
    Beeper::setHook([&] { ++beeps; });
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/jobs/a.kovajob"));
    const std::pair<QVariant, bool> cases[] {
        { QVariant::fromValue(QList<QUrl> { file, file }), true },
        { QVariant(file), true },
        { QVariant(), false },
        { QVariant::fromValue(QList<QUrl> {}), false },
        { QVariant::fromValue(QList<QUrl> { file, QUrl(QStringLiteral("https://example.com/a")) }), false },
        { QVariant(QStringLiteral("/jobs/a.kovajob")), false },
    };
    int refused = 0;
    for (const auto& [represented, accepted] : cases) {
        std::optional<QList<QUrl>> urls;
        // loggedBy captures what is logged while the lambda runs. The caller name and line passed
        // here must reappear in the refusal message.
        const QString logged = loggedBy([&] { urls = JobFileActions::fileURLs(represented, "-[ViewController moveToTrash:]", 7); });
        EXPECT_EQ(urls.has_value(), accepted) << represented.typeName();
        EXPECT_EQ(logged.contains("-[ViewController moveToTrash:] bad array at line 7 "), !accepted) << logged.toStdString();
        refused += accepted ? 0 : 1;
    }
    EXPECT_EQ(beeps, refused);
    Beeper::setHook(nullptr);
}

// Three.kovajob already exists in Completed, holding a file "mine", so moving Three there must
// fail without touching it.
TEST(JobFileActions, MovesToCompletedNeverReplaceAndNeedAFolder)
{
    ScratchFolder scratch;
    makeBundles(scratch.path(), { "One", "Two", "Three" });
    QDir().mkpath(scratch.path("Completed/Three.kovajob"));
    writeFile(scratch.path("Completed/Three.kovajob/mine"), "kept");
    // Three sits between One and Two, so its failure must not stop Two from being moved after it.
    const QList<QUrl> urls { QUrl::fromLocalFile(scratch.path("One.kovajob")), QUrl::fromLocalFile(scratch.path("Three.kovajob")),
        QUrl::fromLocalFile(scratch.path("Two.kovajob")) };
    const auto defaults = platform::UserDefaults::standardUserDefaults();

    // With no Completed folder set, each of the three moves fails and logs, and every bundle stays
    // put.
    defaults->removeObjectForKey(key_kovaFolderJobsCompleted);
    const QString withoutFolder = loggedBy([&] { JobFileActions::moveToCompleted(urls); });
    EXPECT_EQ(withoutFolder.count("Failed to move file from "), 3) << withoutFolder.toStdString();
    EXPECT_TRUE(QFileInfo::exists(scratch.path("One.kovajob/job.xml")));

    // With the folder set, One and Two move whole. Three stays and its failure is logged with the
    // "File exists" reason.
    defaults->setObject(scratch.path("Completed"), key_kovaFolderJobsCompleted);
    const QString logged = loggedBy([&] { JobFileActions::moveToCompleted(urls); });
    for (const char* moved : { "One", "Two" }) {
        EXPECT_EQ(readFile(scratch.path(QStringLiteral("Completed/%1.kovajob/job.xml").arg(moved))), smallTicket) << moved;
        EXPECT_FALSE(QFileInfo::exists(scratch.path(QStringLiteral("%1.kovajob").arg(moved)))) << moved;
    }
    EXPECT_EQ(readFile(scratch.path("Completed/Three.kovajob/mine")), "kept");
    EXPECT_TRUE(QFileInfo::exists(scratch.path("Three.kovajob/job.xml")));
    EXPECT_TRUE(logged.contains(QStringLiteral("Failed to move file from %1 to %2 (File exists)")
                                    .arg(scratch.path("Three.kovajob"), scratch.path("Completed/Three.kovajob"))))
        << logged.toStdString();
}

TEST(JobDrop, TakesTicketsAndBundlesFromAMovingSourceAndAnswersWhetherOneMoved)
{
    // Bundles accepted by a drop land in the default job folder's jobs folder, which is created
    // here so the move has a target.
    const QString pending = KOVA_JobFolders::defaultJobFolder()->jobsFolderURL().toLocalFile();
    ASSERT_TRUE(QDir().mkpath(pending));
    ScratchFolder scratch;
    makeBundles(scratch.path(), { "Dropped", "CopyOnly" });
    writeFile(scratch.path("flyer.pdf"), "%PDF-1.4");
    writeFile(scratch.path("ticket.xml"), smallTicket);
    struct Case {
        const char* name;
        QString item;
        Qt::DropActions offered;
        bool canDrop;
        bool answered;
        bool leftInPlace;
    };
    // Only a bundle offered with a move is both accepted and taken from its place. A PDF or a bare
    // ticket may be dropped but is answered false and left where it was. A copy-only source is
    // refused outright.
    const Case cases[] {
        { "a PDF", scratch.path("flyer.pdf"), Qt::MoveAction | Qt::CopyAction, true, false, true },
        { "a bundle", scratch.path("Dropped.kovajob"), Qt::MoveAction | Qt::CopyAction, true, true, false },
        { "a copy-only source", scratch.path("CopyOnly.kovajob"), Qt::CopyAction, false, false, true },
        { "a bare XML ticket", scratch.path("ticket.xml"), Qt::MoveAction, true, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        data.setUrls({ QUrl::fromLocalFile(c.item) });
        EXPECT_EQ(JobDrop::canDrop(c.offered, &data), c.canDrop);
        // acceptDrop answers true only when a bundle was actually moved into the pending folder.
        EXPECT_EQ(JobDrop::acceptDrop(c.offered, &data), c.answered);
        EXPECT_EQ(QFileInfo::exists(c.item), c.leftInPlace);
    }
    EXPECT_TRUE(QFileInfo::exists(pending + "/Dropped.kovajob/job.xml"));
    // Nothing is left for the hot-folder watchers to read while the test ends.
    QDir(pending + "/Dropped.kovajob").removeRecursively();
}

// The model reads jobs through the function it is given. It keeps its first row count until reload
// asks that function again.
TEST(PendingJobsModel, ShowsEachJobsBundleOrTicketAndReadsAgainOnReload)
{
    ScratchFolder scratch;
    auto jobs = makeBundles(scratch.path(), { "Order 1", "Order 2" });
    writeFile(scratch.path("loose.xml"), smallTicket);
    // A loose XML ticket is a job too. Its row names the ticket file and its folder column shows
    // the folder that holds it.
    jobs << KOVA_Job::instanceWithXMLObject(scratch.path("loose.xml"));
    QList<std::shared_ptr<KOVA_Job>> source = jobs.mid(0, 1);
    PendingJobsModel model([&] { return source; });
    EXPECT_EQ(model.rowCount(), 1);
    source = jobs;
    model.reload();
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(1, PendingJobsModel::NameColumn)).toString(), "Order 2.kovajob");
    EXPECT_EQ(model.data(model.index(2, PendingJobsModel::NameColumn)).toString(), "loose.xml");
    EXPECT_EQ(model.data(model.index(2, PendingJobsModel::FolderColumn)).toString(), scratch.path());
    // Asking for a row past the end gives nullptr rather than failing.
    EXPECT_EQ(model.job(3), nullptr);
}

// Arrivals and filings change rows one by one, never resetting the model: the
// selection stays on its job, and an unfiled ticket's row says so.
TEST(PendingJobsModel, RowsComeAndGoByTheirJobAndTheSelectionStays)
{
    ScratchFolder scratch;
    const auto all = makeBundles(scratch.path(), { "A", "B", "C", "D", "E" });
    QList<std::shared_ptr<KOVA_Job>> source { all[1], all[3] };
    // Unfiled maps a ticket's path to the reason it could not be filed. It is read through the
    // second function on every reload.
    PendingJobsModel::Unfiled unfiled;
    PendingJobsModel model([&] { return source; }, [&] { return unfiled; });
    QItemSelectionModel selection(&model);
    // D starts selected at row 1, and every step checks where that selection ended up.
    selection.select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    const QString ticketD = all[3]->documentURL().toLocalFile();
    const struct {
        const char* change;
        QList<std::shared_ptr<KOVA_Job>> jobs;
        PendingJobsModel::Unfiled unfiled;
        int selectedRow;
        // Most steps expect D's plain name. Only the unfiled steps override it with a suffix.
        QString shownName = QStringLiteral("D.kovajob");
    } steps[] {
        { "an arrival above", { all[0], all[1], all[3] }, {}, 2 },
        { "an arrival below", { all[0], all[1], all[3], all[4] }, {}, 2 },
        { "an arrival between", { all[0], all[1], all[2], all[3], all[4] }, {}, 3 },
        { "a filing above", { all[1], all[2], all[3], all[4] }, {}, 2 },
        { "the job read anew and left unfiled", { all[1], all[2], KOVA_Job::instanceWithXMLObject(ticketD), all[4] },
            { { ticketD, "No Completed folder is chosen." } }, 2, "D.kovajob (ran, not filed)" },
        { "left unfiled with no record kept", { all[1], all[2], all[3], all[4] },
            { { ticketD, "No Completed folder is chosen.\n" + KOVA_JobProcessor::NotRecordedNote } }, 2,
            "D.kovajob (ran, not filed; may run again after a restart)" },
        { "a new order", { all[3], all[2], all[1] }, {}, 0 },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        source = step.jobs;
        unfiled = step.unfiled;
        model.reload();
        ASSERT_EQ(model.rowCount(), step.jobs.size());
        for (int row = 0; row < model.rowCount(); ++row)
            EXPECT_EQ(PendingJobsModel::jobURL(*model.job(row)), PendingJobsModel::jobURL(*step.jobs[row])) << row;
        const QModelIndexList selected = selection.selectedRows();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected.first().row(), step.selectedRow);
        const QModelIndex name = model.index(step.selectedRow, PendingJobsModel::NameColumn);
        EXPECT_EQ(model.data(name).toString(), step.shownName);
        // The tooltip carries the unfiled reason only in the steps that set one.
        EXPECT_EQ(model.data(name, Qt::ToolTipRole).toString().contains("Ran, but could not be filed: No Completed folder is chosen."),
            !step.unfiled.isEmpty());
    }
    // No step may reset the model. A reset would clear the selection that every step expects to
    // stay on D.
    EXPECT_EQ(resets, 0);
}

TEST(JobPreviewDialog, PreviewsPicturesAndAPdfsFirstPageAndNothingElse)
{
    ScratchFolder scratch;
    QImage large(3000, 1000, QImage::Format_RGB32);
    large.fill(Qt::red);
    // 3000×1000 is wide enough that the preview must shrink it. It comes back at 720×240, its 3:1
    // proportion kept.
    ASSERT_TRUE(large.save(scratch.path("large.png")));
    writeFile(scratch.path("broken.jpg"), "not a picture");
    writeFile(scratch.path("job.xml"), smallTicket);
    // A phone photo stored landscape and turned a quarter by its rotation box.
    writeFile(scratch.path("phone.heic"), kova::test::heifFile(large.scaled(300, 100), heif_compression_HEVC, 6));
    struct Case {
        QString path;
        QSize size; // empty: no picture
    };
    // The turned HEIF's stored 300×100 must show as 100×300. A broken JPEG, a ticket and the
    // scratch folder's own path yield no picture.
    const Case cases[] {
        { scratch.path("large.png"), QSize(720, 240) },
        { scratch.path("phone.heic"), QSize(100, 300) },
        { QStringLiteral(KOVA_EXAMPLE_PDF), QSize() },
        { scratch.path("broken.jpg"), QSize() },
        { scratch.path("job.xml"), QSize() },
        { scratch.path(""), QSize() },
    };
    for (const Case& c : cases) {
        const QImage shown = JobPreviewDialog::picture(c.path);
        // For the example PDF only the first page's longer side is checked, against previewSide.
        if (c.path.endsWith(".pdf")) {
            EXPECT_FALSE(shown.isNull());
            EXPECT_EQ(std::max(shown.width(), shown.height()), JobPreviewDialog::previewSide);
        } else {
            // A null image is compared as an empty size, which is how the table writes "no
            // picture".
            EXPECT_EQ(shown.isNull() ? QSize() : shown.size(), c.size) << c.path.toStdString();
        }
    }
}
