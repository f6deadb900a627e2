/*
 * Tests for the print-centre delivery. Each test works on a job bundle "Order.kovajob" whose
 * ticket names /photos/IMG_1.JPG, a scratch hot folder stored in the Pressoria defaults suite, and
 * a clock and time zone fixed to UTC. outputTo builds an output with one printer destination, and
 * deliver hands it a 40 x 30 red picture. The test then checks the hot folder, the durable
 * pictures folder and the temporary folder. Two rename hooks are plain functions with global
 * state, so a test sets that state, installs the hook around a delivery, and then resets it with
 * nullptr.
 */
#include "workflow/delivery/KOVA_OutputPrintCentreDelivery.h"

#include "../core/ImageTestPictures.h"
#include "FileFixtures.h"
#include "FixedTimeZone.h"
#include "HostileFiles.h"
#include "PythonReader.h"
#include "XmlElements.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/WallClock.h"
#include "platform/files/FileOperations.h"
#include "platform/plist/KeyedUnarchiver.h"
#include "platform/plist/PropertyList.h"
#include "printing/pages/PrintPageClasses.h"
#include "printing/pages/ZORVAK_PrintPage.h"
#include "workflow/jobs/KOVA_Job.h"
#include "workflow/outputs/KOVA_Output.h"
#include "workflow/packages/KOVA_Package.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>

using kova::test::entriesOf;
using kova::test::readFile;
using platform::Error;
using Delivery = KOVA_OutputPrintCentreDelivery;

namespace {

// The fixed clock's 10:15:30.123 as it appears in delivered names, with the fraction written as
// five digits.
const QString Stamp = QStringLiteral("2026-12-08_10-15-30.12300");
// This is a global because a hook passed as a function pointer cannot capture. It must be set
// before the hook is installed, since an empty prefix compares equal to every target and every
// rename would be refused.
QByteArray failedRenameTarget; // the hot folder, for the rename that refuses to move into it

// Refuses only renames into the hot folder and passes every other rename to the real no-replace
// rename. Staging and the pictures folder therefore still work, and the failure strikes at the
// final move.
int refusingRenameIntoHotFolder(const char* from, const char* to)
{
    // The error is returned as the hook's result, and the "move refused" case expects EACCES back
    // as the report's code.
    return std::strncmp(to, failedRenameTarget.constData(), failedRenameTarget.size()) == 0
        ? EACCES
        : platform::FileOperations::systemRenameNoReplace(from, to);
}

// What the durable folder of pictures held, staging aside, when a file was renamed into it,
// and how big that file was.
struct PictureArrival {
    // Only names that do not start with a dot, so hidden staging files do not count as visible.
    QStringList visibleBefore;
    // The source's size just before the rename; if it equals the final file's size, the file was
    // complete before it became visible.
    qint64 size;
};
// Cleared by the test before the hook is installed.
QList<PictureArrival> pictureArrivals;

// Records only renames into the pictures folder, then forwards every rename so the delivery goes
// on unchanged.
int recordingRenameIntoPictures(const char* from, const char* to)
{
    const QString folder = Delivery::printPicturesFolderPath();
    // The trailing "/" keeps a sibling folder whose name merely begins with the same text from
    // being counted.
    if (QFile::decodeName(to).startsWith(folder + "/"))
        pictureArrivals.append({entriesOf(folder).filter(QRegularExpression("^[^.]")), QFileInfo(QFile::decodeName(from)).size()});
    return platform::FileOperations::systemRenameNoReplace(from, to);
}

using Report = std::pair<bool, Error>;

// A job bundle whose "image1" is IMG_1.JPG, an output of its package with one printer
// destination, Pressoria's hot folder, and a fixed clock in UTC.
class KOVA_OutputPrintCentreDeliveryTest : public ::testing::Test {
protected:
    // The clock is set first so every stamp is fixed. The durable pictures folder is removed
    // because it outlives a test, and pictures left from another test would show up in
    // leftovers().
    void SetUp() override
    {
        platform::WallClock::setNow([] { return QDateTime(QDate(2026, 12, 8), QTime(10, 15, 30, 123), Qt::UTC); });
        ASSERT_TRUE(QDir().mkpath(hot) && QDir().mkpath(scratch.path("Order.kovajob")));
        pressoria->setURL(QUrl::fromLocalFile(hot), Delivery::HotFolderKey);
        platform::FileOperations::removeItem(Delivery::printPicturesFolderPath());
        // The original need not exist; the picture comes from deliver, and this path only feeds
        // the delivered names, which begin "IMG_1.JPG_".
        const QString ticket = QStringLiteral("<data type=\"kova_job\" version=\"1.0\"><image1>/photos/IMG_1.JPG</image1></data>");
        ASSERT_TRUE(kova::test::writeFile(scratch.path("Order.kovajob/job.xml"), ticket.toUtf8()));
        // The job is loaded from the file so that it has a folder, the bundle, against which a
        // destination's relative <filepath> such as "print.plist" is resolved.
        job = KOVA_Job::instanceWithXMLObject(QUrl::fromLocalFile(scratch.path("Order.kovajob/job.xml")));
        ASSERT_TRUE(job);
        package->setJob(job);
    }
    // The defaults suite outlives the test, so the hot folder key is removed here.
    void TearDown() override
    {
        platform::WallClock::setNow(nullptr);
        pressoria->removeObjectForKey(Delivery::HotFolderKey);
    }

