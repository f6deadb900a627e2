// The processor run for real on a work tree of its own: tickets dropped into a
// watched hot folder are found, run against the example packages and templates,
// delivered into the print-to-file sets (the sandboxed home folder) and filed.
#include "workflow/processing/KOVA_JobProcessor.h"

#include "core/foundation/KOVA_Constants.h"
#include "core/observation/OBKVONotificationCenter.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/DispatchClock.h"
#include "platform/dispatch/WallClock.h"
#include "platform/files/FileOperations.h"
#include "platform/files/StandardPaths.h"
#include "platform/plist/KeyedArchiver.h"
#include "workflow/folders/KOVA_JobFolders.h"
#include "workflow/jobs/KOVA_Job.h"
#include "workflow/processing/KOVA_HotFolderLook.h"
#include "workflow/processing/KOVA_JobFiling.h"
#include "workflow/processing/KOVA_UnfiledTickets.h"

#include "BundleLinks.h"
#include "FileFixtures.h"
#include "FixedTimeZone.h"
#include "HostileFiles.h"
#include "TestEnvironment.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>

#include <malloc.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

using kova::test::waitUntil;

const QString examples = QStringLiteral(KOVA_EXAMPLES_DIR);
const QByteArray missingPackage = "<data type=\"kova_job\" version=\"1.0\"><package plucode=\"NOSUCH\" name=\"Nosuch\"/></data>";

QByteArray exampleTicket(const QString& name)
{
    QFile file(examples + QStringLiteral("/../Tickets/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

// Writes the ticket of `bundle`: an inline package that draws the example postcard with
// `image1` and delivers it to `destinations`.
bool writePostcardTicket(const QString& bundle, const QString& destinations, const QString& image1)
{
    QFile ticket(bundle + QStringLiteral("/job.xml"));
    const QString text = QStringLiteral("<data type=\"kova_job\" version=\"1.0\"><package type=\"inline\" name=\"Card\">"
                                        "<template name=\"Postcard\"><filepath>Postcard.xml</filepath></template>"
                                        "<output name=\"card\" size=\"{600, 400}\">%1</output>"
                                        "<image1>%2</image1></package></data>")
                             .arg(destinations, image1);
    return ticket.open(QIODevice::WriteOnly) && ticket.write(text.toUtf8()) > 0;
}

// A destination that writes the drawn picture into `folder`.
QString drawnInto(const QString& folder)
{
    return QStringLiteral("<destination type=\"filepath\"><filepath>%1</filepath></destination>").arg(folder);
}

// A destination that copies the job's original into `folder` as it is.
QString originalCopiedTo(const QString& folder)
{
    return QStringLiteral("<destination type=\"filepath\"><filepath>%1</filepath>"
                          "<saveoriginalfileasis>yes</saveoriginalfileasis></destination>")
        .arg(folder);
}

// A 600 x 400 photo with detail everywhere, so that its scan data fills the file.
QByteArray photo(const char* format, int seed = 0)
{
    QImage picture(600, 400, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb((x * 7 + seed) % 256, (y * 13) % 256, (x * y) % 256));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    return buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, format) ? bytes : QByteArray();
}

// `jpeg` with stray bytes between its first two segments, as some cameras write: no pixel is lost.
QByteArray withStrayBytes(QByteArray jpeg)
{
    const int firstSegmentEnd = 4 + ((uchar(jpeg.at(4)) << 8) | uchar(jpeg.at(5)));
    return jpeg.insert(firstSegmentEnd, QByteArray(16, '\0'));
}

std::shared_ptr<platform::UserDefaults> defaults()
{
    return platform::UserDefaults::standardUserDefaults();
}

class JobProcessorRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString root = QDir::home().filePath(QStringLiteral("road-") + QUuid::createUuid().toString(QUuid::Id128));
        m_hot = root + QStringLiteral("/Hot");
        m_completed = root + QStringLiteral("/Completed");
        m_failed = root + QStringLiteral("/Failed");
        m_incoming = root + QStringLiteral("/Incoming");
        for (const QString& folder : {m_hot, m_completed, m_failed, m_incoming})
            ASSERT_TRUE(QDir().mkpath(folder));
        defaults()->setURL(QUrl::fromLocalFile(examples + QStringLiteral("/Packages")), key_kovaFolderPackages);
        defaults()->setURL(QUrl::fromLocalFile(examples + QStringLiteral("/Templates")), key_kovaFolderTemplates);
        defaults()->setURL(QUrl::fromLocalFile(m_completed), key_kovaFolderJobsCompleted);
        defaults()->setURL(QUrl::fromLocalFile(m_failed), key_kovaFolderJobsFailed);
        defaults()->setInteger(0, key_kovaProcessorJobsCompleted);
        defaults()->setInteger(0, key_kovaProcessorJobsFailed);
        defaults()->setBool(true, key_kovaProcessorIsRunning);
        // Each reading of the clock is one second later, so stamps show the order of filing.
        platform::WallClock::setNow([this] { return QDateTime(QDate(2025, 3, 3), QTime(14, 5, 9)).addSecs(m_ticks++); });
        m_busy = OBKVONotificationCenter::addObservationKeyPath(
            KOVA_JobProcessor::shared(), KOVA_JobProcessor::IsProcessingKey, platform::KeyValueObservingOptionNew,
            [this](const OBKVONotification& notification) { m_busyChanges.append(notification.newValue().toBool()); });
        // The listed folders start watching once the list has loaded; the test's own
        // folder joins after that, so that it is configured only once.
        ASSERT_TRUE(waitUntil([] {
            const auto folders = KOVA_JobFolders::jobFolders();
            return std::all_of(folders.cbegin(), folders.cend(), [](const auto& folder) { return folder->hasFileEvent(); });
        }));
        beforeTheFolderJoins();
        m_folder = std::make_shared<KOVA_JobFolders>(QStringLiteral("Hot ") + root.right(8), QUrl::fromLocalFile(m_hot));
        m_folder->setJobFileUTType(QStringLiteral("public.xml"));
        KOVA_JobFolders::classSide().addFolderSet(m_folder);
        m_folder->configureJobsFolder();
    }

    // What a fixture lays out before the hot folder is enabled and its records taken over.
    virtual void beforeTheFolderJoins() {}

    void TearDown() override
    {
        if (m_clock)
            platform::DispatchClock::setCurrent(nullptr);
        defaults()->setBool(false, key_kovaProcessorIsRunning);
        EXPECT_TRUE(waitUntil([] { return !KOVA_JobFolders::isProcessing(); }));
        m_folder->setEnabled(false);
        KOVA_JobFolders::classSide().removeFolderSet(m_folder);
        OBKVONotificationCenter::defaultCenter().removeObservation(m_busy);
        platform::WallClock::setNow(nullptr);
    }

    // Written elsewhere and moved in, as a ticket arrives whole.
    void drop(const QString& name, const QByteArray& ticket, const QString& into = {}, int secondsOld = 0)
    {
        const QString written = m_incoming + QStringLiteral("/.") + name;
        QFile file(written);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ticket);
        file.flush();
        file.setFileTime(QDateTime::currentDateTime().addSecs(-secondsOld), QFileDevice::FileModificationTime);
        file.close();
        const QString target = (into.isEmpty() ? m_hot : into) + QLatin1Char('/') + name;
        ASSERT_EQ(std::rename(QFile::encodeName(written).constData(), QFile::encodeName(target).constData()), 0);
    }

    // Moves the dispatch clock a second at a time until `done`, from where the system clock
    // is, so that retries and looks scheduled before run on it.
    bool advanceUntil(const std::function<bool()>& done)
    {
        if (!m_clock) {
            m_clock = std::make_shared<platform::ManualClock>(platform::DispatchClock::current()->now());
            platform::DispatchClock::setCurrent(m_clock);
        }
        return waitUntil([&] {
            m_clock->advance(std::chrono::seconds(1));
            return done();
        }, std::chrono::seconds(30));
    }

    static qint64 counter(const QString& key) { return defaults()->integerForKey(key); }
    static qsizetype pendingCount() { return KOVA_JobFolders::jobsPending().size(); }
    bool filed(qsizetype count) const { return entries(m_completed).size() + entries(m_failed).size() == count; }
    // Filed, counted and released.
    bool counted(qint64 count) const
    {
        return filed(count) && counter(key_kovaProcessorJobsCompleted) + counter(key_kovaProcessorJobsFailed) == count
               && !KOVA_JobFolders::isProcessing();
    }
    // One job at a time: every start is followed by its end before the next start.
    qsizetype runs() const
    {
        qsizetype starts = 0;
        for (qsizetype i = 0; i < m_busyChanges.size(); ++i) {
            EXPECT_EQ(m_busyChanges.at(i), i % 2 == 0) << "change " << i;
            starts += m_busyChanges.at(i) ? 1 : 0;
        }
        return starts;
    }

    FixedTimeZone m_zone{"Europe/Berlin"};
    QString m_hot, m_completed, m_failed, m_incoming;
    std::atomic<int> m_ticks = 0;
    QList<bool> m_busyChanges; // on the main queue
    std::shared_ptr<OBKVOObservation> m_busy;
    std::shared_ptr<KOVA_JobFolders> m_folder;
    std::shared_ptr<platform::ManualClock> m_clock;
};

