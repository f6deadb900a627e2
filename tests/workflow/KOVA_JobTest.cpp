/*
 * Checks how KOVA_Job::instanceWithXMLObject turns a ticket into a job or refuses it, and what the
 * job's accessors then return. A ticket can arrive as raw XML bytes, as a path to a bare file or a
 * bundle folder, or as a file URL. Every read goes through readTicket, which runs the reader
 * inside loggedBy so each test can check the result and the logged text together. Tests that
 * depend on the ordering application's search folder write its preferences file under the home
 * folder before reading and remove it afterwards. The picture test also sets, then clears, the
 * templates-folder user default. File cases build their trees in a ScratchFolder.
 */
#include "workflow/jobs/KOVA_Job.h"

#include "BundleLinks.h"
#include "FileFixtures.h"
#include "HostileFiles.h"
#include "core/foundation/KOVA_Constants.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/files/StandardPaths.h"
#include "template/KOVA_XML_object.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using kova::test::loggedBy;
using kova::test::ScratchFolder;
using kova::test::writeFile;

// The job the reader returned, which is null when the ticket was refused, together with everything
// logged during that one read.
struct Read {
    std::shared_ptr<KOVA_Job> job;
    QString log;
};

// The QVariant may hold bytes, a path string or a QUrl, and the tests pass all three. Assigning
// the job inside the lambda keeps the captured log limited to this construction.
Read readTicket(const QVariant& object)
{
    Read read;
    read.log = loggedBy([&] { read.job = KOVA_Job::instanceWithXMLObject(object); });
    return read;
}

// Wraps the children in a native root at version 1.0, so the dialect and version checks pass and
// only the children are under test.
Read readNative(const QString& children)
{
    return readTicket(QStringLiteral("<data type=\"kova_job\" version=\"1.0\">%1</data>").arg(children).toUtf8());
}

// Reads the group's map and then the named entry. "-" marks a missing entry, so it can be told
// apart from an entry that is present but empty: <image1/> gives "-" for "croprect", not "".
QString entry(const std::shared_ptr<KOVA_Job>& job, const QString& group, const QString& name = QStringLiteral("image1"))
{
    return job->value(group).toMap().value(name, QStringLiteral("-")).toString();
}

} // namespace

// Each case pairs a ticket with whether a job should result and a text the log must contain. The
// type attribute matches regardless of case, so 1.99 is accepted while 2 is too new, and a
// missing, nan or inf version reads as 0, which is too old. A root without a native type needs
// both plucode and imagepath. The cut-off ticket is 49 bytes long, and that length appears in the
// parser's message.
TEST(KOVA_JobTicket, dialectsVersionsAndHalfWrittenTickets)
{
    const struct {
        const char* ticket;
        bool givesJob;
        const char* logged;
    } cases[] = {
        {"<data type=\"KOVA_JOB\" version=\"1.99\" Extra=\"x\"/>", true, "Found unexpected XML attribute:Extra=x"},
        {"<data type=\"kova_job\" version=\"2\"/>", false, "file version too new 2 when parsing kova_job"},
        {"<data type=\"kova_job\"/>", false, "file version too old 0 when parsing kova_job"},
        {"<data type=\"kova_job\" version=\"nan\"/>", false, "file version too old 0"},
        {"<data type=\"kova_job\" version=\"inf\"/>", false, "file version too old 0"},
        {"<data><package name=\"A\"/><imagepath>a.jpg</imagepath></data>", false, "Error parsing job; no plucode"},
        {"<data type=\"other\" version=\"9\"><plucode>P1</plucode></data>", false, "Error parsing job; no imagepath"},
        {"<data type=\"kova_job\" version=\"1.0\"><image1>a.jpg", false, "NSXMLParserErrorDomain Code=77 \"data of 49 bytes: Line 1:"},
    };
    // SCOPED_TRACE tags any failure with the ticket, and the full log is printed when the
    // substring check fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticket);
        const Read read = readTicket(QByteArray(c.ticket));
        EXPECT_EQ(read.job != nullptr, c.givesJob);
        EXPECT_TRUE(read.log.contains(QString::fromUtf8(c.logged))) << read.log.toStdString();
    }
}