    // A null label leaves destinationLabel out of the destination's values; a non-null one is
    // inserted into a copy of the values, and the copy is set back as a whole.
    KOVA_Output::Pointer outputTo(const QString& settings, const QString& label = {})
    {
        auto output = KOVA_Output::initWithNode(kova::test::rootElement(
            QStringLiteral("<output><destination type=\"printer\">%1</destination></output>").arg(settings).toUtf8().constData()));
        output->setPackage(package);
        if (!label.isNull()) {
            const auto destination = output->destinations().first();
            QVariantMap values = destination->valuesDict();
            values.insert(QStringLiteral("destinationLabel"), label);
            destination->setValuesDict(values);
        }
        return output;
    }

    // The report starts as a failure reading "no report" and is read as soon as deliver returns.
    // Only a callback made during the call counts; a missing callback shows up as failure.
    Report deliver(const KOVA_Output::Pointer& output)
    {
        Report report{false, Error{"none", 0, "no report"}};
        delivery.deliver(*output, kova::test::solid(40, 30, kova::test::red), output->destinations().first(),
                         [&](bool success, const Error& error) { report = {success, error}; });
        return report;
    }

    // After a bundle delivery or a failure, both folders should be empty; a page delivery keeps
    // its picture in the pictures folder.
    QStringList leftovers() const
    {
        return entriesOf(Delivery::temporaryDirectoryURL().toLocalFile()) + entriesOf(Delivery::printPicturesFolderPath());
    }

    // Makes the local zone UTC, so the stamp does not depend on the machine's zone.
    FixedTimeZone zone{"UTC"};
    kova::test::ScratchFolder scratch;
    const QString hot = scratch.path("Hot");
    std::shared_ptr<platform::UserDefaults> pressoria = platform::UserDefaults::initWithSuiteName(Delivery::PressoriaSuiteName);
    std::shared_ptr<KOVA_Job> job;
    KOVA_Package::Pointer package = KOVA_Package::init();
    Delivery delivery;
};

} // namespace

// With <copies>0</copies> the computed settings carry printQuantity 1. When the "overlaid" case
// adds <copies>3</copies> after this, the later element wins and printQuantity becomes 3.
const QString Computed = QStringLiteral("<printer>2</printer><mediaType>3</mediaType><cutInHalf>1</cutInHalf><copies>0</copies>");
// Settings naming a printer model and paper without printer and mediaType give an archived print
// page rather than a bundle.
const QString DNP = QStringLiteral("<model>DS620</model><papersize>dnp6x4</papersize><gravity>resizeAspect</gravity>");

