/*
 * Tests template file handling from end to end. It reads template XML fixtures in current, older
 * and malformed forms. It resolves template and node file names against a job folder and the
 * configured folders held in user defaults. It expands node files into containers within depth and
 * count bounds, and saves templates back to disk. The fixture class points the nodes-folder
 * preference at the fixtures' Nodes folder and clears the templates-folder preference before each
 * test, and clears both after it. Files a save may write are first copied into the fixture's
 * scratch folder, and stderr is captured around loads whose logging is checked or only kept quiet.
 */
#include "template/KOVA_Template.h"

#include "FileFixtures.h"
#include "HostileFiles.h"
#include "core/foundation/KOVA_Constants.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/xml/XmlDocument.h"
#include "template/KOVA_TemplateReader.h"
#include "template/KOVA_XML_Keys.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <thread>

namespace {

using kova::test::readFile;
using kova::test::ScratchFolder;
using kova::test::writeFile;
using Pointer = KOVA_Template::Pointer;

// Joins a file name onto the templates directory under the compile-time test data root. With an
// empty name it yields the directory itself with a trailing slash, which templateFixtures relies
// on.
QString fixture(const QString& name)
{
    return QStringLiteral(KOVA_TEST_DATA_DIR "/templates/") + name;
}

QStringList templateFixtures()
{
    // Only plain *.xml files are listed, so the Nodes subfolder is left out. They are sorted by
    // name so loops over the fixtures always run in the same order.
    return QDir(fixture({})).entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
}

// A template file of one layout holding `layers` (layer elements).
QByteArray templateText(const QString& layoutAttributes, const QString& layers = {})
{
    // Example: templateText with name="job" gives <data version="1.0"><layout
    // name="job"></layout></data>. That is one layout with no layers, enough for lookups that only
    // check the name read back.
    return QStringLiteral("<data version=\"1.0\"><layout %1>%2</layout></data>").arg(layoutAttributes, layers).toUtf8();
}

QString nodeLayer(const QString& file)
{
    // The frame and z index are fixed, so layers built here differ only in the file their filepath
    // names. This lets tests chain files that include one another.
    return QStringLiteral("<layer type=\"node\" frame=\"{{0, 0}, {10, 10}}\" zindex=\"1\"><filepath>%1</filepath></layer>")
        .arg(file);
}

// Equal but for their versions: a file saved in the current form reads back as version
// 1.0 while the template in memory keeps the version it was read with.
bool isEqualButForVersion(const KOVA_Template& a, const KOVA_Template& b)
{
    // a and b are const, so the version key is removed from the results of copy() and not from the
    // templates passed in. Only those two are then compared with isEqual.
    const Pointer first = a.copy();
    const Pointer second = b.copy();
    first->removeValue(KOVA_XML_Key_version);
    second->removeValue(KOVA_XML_Key_version);
    return first->isEqual(second.get());
}

// Holds what the save callback reported: the URL it wrote and the error, if any.
struct SaveResult {
    QUrl url;
    std::optional<platform::Error> error;
};

SaveResult saveChangesToURL(KOVA_Template& templ, const QUrl& url)
{
    SaveResult result;
    // The lambda captures result by reference, so the returned value is filled only if the
    // callback has run by the time saveChangesToURL returns. Otherwise a default SaveResult with
    // an empty URL and no error comes back.
    templ.saveChangesToURL(url, [&](const QUrl& written, const auto& error) { result = {written, error}; });
    return result;
}

// Element names anywhere in the document.
QSet<QString> elementNames(const platform::XmlNode& node)
{
    // Starts from the node's own name and recurses only into element children, so text and comment
    // nodes add nothing. Names that repeat collapse into one set entry.
    QSet<QString> names{node.name()};
    for (const auto& child : node.children()) {
        if (child.kind() == platform::XmlNodeKind::Element)
            names.unite(elementNames(child));
    }
    return names;
}

// Node files are found in the fixtures' Nodes folder through the preference; no
// templates folder is configured.
class KOVA_TemplateFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Node-type layers in the fixtures resolve through this preference, so it has to be set
        // before any fixture is loaded.
        preferences()->setURL(QUrl::fromLocalFile(fixture(QStringLiteral("Nodes"))), key_kovaFolderNodes);
        // Each test starts with no templates folder unless it sets one itself.
        preferences()->removeObjectForKey(key_kovaFolderTemplates);
    }
    void TearDown() override
    {
        // Both keys are cleared so that a folder set by one test, such as the scratch folder used
        // for node files, does not carry into the next.
        preferences()->removeObjectForKey(key_kovaFolderNodes);
        preferences()->removeObjectForKey(key_kovaFolderTemplates);
    }
    static std::shared_ptr<platform::UserDefaults> preferences() { return platform::UserDefaults::standardUserDefaults(); }

    // A copy of the fixture in the scratch folder (saving writes beside it).
    QString scratchCopy(const QString& name) const
    {
        // QFile::copy does not overwrite an existing file. A failed copy is recorded with its
        // path, but the path is still returned, so the test goes on and fails on its own later
        // checks.
        const QString path = scratch.path(name);
        EXPECT_TRUE(QFile::copy(fixture(name), path)) << path.toStdString();
        return path;
    }

    // Holds the files that saves write and that tests generate; the fixtures folder itself is only
    // read.
    ScratchFolder scratch;
};

// ---- Reading ----

TEST_F(KOVA_TemplateFilesTest, EveryFixtureLoadsWithoutUnsavedChanges)
{
    // Requiring at least 18 fixtures makes a missing or emptied test data folder fail here.
    // Otherwise the loop below would pass without checking anything.
    const QStringList fixtures = templateFixtures();
    ASSERT_GE(fixtures.size(), 18);
    // Malformed fixtures log while loading. Capturing keeps that text out of the test output, and
    // the captured text is simply discarded at the end.
    testing::internal::CaptureStderr();
    for (const QString& name : fixtures) {
        const Pointer loaded = KOVA_Template::instanceWithXMLObject(fixture(name));
        ASSERT_TRUE(loaded) << name.toStdString();
        // A repaired one differs from what its file holds until it is written.
        EXPECT_EQ(loaded->hasUnsavedChanges(), bool(loaded->repairedReason())) << name.toStdString();
        // Loading by path records that file as the document URL. A later saveChanges with no URL
        // reports and targets this same file.
        EXPECT_EQ(loaded->documentURL(), QUrl::fromLocalFile(fixture(name)));
    }
    testing::internal::GetCapturedStderr();
}

