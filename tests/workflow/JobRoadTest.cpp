// The example tickets (examples/Tickets) run through processJob against the example
// packages and templates, with a delivery that records every picture instead of
// writing it. Nothing is written into the example folders.
#include "workflow/jobs/KOVA_Job.h"

#include "core/foundation/KOVA_Constants.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/progress/Progress.h"
#include "workflow/delivery/KOVA_OutputPrintCentreDelivery.h"
#include "workflow/outputs/KOVA_Output.h"
#include "workflow/outputs/KOVA_OutputDelivery.h"
#include "workflow/packages/KOVA_Package.h"

#include <QDir>
#include <QDirIterator>
#include <QMultiMap>
#include <QRegularExpression>
#include <QSize>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// The examples folder is fixed at build time; the tickets sit beside it in ../Tickets.
const QString examples = QStringLiteral(KOVA_EXAMPLES_DIR);

// Records what reaches each destination: package name to picture sizes. When told to,
// reports failure without an error, as a delivery that loses track of what went wrong.
class RecordingDelivery : public KOVA_OutputDelivery {
public:
    // When true, every delivery is reported as failed with an empty error, so the job has to name
    // the failing package itself.
    bool failSilently = false;

    // Records under the lock because deliveries may arrive from several threads. A missing package
    // is recorded under an empty name. The reply is called outside the lock.
    void deliver(KOVA_Output& output, const QImage& picture, const std::shared_ptr<KOVA_Destination>& destination,
                 const Reply& reply) override
    {
        {
            std::lock_guard lock(m_mutex);
            const auto package = output.package();
            m_sizes.insert(package ? package->packageName() : QString(), picture.size());
            m_labels.append(destination->destinationLabel());
        }
        if (reply)
            reply(!failSilently, {});
    }
    // Originals are not recorded, so sizes counts only rendered pictures.
    void deliverOriginal(KOVA_Output&, const std::shared_ptr<KOVA_Destination>&, const Reply&) override {}

    // Returns a copy made under the lock, so callers never read while a delivery writes.
    QMultiMap<QString, QSize> sizes() const
    {
        std::lock_guard lock(m_mutex);
        return m_sizes;
    }
    QStringList labels() const
    {
        std::lock_guard lock(m_mutex);
        return m_labels;
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex m_mutex;
    // A multimap keeps one entry per delivered picture, so two index prints of one package give
    // two entries.
    QMultiMap<QString, QSize> m_sizes;
    QStringList m_labels;
};

class JobRoad : public ::testing::Test {
protected:
    // Points the package and template folders at the examples and sends Filepath destinations to
    // the recorder instead of to disk.
    void SetUp() override
    {
        const auto defaults = platform::UserDefaults::standardUserDefaults();
        defaults->setURL(QUrl::fromLocalFile(examples + QStringLiteral("/Packages")), key_kovaFolderPackages);
        defaults->setURL(QUrl::fromLocalFile(examples + QStringLiteral("/Templates")), key_kovaFolderTemplates);
        KOVA_OutputDelivery::install(KOVA_Destination::Kind::Filepath, m_delivery);
    }
    // Puts the default deliveries back and removes both folder keys, so later tests see the normal
    // setup.
    void TearDown() override
    {
        KOVA_OutputDelivery::installDefaults();
        const auto defaults = platform::UserDefaults::standardUserDefaults();
        defaults->removeObjectForKey(key_kovaFolderPackages);
        defaults->removeObjectForKey(key_kovaFolderTemplates);
    }

    struct Run {
        platform::Error error;
        qint64 completed = 0;
    };

    Run process(const QVariant& ticket)
    {
        Run run;
        const auto job = KOVA_Job::instanceWithXMLObject(ticket);
        // A ticket that gives no job fails the test and returns an empty run.
        if (!job) {
            ADD_FAILURE() << "no job";
            return run;
        }
        // Progress is read right after processJob returns, so the checks on completed expect the
        // job to be finished by then.
        job->processJob([&run](const platform::Error& error) { run.error = error; });
        run.completed = job->progress()->completedUnitCount();
        return run;
    }

    static QUrl ticket(const QString& name) { return QUrl::fromLocalFile(examples + QStringLiteral("/../Tickets/") + name); }