// A bundle arrives whole: the picture and its settings inside, nothing left behind.
TEST_F(KOVA_OutputPrintCentreDeliveryTest, bundlesCarryThePictureAndItsSettings)
{
    // The bundle's own settings file. In the "overlaid" case its printer 9 is replaced by the
    // computed 2, while its ribbon is kept.
    const QByteArray settingsFile = platform::PropertyList::toData(QVariantMap{{"printer", 9}, {"ribbon", "glossy"}});
    // QMap::insert of a whole map overwrites matching keys, so computed values win over the base
    // taken from the settings file. inputImages names the bundle's picture by file name only.
    const auto computed = [](const QString& name, qint64 quantity, const QString& label, const QString& gravity,
                             QVariantMap base = {}) {
        base.insert(QVariantMap{{"printer", 2}, {"mediaType", 3}, {"cutInHalf", 1}, {"printQuantity", quantity},
                                {"destinationLabel", label}, {"imageGravity", gravity}, {"inputImages", QVariantList{name + ".jpeg"}}});
        return base;
    };
    // A paper name leads into no other folder.
    const QString sixByEight = "IMG_1.JPG_..:6x8_" + Stamp, image = "IMG_1.JPG_image_" + Stamp;
    const struct {
        const char* name;
        QString settings, label, bundle;
        QVariantMap plist; // empty: the job's file copied unchanged
    } cases[] = {
        {"computed", Computed + "<papersize>../6x8</papersize><gravity>resizeAspect</gravity>", "Counter 2", sixByEight,
         computed(sixByEight, 1, "Counter 2", "resizeAspect")},
        {"overlaid", Computed + "<copies>3</copies><filepath>print.plist</filepath>", {}, image,
         computed(image, 3, "", "resizeAspectFill", {{"ribbon", "glossy"}})},
        {"copied", "<printer>2</printer><mediaType>3</mediaType><filepath>print.plist</filepath>", {}, image, {}},
    };
    // Written into the bundle, where <filepath>print.plist</filepath> finds it.
    ASSERT_TRUE(kova::test::writeFile(scratch.path("Order.kovajob/print.plist"), settingsFile));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Report report = deliver(outputTo(c.settings, c.label));
        EXPECT_TRUE(report.first) << report.second.description().toStdString();
        // A single entry named after the picture plus ".kovaprintjob" shows that staging left
        // nothing else in the hot folder.
        EXPECT_EQ(entriesOf(hot), QStringList{c.bundle + ".kovaprintjob"});
        const QString contents = hot + "/" + c.bundle + ".kovaprintjob/Contents/";
        EXPECT_EQ(entriesOf(contents), QStringList({c.bundle + ".jpeg", c.bundle + ".plist"}));
        const QByteArray plist = readFile(contents + c.bundle + ".plist");
        if (c.plist.isEmpty())
            EXPECT_EQ(plist, settingsFile);
        else
            EXPECT_EQ(platform::PropertyList::fromData(plist), c.plist);
        // 40 x 30 is the size deliver passes in, so the picture is not resized.
        EXPECT_EQ(QImageReader(contents + c.bundle + ".jpeg").size(), QSize(40, 30));
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(",").toStdString();
        // Removed so that the next case's single-entry check sees only its own bundle.
        platform::FileOperations::removeItem(hot + "/" + c.bundle + ".kovaprintjob");
    }
}