TEST_F(KOVA_TemplateFilesTest, CurrentFormReadsEveryLayerType)
{
    // An absolute fixture path with an empty job URL, so no job folder takes part in the lookup.
    const Pointer card = KOVA_Template::templateWithPath(fixture(QStringLiteral("current-every-layer-type.xml")), {});
    ASSERT_TRUE(card);
    EXPECT_EQ(card->name(), QStringLiteral("Holiday card"));
    EXPECT_EQ(card->versionXML(), QStringLiteral("1.0"));
    EXPECT_EQ(card->frame(), QRectF(0, 0, 1800, 1200));
    const auto layers = card->layers();
    // Layer 0 is checked as the image, layer 2 as text, layer 3 for its stamp format and layer 4
    // as the node; layer 1 is loaded but not inspected.
    ASSERT_EQ(layers.size(), 5);

    const Pointer image = layers[0];
    EXPECT_TRUE(image->isImageType());
    // The crop rect is held normalized. 0.1 + 0.8 = 0.9 leaves a tenth free on the right, and 0.05
    // + 0.9 = 0.95 leaves 0.05 free at the bottom.
    EXPECT_EQ(image->unflippedCropRect(), QRectF(0.1, 0.05, 0.8, 0.9));
    EXPECT_TRUE(image->isNormalizedCropRect());
    // Shadow blur is pinned as the double 4.0, while the text layer's border shadow blur below is
    // pinned as the string "2".
    EXPECT_EQ(image->value(KOVA_XML_Key_shadowBlur), QVariant(4.0));
    // The negative height of the offset is kept as read.
    EXPECT_EQ(image->shadowOffset(), QSizeF(3, -4));
    EXPECT_TRUE(image->hasShadow() && image->hasBorder() && image->borderClipsContent());
    EXPECT_EQ(image->borderWidth(), 5.0);

    const Pointer text = layers[2];
    EXPECT_EQ(text->fontName(), QStringLiteral("Helvetica"));
    // Font size reads back as the string "64", not as a number.
    EXPECT_EQ(text->fontSize(), QStringLiteral("64"));
    EXPECT_EQ(text->textAlignment(), KOVA_Template::textAlignmentCenter);
    EXPECT_TRUE(text->hasBackground());
    // Colour codes are compared as the exact strings read, alpha digits included.
    EXPECT_EQ(text->backgroundColorCode(), QStringLiteral("#FFFFFF80"));
    EXPECT_EQ(text->value(KOVA_XML_Key_borderShadowColor), QVariant(QStringLiteral("#00000040")));
    EXPECT_EQ(text->value(KOVA_XML_Key_borderShadowBlur), QVariant(QStringLiteral("2")));

    EXPECT_EQ(layers[3]->stampFormat(), QStringLiteral("shortDate"));

    // The node-type layer became the node file, placed and keyed as the layer was.
    const Pointer badge = layers[4];
    EXPECT_TRUE(badge->isTypeContainer());
    EXPECT_EQ(badge->name(), QStringLiteral("Badge"));
    // These two layers come from badge.xml, found in the Nodes folder that SetUp points the
    // preference at.
    EXPECT_EQ(badge->layers().size(), 2);
    EXPECT_EQ(badge->graphicPath(), QStringLiteral("badge.xml"));
    EXPECT_EQ(badge->frame(), QRectF(1200, 100, 500, 500));
    EXPECT_EQ(badge->zLevelString(), QStringLiteral("500"));
    EXPECT_EQ(badge->key(), QStringLiteral("badge"));
    // Compares pointers: the expanded node's parent is the very object returned for the card.
    EXPECT_EQ(badge->parent(), card);
}

TEST_F(KOVA_TemplateFilesTest, ContainersAndOrdering)
{
    // The last container wins; of name, id and key the last attribute names it.
    const Pointer square = KOVA_Template::instanceWithXMLObject(fixture(QStringLiteral("several-containers-last-wins.xml")));
    EXPECT_EQ(square->name(), QStringLiteral("B"));
    EXPECT_EQ(square->frame(), QRectF(0, 0, 1200, 1200));
    EXPECT_EQ(square->versionXML(), QStringLiteral("1.0"));

    // Sorted by z index, equal indexes in file order, renumbered.
    const Pointer ordered = KOVA_Template::instanceWithXMLObject(fixture(QStringLiteral("layers-out-of-z-order.xml")));
    QStringList texts;
    for (const Pointer& layer : ordered->layers())
        texts.append(layer->stringValue());
    // Worked example: the layers sort by z index as one, three, three again, five, with the two
    // equal threes kept in file order.
    EXPECT_EQ(texts, (QStringList{"one", "three", "three again", "five"}));
    // Renumbering goes in steps of 100 starting at 100. New layers in
    // WrittenDocumentHasTheCurrentShape get the same spacing.
    EXPECT_EQ(ordered->zLevelStrings(), (QStringList{"100", "200", "300", "400"}));
}