// A job's version is the number its text begins with, as the package reader reads it.
TEST(KOVA_JobTicket, versionIsTheNumberItsTextBeginsWith)
{
    // Traced: "1.0.5" stops at its second dot and gives 1.0, a leading space is skipped so " 1.5"
    // gives 1.5, and "abc" or "" give 0.
    const std::pair<const char*, double> cases[] = {{"1.0.5", 1.0}, {"1.99abc", 1.99}, {"abc", 0}, {"", 0}, {" 1.5", 1.5}};
    for (const auto& [text, version] : cases) {
        SCOPED_TRACE(text);
        EXPECT_DOUBLE_EQ(KOVA_XML_object::versionNumber(QString::fromUtf8(text)), version);
        // The same text is then used as the version attribute of an otherwise valid native ticket.
        const auto job = KOVA_Job::instanceWithXMLObject(
            QStringLiteral(R"(<data type="kova_job" version="%1"><image1>a.jpg</image1></data>)").arg(QString::fromUtf8(text)).toUtf8());
        // A job results only for versions of at least 1.0, so the "abc" and "" cases end with no
        // job. Where a job does result, it keeps the parsed number, for example 1.99 for
        // "1.99abc".
        ASSERT_EQ(job != nullptr, version >= 1.0);
        if (job) {
            EXPECT_DOUBLE_EQ(job->version(), version);
        }
    }
}

// The ticket declares an external entity naming a file in the scratch folder and uses it as the
// text of image1.
TEST(KOVA_JobTicket, externalEntitiesAreNeverLoaded)
{
    ScratchFolder scratch;
    ASSERT_TRUE(writeFile(scratch.path(QStringLiteral("outside.txt")), "outside-secret"));
    const QString ticket = QStringLiteral("<!DOCTYPE data [<!ENTITY x SYSTEM \"file://%1\">]>"
                                          "<data type=\"kova_job\" version=\"1.0\"><image1>&x;</image1></data>")
                               .arg(scratch.path(QStringLiteral("outside.txt")));
    const Read read = readTicket(ticket.toUtf8());
    // The check passes whether the ticket is refused outright or read without the file's text in
    // image1. A null job short-circuits the expression to false.
    EXPECT_FALSE(read.job && read.job->replacements().value(QStringLiteral("image1")).toString().contains(QStringLiteral("secret")));
}