// Without settings a page is archived; its picture is kept in the durable folder.
TEST_F(KOVA_OutputPrintCentreDeliveryTest, pagesReferToAKeptPicture)
{
    const struct {
        QString settings, name;
        quint64 printerModel; // a queue name stands for a missing model
    } cases[] = {
        {DNP, "IMG_1.JPG_dnp6x4_" + Stamp, 0},
        {"<queue>Mitsubishi CP-D80DW</queue>", "IMG_1.JPG_image_" + Stamp, 56},
        // A settings file outside the job bundle is not taken into a bundle.
        {DNP + "<printer>2</printer><mediaType>3</mediaType><filepath>../outside.plist</filepath>", "IMG_1.JPG_dnp6x4_" + Stamp, 0},
    };
    // A settings file one level above the bundle, which "../outside.plist" reaches; the third case
    // shows it is refused and a page is made instead.
    ASSERT_TRUE(kova::test::writeFile(scratch.path("outside.plist"), platform::PropertyList::toData(QVariantMap{{"a", 1}})));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings.toStdString());
        // Refusals are logged, and loggedBy keeps that log out of the test output.
        kova::test::loggedBy([&] { EXPECT_TRUE(deliver(outputTo(c.settings, "Counter 2")).first); });
        const QString pagePath = hot + "/" + c.name + ".jpeg.printpage";
        EXPECT_EQ(entriesOf(hot), QStringList{c.name + ".jpeg.printpage"});
        EXPECT_EQ(entriesOf(Delivery::printPicturesFolderPath()), QStringList{c.name + ".jpeg"});
        Error error;
        // Unarchiving is limited to the page class name, and the result must still convert to
        // ZORVAK_PrintPage.
        const auto page = platform::Archivable::fromVariant<ZORVAK_PrintPage>(
            platform::KeyedUnarchiver::unarchivedObjectOfClasses(readFile(pagePath), {ZORVAK_PrintPage::ClassName}, &error));
        ASSERT_TRUE(page) << error.description().toStdString();
        EXPECT_EQ(page->printerModel(), c.printerModel);
        EXPECT_EQ(page->destinationLabel(), "Counter 2");
        // The page refers to its picture by absolute file URL in the durable folder, so it relies
        // on that folder keeping the file.
        EXPECT_EQ(page->inputImages(), QList<QUrl>{QUrl::fromLocalFile(Delivery::printPicturesFolderPath() + "/" + c.name + ".jpeg")});
        platform::FileOperations::removeItem(pagePath);
        // Emptied so that each case's pictures folder holds only its own picture.
        platform::FileOperations::removeItem(Delivery::printPicturesFolderPath());
    }
}

// A page's picture arrives in the durable folder in one step and whole, nothing of it there
// before: a process that dies at any moment leaves no half-made picture under a visible name.
TEST_F(KOVA_OutputPrintCentreDeliveryTest, keptPicturesArriveWhole)
{
    pictureArrivals.clear();
    // The hook is installed only around the one delivery and removed before any assertion, so an
    // early return cannot leave it in place.
    platform::FileOperations::replaceRenameNoReplaceFunction(&recordingRenameIntoPictures);
    const Report report = deliver(outputTo(DNP));
    platform::FileOperations::replaceRenameNoReplaceFunction(nullptr);
    EXPECT_TRUE(report.first) << report.second.description().toStdString();
    const QString picture = Delivery::printPicturesFolderPath() + "/IMG_1.JPG_dnp6x4_" + Stamp + ".jpeg";
    ASSERT_EQ(pictureArrivals.size(), 1);
    // No visible entry was there at the moment of the rename, so the picture was staged out of
    // sight.
    EXPECT_EQ(pictureArrivals[0].visibleBefore, QStringList());
    EXPECT_EQ(pictureArrivals[0].size, QFileInfo(picture).size());
    EXPECT_EQ(QImageReader(picture).size(), QSize(40, 30));
}