TEST_F(KOVA_TemplateFilesTest, MalformedFilesAreRepairedOrYieldTheBareDocument)
{
    testing::internal::CaptureStderr();
    // Each call loads the file afresh; the unclosed-layer fixture is loaded twice below, once for
    // each check.
    const auto load = [](const char* name) { return KOVA_Template::instanceWithXMLObject(fixture(QString::fromLatin1(name))); };
    // value(0) gives a null Pointer on an empty list, so these lines need the repair to yield at
    // least one layer. Here the bare ampersand comes back as a literal & in the text.
    EXPECT_EQ(load("malformed-stray-ampersand.xml")->layers().value(0)->stringValue(), QStringLiteral("Smith & Sons"));
    // Bytes that are not valid UTF-8 still come back as the accented text.
    EXPECT_EQ(load("malformed-latin1-bytes.xml")->layers().value(0)->stringValue(), QStringLiteral("Café crème"));
    EXPECT_TRUE(load("malformed-unclosed-layer.xml")->isTypeContainer());
    EXPECT_FALSE(load("malformed-unclosed-layer.xml")->unreadableReason());
    // A template made in memory by init has no unreadable reason; only a failed read sets one.
    EXPECT_FALSE(KOVA_Template::init()->unreadableReason());
    // A bare document says why, and is never written over the file it could not read.
    for (const char* bare : {"malformed-no-container.xml", "malformed-garbage.xml"}) {
        // Copied into scratch so that the file after the failed save can be compared byte for byte
        // with the untouched fixture.
        const QString path = scratchCopy(QString::fromLatin1(bare));
        const Pointer document = KOVA_Template::instanceWithXMLObject(path);
        // The bare document is of the root type itself, ClassName, and holds no layers.
        EXPECT_EQ(document->type(), KOVA_Template::ClassName) << bare;
        EXPECT_TRUE(document->layers().isEmpty()) << bare;
        const auto reason = document->unreadableReason();
        ASSERT_TRUE(reason) << bare;
        // A layer is added so that there is a change to save; the save must fail all the same.
        document->addLayerOfType(KOVA_Template::layerTypeTextbox);
        SaveResult result;
        document->saveChanges([&](const QUrl& url, const auto& error) { result = {url, error}; });
        ASSERT_TRUE(result.error) << bare;
        // The save error embeds the unreadable reason's message, so the caller learns why the file
        // was not overwritten.
        EXPECT_TRUE(result.error->message.contains(reason->message)) << result.error->message.toStdString();
        EXPECT_EQ(readFile(path), readFile(fixture(QString::fromLatin1(bare)))) << bare;
    }
    testing::internal::GetCapturedStderr();
}

// A file that reads only once repaired says so, naming the file and what strict reading
// found and how many of its elements were left unread, until the template is written
// over it: the operator is told before a save replaces the file with the repaired form.
// Layers the repair put inside a layer left open are read as the layers following it.
// The repaired template counts as changed, so a save writes it at once. A file that
// reads strictly says nothing, nor one beyond repair (that one has its unreadable reason).
TEST_F(KOVA_TemplateFilesTest, ARepairedFileSaysWhatStrictReadingFoundUntilItIsWritten)
{
    testing::internal::CaptureStderr();
    // Each row gives the fixture, a fragment of the strict parser's message, the layer count after
    // repair, and how many elements the repair left unread.
    const struct {
        const char* file;
        const char* strictReading;
        qsizetype layers;
        qsizetype unread;
    } faults[] = {
        {"malformed-unclosed-layer.xml", "Opening and ending tag mismatch: layer line 4 and layout", 2, 0},
        {"malformed-unclosed-first-of-seven-layers.xml", "Opening and ending tag mismatch: layer line 4 and layout", 7, 0},
        {"malformed-unclosed-two-layers-in-a-row.xml", "Opening and ending tag mismatch: layer line 6 and layout", 3, 0},
        {"malformed-unclosed-string.xml", "Opening and ending tag mismatch: string line 5 and layer", 2, 1},
        {"malformed-stray-ampersand.xml", "xmlParseEntityRef: no name", 1, 0},
        {"malformed-mistyped-closing-tag.xml", "Opening and ending tag mismatch: string line 5 and strnig", 1, 0},
    };
    // Only the unclosed-string row expects an unread element; every other row expects the repair
    // to read all of them.
    for (const auto& fault : faults) {
        // Copied into scratch because the save below replaces the file with its repaired form.
        const QString path = scratchCopy(QString::fromLatin1(fault.file));
        const Pointer repaired = KOVA_Template::instanceWithXMLObject(path);
        ASSERT_TRUE(repaired->isTypeContainer()) << fault.file;
        EXPECT_FALSE(repaired->unreadableReason()) << fault.file;
        const auto reason = repaired->repairedReason();
        ASSERT_TRUE(reason) << fault.file;
        // The message starts with the full path, then the phrase and the line number where strict
        // reading stopped.
        EXPECT_TRUE(reason->message.startsWith(path + QStringLiteral(" is not well-formed XML: Line ")))
            << reason->message.toStdString();
        EXPECT_TRUE(reason->message.contains(QLatin1String(fault.strictReading))) << reason->message.toStdString();
        EXPECT_EQ(repaired->layers().size(), fault.layers) << fault.file;
        EXPECT_EQ(repaired->repairedUnreadElements(), fault.unread) << fault.file;

        EXPECT_TRUE(repaired->hasUnsavedChanges()) << fault.file;
        SaveResult result;
        repaired->saveChanges([&](const QUrl& url, const auto& error) { result = {url, error}; });
        // gtest builds the streamed message only when the assertion fails, that is when error
        // holds a value, so the dereference is reached only then.
        ASSERT_FALSE(result.error) << result.error->description().toStdString();
        EXPECT_FALSE(repaired->repairedReason()) << fault.file;
        // Rereading the written file finds it well formed, with no repaired reason and the same
        // layer count as the repaired template.
        const Pointer reread = KOVA_Template::instanceWithXMLObject(path);
        EXPECT_FALSE(reread->repairedReason()) << fault.file;
        EXPECT_EQ(reread->layers().size(), fault.layers) << fault.file;
    }
    // malformed-garbage.xml stands for the file beyond repair: it has an unreadable reason instead
    // of a repaired one.
    for (const char* strict : {"current-every-layer-type.xml", "layers-out-of-z-order.xml", "malformed-garbage.xml"})
        EXPECT_FALSE(KOVA_Template::instanceWithXMLObject(fixture(QString::fromLatin1(strict)))->repairedReason()) << strict;
    testing::internal::GetCapturedStderr();
}