TEST_F(JobProcessorRoad, ATicketIsRunFiledAndCountedAndAReceiptIsLeftAlone)
{
    drop(QStringLiteral("receipt-1.xml"), exampleTicket(QStringLiteral("Wrenlow Order.xml")));
    drop(QStringLiteral("Wrenlow Order.xml"), exampleTicket(QStringLiteral("Wrenlow Order.xml")));
    ASSERT_TRUE(waitUntil([this] { return counted(1); }, std::chrono::seconds(20)));
    EXPECT_EQ(entries(m_completed), QStringList{QStringLiteral("Wrenlow Order.20250303-140509.xml")});
    EXPECT_EQ(counter(key_kovaProcessorJobsCompleted), 1);
    EXPECT_EQ(counter(key_kovaProcessorJobsFailed), 0);
    EXPECT_EQ(entries(m_hot), QStringList{QStringLiteral("receipt-1.xml")});
    EXPECT_TRUE(waitUntil([] { return pendingCount() == 0; }));
    EXPECT_EQ(runs(), 1);
}

TEST_F(JobProcessorRoad, OldestTicketFirstOneAtATimeAlsoForTicketsArrivingMeanwhile)
{
    drop(QStringLiteral("first.xml"), exampleTicket(QStringLiteral("Wrenlow Order.xml")));
    ASSERT_TRUE(waitUntil([this] { return !m_busyChanges.isEmpty(); }, std::chrono::seconds(20)));
    drop(QStringLiteral("newer.xml"), missingPackage, {}, 100);
    drop(QStringLiteral("older.xml"), missingPackage, {}, 200);
    ASSERT_TRUE(waitUntil([this] { return counted(3); }, std::chrono::seconds(30)));
    QStringList filings = entries(m_completed) + entries(m_failed);
    std::sort(filings.begin(), filings.end(), [](const QString& a, const QString& b) { return a.section('.', 1) < b.section('.', 1); });
    for (QString& name : filings)
        name = name.section('.', 0, 0);
    EXPECT_EQ(filings, (QStringList{QStringLiteral("first"), QStringLiteral("older"), QStringLiteral("newer")}));
    EXPECT_EQ(counter(key_kovaProcessorJobsCompleted), 1);
    EXPECT_EQ(counter(key_kovaProcessorJobsFailed), 2);
    EXPECT_EQ(runs(), 3);
}

TEST_F(JobProcessorRoad, TicketsOfOneNameFiledInOneSecondKeepEachOther)
{
    platform::WallClock::setNow([] { return QDateTime(QDate(2025, 3, 3), QTime(14, 5, 9)); });
    drop(QStringLiteral("order.xml"), missingPackage);
    drop(QStringLiteral("order.20250101-101010.xml"), missingPackage, {}, 10);
    ASSERT_TRUE(waitUntil([this] { return counted(2); }, std::chrono::seconds(20)));
    EXPECT_EQ(entries(m_failed),
              (QStringList{QStringLiteral("order.20250303-140509-1.xml"), QStringLiteral("order.20250303-140509.xml")}));
    EXPECT_EQ(counter(key_kovaProcessorJobsFailed), 2);
}

TEST_F(JobProcessorRoad, AnUnreadableTicketStaysAndIsReadAgainWhenItChanges)
{
    drop(QStringLiteral("late.xml"), "<data type=\"kova_job\" version=\"1.0\"><package");
    drop(QStringLiteral("ready.xml"), missingPackage);
    ASSERT_TRUE(waitUntil([this] { return counted(1); }, std::chrono::seconds(20)));
    EXPECT_EQ(entries(m_hot), QStringList{QStringLiteral("late.xml")});
    drop(QStringLiteral("late.xml"), missingPackage);
    ASSERT_TRUE(waitUntil([this] { return counted(2); }, std::chrono::seconds(20)));
    EXPECT_TRUE(entries(m_hot).isEmpty());
    EXPECT_EQ(counter(key_kovaProcessorJobsFailed), 2);
}

TEST_F(JobProcessorRoad, APausedProcessorListsTicketsAndRunsThemWhenSwitchedOn)
{
    defaults()->setBool(false, key_kovaProcessorIsRunning);
    drop(QStringLiteral("waiting.xml"), missingPackage);
    ASSERT_TRUE(waitUntil([] { return pendingCount() == 1; }, std::chrono::seconds(20)));
    kova::test::processMainQueue();
    EXPECT_EQ(entries(m_hot), QStringList{QStringLiteral("waiting.xml")});
    EXPECT_EQ(runs(), 0);
    defaults()->setBool(true, key_kovaProcessorIsRunning);
    ASSERT_TRUE(waitUntil([this] { return counted(1); }, std::chrono::seconds(20)));
    EXPECT_EQ(counter(key_kovaProcessorJobsFailed), 1);
}