// A failure reports once, is logged, and leaves nothing in the hot folder or behind.
TEST_F(KOVA_OutputPrintCentreDeliveryTest, failuresLeaveNothing)
{
    // Kept so that the "no page class" case can register the real class again afterwards.
    const auto dnpImport = PrintPageClasses::classNamed("ZORVAK_PrintPage_DNP");
    const auto nothing = [] {};
    const struct {
        const char* name;
        QString settings;
        std::function<void()> arrange, restore;
        qint64 code;
        QString message;
        // Cleared only for "no original", which removes the package and so leaves the delivery no
        // job to take the image path from.
        bool packaged = true;
    } cases[] = {
        {"no hot folder", DNP, [&] { pressoria->removeObjectForKey(Delivery::HotFolderKey); }, nothing, -35,
         "could not locate print center hot folder"},
        {"hot folder missing", DNP, [&] { pressoria->setURL(QUrl::fromLocalFile(scratch.path("Gone")), Delivery::HotFolderKey); },
         nothing, -35, "could not locate print center hot folder"},
        {"no original", DNP, nothing, nothing, -34,
         "failed to get output Image path for destination KOVA_Destination(printer){queue:;model:DS620;papersize:dnp6x4;copies:0;}",
         false},
        {"no page class", DNP, [] { PrintPageClasses::registerClass("ZORVAK_PrintPage_DNP", {}); },
         [&] { PrintPageClasses::registerClass("ZORVAK_PrintPage_DNP", dnpImport); }, -36,
         "could not make print page for destination KOVA_Destination(printer){queue:;model:DS620;papersize:dnp6x4;copies:0;}"},
        {"move refused", Computed,
         [&] {
             // The trailing "/" limits the refusal to paths inside the hot folder, and the prefix
             // is set before the hook is installed.
             failedRenameTarget = QFile::encodeName(hot + "/");
             platform::FileOperations::replaceRenameNoReplaceFunction(&refusingRenameIntoHotFolder);
         },
         [] { platform::FileOperations::replaceRenameNoReplaceFunction(nullptr); }, EACCES, "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto output = outputTo(c.settings);
        if (!c.packaged)
            output->setPackage(nullptr);
        // arrange and restore bracket only the delivery, and restore runs before any expectation,
        // so a failed check cannot leave a hook or registration changed.
        c.arrange();
        Report report;
        const QString log = kova::test::loggedBy([&] { report = deliver(output); });
        c.restore();
        EXPECT_FALSE(report.first);
        EXPECT_EQ(report.second.code, c.code);
        EXPECT_TRUE(report.second.message.contains(c.message)) << report.second.message.toStdString();
        // Each failure is logged as "ERROR: " followed by the same description it reports.
        EXPECT_TRUE(log.contains("ERROR: " + report.second.description())) << log.toStdString();
        EXPECT_TRUE(entriesOf(hot).isEmpty() && leftovers().isEmpty()) << leftovers().join(",").toStdString();
        // The first two cases move or remove the hot folder setting and restore nothing, so it is
        // set again for the next case.
        pressoria->setURL(QUrl::fromLocalFile(hot), Delivery::HotFolderKey);
    }
}

// Deliveries of one picture at one moment, and an item already of that name, never share a
// name: each takes the next free one, and its items follow it.
TEST_F(KOVA_OutputPrintCentreDeliveryTest, deliveriesAtOnceTakeDistinctNames)
{
    const QString base = "IMG_1.JPG_dnp6x4_" + Stamp;
    for (const QString& settings : {DNP, Computed + "<papersize>dnp6x4</papersize>"}) {
        const bool page = settings == DNP;
        const QString item = page ? ".jpeg.printpage" : ".kovaprintjob";
        // An earlier item already holds the base name, so the two simultaneous deliveries must
        // take " 1" and " 2".
        ASSERT_TRUE(kova::test::writeFile(hot + "/" + base + item, "earlier"));
        const auto output = outputTo(settings);
        // The same output is delivered from two threads at once, at the same fixed moment, so both
        // start from the same base name.
        std::thread other([&] { EXPECT_TRUE(deliver(output).first); });
        EXPECT_TRUE(deliver(output).first);
        other.join();
        EXPECT_EQ(entriesOf(hot), QStringList({base + " 1" + item, base + " 2" + item, base + item}));
        EXPECT_EQ(readFile(hot + "/" + base + item), "earlier");
        for (const QString& name : {base + " 1", base + " 2"}) {
            const QString contents = hot + "/" + name + ".kovaprintjob/Contents/";
            // A numbered page must have its picture under the same number in the durable folder. A
            // numbered bundle must have renamed its contents and the plist's inputImages to match.
            EXPECT_TRUE(page ? QFile::exists(Delivery::printPicturesFolderPath() + "/" + name + ".jpeg")
                             : entriesOf(contents) == QStringList({name + ".jpeg", name + ".plist"})
                                 && platform::PropertyList::fromData(readFile(contents + name + ".plist")).toMap().value("inputImages")
                                     == QVariantList{name + ".jpeg"})
                << name.toStdString();
        }
        // Cleared between the page form and the bundle form, which reuse the base name.
        for (const QString& name : entriesOf(hot))
            platform::FileOperations::removeItem(hot + "/" + name);
    }
}

// Python's plistlib, a reader of its own, sees the bundle's settings with their types, and the
// page archive: archiver, class chain, each key with its type (none for a missing label), the
// properties and the picture's URL.
TEST_F(KOVA_OutputPrintCentreDeliveryTest, independentReaderSeesSettingsAndPageArchive)
{
    if (kova::test::startsNoChildProcesses)
        GTEST_SKIP() << "starts a child process";
    const QString name = "IMG_1.JPG_dnp6x4_" + Stamp;
    // A bundle and a page of the same base name keep it unnumbered, because their item extensions
    // differ.
    ASSERT_TRUE(deliver(outputTo(Computed + "<papersize>dnp6x4</papersize>")).first);
    ASSERT_TRUE(deliver(outputTo(DNP)).first);
    // The script uses plistlib, sys, archive and follow from kova::test::ArchiveReading. The
    // page's bytes are piped to stdin, and the bundle's plist path is argv[1].
    const QString script = kova::test::ArchiveReading + QStringLiteral(R"(
settings = plistlib.load(open(sys.argv[1], 'rb'))
print(' '.join(k + ':' + type(v).__name__ for k, v in sorted(settings.items())), settings['inputImages'])
def kind(value):
    value = follow(value) if isinstance(value, plistlib.UID) else value
    return follow(value['$class'])['$classname'] if isinstance(value, dict) else type(value).__name__
root = follow(archive['$top']['root'])
print(archive['$archiver'], ','.join(follow(root['$class'])['$classes']))
print(' '.join(k + ':' + kind(v) for k, v in sorted(root.items()) if k != '$class'))
properties = follow(root['self.properties'])
print(' '.join(sorted(follow(k) + ':' + kind(v) for k, v in zip(properties['NS.keys'], properties['NS.objects']))))
print(follow(follow(follow(root['self.inputImages'])['NS.objects'][0])['NS.relative']))
)");
    QFile page(hot + "/" + name + ".jpeg.printpage");
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(kova::test::runPython(script, page.readAll(),
                                                                      {hot + "/" + name + ".kovaprintjob/Contents/" + name + ".plist"}))
                                  .split('\n');
    // Five printed lines plus the empty piece after the last newline make six.
    ASSERT_EQ(lines.size(), 6) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], "cutInHalf:int destinationLabel:str imageGravity:str inputImages:list mediaType:int printQuantity:int "
                        "printer:int ['" + name + ".jpeg']");
    EXPECT_EQ(lines[1], "NSKeyedArchiver ZORVAK_PrintPage_DNP,ZORVAK_PrintPage,NSObject");
    EXPECT_EQ(lines[2], "self.colorManagement:int self.cutMode:int self.inputImages:NSArray self.mediaSize:int "
                        "self.multicut:int self.overcoat:int self.overcoatBackside:bool self.printerModel:int "
                        "self.properties:NSMutableDictionary self.quality:int self.requiredModel:str self.sheetFed:bool");
    EXPECT_EQ(lines[3], "autoRotate:bool dateInit:NSDate gravity:str paperName:str");
    // Parsed strictly, so a malformed URL from the archive fails the comparison rather than being
    // repaired.
    const QUrl picture(lines[4], QUrl::StrictMode);
    EXPECT_EQ(picture, QUrl::fromLocalFile(Delivery::printPicturesFolderPath() + "/" + name + ".jpeg"));
    EXPECT_EQ(QImageReader(picture.toLocalFile()).size(), QSize(40, 30));
}