TEST_F(KOVA_TemplateFilesTest, ElementsReadOnTheirOwn)
{
    const auto read = [](const char* xml) {
        // The element is parsed from memory and handed to initWithNode directly, with no file
        // behind it and an empty second argument.
        const auto document = platform::XmlDocument::parse(QByteArray(xml), platform::XmlDocument::PreserveAll);
        return KOVA_Template::initWithNode(document->rootElement(), {});
    };
    const Pointer canvas = read("<canvas size=\"{100, 50}\"><node name=\"n\" frame=\"{{1, 2}, {3, 4}}\"/></canvas>");
    EXPECT_EQ(canvas->type(), QStringLiteral("canvas"));
    // The canvas takes its frame from its node child, origin (1, 2) and size 3 by 4, and not from
    // its own size attribute of 100 by 50.
    EXPECT_EQ(canvas->frame(), QRectF(1, 2, 3, 4));

    testing::internal::CaptureStderr();
    const Pointer layer = read("<layer type=\"Image\" frame=\"{{0, 0}, {0, 50}}\" opacity=\"1\">"
                               "<border width=\"4\" glow=\"2\">yes</border></layer>");
    const Pointer unknown = read("<price>12</price>");
    // Both reads run while stderr is captured, so one log holds the messages of the layer and of
    // the unknown element.
    const std::string log = testing::internal::GetCapturedStderr();
    // This layer, typed "Image", reads as layerTypeNone.
    EXPECT_EQ(layer->layerType(), KOVA_Template::layerTypeNone);
    // Its frame {{0, 0}, {0, 50}} has zero width and leaves no frame value at all.
    EXPECT_FALSE(layer->hasValue(KOVA_XML_Key_frame));
    // The border element's width attribute becomes the layer's borderWidth as a double; its glow
    // attribute is only logged.
    EXPECT_EQ(layer->value(KOVA_XML_Key_borderWidth), QVariant(4.0));
    // Named once by its element and once as a layer attribute: the same text twice.
    const std::string unknownAttribute = "encountered unknown layer attribute: opacity=\"1\"";
    // The second search starts after the first hit. If there is no first hit, npos + 1 wraps to 0
    // and that search also finds nothing, so the check fails either way.
    const auto first = log.find(unknownAttribute);
    EXPECT_NE(log.find(unknownAttribute, first + 1), std::string::npos) << log;
    EXPECT_NE(log.find("encountered unknown border attribute: glow=\"2\""), std::string::npos) << log;
    // An unknown root element is logged with this marker and kept as a plain value under its
    // element name, as the next check shows.
    EXPECT_NE(log.find("-+-+-+-+-+-+ adding unknown XML <price>12</price>"), std::string::npos) << log;
    EXPECT_EQ(unknown->value(QStringLiteral("price")), QVariant(QStringLiteral("12")));
}

TEST_F(KOVA_TemplateFilesTest, LayoutWhiteSpaceIsLoggedAndNotKept)
{
    // One white-space text node between every two children of the root, the
    // layout and the layer, and at their ends: eight in all. Comments are not logged.
    const QByteArray pretty = "<data version=\"1.0\">\n"
                              "  <layout name=\"Card\">\n"
                              "    <width>600</width>\n"
                              "    <!-- a note -->\n"
                              "    <layer type=\"image\" frame=\"{{0, 0}, {10, 10}}\">\n"
                              "      <filepath>photo.jpg</filepath>\n"
                              "    </layer>\n"
                              "  </layout>\n"
                              "</data>\n";
    QByteArray compact = pretty;
    // Removing each '>' followed by a newline and every two-space indent leaves no white space
    // between elements. The newline after </data> goes as well, since it follows a '>'.
    compact.replace(QByteArrayLiteral(">\n"), QByteArrayLiteral(">")).replace(QByteArrayLiteral("  "), {});
    // Reuses the same scratch path for each call and counts how often that exact log line appears
    // while the file is loaded.
    const auto loggedTextNodes = [&](const QByteArray& text, Pointer& read) {
        const QString path = scratch.path(QStringLiteral("card.xml"));
        EXPECT_TRUE(writeFile(path, text));
        testing::internal::CaptureStderr();
        read = KOVA_Template::instanceWithXMLObject(path);
        const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
        return log.count(QStringLiteral("Found unexpected XML element kind:\n7\n"));
    };
    Pointer fromCompact;
    Pointer fromPretty;
    EXPECT_EQ(loggedTextNodes(compact, fromCompact), 0);
    EXPECT_EQ(loggedTextNodes(pretty, fromPretty), 8);
    ASSERT_TRUE(fromCompact && fromPretty);
    EXPECT_EQ(fromPretty->layers().size(), 1);
    // isEqual compares whole templates, so any kept white-space node would make the pretty load
    // differ from the compact one.
    EXPECT_TRUE(fromPretty->isEqual(fromCompact.get()));
}

// ---- Finding files ----

TEST_F(KOVA_TemplateFilesTest, JobContainerIsSearchedBeforeTheConfiguredFolder)
{
    QDir(scratch.path()).mkpath(QStringLiteral("job/templates"));
    // The node folder is NODES and its file Badge.XML, yet nodeWithPath finds it by the name
    // badge.xml below, so letter case does not matter to that lookup.
    QDir(scratch.path()).mkpath(QStringLiteral("job/NODES"));
    QDir(scratch.path()).mkpath(QStringLiteral("configured"));
    writeFile(scratch.path(QStringLiteral("job/templates/card.xml")), templateText(QStringLiteral("name=\"job\"")));
    writeFile(scratch.path(QStringLiteral("job/inside.xml")), templateText(QStringLiteral("name=\"container\"")));
    writeFile(scratch.path(QStringLiteral("job/NODES/Badge.XML")), templateText(QStringLiteral("name=\"job node\"")));
    writeFile(scratch.path(QStringLiteral("configured/card.xml")), templateText(QStringLiteral("name=\"configured\"")));
    preferences()->setURL(QUrl::fromLocalFile(scratch.path(QStringLiteral("configured"))), key_kovaFolderTemplates);
    const QUrl job = QUrl::fromLocalFile(scratch.path(QStringLiteral("job")));

    // The job's templates folder wins over the configured folder for the same name, card.xml.
    EXPECT_EQ(KOVA_Template::templateWithPath(QStringLiteral("card.xml"), job)->name(), QStringLiteral("job"));
    // inside.xml sits at the top of the job folder, outside its templates folder, and is still
    // found.
    EXPECT_EQ(KOVA_Template::templateWithPath(QStringLiteral("inside.xml"), job)->name(), QStringLiteral("container"));
    EXPECT_EQ(KOVA_Template::nodeWithPath(QStringLiteral("badge.xml"), job)->name(), QStringLiteral("job node"));
    // With an empty job URL only the configured folder is searched, which gives its own card.xml.
    EXPECT_EQ(KOVA_Template::templateWithPath(QStringLiteral("card.xml"), {})->name(), QStringLiteral("configured"));
}