TEST_F(JobProcessorRoad, ATicketThatCannotBeFiledStaysRunsOnceAndLaterTicketsStillRun)
{
    defaults()->removeObjectForKey(key_kovaFolderJobsCompleted);
    drop(QStringLiteral("delivered.xml"), exampleTicket(QStringLiteral("Wrenlow Order.xml")), {}, 100);
    ASSERT_TRUE(waitUntil([this] { return runs() == 1 && !KOVA_JobFolders::isProcessing(); }, std::chrono::seconds(20)));
    drop(QStringLiteral("later.xml"), missingPackage);
    ASSERT_TRUE(waitUntil([this] { return counted(1) && pendingCount() == 1; }, std::chrono::seconds(20)));
    kova::test::processMainQueue();
    EXPECT_EQ(entries(m_hot), QStringList{QStringLiteral("delivered.xml")});
    EXPECT_EQ(counter(key_kovaProcessorJobsCompleted), 0);
    EXPECT_EQ(counter(key_kovaProcessorJobsFailed), 1);
    EXPECT_FALSE(KOVA_JobFolders::isProcessing());
    EXPECT_EQ(runs(), 2);
    const QString delivered = m_hot + QStringLiteral("/delivered.xml");
    EXPECT_EQ(KOVA_JobProcessor::shared()->ticketsLeftUnfiled(),
              (QMap<QString, QString>{{delivered, QStringLiteral("No Completed folder is chosen.")}}));

    // Watched anew, the ticket becomes a new job object, and still does not run again
    // ahead of a newer ticket.
    m_folder->setEnabled(false);
    m_folder->setEnabled(true);
    drop(QStringLiteral("after.xml"), missingPackage);
    ASSERT_TRUE(waitUntil([this] { return counted(2) && pendingCount() == 1; }, std::chrono::seconds(20)));
    EXPECT_EQ(runs(), 3);

    // Asked for, it is still not run again: once its folder is chosen it is filed as
    // it ran, and counted, without printing twice.
    const KOVA_JobFolders::Jobs pending = KOVA_JobFolders::jobsPending();
    ASSERT_EQ(pending.size(), 1);
    pending.first()->processToCompletion();
    defaults()->setURL(QUrl::fromLocalFile(m_completed), key_kovaFolderJobsCompleted);
    KOVA_JobProcessor::shared()->fileLeftUnfiled();
    EXPECT_TRUE(waitUntil([this] { return counted(3) && pendingCount() == 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(counter(key_kovaProcessorJobsCompleted), 1);
    EXPECT_TRUE(entries(m_hot).isEmpty());
    EXPECT_TRUE(KOVA_JobProcessor::shared()->ticketsLeftUnfiled().isEmpty());
    EXPECT_EQ(runs(), 3);
}

// Kept as ran when renamed in its folder and while its folder cannot be read, also while
// another folder stands in its place; written anew with other content, it runs as new.
TEST_F(JobProcessorRoad, ATicketWrittenAnewAfterItRanUnfiledRunsAgainAsNew)
{
    defaults()->removeObjectForKey(key_kovaFolderJobsFailed);
    const QString away = m_hot + QStringLiteral(".away");
    const QString ticket = m_hot + QStringLiteral("/again.xml");
    const QString renamed = m_hot + QStringLiteral("/renamed.xml");
    QString listed = ticket;
    // Tried again, it is still the one ticket known as ran.
    const auto leftUnfiled = [&listed] {
        KOVA_JobProcessor::shared()->fileLeftUnfiled();
        return KOVA_JobProcessor::shared()->ticketsLeftUnfiled().keys() == QStringList{listed} && !KOVA_JobFolders::isProcessing();
    };
    drop(QStringLiteral("again.xml"), missingPackage);
    ASSERT_TRUE(waitUntil([&] { return runs() == 1 && leftUnfiled(); }, std::chrono::seconds(20)));
    // Offered under its new name before the next try at filing it follows the name.
    const auto offeredAgain = [this] {
        const qsizetype before = runs();
        return waitUntil([&] { return runs() > before && !KOVA_JobFolders::isProcessing(); }, std::chrono::seconds(20));
    };
    const std::pair<const char*, std::function<bool()>> changes[] = {
        {"its name in its folder", [&] { return QFile::rename(ticket, listed = renamed) && offeredAgain(); }},
        {"its name back", [&] { return QFile::rename(renamed, listed = ticket) && offeredAgain(); }},
        {"its folder moved away", [&] { return QDir().rename(m_hot, away); }},
        // Nothing is known of it while its folder is away: it is not filed as gone.
        {"its Failed folder chosen meanwhile", [&] {
             defaults()->setURL(QUrl::fromLocalFile(m_failed), key_kovaFolderJobsFailed);
             return true;
         }},
        {"another folder made in its place", [&] { return QDir().mkdir(m_hot); }},
        {"its Failed folder taken away", [&] {
             defaults()->removeObjectForKey(key_kovaFolderJobsFailed);
             return true;
         }},
        {"its folder back", [&] { return QDir().rmdir(m_hot) && QDir().rename(away, m_hot); }},
    };
    // A renamed ticket is offered under its new name, and only filed.
    const QString log = kova::test::loggedBy([&] {
        for (const auto& [change, make] : changes) {
            SCOPED_TRACE(change);
            ASSERT_TRUE(make());
            EXPECT_TRUE(waitUntil(leftUnfiled, std::chrono::seconds(20)));
        }
    });
    EXPECT_FALSE(log.contains(QStringLiteral("Job completed successfully?"))) << log.toStdString();
    // Renamed, it is held by this processor's own claim.
    EXPECT_FALSE(log.contains(QStringLiteral("claimed by another processor"))) << log.toStdString();
    EXPECT_EQ(counter(key_kovaProcessorJobsFailed), 0);
    const qsizetype offered = runs();
    m_folder->setEnabled(false);
    m_folder->setEnabled(true);
    drop(QStringLiteral("again.xml"), QByteArray(missingPackage).replace("NOSUCH", "NOSUCH2"));
    ASSERT_TRUE(waitUntil([&] { return runs() == offered + 1 && leftUnfiled(); }, std::chrono::seconds(20)));
    // Only the ticket as it is now is kept as ran.
    EXPECT_EQ(KOVA_UnfiledTickets::stored({m_hot}).size(), 1);
    defaults()->setURL(QUrl::fromLocalFile(m_failed), key_kovaFolderJobsFailed);
    KOVA_JobProcessor::shared()->fileLeftUnfiled();
    EXPECT_TRUE(waitUntil([this] { return counted(1) && pendingCount() == 0; }, std::chrono::seconds(20)));
    EXPECT_TRUE(KOVA_UnfiledTickets::stored({m_hot}).isEmpty());
    EXPECT_EQ(runs(), offered + 1);
}

// Recorded as ran before filing is tried, so that an end of the program in between does
// not run it again: the record is there when the filed name is stamped.
TEST_F(JobProcessorRoad, ATicketIsRecordedAsRanBeforeItIsFiled)
{
    std::atomic<bool> recordedWhenStamped = false;
    platform::WallClock::setNow([&recordedWhenStamped] {
        recordedWhenStamped = recordedWhenStamped || !entries(KOVA_UnfiledTickets::folder()).isEmpty();
        return QDateTime(QDate(2025, 3, 3), QTime(14, 5, 9));
    });
    drop(QStringLiteral("recorded.xml"), missingPackage);
    ASSERT_TRUE(waitUntil([this] { return counted(1); }, std::chrono::seconds(20)));
    EXPECT_TRUE(recordedWhenStamped);
    EXPECT_TRUE(entries(KOVA_UnfiledTickets::folder()).isEmpty());
}

// Each ticket file is one order: an identical ticket beside it, or a copy made of one
// that waits to be filed, runs once of its own; what is done to the file of a ticket that
// ran (its permissions, its dates, a new name, saving it again unchanged) never runs it again.
TEST_F(JobProcessorRoad, IdenticalTicketsAndACopyOfAnUnfiledOneEachRunOnce)
{
    defaults()->removeObjectForKey(key_kovaFolderJobsFailed);
    const auto leftUnfiled = [](const QStringList& names) {
        KOVA_JobProcessor::shared()->fileLeftUnfiled();
        QStringList listed = KOVA_JobProcessor::shared()->ticketsLeftUnfiled().keys();
        for (QString& path : listed)
            path = QFileInfo(path).fileName();
        return listed == names && !KOVA_JobFolders::isProcessing();
    };
    const QString log = kova::test::loggedBy([&] {
        drop(QStringLiteral("a.xml"), missingPackage);
        drop(QStringLiteral("b.xml"), missingPackage);
        ASSERT_TRUE(waitUntil([&] { return leftUnfiled({QStringLiteral("a.xml"), QStringLiteral("b.xml")}); },
                              std::chrono::seconds(20)));
        drop(QStringLiteral("c.xml"), missingPackage);
        ASSERT_TRUE(waitUntil([&] { return leftUnfiled({QStringLiteral("a.xml"), QStringLiteral("b.xml"), QStringLiteral("c.xml")}); },
                              std::chrono::seconds(20)));
        ASSERT_TRUE(QFile::setPermissions(m_hot + QStringLiteral("/a.xml"), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        ASSERT_EQ(::utime(QFile::encodeName(m_hot + QStringLiteral("/b.xml")).constData(), nullptr), 0);
        drop(QStringLiteral("a.xml"), missingPackage); // saved again unchanged, as a new file
        ASSERT_TRUE(QFile::rename(m_hot + QStringLiteral("/c.xml"), m_hot + QStringLiteral("/d.xml")));
        EXPECT_TRUE(waitUntil([&] { return leftUnfiled({QStringLiteral("a.xml"), QStringLiteral("b.xml"), QStringLiteral("d.xml")}); },
                              std::chrono::seconds(20)));
        defaults()->setURL(QUrl::fromLocalFile(m_failed), key_kovaFolderJobsFailed);
        KOVA_JobProcessor::shared()->fileLeftUnfiled();
        EXPECT_TRUE(waitUntil([this] { return counted(3) && pendingCount() == 0; }, std::chrono::seconds(20)));
    });
    EXPECT_EQ(log.count(QStringLiteral("Job completed successfully?")), 3) << log.toStdString();
    EXPECT_TRUE(entries(KOVA_UnfiledTickets::folder()).isEmpty());
}

// Identical tickets recorded as ran by an earlier start are each only filed, and a copy
// of them made meanwhile runs.
class JobProcessorRoadIdenticalRecorded : public JobProcessorRoad {
protected:
    void beforeTheFolderJoins() override
    {
        for (const char* name : {"a.xml", "b.xml", "copy.xml"})
            ASSERT_TRUE(kova::test::writeFile(m_hot + QLatin1Char('/') + QLatin1String(name), missingPackage));
        for (const char* name : {"a.xml", "b.xml"}) {
            const QString ticket = m_hot + QLatin1Char('/') + QLatin1String(name);
            ASSERT_TRUE(KOVA_UnfiledTickets::store(KOVA_UnfiledTickets::ofTicket(ticket, KOVA_UnfiledTickets::digestOf(ticket), {})));
        }
    }
};

TEST_F(JobProcessorRoadIdenticalRecorded, EachIsFiledAsItRanAndTheCopyRuns)
{
    ASSERT_TRUE(waitUntil([this] {
        KOVA_JobProcessor::shared()->fileLeftUnfiled();
        return counted(3) && pendingCount() == 0;
    }, std::chrono::seconds(20)));
    // Run, they would have failed for want of their package.
    EXPECT_EQ(entries(m_completed).size(), 2);
    EXPECT_EQ(entries(m_failed).size(), 1);
    EXPECT_TRUE(entries(KOVA_UnfiledTickets::folder()).isEmpty());
}

// The road once its folder's records were taken over (a moment after the folder joins),
// which removes the record of a ticket gone from it but never takes one of a ticket outside.
class JobProcessorRoadTakenOver : public JobProcessorRoad {
protected:
    void beforeTheFolderJoins() override
    {
        ASSERT_TRUE(kova::test::writeFile(m_incoming + QStringLiteral("/ran.xml"), missingPackage));
        m_digest = KOVA_UnfiledTickets::digestOf(m_incoming + QStringLiteral("/ran.xml"));
        ASSERT_TRUE(KOVA_UnfiledTickets::store({m_incoming, m_incoming + QStringLiteral("/ran.xml"), m_digest, {}, {}}));
        ASSERT_TRUE(KOVA_UnfiledTickets::store({m_hot, m_hot + QStringLiteral("/gone.xml"), "1:gone", {}, {}}));
        // A folder in the hot folder that is no job bundle holds no ticket of it.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(inPlainFolder()).path())
                    && kova::test::writeFile(inPlainFolder(), QByteArray(missingPackage).replace("NOSUCH", "NOSUCH3")));
        ASSERT_TRUE(KOVA_UnfiledTickets::store({m_hot, inPlainFolder(), KOVA_UnfiledTickets::digestOf(inPlainFolder()), {}, {}}));
    }
    void SetUp() override
    {
        JobProcessorRoad::SetUp();
        ASSERT_TRUE(waitUntil([] { return entries(KOVA_UnfiledTickets::folder()).size() == 2; }));
    }
    QByteArray m_digest;
    QString inPlainFolder() const { return m_hot + QStringLiteral("/Plain folder/inner.xml"); }
};

// A ticket that another processor of the folder recorded as ran is filed as it ran
// (here: succeeded), not run.
TEST_F(JobProcessorRoadTakenOver, ATicketRecordedAsRanElsewhereIsOnlyFiled)
{
    ASSERT_TRUE(KOVA_UnfiledTickets::store({m_hot, m_hot + QStringLiteral("/ran.xml"), m_digest, {}, {}}));
    drop(QStringLiteral("ran.xml"), missingPackage);
    ASSERT_TRUE(waitUntil([this] {
        KOVA_JobProcessor::shared()->fileLeftUnfiled();
        return counted(1);
    }, std::chrono::seconds(20)));
    EXPECT_EQ(entries(m_completed).size(), 1);
    EXPECT_TRUE(QFileInfo::exists(m_incoming + QStringLiteral("/ran.xml")));
    EXPECT_TRUE(QFileInfo::exists(inPlainFolder()));
    EXPECT_EQ(entries(KOVA_UnfiledTickets::folder()).size(), 2);
    // Passed over, they are removed once their tickets are gone.
    ASSERT_TRUE(QFile::remove(m_incoming + QStringLiteral("/ran.xml")) && QFile::remove(inPlainFolder()));
    EXPECT_TRUE(advanceUntil([] { return entries(KOVA_UnfiledTickets::folder()).isEmpty(); }));
}

// The road switched off, with a ticket recorded as ran that cannot be read when its folder
// joins (a link that loops stands in its place) beside the record of a ticket gone from a
// folder no longer enabled, which that take-over removes last.
class JobProcessorRoadUnreadableWhenTakenOver : public JobProcessorRoad {
protected:
    void beforeTheFolderJoins() override
    {
        defaults()->setBool(false, key_kovaProcessorIsRunning);
        ASSERT_TRUE(kova::test::writeFile(ran(), missingPackage));
        ASSERT_TRUE(KOVA_UnfiledTickets::store(KOVA_UnfiledTickets::ofTicket(ran(), KOVA_UnfiledTickets::digestOf(ran()), {})));
        ASSERT_TRUE(KOVA_UnfiledTickets::store({m_incoming, m_incoming + QStringLiteral("/gone.xml"), "1:gone", {}, {}}));
        ASSERT_TRUE(QFile::rename(ran(), aside()) && QFile::link(ran(), ran()));
    }
    QString ran() const { return m_hot + QStringLiteral("/ran.xml"); }
    QString aside() const { return m_incoming + QStringLiteral("/ran.xml"); }
};

// Kept by the take-over that could not read it, it is taken over at a later look once it
// reads: filed as it ran, without running, also while the processor is switched off.
TEST_F(JobProcessorRoadUnreadableWhenTakenOver, ItIsTakenOverOnceItReads)
{
    // The take-over has passed it over once the other record is gone; the ticket then
    // takes the link's place in one step.
    ASSERT_TRUE(waitUntil([] { return entries(KOVA_UnfiledTickets::folder()).size() == 1; }));
    ASSERT_EQ(std::rename(QFile::encodeName(aside()).constData(), QFile::encodeName(ran()).constData()), 0);
    EXPECT_TRUE(advanceUntil([this] { return counted(1); }));
    EXPECT_EQ(entries(m_completed).size(), 1);
}

// A ticket whose record cannot be kept says in its row that it may run again.
TEST_F(JobProcessorRoad, ATicketWhoseRecordCannotBeKeptSaysSo)
{
    defaults()->removeObjectForKey(key_kovaFolderJobsFailed);
    const QString records = KOVA_UnfiledTickets::folder();
    ASSERT_TRUE(QDir(records).removeRecursively() && QDir().mkpath(QFileInfo(records).path())
                && kova::test::writeFile(records, "a file, not a folder"));
    const QString ticket = m_hot + QStringLiteral("/unrecorded.xml");
    const auto reason = [&ticket] { return KOVA_JobProcessor::shared()->ticketsLeftUnfiled().value(ticket); };
    drop(QStringLiteral("unrecorded.xml"), missingPackage);
    ASSERT_TRUE(waitUntil([&] { return !reason().isEmpty() && !KOVA_JobFolders::isProcessing(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(reason().contains(QStringLiteral("may run again after a restart"))) << reason().toStdString();
    ASSERT_TRUE(QFile::remove(records));
    defaults()->setURL(QUrl::fromLocalFile(m_failed), key_kovaFolderJobsFailed);
    KOVA_JobProcessor::shared()->fileLeftUnfiled();
    EXPECT_TRUE(waitUntil([this] { return counted(1); }, std::chrono::seconds(20)));
}

// Every path under the folders, hidden ones too.
QStringList treeOf(const QStringList& folders)
{
    QStringList paths;
    for (const QString& folder : folders) {
        QDirIterator items(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (items.hasNext())
            paths.append(items.next());
    }
    paths.sort();
    return paths;
}

// A minute of retries on the replaceable clock: the job's end and the failure to file
// it are logged when it ran, then only a new reason, then the filing; and nothing is
// made under the work folders or beside the preferences while the ticket cannot be filed.
// A large ticket that stays as it was is not read again at each retry.
TEST_F(JobProcessorRoad, RetriesThatCannotFileAreSilentAndLeaveNothingBehind)
{
    const QString root = QFileInfo(m_hot).path();
    const QString ticket = m_hot + QStringLiteral("/stuck.xml");
    ASSERT_TRUE(kova::test::writeFile(root + QStringLiteral("/File"), "a file, not a folder"));
    defaults()->setURL(QUrl::fromLocalFile(root + QStringLiteral("/File/Failed")), key_kovaFolderJobsFailed);
    advanceUntil([] { return true; });
    const std::shared_ptr<platform::ManualClock> clock = m_clock;
    const auto reason = [&ticket] { return KOVA_JobProcessor::shared()->ticketsLeftUnfiled().value(ticket); };
    // Twelve retries, each one surely made, besides those the clock makes.
    const auto minuteOfRetries = [&clock] {
        for (int retry = 0; retry < 12; ++retry) {
            clock->advance(std::chrono::seconds(5));
            KOVA_JobProcessor::shared()->fileLeftUnfiled();
            kova::test::processMainQueue();
        }
    };
    const QStringList watched{root, platform::StandardPaths::path(platform::StandardPaths::Folder::Preferences)};
    constexpr qint64 padding = 8 * 1024 * 1024;
    QStringList before, after;
    qint64 readByRetries = 0;
    const QString log = kova::test::loggedBy([&] {
        drop(QStringLiteral("stuck.xml"), QByteArray(missingPackage).replace("</data>", "<!--" + QByteArray(padding, 'x') + "--></data>"));
        ASSERT_TRUE(advanceUntil([&] { return runs() == 1 && !reason().isEmpty() && !KOVA_JobFolders::isProcessing(); }));
        before = treeOf(watched);
        readByRetries = kova::test::bytesRead();
        minuteOfRetries();
        readByRetries = kova::test::bytesRead() - readByRetries;
        after = treeOf(watched);
        defaults()->removeObjectForKey(key_kovaFolderJobsFailed);
        ASSERT_TRUE(advanceUntil([&] { return reason() == QStringLiteral("No Failed folder is chosen."); }));
        minuteOfRetries();
        // A folder that is there but refuses the move: its path leaves no room for the name.
        QString refusing = root;
        while (refusing.size() < 4079)
            refusing += QLatin1Char('/') + QString(std::min<qsizetype>(200, 4080 - refusing.size() - 1), QLatin1Char('r'));
        ASSERT_TRUE(QDir().mkpath(refusing));
        defaults()->setURL(QUrl::fromLocalFile(refusing), key_kovaFolderJobsFailed);
        ASSERT_TRUE(advanceUntil([&] { return reason().startsWith(QStringLiteral("It could not be moved into ")); }));
        minuteOfRetries();
        defaults()->setURL(QUrl::fromLocalFile(m_failed), key_kovaFolderJobsFailed);
        ASSERT_TRUE(advanceUntil([this] { return counted(1); }));
        minuteOfRetries();
    });
    EXPECT_EQ(after, before);
    EXPECT_LT(readByRetries, 2 * padding);
    const struct {
        QString line;
        qsizetype times;
    } expected[] = {
        {QStringLiteral("Job completed successfully? No (error:"), 1},
        {QStringLiteral("Failed to move completed job to "), 1},
        {QStringLiteral("Failed to get key_kovaFolderJobsFailed"), 0},
        {QStringLiteral("%1 that ran is still not filed: ").arg(ticket), 2},
        {QStringLiteral("%1 that ran is still not filed: No Failed folder is chosen.\n").arg(ticket), 1},
        {QStringLiteral("%1 that ran is still not filed: It could not be moved into ").arg(ticket), 1},
        {QStringLiteral("%1 that ran is filed now\n").arg(ticket), 1},
    };
    for (const auto& each : expected)
        EXPECT_EQ(log.count(each.line), each.times) << each.line.toStdString() << "\n" << log.toStdString();
    EXPECT_EQ(runs(), 1);
}

// An operator deletes a ticket that ran in an earlier start and is not filed, and drops
// the same order again under another name; the new file gets the deleted one's inode, as
// ext4 hands it out again at once: it is a new order, and runs.
class JobProcessorRoadInodeReused : public JobProcessorRoad {
protected:
    void beforeTheFolderJoins() override
    {
        const QString ran = m_hot + QStringLiteral("/ran.xml");
        ASSERT_TRUE(kova::test::writeFile(m_incoming + QStringLiteral("/ran.xml"), missingPackage)
                    && QFile::rename(m_incoming + QStringLiteral("/ran.xml"), ran));
        ASSERT_TRUE(KOVA_UnfiledTickets::store(KOVA_UnfiledTickets::ofTicket(ran, KOVA_UnfiledTickets::digestOf(ran), {})));
        const ino_t inode = inodeOf(ran);
        ASSERT_TRUE(QFile::remove(ran));
        // New files until one gets the freed inode; the others are removed again.
        QStringList made;
        for (int attempt = 0; attempt < 64 && m_onTheInode.isEmpty(); ++attempt) {
            made.append(m_incoming + QStringLiteral("/again-%1.xml").arg(attempt));
            ASSERT_TRUE(kova::test::writeFile(made.last(), missingPackage));
            if (inodeOf(made.last()) == inode)
                m_onTheInode = made.takeLast();
        }
        for (const QString& other : std::as_const(made))
            QFile::remove(other);
        if (!m_onTheInode.isEmpty())
            ASSERT_TRUE(QFile::rename(m_onTheInode, m_hot + QStringLiteral("/again.xml")));
    }
    static ino_t inodeOf(const QString& path)
    {
        struct stat status {};
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : ino_t(0);
    }
    QString m_onTheInode;
};

TEST_F(JobProcessorRoadInodeReused, ATicketMadeOnTheInodeOfADeletedOneThatRanRuns)
{
    if (m_onTheInode.isEmpty())
        GTEST_SKIP() << "the file system gave no new file the deleted ticket's inode";
    // Run, it fails for want of its package; filed as the deleted one ran, it would be completed.
    ASSERT_TRUE(waitUntil([this] { return counted(1); }, std::chrono::seconds(20)));
    EXPECT_EQ(entries(m_failed).size(), 1);
    EXPECT_EQ(runs(), 1);
}

// A hot folder made anew, or moved away and back into place, while the processor runs is
// watched again within a few seconds: a ticket new to it runs.
TEST_F(JobProcessorRoad, AHotFolderMadeAnewOrBackInPlaceIsWatchedAgain)
{
    const QString away = m_hot + QStringLiteral(".away");
    const std::pair<const char*, std::function<bool()>> changes[] = {
        {"made anew", [&] { return QDir().rmdir(m_hot) && QDir().mkdir(m_hot); }},
        {"moved away", [&] { return QDir().rename(m_hot, away); }},
        {"back in place", [&] { return QDir().rename(away, m_hot); }},
    };
    int dropped = 0;
    for (const auto& [change, make] : changes) {
        SCOPED_TRACE(change);
        // Looked at once as it is, then changed.
        ASSERT_TRUE(advanceUntil([] { return true; }) && advanceUntil([] { return true; }) && advanceUntil([] { return true; }));
        ASSERT_TRUE(make());
        if (!QFileInfo(m_hot).isDir())
            continue;
        advanceUntil([] { return true; });
        drop(QStringLiteral("new-%1.xml").arg(++dropped), missingPackage);
        EXPECT_TRUE(advanceUntil([&] { return counted(dropped); }));
    }
}

constexpr const char* privateMountsVariable = "KOVA_PRIVATE_MOUNTS";

// The road in a private mount namespace, switched off, the clock standing until the test
// moves it: no look happens before. Its hot folder holds a ticket, which its watcher lists
// once it started.
class JobProcessorRoadMountedOver : public JobProcessorRoad {
protected:
    void beforeTheFolderJoins() override
    {
        m_clock = std::make_shared<platform::ManualClock>(platform::DispatchClock::current()->now());
        platform::DispatchClock::setCurrent(m_clock);
        defaults()->setBool(false, key_kovaProcessorIsRunning);
        ASSERT_TRUE(kova::test::writeFile(m_hot + QStringLiteral("/listed.xml"), missingPackage));
    }
};

// Runs only as a child of HotFolderMountedOver, in a mount namespace of its own: a local
// file system mounted on the watched hot folder before the first look (which its watcher
// does not see), holding a ticket
// that ran before and a new one, is watched and scanned again within one look: the one
// that ran is filed as it ran, the new one runs.
TEST_F(JobProcessorRoadMountedOver, ItsTicketsAreTakenOverAndRunAtTheNextLook)
{
    if (!qEnvironmentVariableIsSet(privateMountsVariable))
        GTEST_SKIP() << "runs as a child of HotFolderMountedOver, in a private mount namespace";
    ASSERT_TRUE(waitUntil([this] { return m_folder->jobs().size() == 1; }));
    const QByteArray mountPoint = QFile::encodeName(m_hot);
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "tmpfs cannot be mounted here: " << std::strerror(errno);
    const std::unique_ptr<const char, void (*)(const char*)> mounted(mountPoint.constData(), [](const char* path) {
        ::umount2(path, MNT_DETACH);
    });
    const QString ran = m_hot + QStringLiteral("/ran.xml");
    ASSERT_TRUE(kova::test::writeFile(ran, missingPackage));
    ASSERT_TRUE(KOVA_UnfiledTickets::store(KOVA_UnfiledTickets::ofTicket(ran, KOVA_UnfiledTickets::digestOf(ran), {})));
    ASSERT_TRUE(kova::test::writeFile(m_hot + QStringLiteral("/.new.xml"), QByteArray(missingPackage).replace("NOSUCH", "NOSUCH2"))
                && QFile::rename(m_hot + QStringLiteral("/.new.xml"), m_hot + QStringLiteral("/new.xml")));
    // Within one look the mounted folder is listed again: its ticket that ran is held back
    // as ran, the new one waits, and the one the mount hides is gone. Only then is the
    // processor switched on, so it cannot take the hidden ticket before the look.
    const auto listedAgain = [this] {
        const KOVA_JobFolders::Jobs jobs = m_folder->jobs();
        return jobs.size() == 1 && jobs.front()->documentURL().fileName() == QStringLiteral("new.xml");
    };
    EXPECT_TRUE(advanceUntil(listedAgain));
    defaults()->setBool(true, key_kovaProcessorIsRunning);
    EXPECT_TRUE(advanceUntil([this] { return counted(2); }));
    // Run, the one that ran would have failed for want of its package.
    EXPECT_EQ(entries(m_completed).size(), 1);
    EXPECT_EQ(entries(m_failed).size(), 1);
    EXPECT_EQ(runs(), 1);
    EXPECT_TRUE(entries(m_hot).isEmpty());
}

// Mounting needs a mount namespace of its own, which a process with threads cannot
// enter: the test runs in a child started by unshare(1), as root or mapped to root.
TEST(HotFolderMountedOver, IsWatchedAndScannedAgainAtTheNextLook)
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (kova::test::startsNoChildProcesses || unshare.isEmpty())
        GTEST_SKIP() << "starts a child process with unshare(1), which is not there or not allowed here";
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(privateMountsVariable), QStringLiteral("1"));
    const QString temporary = kova::test::sandboxRoot() + QStringLiteral("/children");
    QDir().mkpath(temporary);
    environment.insert(QStringLiteral("TMPDIR"), temporary);
    child.setProcessEnvironment(environment);
    QStringList arguments = ::geteuid() == 0 ? QStringList{QStringLiteral("-m")} : QStringList{QStringLiteral("-r"), QStringLiteral("-m")};
    arguments << QStringLiteral("--propagation") << QStringLiteral("private") << QCoreApplication::applicationFilePath()
              << QStringLiteral("--gtest_filter=JobProcessorRoadMountedOver.*");
    child.start(unshare, arguments);
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    if (!output.contains(QStringLiteral("[ RUN      ]")))
        GTEST_SKIP() << "no private mount namespace here: " << child.readAllStandardError().toStdString();
    if (output.contains(QStringLiteral("[  SKIPPED ]")))
        GTEST_SKIP() << output.section(QStringLiteral("Skipped\n"), 1, 1).section(QLatin1Char('\n'), 0, 0).toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[       OK ] JobProcessorRoadMountedOver."))) << output.toStdString();
}

// A folder mounted with bindfs, unmounted again at the end; skipped where FUSE cannot mount
// and where the test may start no child process.
class BindMount {
public:
    BindMount(const QString& source, const QString& mountPoint) : m_mountPoint(mountPoint)
    {
        if (!kova::test::startsNoChildProcesses && QFileInfo::exists(QStringLiteral("/dev/fuse"))
            && !QStandardPaths::findExecutable(QStringLiteral("bindfs")).isEmpty())
            m_mounted = QProcess::execute(QStringLiteral("bindfs"), {source, mountPoint}) == 0;
    }
    ~BindMount()
    {
        if (m_mounted && QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), m_mountPoint}) != 0)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_mountPoint});
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    bool isMounted() const { return m_mounted; }

private:
    QString m_mountPoint;
    bool m_mounted = false;
};

// A hot folder that is mounted while the processor runs, standing for a network share
// that comes up late: within a few seconds its ticket that ran is filed without running
// again, and a ticket another machine writes behind the mount, which no event announces
// here, runs.
TEST_F(JobProcessorRoad, AHotFolderMountedLateIsReadAndWhatOthersWriteThereRuns)
{
    const QString share = m_incoming + QStringLiteral("/share");
    ASSERT_TRUE(QDir().mkpath(share) && kova::test::writeFile(share + QStringLiteral("/ran.xml"), missingPackage));
    const BindMount mount(share, m_hot);
    if (!mount.isMounted())
        GTEST_SKIP() << "FUSE cannot mount here (no /dev/fuse, no bindfs, mounting refused, or a sanitised run)";
    const QString ran = m_hot + QStringLiteral("/ran.xml");
    ASSERT_TRUE(KOVA_UnfiledTickets::store(KOVA_UnfiledTickets::ofTicket(ran, KOVA_UnfiledTickets::digestOf(ran), {})));
    // Run, it would have failed for want of its package.
    ASSERT_TRUE(advanceUntil([this] { return counted(1); }));
    EXPECT_EQ(entries(m_completed).size(), 1);
    drop(QStringLiteral("new.xml"), missingPackage, share);
    ASSERT_TRUE(advanceUntil([this] { return counted(2); }));
    EXPECT_EQ(entries(m_failed).size(), 1);
    EXPECT_TRUE(entries(share).isEmpty());
}

// A local folder whose watcher could not start (the system's watches used up) hears of
// no ticket: it is listed at each look until its watcher runs.
TEST(HotFolderLook, ALocalFolderIsListedAtEachLookOnlyWhileNoWatcherRuns)
{
    QTemporaryDir root;
    const auto folder = std::make_shared<KOVA_JobFolders>(QStringLiteral("Unheard"), QUrl::fromLocalFile(root.path()));
    KOVA_HotFolderLook look;
    EXPECT_EQ(look.look({folder}).unheard.size(), 1);
    folder->configureJobsFolder();
    ASSERT_TRUE(waitUntil([&] { return folder->isWatching(); }));
    EXPECT_TRUE(look.look({folder}).unheard.isEmpty());
    folder->setEnabled(false);
}

// A share whose listing takes longer than the time between looks: while one listing of
// it waits or runs, the looks queue no other.
TEST(HotFolderLook, AFolderIsListedAgainOnlyOnceItsListingEnded)
{
    QTemporaryDir root;
    ASSERT_TRUE(kova::test::writeFile(root.filePath(QStringLiteral("slow.xml")), missingPackage));
    const auto folder = std::make_shared<KOVA_JobFolders>(QStringLiteral("Slow"), QUrl::fromLocalFile(root.path()));
    folder->configureJobsFolder();
    // Each listing reads the ticket, which it takes for no job: it waits until the test lets it go on.
    std::promise<void> slowness;
    const std::shared_future<void> goOn = slowness.get_future().share();
    const auto reads = std::make_shared<std::atomic<int>>(0);
    folder->configureFolder(QUrl::fromLocalFile(root.path()), KOVA_JobFolders::JobsKey, QStringLiteral("public.xml"),
                            [goOn, reads](const QUrl&) -> std::shared_ptr<KOVA_Job> {
                                ++*reads;
                                goOn.wait();
                                return nullptr;
                            }, nullptr);
    // The watcher's first listing is under way; the looks ask three times meanwhile.
    ASSERT_TRUE(waitUntil([&reads] { return *reads == 1; }));
    EXPECT_TRUE(folder->rescanJobsFolder());
    EXPECT_FALSE(folder->rescanJobsFolder());
    EXPECT_FALSE(folder->rescanJobsFolder());
    slowness.set_value();
    EXPECT_TRUE(waitUntil([&folder] { return folder->rescanJobsFolder(); }));
    EXPECT_TRUE(waitUntil([&reads] { return *reads == 3; }));
    folder->setEnabled(false);
}

TEST_F(JobProcessorRoad, DisablingAFolderTakesItsTicketsOffTheListAndEnablingRescansIt)
{
    defaults()->setBool(false, key_kovaProcessorIsRunning);
    drop(QStringLiteral("held.xml"), missingPackage);
    ASSERT_TRUE(waitUntil([] { return pendingCount() == 1; }, std::chrono::seconds(20)));
    m_folder->setEnabled(false);
    EXPECT_TRUE(waitUntil([] { return pendingCount() == 0; }));
    EXPECT_FALSE(m_folder->hasFileEvent());
    EXPECT_TRUE(m_folder->description().contains(QStringLiteral(">{DISabled;name='")));
    m_folder->setEnabled(true);
    EXPECT_TRUE(waitUntil([] { return pendingCount() == 1; }, std::chrono::seconds(20)));
}

TEST_F(JobProcessorRoad, JobBundlesAreMovedIntoTheDefaultFolderAndRunOtherFilesAreRefused)
{
    const auto folder = KOVA_JobFolders::defaultJobFolder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->name(), KOVA_JobFolders::OldProcessorFolderName);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(folder->jobsFolderURL().toLocalFile()).isDir(); }));
    const QString bundle = m_incoming + QStringLiteral("/Order 1001.kovajob");
    ASSERT_TRUE(platform::FileOperations::copyItem(examples + QStringLiteral("/../Tickets/Order 1001.kovajob"), bundle));
    QFile loose(m_incoming + QStringLiteral("/loose.xml"));
    ASSERT_TRUE(loose.open(QIODevice::WriteOnly) && loose.write(missingPackage) > 0);
    loose.close();
    platform::WallClock::setNow([] { return QDateTime(QDate(2025, 3, 3), QTime(14, 5, 9)); });
    const QStringList refused =
        KOVA_JobFolders::addJobFiles({QUrl::fromLocalFile(m_incoming + QStringLiteral("/loose.xml")), QUrl::fromLocalFile(bundle)});
    EXPECT_EQ(refused, QStringList{m_incoming + QStringLiteral("/loose.xml stays where it is: not a job bundle")});
    EXPECT_EQ(entries(m_incoming), QStringList{QStringLiteral("loose.xml")});
    ASSERT_TRUE(waitUntil([this] { return counted(1); }, std::chrono::seconds(30)));
    const QStringList filings = entries(m_completed) + entries(m_failed);
    EXPECT_EQ(filings, QStringList{QStringLiteral("Order 1001.20250303-140509.kovajob")});
    EXPECT_TRUE(QFileInfo::exists(m_completed + QLatin1Char('/') + filings.value(0) + QStringLiteral("/job.xml")));
}