    std::shared_ptr<RecordingDelivery> m_delivery = std::make_shared<RecordingDelivery>();
};

TEST_F(JobRoad, ExampleTicketsDeliverEveryOutputOfTheirPackages)
{
    const struct {
        QString ticket;
        QMultiMap<QString, QSize> sizes;
    } cases[] = {
        // Landscape (no container to find the image in), a postcard, an index print per image.
        {QStringLiteral("Native Order.xml"),
         {{QStringLiteral("Print 6x4"), QSize(1800, 1200)},
          {QStringLiteral("Postcard"), QSize(1800, 1200)},
          {QStringLiteral("Index Prints"), QSize(1200, 1800)},
          {QStringLiteral("Index Prints"), QSize(1200, 1800)}}},
        {QStringLiteral("Wrenlow Order.xml"), {{QStringLiteral("Postcard"), QSize(1800, 1200)}}},
        // The bundle's portrait image picks the portrait variant (a simple outlet: the
        // frame as it is laid out, at its print size); the bundle's own fallback; the
        // inline package.
        {QStringLiteral("Order 1001.kovajob"),
         {{QStringLiteral("Print 6x4"), QSize(1200, 1800)},
          {QStringLiteral("Mini Print"), QSize(1200, 1800)},
          {QStringLiteral("Inline Card"), QSize(1800, 1200)}}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.ticket.toStdString());
        // Each case makes and installs a fresh recorder, so sizes hold only that ticket's
        // pictures.
        m_delivery = std::make_shared<RecordingDelivery>();
        KOVA_OutputDelivery::install(KOVA_Destination::Kind::Filepath, m_delivery);
        const Run run = process(ticket(each.ticket));
        EXPECT_TRUE(run.error.isNull()) << run.error.description().toStdString();
        // A finished job reports 100 completed units.
        EXPECT_EQ(run.completed, 100);
        EXPECT_EQ(m_delivery->sizes(), each.sizes);
    }
}

TEST_F(JobRoad, TheOrderingApplicationsLabelReachesEveryDestination)
{
    // The ticket's label is expected to reach its single destination unchanged.
    process(ticket(QStringLiteral("Wrenlow Order.xml")));
    EXPECT_EQ(m_delivery->labels(), QStringList{QStringLiteral("Counter 2")});
}

// Three cases: an unknown package next to a known one reports the missing one and still delivers
// the other; a delivery that fails without an error makes the job name the package that failed; a
// ticket with no package delivers nothing. In every case progress still reaches 100.
TEST_F(JobRoad, AJobFailsWhenAnyPackageFailsAndStillRunsTheOthers)
{
    const struct {
        QByteArray ticket;
        bool failSilently;
        QString error;
        int delivered;
    } cases[] = {
        {"<data type=\"kova_job\" version=\"1.0\"><package plucode=\"NOSUCH\" name=\"Nosuch\"/>"
         "<package plucode=\"POSTCARD\"/></data>",
         false, QStringLiteral("could not find package with name Nosuch"), 1},
        {"<data type=\"kova_job\" version=\"1.0\"><package plucode=\"POSTCARD\"/></data>", true,
         QStringLiteral("package Postcard failed"), 1},
        {"<data type=\"kova_job\" version=\"1.0\"><customer>Jane</customer></data>", false,
         QStringLiteral("job  names no package"), 0},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.error.toStdString());
        m_delivery = std::make_shared<RecordingDelivery>();
        m_delivery->failSilently = each.failSilently;
        KOVA_OutputDelivery::install(KOVA_Destination::Kind::Filepath, m_delivery);
        const Run run = process(each.ticket);
        EXPECT_EQ(run.error.domain, platform::Error::POSIXDomain);
        EXPECT_EQ(run.error.code, -3);
        EXPECT_EQ(run.error.message, each.error);
        EXPECT_EQ(run.completed, 100);
        EXPECT_EQ(m_delivery->sizes().size(), each.delivered);
    }
}

} // namespace