// A bundle's templates folder that a link takes out of the bundle gives no template, named
// relatively or by its path inside the bundle, nor the configured folder's of that name;
// one linked to a folder inside the bundle still does.
TEST_F(KOVA_TemplateFilesTest, TemplatesLinkedOutOfTheJobAreNotRead)
{
    // Each folder holds a card.xml named after its folder, so the name read back shows which
    // folder the lookup used.
    for (const QString name : {"elsewhere", "configured", "in.kovajob/shared"})
        ASSERT_TRUE(QDir(scratch.path()).mkpath(name)
                    && writeFile(scratch.path(name + "/card.xml"), templateText(QStringLiteral("name=\"%1\"").arg(name))));
    ASSERT_TRUE(QDir(scratch.path()).mkpath(QStringLiteral("out.kovajob")));
    // An absolute link: the bundle's Templates entry points at elsewhere, a folder outside the
    // bundle.
    ASSERT_TRUE(QFile::link(scratch.path(QStringLiteral("elsewhere")), scratch.path(QStringLiteral("out.kovajob/Templates"))));
    // A relative link target resolves against the link's own folder, so in.kovajob/Templates
    // points at in.kovajob/shared inside the bundle.
    ASSERT_TRUE(QFile::link(QStringLiteral("shared"), scratch.path(QStringLiteral("in.kovajob/Templates"))));
    preferences()->setURL(QUrl::fromLocalFile(scratch.path(QStringLiteral("configured"))), key_kovaFolderTemplates);
    // An empty expected name means that no template may be found.
    const QString cases[][3] = {// job, template, the template read
                                {"out.kovajob", "card.xml", ""},
                                {"out.kovajob", scratch.path(QStringLiteral("out.kovajob/Templates/card.xml")), ""},
                                {"in.kovajob", "card.xml", "in.kovajob/shared"}};
    // The second row names the file by its absolute path through the link. It is refused like the
    // relative name, and the configured folder's card.xml is not used in its place.
    for (const auto& [job, name, read] : cases) {
        SCOPED_TRACE(name.toStdString());
        Pointer found;
        kova::test::loggedBy([&] { found = KOVA_Template::templateWithPath(name, QUrl::fromLocalFile(scratch.path(job))); });
        // A null result compares as an empty name.
        EXPECT_EQ(found ? found->name() : QString(), read);
    }
}