// A bundle whose original climbs out of it is run from a working folder where the path
// names a real picture: nothing is copied, the line names the path, and the job is filed
// as failed.
TEST_F(JobProcessorRoad, ABundleWhoseOriginalClimbsOutCopiesNothingAndFails)
{
    const QString root = QFileInfo(m_hot).path();
    const QString out = root + QStringLiteral("/Out");
    const QString climbing = QStringLiteral("../../../elsewhere/secret.jpg");
    QImage secret(8, 8, QImage::Format_RGB32);
    secret.fill(Qt::red);
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/w/elsewhere")) && QDir().mkpath(root + QStringLiteral("/w/a/b/c")));
    ASSERT_TRUE(secret.save(root + QStringLiteral("/w/elsewhere/secret.jpg"), "JPEG"));
    const QString bundle = m_incoming + QStringLiteral("/Climb.kovajob");
    ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/images")));
    ASSERT_TRUE(writePostcardTicket(bundle, originalCopiedTo(out), climbing));

    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root + QStringLiteral("/w/a/b/c")));
    ASSERT_TRUE(QFileInfo(climbing).isFile());
    testing::internal::CaptureStderr();
    KOVA_JobFolders::addJobFiles({QUrl::fromLocalFile(bundle)});
    const bool done = waitUntil([this] { return counted(1); }, std::chrono::seconds(30));
    const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
    QDir::setCurrent(previous);
    ASSERT_TRUE(done);
    EXPECT_EQ(counter(key_kovaProcessorJobsFailed), 1);
    EXPECT_EQ(entries(m_failed).size(), 1);
    EXPECT_TRUE(entries(m_failed).value(0).startsWith(QStringLiteral("Climb.")));
    EXPECT_TRUE(entries(out).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("refused the path %1").arg(climbing))) << log.toStdString();
}