// Whatever the original image and the paper are called, a bundle and a page arrive directly
// in the hot folder under names that fit, the picture's name keeping its stamp.
TEST_F(KOVA_OutputPrintCentreDeliveryTest, hostileNamesArriveInTheHotFolder)
{
    // 300 characters, more than the 255 bytes each delivered name is checked against.
    const QString longName = QStringLiteral("n").repeated(300);
    const struct {
        const char* name;
        // start is the prefix each case expects. For example ".." and "/photos/x/.." become
        // "image", the paper ".." also becomes "image", and a long name is cut but still starts
        // with "nnnn".
        QString original, paper, start;
    } cases[] = {
        {"parent", "..", "<papersize>6x8</papersize>", "image_6x8_"},
        {"parent below a folder", "/photos/x/..", "<papersize>..</papersize>", "image_image_"},
        {"current", ".", "", "image_image_"},
        {"long original", longName + ".JPG", "<papersize>6x8</papersize>", "nnnn"},
        {"long paper", "IMG_1.JPG", "<papersize>" + longName + "</papersize>", "IMG_1.JPG_nnnn"},
    };
    const QString page = QStringLiteral("<model>DS620</model>");
    for (const auto& c : cases) {
        for (const QString& form : {Computed, page}) {
            SCOPED_TRACE(std::string(c.name) + (form == page ? " page" : " bundle"));
            const auto output = outputTo(form + c.paper);
            // Replaces the job's image path for this output only, so the ticket's IMG_1.JPG does
            // not apply.
            output->setAllImagesPath(c.original);
            const Report report = deliver(output);
            EXPECT_TRUE(report.first) << report.second.description().toStdString();
            const QStringList arrived = entriesOf(hot);
            ASSERT_EQ(arrived.size(), 1);
            EXPECT_TRUE(arrived.front().startsWith(c.start)) << arrived.front().toStdString();
            EXPECT_TRUE(arrived.front().contains(Stamp)) << arrived.front().toStdString();
            EXPECT_LE(arrived.front().toUtf8().size(), 255);
            // Asserted, because a leftover would break the next case's single-entry check.
            ASSERT_TRUE(platform::FileOperations::removeItem(hot + "/" + arrived.front()));
        }
    }
}