// Each case gives an image1 element and the expected key, croprect, rotation and template entries,
// with "-" meaning absent. In the compact form the text is the key and croprect is an attribute.
// In the expanded form these are child elements. A lone rotation child becomes the key, and
// surrounding spaces in text are kept.
TEST(KOVA_JobTicket, valueRulesForCompactAndExpandedElements)
{
    const struct {
        const char* element;
        const char* key;
        const char* croprect;
        const char* rotation;
        const char* templateName;
    } cases[] = {
        {"<image1 croprect=\"R\">a.jpg</image1>", "a.jpg", "R", "-", "-"},
        {"<image1><filepath>a.jpg</filepath><croprect>R</croprect><rotation>90</rotation><template>T</template></image1>",
         "a.jpg", "R", "90", "T"},
        // The attribute counts only with exactly one child node; whitespace is a node.
        {"<image1 croprect=\"R\">\n  <filepath>a.jpg</filepath>\n</image1>", "a.jpg", "-", "-", "-"},
        {"<image1 croprect=\"R\"><filepath>a.jpg</filepath></image1>", "a.jpg", "R", "-", "-"},
        {"<image1><rotation>90</rotation></image1>", "90", "-", "-", "-"},
        {"<image1/>", "-", "-", "-", "-"},
        {"<image1><!-- none --></image1>", "-", "-", "-", "-"},
        {"<image1> a.jpg </image1>", " a.jpg ", "-", "-", "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        const Read read = readNative(QString::fromUtf8(c.element));
        ASSERT_TRUE(read.job);
        EXPECT_EQ(entry(read.job, QStringLiteral("key")), QString::fromUtf8(c.key));
        EXPECT_EQ(entry(read.job, QStringLiteral("croprect")), QString::fromUtf8(c.croprect));
        EXPECT_EQ(entry(read.job, QStringLiteral("rotation")), QString::fromUtf8(c.rotation));
        EXPECT_EQ(entry(read.job, QStringLiteral("template")), QString::fromUtf8(c.templateName));
    }
    // Besides producing no entries, an empty image1 is reported in the log as an unrecognized
    // element.
    EXPECT_TRUE(readNative(QStringLiteral("<image1/>")).log.contains(QStringLiteral("unrecognized element image1 : ")));
}

// A native ticket that mixes packages, a root-level plucode and allimages, with whitespace text
// between the elements.
TEST(KOVA_JobTicket, nativePackagesImagesAndWhitespaceNodes)
{
    const Read read = readNative(QStringLiteral("\n <package><!-- c --></package>\n <package name=\"A\"/>\n"
                                                " <package id=\"B\" plucode=\"P2\" odd=\"1\"><image1>b.jpg</image1></package>\n"
                                                " <plucode>P1</plucode><allimages><filepath>x.jpg</filepath>\n</allimages>\n"));
    ASSERT_TRUE(read.job);
    const QVariantList packages = read.job->jobPackages();
    // The three package elements yield two entries, the second of which holds plucode P2.
    ASSERT_EQ(packages.size(), 2);
    EXPECT_EQ(packages[1].toMap().value(QStringLiteral("plucode")), QStringLiteral("P2"));
    // Passing a package code to valueForKey looks the key up inside the package that has that
    // code.
    EXPECT_EQ(read.job->valueForKey(QStringLiteral("image1"), QStringLiteral("P2")), QStringLiteral("b.jpg"));
    EXPECT_EQ(read.job->packageLabel(), QStringLiteral("A"));
    // A root-level "plucode" is an ordinary value in the native dialect.
    EXPECT_EQ(read.job->replacements().value(QStringLiteral("plucode")), QStringLiteral("P1"));
    EXPECT_TRUE(read.job->pluCode().isEmpty());
    // The filepath children of allimages are gathered into a list rather than a single value.
    EXPECT_EQ(read.job->value(QStringLiteral("allimages")).toList(), QVariantList{QStringLiteral("x.jpg")});
    EXPECT_TRUE(read.log.contains(QStringLiteral("Found unexpected XML attribute \"odd=1\" while parsing package")));
    // Six whitespace nodes: four between the five root-level elements, one at the end of the root,
    // and the newline inside allimages.
    EXPECT_EQ(read.log.count(QStringLiteral("Found unexpected XML element kind:\n7")), 6); // one per whitespace node
}

// Writes the preferences file that names the search folder /Volumes/Orders. A root without a type
// that carries PLUCODE and imagepath is then read in that application's dialect.
TEST(KOVA_JobTicket, wrenlowPathsJoinTheSearchFolder)
{
    const QString node = platform::StandardPaths::path(platform::StandardPaths::Folder::Home)
        + QStringLiteral("/.java/.userPrefs/Wrenlow");
    ASSERT_TRUE(QDir().mkpath(node));
    ASSERT_TRUE(writeFile(node + QStringLiteral("/prefs.xml"),
                          "<map MAP_XML_VERSION=\"1.0\"><entry key=\"searchfolder\" value=\"/Volumes/Orders\"/></map>"));
    const Read read = readTicket(QByteArray("<order><PLUCODE>P9</PLUCODE><imagepath>a/b.jpg</imagepath>"
                                            "<allimages><filepath>c.jpg</filepath></allimages></order>"));
    // The preferences folder is removed before the first ASSERT, so a failed check cannot leave it
    // behind for later tests.
    QDir(node).removeRecursively();
    ASSERT_TRUE(read.job);
    EXPECT_EQ(read.job->jobType(), QStringLiteral("KOVA_Job_wrenlow"));
    EXPECT_EQ(read.job->pluCode(), QStringLiteral("P9"));
    // The relative imagepath is joined to the search folder: "/Volumes/Orders" + "/" + "a/b.jpg".
    EXPECT_EQ(read.job->graphicPath(), QStringLiteral("/Volumes/Orders/a/b.jpg"));
    // With no package name in the ticket, the package name is taken from the plu code.
    EXPECT_EQ(read.job->packageName(), QStringLiteral("P9"));
    // The filename stamp is the last path component of the resolved picture.
    EXPECT_EQ(read.job->stampForKey(QStringLiteral("filename"), {}), QStringLiteral("b.jpg"));
    EXPECT_EQ(read.job->valueForKey(QStringLiteral("image1"), {}), QStringLiteral("/Volumes/Orders/a/b.jpg"));
    // allimages entries are joined to the search folder as well.
    EXPECT_EQ(read.job->value(QStringLiteral("allimages")).toList(), QVariantList{QStringLiteral("/Volumes/Orders/c.jpg")});
}

// Looks up packages by name: case is ignored, and upper-case PRT or LS suffixes are stripped.
// "Betaprt" keeps its lower-case suffix, matches nothing, and falls back to the first package's
// a.jpg, just as "Gamma" and "" do.
TEST(KOVA_JobLookup, packageByNameOrCodeWithSuffixesStripped)
{
    const Read read = readNative(QStringLiteral("<package name=\"Alpha\"><image1>a.jpg</image1></package>"
                                                "<package name=\"Beta\"><image1>b.jpg</image1></package>"));
    ASSERT_TRUE(read.job);
    const struct {
        const char* packageName;
        const char* image;
    } cases[] = {{"Beta", "b.jpg"}, {"BETA", "b.jpg"}, {"BetaPRT", "b.jpg"}, {"BetaLS", "b.jpg"},
                 {"Betaprt", "a.jpg"}, {"Gamma", "a.jpg"}, {"", "a.jpg"}};
    for (const auto& c : cases)
        EXPECT_EQ(read.job->valueForKey(QStringLiteral("image1"), QString::fromUtf8(c.packageName)),
                  QString::fromUtf8(c.image)) << c.packageName;
    // Here the date stamp returns the key's own text.
    EXPECT_EQ(read.job->stampForKey(QStringLiteral("date"), {}), QStringLiteral("date"));
    EXPECT_EQ(read.job->previewItemIndex(), -1);
    // Setting an index leaves previewItemIndex at -1 for this job.
    read.job->setPreviewItemIndex(5);
    EXPECT_EQ(read.job->previewItemIndex(), -1);
}

// Builds Order.kovajob with an upper-case JOB.XML and images/a.jpg, three copies of the ticket
// under different names, and a copy cut to its first 50 bytes.
TEST(KOVA_JobFiles, bundlesBareTicketsAndReceipts)
{
    ScratchFolder scratch;
    const QByteArray ticket = "<data type=\"kova_job\" version=\"1.0\"><image1>a.jpg</image1></data>";
    ASSERT_TRUE(QDir().mkpath(scratch.path(QStringLiteral("Order.kovajob/images"))));
    ASSERT_TRUE(writeFile(scratch.path(QStringLiteral("Order.kovajob/JOB.XML")), ticket));
    ASSERT_TRUE(writeFile(scratch.path(QStringLiteral("Order.kovajob/images/a.jpg")), "jpeg"));
    for (const char* name : {"Receipt-0042.xml", "receipt.xml", "bare.xml"})
        ASSERT_TRUE(writeFile(scratch.path(QString::fromUtf8(name)), ticket));
    ASSERT_TRUE(writeFile(scratch.path(QStringLiteral("half.xml")), ticket.left(50)));

    // The trailing slash still names the bundle, and the job's name is the folder name without its
    // extension.
    const Read bundle = readTicket(scratch.path(QStringLiteral("Order.kovajob/")));
    ASSERT_TRUE(bundle.job);
    EXPECT_EQ(bundle.job->name(), QStringLiteral("Order"));
    // The relative image1 resolves into the bundle's images folder.
    EXPECT_EQ(bundle.job->graphicPath(), scratch.path(QStringLiteral("Order.kovajob/images/a.jpg")));
    EXPECT_EQ(bundle.job->previewItems().size(), 2); // the ticket and the image
    // Opening the ticket file inside the bundle through a file URL gives the bundle itself as the
    // job's container.
    const Read inBundle = readTicket(QUrl::fromLocalFile(scratch.path(QStringLiteral("Order.kovajob/JOB.XML"))));
    ASSERT_TRUE(inBundle.job);
    EXPECT_EQ(inBundle.job->urlJobContainer(), QUrl::fromLocalFile(scratch.path(QStringLiteral("Order.kovajob"))));
    EXPECT_TRUE(inBundle.job->isEqual(*bundle.job)); // one ticket file, however it was named
    const Read fromData = readTicket(ticket);
    ASSERT_TRUE(fromData.job);
    // Two jobs read from the same bytes, with no file behind them, do not compare equal.
    EXPECT_FALSE(fromData.job->isEqual(*readTicket(ticket).job));

    // Files whose names begin with Receipt or receipt are refused, while bare.xml holds the same
    // ticket and is read.
    EXPECT_FALSE(readTicket(scratch.path(QStringLiteral("Receipt-0042.xml"))).job);
    EXPECT_FALSE(readTicket(scratch.path(QStringLiteral("receipt.xml"))).job);
    EXPECT_TRUE(readTicket(scratch.path(QStringLiteral("bare.xml"))).job);
    const Read half = readTicket(scratch.path(QStringLiteral("half.xml")));
    EXPECT_FALSE(half.job);
    EXPECT_TRUE(half.log.contains(scratch.path(QStringLiteral("half.xml")) + QStringLiteral(": Line 1: "))) << half.log.toStdString();
}

TEST(KOVA_JobFiles, pipesFoldersAndOversizedTicketsAreRefused)
{
    ScratchFolder scratch;
    // Reads opened when it is given, otherwise path, and expects no job. The bundle cases open the
    // folder that holds job.xml.
    const auto readJob = [](const QString& path, const QString& opened) {
        return loggedBy([&] { EXPECT_FALSE(KOVA_Job::instanceWithXMLObject(opened.isEmpty() ? path : opened)); });
    };
    // The helper receives a label, the size limit, a way to name a path for each kind of special
    // file, and the reader to try on it.
    kova::test::expectSpecialFilesRefused({"bare ticket", KOVA_Job::MaximumTicketSize,
                                           [&](const QString& kind) { return scratch.path(kind + QStringLiteral(".xml")); },
                                           [&](const QString& path) { return readJob(path, {}); }});
    kova::test::expectSpecialFilesRefused({"bundle ticket", KOVA_Job::MaximumTicketSize,
                                           [&](const QString& kind) {
                                               const QString bundle = scratch.path(kind + QStringLiteral(".kovajob"));
                                               // Each kind gets its own bundle folder so that
                                               // job.xml can be laid inside it.
                                               QDir().mkpath(bundle);
                                               return bundle + QStringLiteral("/job.xml");
                                           },
                                           [&](const QString& path) { return readJob(path, QFileInfo(path).path()); }, true});
}

// A picture named relatively lies in the job's own folder (or the ordering
// application's search folder, for a bare ticket), never outside it.
TEST(KOVA_JobFiles, picturesNamedRelativelyStayInsideTheJobsFolder)
{
    // secret.jpg lies outside every folder the jobs search. Hot holds the bare ticket, Search is
    // the search folder named in the preferences, and Tree/Images sits beside the templates
    // folder.
    ScratchFolder scratch;
    ASSERT_TRUE(QDir().mkpath(scratch.path(QStringLiteral("Order.kovajob/images"))));
    ASSERT_TRUE(QDir().mkpath(scratch.path(QStringLiteral("Hot"))));
    ASSERT_TRUE(QDir().mkpath(scratch.path(QStringLiteral("Search"))));
    ASSERT_TRUE(QDir().mkpath(scratch.path(QStringLiteral("Tree/Templates"))));
    ASSERT_TRUE(QDir().mkpath(scratch.path(QStringLiteral("Tree/Images"))));
    for (const char* name : {"Order.kovajob/images/a.jpg", "Hot/photo.jpg", "secret.jpg", "Search/found.jpg", "Tree/Images/tree.jpg"})
        ASSERT_TRUE(writeFile(scratch.path(QString::fromUtf8(name)), "jpeg"));
    // Hot/link.jpg is a symbolic link whose target is secret.jpg, outside Hot.
    ASSERT_TRUE(QFile::link(scratch.path(QStringLiteral("secret.jpg")), scratch.path(QStringLiteral("Hot/link.jpg"))));
    const QString node = platform::StandardPaths::path(platform::StandardPaths::Folder::Home)
        + QStringLiteral("/.java/.userPrefs/Wrenlow");
    ASSERT_TRUE(QDir().mkpath(node));
    ASSERT_TRUE(writeFile(node + QStringLiteral("/prefs.xml"),
                          QStringLiteral("<map MAP_XML_VERSION=\"1.0\"><entry key=\"searchfolder\" value=\"%1\"/></map>")
                              .arg(scratch.path(QStringLiteral("Search"))).toUtf8()));
    // Rendering finds a bare ticket's pictures beside the templates folder too.
    const auto defaults = platform::UserDefaults::standardUserDefaults();
    // Points the templates-folder default at Tree/Templates, so that Tree/Images is searched for
    // bare tickets.
    ASSERT_TRUE(defaults->setURL(QUrl::fromLocalFile(scratch.path(QStringLiteral("Tree/Templates"))), key_kovaFolderTemplates));
    const QByteArray ticket = "<data type=\"kova_job\" version=\"1.0\"><image1>photo.jpg</image1></data>";
    ASSERT_TRUE(writeFile(scratch.path(QStringLiteral("Order.kovajob/job.xml")), ticket));
    ASSERT_TRUE(writeFile(scratch.path(QStringLiteral("Hot/bare.xml")), ticket));
    const auto bundle = KOVA_Job::instanceWithXMLObject(scratch.path(QStringLiteral("Order.kovajob")));
    const auto bare = KOVA_Job::instanceWithXMLObject(scratch.path(QStringLiteral("Hot/bare.xml")));
    // The same ticket read from bytes has no folder, so its names are returned unchanged.
    const auto data = KOVA_Job::instanceWithXMLObject(ticket);
    ASSERT_TRUE(bundle && bare && data);
    // The bare ticket's image1 resolves in the ticket's own folder, Hot.
    EXPECT_EQ(bare->graphicPath(), scratch.path(QStringLiteral("Hot/photo.jpg")));
    const struct {
        const KOVA_Job* job;
        QString name;
        QString path; // empty: none
    } cases[] = {
        {bundle.get(), QStringLiteral("a.jpg"), scratch.path(QStringLiteral("Order.kovajob/images/a.jpg"))},
        {bundle.get(), QStringLiteral("../../secret.jpg"), QString()},
        {bare.get(), QStringLiteral("photo.jpg"), scratch.path(QStringLiteral("Hot/photo.jpg"))},
        {bare.get(), QStringLiteral("found.jpg"), scratch.path(QStringLiteral("Search/found.jpg"))},
        {bare.get(), QStringLiteral("tree.jpg"), scratch.path(QStringLiteral("Tree/Images/tree.jpg"))},
        {bare.get(), QStringLiteral("later.jpg"), scratch.path(QStringLiteral("Hot/later.jpg"))},
        {bare.get(), QStringLiteral("../secret.jpg"), QString()},
        {bare.get(), QStringLiteral("link.jpg"), QString()},
        {bare.get(), QStringLiteral("/elsewhere/x.jpg"), QStringLiteral("/elsewhere/x.jpg")},
        {data.get(), QStringLiteral("x.jpg"), QStringLiteral("x.jpg")},
    };
    // A bare ticket's picture is found in Hot, Search or Tree/Images. A name found in none of
    // them, like later.jpg, falls back to Hot. Escaping with "..", or through the link, yields an
    // empty path, and an absolute name is kept as it is.
    for (const auto& c : cases)
        EXPECT_EQ(c.job->picturePath(c.name), c.path) << c.name.toStdString();
    QDir(node).removeRecursively();
    defaults->removeObjectForKey(key_kovaFolderTemplates);
}

// A bundle's entry that a link takes out of the bundle (the picture, or its images
// folder) is neither a picture of the job nor among its preview items; links that stay
// inside the bundle are.
TEST(KOVA_JobFiles, linksLeadingOutOfABundleAreNeitherPicturesNorPreviewItems)
{
    using kova::test::BundleLink;
    ScratchFolder scratch;
    // Written with the folders it lies in.
    const auto put = [](const QString& path, const QByteArray& data = "jpeg") {
        return QDir().mkpath(QFileInfo(path).path()) && writeFile(path, data);
    };
    // A real file outside every bundle, which the links that lead out point at.
    const QString outside = scratch.path(QStringLiteral("elsewhere/photo.jpg"));
    ASSERT_TRUE(put(outside));
    const struct {
        BundleLink link;
        qsizetype previewItems; // the ticket and cover.jpg, and what the links add
    } cases[] = {
        {BundleLink::PictureLinkedOut, 2},
        {BundleLink::ImagesFolderLinkedOut, 2},
        {BundleLink::PictureLinkedInside, 4},
        {BundleLink::ImagesFolderLinkedInside, 3},
    };
    // Numbers the bundles Order0 to Order3, so each case starts from a fresh folder.
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(kova::test::nameOf(c.link));
        const QString bundle = scratch.path(QStringLiteral("Order%1.kovajob").arg(run++));
        ASSERT_TRUE(put(bundle + QStringLiteral("/job.xml"),
                        "<data type=\"kova_job\" version=\"1.0\"><image1>photo.jpg</image1></data>"));
        ASSERT_TRUE(put(bundle + QStringLiteral("/cover.jpg")));
        // Lays the case's kind of link for images/photo.jpg, using put to create any real files
        // that the link needs.
        ASSERT_TRUE(kova::test::layBundleLink(c.link, bundle, QStringLiteral("images"), QStringLiteral("photo.jpg"), outside,
                                              [&](const QString& path) { return put(path); }));
        const auto job = KOVA_Job::instanceWithXMLObject(bundle);
        ASSERT_TRUE(job);
        const QString picture = bundle + QStringLiteral("/images/photo.jpg");
        // leadsOut tells whether the picture should be refused, which gives an empty path.
        EXPECT_EQ(job->picturePath(QStringLiteral("photo.jpg")), kova::test::leadsOut(c.link) ? QString() : picture);
        const QVariantList items = job->previewItems();
        EXPECT_EQ(items.size(), c.previewItems);
        // The trailing slash stops the prefix check from accepting a sibling folder whose name
        // merely begins with the same text.
        const QString inside = QFileInfo(bundle).canonicalFilePath() + QLatin1Char('/');
        for (const QVariant& item : items) {
            const QString file = QFileInfo(item.toUrl().toLocalFile()).canonicalFilePath();
            EXPECT_TRUE(file.startsWith(inside)) << file.toStdString();
        }
    }
    // Nor is a ticket that links out of its bundle read.
    const QString linked = scratch.path(QStringLiteral("Linked.kovajob"));
    // The bundle's job.xml itself becomes a link to a ticket outside the bundle, and the log must
    // name the bundle folder it leads out of.
    ASSERT_TRUE(put(scratch.path(QStringLiteral("elsewhere/job.xml")), "<data type=\"kova_job\" version=\"1.0\"/>"));
    ASSERT_TRUE(kova::test::linkMakingFolders(scratch.path(QStringLiteral("elsewhere/job.xml")), linked + QStringLiteral("/job.xml")));
    const QString log = kova::test::loggedBy([&] { EXPECT_FALSE(KOVA_Job::instanceWithXMLObject(linked)); });
    EXPECT_TRUE(log.contains(QStringLiteral("leads out of the folder ") + linked)) << log.toStdString();
}