// A photo the ticket names that is found nowhere is no empty frame: nothing is delivered,
// the job is filed as failed, and the log names the photo.
TEST_F(JobProcessorRoad, APhotoFoundNowhereFailsItsJobAndIsNamed)
{
    const QString out = QFileInfo(m_hot).path() + QStringLiteral("/Out");
    const QString bundle = m_incoming + QStringLiteral("/Secret.kovajob");
    ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/Images")));
    ASSERT_TRUE(writePostcardTicket(bundle, drawnInto(out), QStringLiteral("secret.jpg")));
    const QString log = kova::test::loggedBy([&] {
        KOVA_JobFolders::addJobFiles({QUrl::fromLocalFile(bundle)});
        EXPECT_TRUE(waitUntil([this] { return counted(1); }, std::chrono::seconds(30)));
    });
    EXPECT_EQ(counter(key_kovaProcessorJobsFailed), 1);
    EXPECT_EQ(entries(m_failed).size(), 1);
    EXPECT_TRUE(entries(out).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("secret.jpg is not found: template Postcard is not drawn"))) << log.toStdString();
}

// A photo the ticket names that is found but cannot be read whole is no grey or empty
// frame: nothing is delivered, the job is filed as failed, and the log names the photo and
// why. A JPEG whose flaw loses no pixel is printed, and the flaw logged.
TEST_F(JobProcessorRoad, APhotoThatCannotBeReadWholeFailsItsJobAndIsNamed)
{
    const QByteArray jpeg = photo("JPEG");
    const QByteArray png = photo("PNG");
    const QByteArray bmp = photo("BMP");
    QByteArray noise(4096, '\0');
    QRandomGenerator(51).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    const struct {
        const char* name;
        QString file;
        QByteArray bytes;
        bool prints;
    } cases[] = {
        {"JPEG cut at 30 %", QStringLiteral("cut30.jpg"), jpeg.left(jpeg.size() * 3 / 10), false},
        {"JPEG cut at 90 %", QStringLiteral("cut90.jpg"), jpeg.left(jpeg.size() * 9 / 10), false},
        {"PNG cut at half", QStringLiteral("cut.png"), png.left(png.size() / 2), false},
        {"BMP cut at half", QStringLiteral("cut.bmp"), bmp.left(bmp.size() / 2), false},
        {"random bytes", QStringLiteral("noise.jpg"), noise, false},
        {"text named .jpg", QStringLiteral("note.jpg"), "Please print this one twice.\n", false},
        {"empty file", QStringLiteral("empty.jpg"), QByteArray(), false},
        {"stray bytes before a marker", QStringLiteral("camera.jpg"), withStrayBytes(jpeg), true},
    };
    const QString root = QFileInfo(m_hot).path();
    qint64 run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = root + QStringLiteral("/Out") + QString::number(run);
        const QString bundle = m_incoming + QStringLiteral("/Unreadable%1.kovajob").arg(run);
        ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/Images")));
        ASSERT_TRUE(kova::test::writeFile(bundle + QStringLiteral("/Images/") + c.file, c.bytes));
        ASSERT_TRUE(writePostcardTicket(bundle, drawnInto(out), c.file));
        const qsizetype failedBefore = entries(m_failed).size();
        const QString log = kova::test::loggedBy([&] {
            KOVA_JobFolders::addJobFiles({QUrl::fromLocalFile(bundle)});
            EXPECT_TRUE(waitUntil([this, run] { return counted(run + 1); }, std::chrono::seconds(30)));
        });
        ++run;
        EXPECT_EQ(entries(m_failed).size() - failedBefore, c.prints ? 0 : 1);
        EXPECT_EQ(entries(out).size(), c.prints ? 1 : 0);
        EXPECT_EQ(log.contains(QStringLiteral("the job's picture %1 cannot be read").arg(c.file)), !c.prints) << log.toStdString();
        EXPECT_EQ(log.contains(QStringLiteral("extraneous bytes")), c.prints) << log.toStdString();
    }
}