// Settings in a folder that links out of the job are refused, even while no such file is
// there; a file that became a link out after it was judged is not read: its copy fails,
// and settings are laid over nothing of it.
TEST_F(KOVA_OutputPrintCentreDeliveryTest, settingsLinkedOutOfTheJobAreNotRead)
{
    const QString order = scratch.path("Order.kovajob");
    // The bundle's "Settings" folder is a link to a folder outside the job.
    ASSERT_TRUE(QDir().mkpath(scratch.path("elsewhere")) && QFile::link(scratch.path("elsewhere"), order + "/Settings"));
    const auto output = outputTo("<filepath>settings/print.plist</filepath>");
    // Asked directly, with no settings file present; the refusal alone must yield an empty URL.
    kova::test::loggedBy([&] { EXPECT_TRUE(Delivery::printSettingsFileURL(*output, *output->destinations().first()).isEmpty()); });
    ASSERT_TRUE(kova::test::writeFile(scratch.path("outside.plist"), platform::PropertyList::toData(QVariantMap{{"a", 1}})));
    // print.plist itself now links out, after any check of the path.
    ASSERT_TRUE(QFile::link(scratch.path("outside.plist"), order + "/print.plist"));
    const QVariantMap settings{{"printer", 2}};
    for (const bool copied : {true, false}) {
        const QString base = copied ? "copied" : "overlaid", picture = scratch.path("Assembly/" + base + ".jpeg");
        ASSERT_TRUE(QDir().mkpath(scratch.path("Assembly")) && kova::test::writeFile(picture, "jpeg"));
        bool written = false;
        const QString log = kova::test::loggedBy([&] {
            // Called directly with the linked file, bypassing printSettingsFileURL. std::nullopt
            // asks for a byte copy, which fails; given settings, they are written over nothing
            // read from the link.
            written = Delivery::writePrintJobBundle(QUrl::fromLocalFile(picture), QUrl::fromLocalFile(hot), QUrl::fromLocalFile(order + "/print.plist"),
                                                    order, copied ? std::nullopt : std::optional(settings), nullptr);
        });
        EXPECT_EQ(written, !copied) << base.toStdString();
        EXPECT_TRUE(log.contains("leads out of the folder " + order)) << log.toStdString();
        // In the copy case no plist exists, so reading it gives an empty QVariant; the overlay
        // holds exactly the given settings, without the outside file's key.
        EXPECT_EQ(platform::PropertyList::fromData(readFile(hot + "/" + base + ".kovaprintjob/Contents/" + base + ".plist")),
                  copied ? QVariant() : QVariant(settings));
    }
}