TEST_F(KOVA_TemplateFilesTest, ConfiguredFolderHoldsRelativePathsAndTheNamesOfAbsoluteOnes)
{
    QDir(scratch.path()).mkpath(QStringLiteral("configured/seasonal"));
    writeFile(scratch.path(QStringLiteral("configured/seasonal/winter.xml")), templateText(QStringLiteral("name=\"winter\"")));
    preferences()->setURL(QUrl::fromLocalFile(scratch.path(QStringLiteral("configured"))), key_kovaFolderTemplates);

    EXPECT_EQ(KOVA_Template::templateWithPath(QStringLiteral("seasonal/winter.xml"), {})->name(), QStringLiteral("winter"));
    // A path from another machine finds the file of that name here; one whose name is
    // not here stays not found.
    writeFile(scratch.path(QStringLiteral("configured/summer.xml")), templateText(QStringLiteral("name=\"summer\"")));
    EXPECT_EQ(KOVA_Template::templateWithPath(QStringLiteral("/Users/lab/Templates/summer.xml"), {})->name(),
              QStringLiteral("summer"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(KOVA_Template::templateWithPath(QStringLiteral("/Users/lab/Templates/autumn.xml"), {}));
    // The miss is logged with the absolute path exactly as it was given.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("failed to read template at path /Users/lab/Templates/autumn.xml"),
              std::string::npos);
}

// A package names its templates; a relative name is never taken against the process's
// working folder, nor above the folders it is looked up in.
TEST_F(KOVA_TemplateFilesTest, RelativeNamesStayInsideTheFoldersTheyAreLookedUpIn)
{
    QDir(scratch.path()).mkpath(QStringLiteral("lab/configured"));
    QDir(scratch.path()).mkpath(QStringLiteral("lab/job"));
    writeFile(scratch.path(QStringLiteral("lab/outside.xml")), templateText(QStringLiteral("name=\"outside\"")));
    writeFile(scratch.path(QStringLiteral("lab/cwd.xml")), templateText(QStringLiteral("name=\"cwd\"")));
    preferences()->setURL(QUrl::fromLocalFile(scratch.path(QStringLiteral("lab/configured"))), key_kovaFolderTemplates);
    const QUrl job = QUrl::fromLocalFile(scratch.path(QStringLiteral("lab/job")));
    // The working folder becomes lab, where cwd.xml exists, so a lookup through it would succeed.
    // It is restored before the checks so that a failing expectation cannot leave it changed.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(scratch.path(QStringLiteral("lab"))));

    testing::internal::CaptureStderr();
    const bool foundInWorkingFolder = bool(KOVA_Template::templateWithPath(QStringLiteral("cwd.xml"), job));
    // From lab/job or lab/configured, ../ would reach lab, where outside.xml exists. The name is
    // refused and logged instead.
    const bool foundAbove = bool(KOVA_Template::templateWithPath(QStringLiteral("../outside.xml"), job));
    const std::string log = testing::internal::GetCapturedStderr();
    QDir::setCurrent(previous);
    EXPECT_FALSE(foundInWorkingFolder);
    EXPECT_FALSE(foundAbove);
    EXPECT_NE(log.find("refused the template path ../outside.xml"), std::string::npos) << log;
}

TEST_F(KOVA_TemplateFilesTest, TemplatesFolderFindsTheNodesFolderAbove)
{
    QDir(scratch.path()).mkpath(QStringLiteral("Nodes"));
    QDir(scratch.path()).mkpath(QStringLiteral("lab/Templates"));
    const QUrl templates = QUrl::fromLocalFile(scratch.path(QStringLiteral("lab/Templates")));
    // Setting the templates folder also sets the nodes folder preference. With lab/Templates
    // chosen, the folder found is the scratch root's Nodes, two levels up, because lab has no
    // Nodes folder of its own.
    KOVA_Template::setCurrentTemplatesFolder(templates);
    EXPECT_EQ(KOVA_Template::currentTemplatesFolder(), templates);
    EXPECT_EQ(preferences()->URLForKey(key_kovaFolderNodes), QUrl::fromLocalFile(scratch.path(QStringLiteral("Nodes"))));
}

// ---- Node files ----

TEST_F(KOVA_TemplateFilesTest, MissingNodeFileLeavesTheNodeTypeLayer)
{
    testing::internal::CaptureStderr();
    const Pointer templ = KOVA_Template::instanceWithXMLObject(fixture(QStringLiteral("node-missing-file.xml")));
    // The failure is logged with the node name as the layer wrote it.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("failed to read node at path no-such-node.xml"), std::string::npos);
    const Pointer layer = templ->layers().value(0);
    // The layer stays of node type and keeps its own key and frame from the template.
    EXPECT_TRUE(layer->isTypeNode());
    EXPECT_EQ(layer->key(), QStringLiteral("emblem"));
    EXPECT_EQ(layer->frame(), QRectF(10, 20, 300, 400));
}

TEST_F(KOVA_TemplateFilesTest, NodeFileIncludingItselfIsRefused)
{
    testing::internal::CaptureStderr();
    const Pointer templ = KOVA_Template::instanceWithXMLObject(fixture(QStringLiteral("node-including-itself.xml")));
    const std::string log = testing::internal::GetCapturedStderr();
    // Both the file that includes itself and the loop between two files are logged by name.
    EXPECT_NE(log.find("self-including.xml: it includes itself"), std::string::npos) << log;
    EXPECT_NE(log.find("loop-first.xml: it includes itself"), std::string::npos) << log;
    // Each file is read once along a chain; the inclusion that closes the loop stays a layer.
    const Pointer mirror = templ->layers().value(0);
    EXPECT_EQ(mirror->name(), QStringLiteral("Mirror"));
    // Layer 0 expands to Mirror, whose second layer is the refused self-inclusion, still a
    // node-type layer.
    EXPECT_TRUE(mirror->layers().value(1)->isTypeNode());
    const Pointer second = templ->layers().value(1)->layers().value(0);
    EXPECT_EQ(second->name(), QStringLiteral("Second"));
    // Layer 1 expands to a file whose first layer expands to Second. Second's own inclusion, which
    // would close the loop, stays a node-type layer.
    EXPECT_TRUE(second->layers().value(0)->isTypeNode());
}

TEST_F(KOVA_TemplateFilesTest, NodeFilesAreBoundedInDepthAndNumber)
{
    // A chain deeper than allowed, and a file naming the next one twice at every level:
    // 2^12 inclusions unless the number of node files is bounded.
    constexpr int files = 24;
    for (int i = 0; i < files; ++i) {
        const QString next = nodeLayer(QStringLiteral("deep-%1.xml").arg(i + 1));
        writeFile(scratch.path(QStringLiteral("deep-%1.xml").arg(i)), templateText({}, next));
        const QString twice = nodeLayer(QStringLiteral("wide-%1.xml").arg(i + 1)).repeated(2);
        writeFile(scratch.path(QStringLiteral("wide-%1.xml").arg(i)), templateText({}, i < 12 ? twice : QString()));
    }
    // Node lookups now go to the scratch folder, where both families are written; TearDown clears
    // the key again.
    preferences()->setURL(QUrl::fromLocalFile(scratch.path()), key_kovaFolderNodes);
    testing::internal::CaptureStderr();
    Pointer level = KOVA_Template::instanceWithXMLObject(scratch.path(QStringLiteral("deep-0.xml")));
    // The root counts as depth 1. The loop descends through first layers until it meets the one
    // left unexpanded at the limit.
    int depth = 1;
    for (; level->layers().value(0)->isTypeContainer(); level = level->layers().value(0))
        ++depth;
    // The log checked below states the depth limit as 16.
    EXPECT_EQ(depth, KOVA_TemplateReader::MaximumNodeDepth);
    // The wide file still loads. The count bound, logged as 1024 node files, stops it from reading
    // every inclusion.
    EXPECT_TRUE(KOVA_Template::instanceWithXMLObject(scratch.path(QStringLiteral("wide-0.xml"))));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("node files nested deeper than 16"), std::string::npos);
    EXPECT_NE(log.find("more than 1024 node files in one template"), std::string::npos);
}

TEST_F(KOVA_TemplateFilesTest, LoadsOnManyThreadsAtOnceTrackTheirOwnNodeFiles)
{
    testing::internal::CaptureStderr();
    // Loaded once on this thread first; the last result of each thread must equal it.
    const Pointer expected = KOVA_Template::instanceWithXMLObject(fixture(QStringLiteral("node-including-itself.xml")));
    std::vector<Pointer> loaded(8);
    std::vector<std::thread> threads;
    // loaded is sized before any thread starts and never resized. Each thread writes only its own
    // element, taken by reference, so no two threads write the same slot.
    for (auto& result : loaded) {
        threads.emplace_back([&result] {
            // Eight threads each load the self-including fixture ten times at once. A load that
            // took another load's node files for its own would refuse them, and its result would
            // differ from expected.
            for (int i = 0; i < 10; ++i)
                result = KOVA_Template::instanceWithXMLObject(fixture(QStringLiteral("node-including-itself.xml")));
        });
    }
    for (auto& thread : threads)
        thread.join();
    testing::internal::GetCapturedStderr();
    for (const Pointer& result : loaded)
        EXPECT_TRUE(result && result->isEqual(expected.get()));
}

// ---- Saving ----