// A crafted raw file whose parsing crashes the raw developer, as a job's photo: the
// decoder that reads it dies in its place, the job is filed as failed naming the photo,
// and the processor goes on to print the next job.
TEST_F(JobProcessorRoad, ACraftedRawPhotoFailsItsJobAndTheNextJobPrints)
{
    const QString root = QFileInfo(m_hot).path();
    const QByteArray magics[] = {"IIRO", "IIRS", QByteArrayLiteral("IIU\0"), "MMOR"};
    qint64 run = 0;
    const auto drop = [&](const QString& name, const QString& file, const QByteArray& bytes) {
        const QString bundle = m_incoming + QStringLiteral("/%1%2.kovajob").arg(name).arg(run);
        const QString out = root + QStringLiteral("/Out") + QString::number(run);
        EXPECT_TRUE(QDir().mkpath(bundle + QStringLiteral("/Images")));
        EXPECT_TRUE(kova::test::writeFile(bundle + QStringLiteral("/Images/") + file, bytes));
        EXPECT_TRUE(writePostcardTicket(bundle, drawnInto(out), file));
        const QString log = kova::test::loggedBy([&] {
            KOVA_JobFolders::addJobFiles({QUrl::fromLocalFile(bundle)});
            EXPECT_TRUE(waitUntil([this, run] { return counted(run + 1); }, std::chrono::seconds(30)));
        });
        ++run;
        return std::pair(entries(out).size(), log);
    };
    for (const QByteArray& magic : magics) {
        SCOPED_TRACE(magic.toStdString());
        const auto [delivered, log] = drop(QStringLiteral("Crafted"), QStringLiteral("IMG_1.ORF"), kova::test::rawWithPatternPastTheEnd(magic));
        EXPECT_EQ(delivered, 0);
        EXPECT_TRUE(log.contains(QStringLiteral("the job's picture IMG_1.ORF cannot be read"))) << log.toStdString();
    }
    EXPECT_EQ(entries(m_failed).size(), std::size(magics));
    EXPECT_EQ(drop(QStringLiteral("Plain"), QStringLiteral("plain.jpg"), photo("JPEG")).first, 1);
}