// With the workflow's own deliveries, a bundle's outputs become image files in the
// print-to-file sets' folders (the home folder until one is chosen), and printer
// destinations print jobs and print pages in the print centre's hot folder.
TEST(JobRoadDelivered, FilesAndPrintJobsArriveWhereTheDestinationsSay)
{
    // Uses the real deliveries, so files land under the home folder; the print centre's hot folder
    // is set to Hot inside it through its own defaults suite.
    const auto defaults = platform::UserDefaults::standardUserDefaults();
    defaults->setURL(QUrl::fromLocalFile(examples + QStringLiteral("/Packages")), key_kovaFolderPackages);
    defaults->setURL(QUrl::fromLocalFile(examples + QStringLiteral("/Templates")), key_kovaFolderTemplates);
    const QDir home = QDir::home();
    const QString hot = home.filePath(QStringLiteral("Hot"));
    ASSERT_TRUE(QDir().mkpath(hot));
    const auto pressoria = platform::UserDefaults::initWithSuiteName(KOVA_OutputPrintCentreDelivery::PressoriaSuiteName);
    pressoria->setURL(QUrl::fromLocalFile(hot), KOVA_OutputPrintCentreDelivery::HotFolderKey);
    const QString bundle = examples + QStringLiteral("/../Tickets/Order 1001.kovajob");
    const QByteArray printed = QStringLiteral(
        "<data type=\"kova_job\" version=\"1.0\"><package type=\"inline\" name=\"Counter Print\">"
        "<template name=\"Postcard\"><filepath>Postcard.xml</filepath></template>"
        "<output size=\"{600, 400}\">"
        "<destination type=\"printer\"><printer>2</printer><mediaType>3</mediaType><cutInHalf>1</cutInHalf><papersize>6x4</papersize></destination>"
        "<destination type=\"printer\"><model>DS620</model><papersize>dnp6x4</papersize></destination>"
        "</output><image1>%1/images/Lighthouse.jpg</image1></package></data>")
                                   .arg(bundle)
                                   .toUtf8();

    // Runs the bundle by URL and then the inline ticket as raw bytes, both with the same folders
    // and deliveries.
    for (const QVariant& ticket : {QVariant(QUrl::fromLocalFile(bundle)), QVariant(printed)}) {
        const auto job = KOVA_Job::instanceWithXMLObject(ticket);
        ASSERT_TRUE(job);
        // Starts from a non-null error, so a job that never reports completion still fails the
        // check.
        platform::Error error{QStringLiteral("none"), 0, {}};
        job->processJob([&error](const platform::Error& reported) { error = reported; });
        EXPECT_TRUE(error.isNull()) << error.description().toStdString();
    }

    QStringList written;
    // Walks the home folder including hidden files, then skips any path that starts with a dot.
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QString path = home.relativeFilePath(files.next());
        // The regex matches an underscore, four digits, two "-NN" groups, an underscore, two
        // digits, two more "-NN" groups, a dot and further digits. It rewrites that to "_<time>"
        // so names compare the same on every run.
        if (!path.startsWith('.')) // the preferences and the kept print pictures
            written.append(path.replace(QRegularExpression(QStringLiteral("_\\d{4}(-\\d\\d){2}_\\d\\d(-\\d\\d){2}\\.\\d+")), QStringLiteral("_<time>")));
    }
    // Sorting makes the comparison independent of the order in which files were written.
    written.sort();
    // The portrait print and the inline card of one image each keep their own file; the
    // mini print's package names no image.
    EXPECT_EQ(written.join('\n').toStdString(), (QStringList{
                           QStringLiteral("Hot/Lighthouse.jpg_6x4_<time>.kovaprintjob/Contents/Lighthouse.jpg_6x4_<time>.jpeg"),
                           QStringLiteral("Hot/Lighthouse.jpg_6x4_<time>.kovaprintjob/Contents/Lighthouse.jpg_6x4_<time>.plist"),
                           QStringLiteral("Hot/Lighthouse.jpg_dnp6x4_<time>.jpeg.printpage"),
                           QStringLiteral("Lighthouse 1.jpeg"),
                           QStringLiteral("Lighthouse.jpeg"),
                           QStringLiteral("image.jpeg"),
                       })
                                                        .join('\n')
                                                        .toStdString());
    // Removes the hot folder and folder keys set at the start, leaving these defaults as they were
    // before the test.
    pressoria->removeObjectForKey(KOVA_OutputPrintCentreDelivery::HotFolderKey);
    defaults->removeObjectForKey(key_kovaFolderPackages);
    defaults->removeObjectForKey(key_kovaFolderTemplates);
}