TEST_F(KOVA_TemplateFilesTest, SavedFilesReadBackEqual)
{
    // Each fixture is copied into scratch, saved under a saved- name beside the copy, and read
    // back.
    for (const char* name : {"current-every-layer-type.xml", "node-including-itself.xml", "node-missing-file.xml",
                             "several-containers-last-wins.xml", "layers-out-of-z-order.xml"}) {
        testing::internal::CaptureStderr();
        const Pointer loaded = KOVA_Template::instanceWithXMLObject(scratchCopy(QString::fromLatin1(name)));
        const QUrl savedURL = QUrl::fromLocalFile(scratch.path(QStringLiteral("saved-") + QString::fromLatin1(name)));
        // Save As writes even an unchanged template and makes the new file its own.
        const SaveResult saved = saveChangesToURL(*loaded, savedURL);
        EXPECT_FALSE(saved.error) << name;
        EXPECT_EQ(saved.url, savedURL);
        EXPECT_EQ(loaded->documentURL(), savedURL);
        const Pointer reread = KOVA_Template::instanceWithXMLObject(savedURL);
        testing::internal::GetCapturedStderr();
        // None of these are older- fixtures, so the version read back matches and plain isEqual
        // applies.
        EXPECT_TRUE(reread->isEqual(loaded.get())) << name << "\n" << reread->description().toStdString();
    }
}

TEST_F(KOVA_TemplateFilesTest, SavingKeepsValuesWrittenWithoutTheirFlags)
{
    const Pointer templ = KOVA_Template::init();
    const Pointer text = templ->addLayerOfType(KOVA_Template::layerTypeTextbox);
    // No flag setter is called for shadow or border. The colour codes alone have to survive the
    // save, and the text layer reads back with hasShadow true.
    text->setShadowColorCode(QStringLiteral("#FF0000"));
    text->setBorderColorCode(QStringLiteral("#00FF00"));
    text->setBackgroundColorCode(QStringLiteral("#0000FF"));
    text->setFontSize(QStringLiteral("30"));
    text->setKey(QStringLiteral("caption"));
    text->setValue(KOVA_XML_Key_stamp, QStringLiteral("2"));
    // initForCopy gives a bare object. It gets its type and frame before addLayer, and its
    // remaining values after it is attached.
    const Pointer picture = KOVA_Template::initForCopy();
    picture->setLayerType(KOVA_Template::layerTypeImage);
    picture->setFrame({10, 20, 300, 400});
    templ->addLayer(picture);
    picture->setValue(KOVA_XML_Key_filename, QStringLiteral("graphics/logo.png"));
    picture->setHasBackground(true);
    picture->setShadowBlur(3);
    // Frames are stored unscaled and written so, whatever the drawing scale.
    templ->setScale(0.5);

    const QUrl url = QUrl::fromLocalFile(scratch.path(QStringLiteral("flags.xml")));
    EXPECT_FALSE(saveChangesToURL(*templ, url).error);
    const Pointer reread = KOVA_Template::instanceWithXMLObject(url);
    // The frame stays 1000 by 1000, the size of a template fresh from init, and is not halved by
    // the 0.5 scale.
    EXPECT_EQ(reread->frame(), QRectF(0, 0, 1000, 1000));
    ASSERT_EQ(reread->layers().size(), 2);
    for (qsizetype i = 0; i < 2; ++i) {
        EXPECT_TRUE(reread->layers()[i]->isEqual(templ->layers()[i].get()))
            << reread->layers()[i]->description().toStdString();
    }
    EXPECT_TRUE(reread->layers()[0]->hasShadow());
}

TEST_F(KOVA_TemplateFilesTest, OlderFormsComeBackInTheCurrentFormWithABackup)
{
    // Every element name the current form may use; a saved file with any other name would still
    // carry an older form.
    const QSet<QString> currentForm{"data", "layout", "layer", "key", "type", "filepath", "filename", "gravity",
                                    "croprect", "shadow", "border", "background", "rotation", "string", "font",
                                    "textAlignment", "color", "hideExtension"};
    for (const QString& name : templateFixtures().filter(QStringLiteral("older-"))) {
        const QString path = scratchCopy(name);
        // chopped(4) drops ".xml", so older-x.xml gets its backup at older-x.oldKOVA.xml beside
        // it.
        const QString backup = path.chopped(4) + QStringLiteral(".oldKOVA.xml");
        const Pointer older = KOVA_Template::instanceWithXMLObject(path);
        // Width goes up by one so the template has a change to write. An empty callback is passed,
        // and results are checked by reading the files.
        older->setWidth(older->width() + 1);
        older->saveChanges({});
        // The backup holds the original fixture bytes exactly.
        EXPECT_EQ(readFile(backup), readFile(fixture(name))) << name.toStdString();

        const auto saved = platform::XmlDocument::parse(readFile(path), {});
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->rootElement().attributeForName(QStringLiteral("version")).stringValue(), QStringLiteral("1.0"));
        // QSet::contains with a set is true only when every element name written is in the
        // current-form set.
        EXPECT_TRUE(currentForm.contains(elementNames(saved->rootElement()))) << name.toStdString();
        const Pointer reread = KOVA_Template::instanceWithXMLObject(path);
        EXPECT_TRUE(isEqualButForVersion(*reread, *older)) << name.toStdString();

        // The version read is kept, so every save is of the older form; the first backup stays.
        older->setWidth(older->width() + 1);
        older->saveChanges({});
        // The second save overwrites the main file again, but the backup still equals the fixture.
        EXPECT_EQ(readFile(backup), readFile(fixture(name))) << name.toStdString();
    }
}