// A link swapped in for a bundle's photo or package file after every look at its path, at
// the moment it is opened, is not followed: the open beneath the bundle refuses it, nothing
// from outside is drawn, copied or read, and the job is filed as failed, although the path
// shows the bundle's own file again by then.
TEST_F(JobProcessorRoad, ALinkSwappedInAtTheOpenIsNotFollowedAndFailsTheJob)
{
    const QString root = QFileInfo(m_hot).path();
    const QString elsewhere = root + QStringLiteral("/w/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere) && kova::test::writeFile(elsewhere + QStringLiteral("/pic.jpg"), photo("JPEG", 99)));
    const auto package = [](const QString& destinations) {
        return QStringLiteral("<package type=\"KOVA_Package\" version=\"1.0\" plucode=\"SWAP\" name=\"Swap\">"
                              "<template name=\"Postcard\"><filepath>Postcard.xml</filepath></template>"
                              "<output name=\"card\" size=\"{600, 400}\">%1</output></package>")
            .arg(destinations)
            .toUtf8();
    };
    ASSERT_TRUE(kova::test::writeFile(elsewhere + QStringLiteral("/card.xml"), package(drawnInto(root + QStringLiteral("/OutElsewhere")))));
    const QByteArray looked = "<data type=\"kova_job\" version=\"1.0\"><package plucode=\"SWAP\" name=\"Swap\">"
                              "<image1>pic.jpg</image1></package></data>";
    const struct {
        const char* name;
        QString entry; // in the bundle
        QString refusal;
        bool inlinePackage;
        QString (*destination)(const QString& folder);
    } cases[] = {
        {"photo drawn", QStringLiteral("Images/pic.jpg"), QStringLiteral("refused the picture "), true, drawnInto},
        {"original copied", QStringLiteral("Images/pic.jpg"), QStringLiteral("the original picture is not copied: "), true, originalCopiedTo},
        {"package file read", QStringLiteral("Packages/card.xml"), QStringLiteral("Packages/card.xml: leads out of the folder"), false, drawnInto},
    };
    qint64 run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = root + QStringLiteral("/Out") + QString::number(run);
        const QString bundle = m_incoming + QStringLiteral("/Swapped%1.kovajob").arg(run);
        ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/Images")) && QDir().mkpath(bundle + QStringLiteral("/Packages")));
        ASSERT_TRUE(kova::test::writeFile(bundle + QStringLiteral("/Images/pic.jpg"), photo("JPEG")));
        ASSERT_TRUE(kova::test::writeFile(bundle + QStringLiteral("/Packages/card.xml"), package(c.destination(out))));
        ASSERT_TRUE(c.inlinePackage ? writePostcardTicket(bundle, c.destination(out), QStringLiteral("pic.jpg"))
                                    : kova::test::writeFile(bundle + QStringLiteral("/job.xml"), looked));
        const kova::test::LinkSwappedInAtTheOpen swapped(c.entry, elsewhere + QLatin1Char('/') + QFileInfo(c.entry).fileName());
        const qsizetype failedBefore = entries(m_failed).size();
        const QString log = kova::test::loggedBy([&] {
            KOVA_JobFolders::addJobFiles({QUrl::fromLocalFile(bundle)});
            EXPECT_TRUE(waitUntil([this, run] { return counted(run + 1); }, std::chrono::seconds(30)));
        });
        ++run;
        EXPECT_GE(swapped.swaps(), 1);
        EXPECT_EQ(entries(m_failed).size() - failedBefore, 1);
        EXPECT_TRUE(entries(out).isEmpty() && entries(root + QStringLiteral("/OutElsewhere")).isEmpty());
        EXPECT_TRUE(log.contains(c.refusal)) << log.toStdString();
    }
}

// Links in a bundle: one leading out (a picture, the images folder, the templates folder)
// has nothing from outside read, drawn or copied, names the entry and files the job as
// failed; one that stays inside the bundle, and an absolute picture, still run.
TEST_F(JobProcessorRoad, LinksLeadingOutOfABundleDeliverNothingAndFailLinksInsideRun)
{
    const QString root = QFileInfo(m_hot).path();
    const QString elsewhere = root + QStringLiteral("/w/elsewhere");
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(QDir().mkpath(elsewhere) && picture.save(elsewhere + QStringLiteral("/photo.jpg"), "JPEG"));
    using kova::test::BundleLink;
    const auto linked = [&](BundleLink link, const QString& folder = QStringLiteral("images"),
                            const QString& name = QStringLiteral("photo.jpg"), const QString& outside = {}) {
        return [=, &picture](const QString& bundle) {
            ASSERT_TRUE(kova::test::layBundleLink(link, bundle, folder, name, outside.isEmpty() ? elsewhere + QStringLiteral("/photo.jpg") : outside,
                                                  [&picture](const QString& path) {
                                                      return QDir().mkpath(QFileInfo(path).path()) && picture.save(path, "JPEG");
                                                  }));
        };
    };
    // The drawing names the entry it refused, the copy the name the ticket gave.
    const QStringList pictureRefused{QStringLiteral(".kovajob/images/photo.jpg of layer"),
                                     QStringLiteral("refused the path photo.jpg: it leads out of the job folder")};
    const struct {
        QString name;
        std::function<void(const QString& bundle)> layout;
        QString image1;
        QStringList refusals; // none: the job runs
    } cases[] = {
        {nameOf(BundleLink::PictureLinkedOut), linked(BundleLink::PictureLinkedOut), QStringLiteral("photo.jpg"), pictureRefused},
        {nameOf(BundleLink::ImagesFolderLinkedOut), linked(BundleLink::ImagesFolderLinkedOut), QStringLiteral("photo.jpg"), pictureRefused},
        {nameOf(BundleLink::PictureLinkedInside), linked(BundleLink::PictureLinkedInside), QStringLiteral("photo.jpg"), {}},
        {nameOf(BundleLink::ImagesFolderLinkedInside), linked(BundleLink::ImagesFolderLinkedInside), QStringLiteral("photo.jpg"), {}},
        {QStringLiteral("absolute picture elsewhere"), [](const QString& bundle) { ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/images"))); },
         elsewhere + QStringLiteral("/photo.jpg"), {}},
        // The lab's own templates folder reached from the bundle is no template of the bundle.
        {QStringLiteral("templates folder linked out"),
         linked(BundleLink::ImagesFolderLinkedOut, QStringLiteral("Templates"), QStringLiteral("Postcard.xml"), examples + QStringLiteral("/Templates/Postcard.xml")),
         elsewhere + QStringLiteral("/photo.jpg"), {QStringLiteral("refused the template path Postcard.xml: it leads out of the job folder")}},
    };
    qint64 run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const bool runs = c.refusals.isEmpty();
        const QString out = root + QStringLiteral("/Out") + QString::number(run);
        const QString name = QStringLiteral("Linked%1").arg(run);
        const QString bundle = m_incoming + QLatin1Char('/') + name + QStringLiteral(".kovajob");
        ASSERT_TRUE(QDir().mkpath(bundle));
        c.layout(bundle);
        ASSERT_TRUE(writePostcardTicket(bundle, drawnInto(out) + originalCopiedTo(out), c.image1));
        const qsizetype failedBefore = entries(m_failed).size();
        testing::internal::CaptureStderr();
        KOVA_JobFolders::addJobFiles({QUrl::fromLocalFile(bundle)});
        const bool done = waitUntil([this, run] { return counted(run + 1); }, std::chrono::seconds(30));
        const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
        ++run;
        ASSERT_TRUE(done);
        EXPECT_EQ(entries(m_failed).size() - failedBefore, runs ? 0 : 1);
        EXPECT_EQ(entries(out).size(), runs ? 2 : 0) << entries(out).join(' ').toStdString();
        for (const QString& refusal : c.refusals)
            EXPECT_TRUE(log.contains(refusal)) << refusal.toStdString() << "\n" << log.toStdString();
        EXPECT_EQ(log.contains(QStringLiteral("leads out of the job folder")), !runs) << log.toStdString();
    }
}