TEST_F(KOVA_TemplateFilesTest, OlderFormsReadAsTheirCurrentValues)
{
    const auto firstLayer = [](const char* name) {
        return KOVA_Template::instanceWithXMLObject(fixture(QString::fromLatin1(name)))->layers().value(0);
    };
    // The older editable text box comes back as a stamp layer keyed EditTextBox, with stamp value
    // "3".
    const Pointer editable = firstLayer("older-edittextbox.xml");
    EXPECT_TRUE(editable->isTypeStamp());
    EXPECT_EQ(editable->key(), QStringLiteral("EditTextBox"));
    EXPECT_EQ(editable->value(KOVA_XML_Key_stamp), QVariant(QStringLiteral("3")));
    EXPECT_EQ(firstLayer("older-imagefile-filepath.xml")->key(), QStringLiteral("image1"));
    EXPECT_EQ(firstLayer("older-filename.xml")->graphicPath(), QStringLiteral("graphics/logo.png"));
    const Pointer bordered = firstLayer("older-bordercolor-element.xml");
    EXPECT_TRUE(bordered->hasBorder() && bordered->borderClipsContent());
    EXPECT_EQ(bordered->borderWidth(), 4.0);
    const Pointer shadowed = firstLayer("older-textshadow-element.xml");
    EXPECT_TRUE(shadowed->hasShadow());
    EXPECT_EQ(shadowed->shadowBlur(), 5.0);
    EXPECT_EQ(firstLayer("older-font-attributes.xml")->fontSize(), QStringLiteral("24"));
    // Width and height given as child elements become the frame size: origin (50, 60), size 1100
    // by 1500.
    EXPECT_EQ(firstLayer("older-width-height-children.xml")->frame(), QRectF(50, 60, 1100, 1500));
}

TEST_F(KOVA_TemplateFilesTest, UnchangedTemplatesWriteNothing)
{
    // The older file without a version is loaded and saved at once, with no change made.
    const QString path = scratchCopy(QStringLiteral("older-root-without-version.xml"));
    const Pointer templ = KOVA_Template::instanceWithXMLObject(path);
    SaveResult result;
    templ->saveChanges([&](const QUrl& url, const auto& error) { result = {url, error}; });
    // The callback still reports the document's own URL and no error, although nothing is written.
    EXPECT_EQ(result.url, QUrl::fromLocalFile(path));
    EXPECT_FALSE(result.error);
    // filePath to another URL with an empty callback writes nothing either. Afterwards scratch
    // holds only the copied file, byte for byte the fixture.
    templ->filePath(QUrl::fromLocalFile(scratch.path(QStringLiteral("elsewhere.xml"))), {});
    EXPECT_EQ(kova::test::entriesOf(scratch.path()), QStringList{"older-root-without-version.xml"});
    EXPECT_EQ(readFile(path), readFile(fixture(QStringLiteral("older-root-without-version.xml"))));
}

TEST_F(KOVA_TemplateFilesTest, FailuresAreReportedAndLeaveChangesUnsaved)
{
    // A template from init has no document URL, so saving without a URL has nowhere to write.
    const Pointer fresh = KOVA_Template::init();
    SaveResult result;
    fresh->saveChanges([&](const QUrl& url, const auto& error) { result = {url, error}; });
    ASSERT_TRUE(result.error);
    // The error carries URLDomain, code -1 and the fixed message checked next.
    EXPECT_EQ(result.error->domain, platform::Error::URLDomain);
    EXPECT_EQ(result.error->code, -1);
    EXPECT_EQ(result.error->message, QStringLiteral("No filepathURL specified"));

    testing::internal::CaptureStderr();
    // With an empty callback, the same error goes to stderr instead, in the format checked below.
    fresh->saveChanges({});
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "-[KOVA_Template filePath:saveChanges:]:Error Domain=NSURLErrorDomain Code=-1 \"No filepathURL specified\""),
              std::string::npos);

    // The target's folder does not exist, so the callback gets an error and an empty URL.
    result = saveChangesToURL(*fresh, QUrl::fromLocalFile(scratch.path(QStringLiteral("missing/folder.xml"))));
    EXPECT_TRUE(result.error && result.url.isEmpty());
    // After the failure the template still counts as changed and has no document URL; a failed
    // Save As does not adopt the new URL.
    EXPECT_TRUE(fresh->hasUnsavedChanges());
    EXPECT_TRUE(fresh->documentURL().isEmpty());
}

TEST_F(KOVA_TemplateFilesTest, WrittenDocumentHasTheCurrentShape)
{
    const Pointer templ = KOVA_Template::init();
    templ->addLayerOfType(KOVA_Template::layerTypeCanvas);
    // The container is written as a node-type layer holding its filepath.
    const Pointer node = templ->addLayerOfType(KOVA_Template::layerTypeContainer);
    node->setGraphicPath(QStringLiteral("badge.xml"));
    const QUrl url = QUrl::fromLocalFile(scratch.path(QStringLiteral("shape.xml")));
    saveChangesToURL(*templ, url);
    const QString written = QString::fromUtf8(readFile(url.toLocalFile()));
    // Only the declaration is required to open the file; the other checks need their text to
    // appear somewhere in it.
    EXPECT_TRUE(written.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>")));
    EXPECT_TRUE(written.contains(QStringLiteral("<data type=\"KOVA_Template\" version=\"1.0\">")));
    EXPECT_TRUE(written.contains(QStringLiteral("<layout size=\"{1000, 1000}\">")));
    // New layers get the default frame {{100, 100}, {500, 200}} and z indexes 100 and 200 in the
    // order they were added. A canvas with nothing in it is written self-closed.
    EXPECT_TRUE(written.contains(QStringLiteral("<layer type=\"canvas\" frame=\"{{100, 100}, {500, 200}}\" zindex=\"100\"/>")));
    EXPECT_TRUE(written.contains(QStringLiteral("<layer type=\"node\" frame=\"{{100, 100}, {500, 200}}\" zindex=\"200\">")));
    EXPECT_TRUE(written.contains(QStringLiteral("<filepath>badge.xml</filepath>")));
}

// ---- Export ----

TEST_F(KOVA_TemplateFilesTest, ReferenceElementNamesTheTemplateAndItsFile)
{
    const Pointer card = KOVA_Template::instanceWithXMLObject(fixture(QStringLiteral("current-every-layer-type.xml")));
    // The reference element is not the template itself. It holds the name as id and only the
    // document's file name, without its folder.
    EXPECT_EQ(card->asXMLElement().xmlString(),
              QStringLiteral("<template id=\"Holiday card\"><filepath>current-every-layer-type.xml</filepath></template>"));
    // A template with no name and no file gives an empty id and no filepath child.
    EXPECT_EQ(KOVA_Template::init()->asXMLElement().xmlString(), QStringLiteral("<template id=\"\"/>"));
}

} // namespace