TEST(JobFolders, BuiltInFoldersAndTheJobTypesOfAFolderListReadAgain)
{
    const auto builtIns = KOVA_JobFolders::builtInFolders();
    ASSERT_EQ(builtIns.size(), 2);
    const auto oldProcessor = std::dynamic_pointer_cast<KOVA_JobFolders>(builtIns.at(0));
    const auto wrenlow = std::dynamic_pointer_cast<KOVA_JobFolders>(builtIns.at(1));
    EXPECT_EQ(oldProcessor->name(), KOVA_JobFolders::OldProcessorFolderName);
    EXPECT_TRUE(oldProcessor->enabled() && oldProcessor->hasFixedName() && oldProcessor->addJobsPendingPathComponents());
    EXPECT_EQ(oldProcessor->jobFileUTType(), QStringLiteral("com.morvanta.kova.job"));
    EXPECT_TRUE(oldProcessor->jobsFolderURL().toLocalFile().endsWith(
        QStringLiteral("/opt/KOVA OS X Share Folder/Kova-Processor Folder ƒ/Jobs/Pending")));
    EXPECT_TRUE(wrenlow->enabled());
    EXPECT_EQ(wrenlow->jobFileUTType(), QStringLiteral("public.xml"));
    EXPECT_EQ(wrenlow->URL().toLocalFile(), QDir::homePath() + QStringLiteral("/Wrenlow/Prints"));

    // Saved before: every folder but the old processor folder takes XML tickets.
    const auto old = std::make_shared<KOVA_JobFolders>(KOVA_JobFolders::OldProcessorFolderName, QUrl::fromLocalFile(QDir::homePath()));
    const auto other = std::make_shared<KOVA_JobFolders>(QStringLiteral("Bundles"), QUrl::fromLocalFile(QDir::homePath()));
    platform::Error error;
    const QByteArray saved = platform::KeyedArchiver::archivedDataWithRootObject(
        QVariantList{platform::Archivable::toVariant(old), platform::Archivable::toVariant(other)}, &error);
    ASSERT_FALSE(saved.isEmpty()) << error.description().toStdString();
    const QString key = KOVA_JobFolders::classSide().keyForSavedFolderSets();
    defaults()->setObject(saved, key);
    const auto loaded = KOVA_JobFolders::arrangedLoadedList(KOVA_JobFolders::classSide().folderSetsFromSavedData());
    ASSERT_EQ(loaded.size(), 2);
    const auto readOld = std::dynamic_pointer_cast<KOVA_JobFolders>(loaded.at(0));
    const auto readOther = std::dynamic_pointer_cast<KOVA_JobFolders>(loaded.at(1));
    ASSERT_TRUE(readOld && readOther);
    EXPECT_TRUE(readOld->addJobsPendingPathComponents() && readOld->hasFixedName());
    EXPECT_EQ(readOld->jobFileUTType(), QStringLiteral("com.morvanta.kova.job"));
    EXPECT_EQ(readOther->jobFileUTType(), QStringLiteral("public.xml"));
    EXPECT_FALSE(readOther->hasFixedName());
    defaults()->removeObjectForKey(key);
}

TEST(JobFiling, StampsOfEarlierFilingsAreReplacedAndNumbersFollowTheStamp)
{
    const QString stamp = QStringLiteral("20250303-140509");
    const struct {
        QString name;
        int number;
        QString filed;
    } cases[] = {
        {QStringLiteral("order.xml"), 0, QStringLiteral("order.20250303-140509.xml")},
        {QStringLiteral("order.20250101-101010.xml"), 0, QStringLiteral("order.20250303-140509.xml")},
        {QStringLiteral("order.20250101-101010-3.20240101-000000.xml"), 0, QStringLiteral("order.20250303-140509.xml")},
        {QStringLiteral("order.backup.xml"), 0, QStringLiteral("order.backup.20250303-140509.xml")},
        {QStringLiteral("order.19990101-101010.xml"), 0, QStringLiteral("order.19990101-101010.20250303-140509.xml")},
        {QStringLiteral("Order 1001.kovajob"), 2, QStringLiteral("Order 1001.20250303-140509-2.kovajob")},
        {QStringLiteral("order"), 0, QStringLiteral("order.20250303-140509")},
    };
    for (const auto& each : cases)
        EXPECT_EQ(KOVA_JobFiling::filedName(each.name, stamp, each.number), each.filed) << each.name.toStdString();
}

// A name too long to take the stamp gives up the end of its base, between characters.
TEST(JobFiling, LongNamesAreShortenedToFitAndTheirStampIsStillRecognised)
{
    const QString stamp = QStringLiteral("20250303-140509");
    const QString later = QStringLiteral("20260101-000000");
    const struct {
        QString name;
        int number;
        QString extension;
    } cases[] = {
        {QString(246, QLatin1Char('L')) + QStringLiteral(".xml"), 0, QStringLiteral(".xml")},
        {QString(123, QChar(0x00e9)) + QStringLiteral(".xml"), 12, QStringLiteral(".xml")},
        {QStringLiteral("\U0001F600").repeated(61) + QStringLiteral(".kovajob"), 0, QStringLiteral(".kovajob")},
        {QString(235, QChar(0x4e00)).left(80) + QStringLiteral(".20250101-101010.xml"), 999, QStringLiteral(".xml")},
        {QStringLiteral("o.") + QString(250, QLatin1Char('x')), 0, {}},
    };
    for (const auto& each : cases) {
        const QString filed = KOVA_JobFiling::filedName(each.name, stamp, each.number);
        SCOPED_TRACE(filed.toStdString());
        EXPECT_LE(filed.toUtf8().size(), 255);
        EXPECT_TRUE(filed.isValidUtf16());
        EXPECT_EQ(filed.front(), each.name.front());
        EXPECT_TRUE(filed.contains(QLatin1Char('.') + stamp));
        EXPECT_TRUE(filed.endsWith(each.extension));
        // Filed again, it takes the new stamp in place of the old one.
        const QString again = KOVA_JobFiling::filedName(filed, later);
        EXPECT_TRUE(again.contains(QLatin1Char('.') + later) && !again.contains(stamp)) << again.toStdString();
    }
}

TEST_F(JobProcessorRoad, ATicketWithALongNameIsFiledAndNotRunAgain)
{
    const QString name = QString(246, QLatin1Char('L')) + QStringLiteral(".xml");
    drop(name, missingPackage);
    ASSERT_TRUE(waitUntil([this] { return counted(1); }, std::chrono::seconds(20)));
    const QStringList filed = entries(m_failed);
    ASSERT_EQ(filed.size(), 1);
    EXPECT_TRUE(filed.first().startsWith(QStringLiteral("LLL")) && filed.first().endsWith(QStringLiteral(".20250303-140509.xml")))
        << filed.first().toStdString();
    EXPECT_TRUE(entries(m_hot).isEmpty());
    // Watched anew, as at the next start: nothing is left to run.
    m_folder->setEnabled(false);
    m_folder->setEnabled(true);
    EXPECT_TRUE(waitUntil([] { return pendingCount() == 0; }));
    kova::test::processMainQueue();
    EXPECT_EQ(runs(), 1);
}

} // namespace

namespace {

// Filing moves the ticket and counts it, or leaves both alone.
TEST(JobFiling, ATicketThatCannotBeMovedStaysAndIsNotCounted)
{
    const QString root = QDir::home().filePath(QStringLiteral("filing-") + QUuid::createUuid().toString(QUuid::Id128));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Completed")));
    const struct {
        QString folder; // none: no preference
        bool filed;
        QString whyNot;
        bool goneFirst = false; // filed by another processor meanwhile: it left, not counted here
    } cases[] = {
        {QString(), false, QStringLiteral("No Completed folder is chosen.")},
        {root + QStringLiteral("/Missing"), false, QStringLiteral("The Completed folder %1/Missing does not exist.").arg(root)},
        {root + QStringLiteral("/Completed"), true, QString()},
        {root + QStringLiteral("/Completed"), true, QString(), true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.folder.toStdString());
        const QString ticket = root + QStringLiteral("/order.xml");
        QFile file(ticket);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(missingPackage) > 0);
        file.close();
        const auto job = KOVA_Job::instanceWithXMLObject(QUrl::fromLocalFile(ticket));
        ASSERT_TRUE(job);
        each.folder.isNull() ? defaults()->removeObjectForKey(key_kovaFolderJobsCompleted)
                             : defaults()->setURL(QUrl::fromLocalFile(each.folder), key_kovaFolderJobsCompleted);
        defaults()->setInteger(7, key_kovaProcessorJobsCompleted);
        if (each.goneFirst)
            ASSERT_TRUE(QFile::remove(ticket));
        QString whyNot;
        EXPECT_EQ(KOVA_JobFiling::fileJob(*job, {}, &whyNot), each.filed);
        EXPECT_EQ(whyNot, each.whyNot);
        EXPECT_EQ(QFileInfo::exists(ticket), !each.filed);
        EXPECT_EQ(defaults()->integerForKey(key_kovaProcessorJobsCompleted), each.filed && !each.goneFirst ? 8 : 7);
    }
    defaults()->removeObjectForKey(key_kovaFolderJobsCompleted);
}

// A freed picture-sized block must leave the process: glibc's own threshold grows past
// it once a larger block was freed, and the heap would keep it.
TEST(JobProcessorMemory, PictureSizedBlocksAreMappedOnTheirOwnAfterLargerOnesWereFreed)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator replaces the heap";
#endif
    KOVA_JobProcessor::handBackLargeBlocks();
    void* volatile larger = std::malloc(16 << 20);
    std::free(larger);
    const size_t mappedBefore = mallinfo2().hblks;
    void* volatile picture = std::malloc(8 << 20);
    const size_t mappedWhile = mallinfo2().hblks;
    std::free(picture);
    EXPECT_EQ(mappedWhile, mappedBefore + 1);
}

} // namespace
