/*
 * Checks how template layers work out their stamp text and how a root template fills its layers
 * from a job. A fake job answers value, sub-template and crop lookups from maps keyed by package
 * name and key, and a fake package hands that job out. Helpers build bare layers and place them
 * under a root, because the tests set the package and custom image on the root and read the
 * results back through the layers. StampTest pins the wall clock and the time zone and locale so
 * that date and time stamps come out the same on every run. FillTest attaches the package in
 * SetUp; each test then stores job entries, calls replaceKeyValues and checks paths, crops and
 * texts. ScopedEditableText puts shared editable texts back so that one test does not leak into
 * the next.
 */
#include "template/KOVA_Template.h"

#include "../core/ImageTestPictures.h"
#include "FileFixtures.h"
#include "FixedTimeZone.h"
#include "HostileFiles.h"
#include "platform/dispatch/WallClock.h"
#include "template/KOVA_EditableText.h"
#include "template/KOVA_TemplatePackage.h"
#include "template/KOVA_XML_Keys.h"

#include <QDir>
#include <QMap>
#include <QPainter>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using Pointer = KOVA_Template::Pointer;

// A job answering from tables keyed by "<package name>/<key>", as the job model finds
// its package descriptions by name or product code.
class FakeJob : public KOVA_TemplateJob {
public:
    // Looks up "<package>/<key>"; a missing entry gives a null QVariant, which the tests use to
    // mean that the job has no value for the key.
    QVariant valueForKey(const QString& key, const QString& packageName) const override
    {
        return values.value(entryName(packageName, key));
    }
    // Gives the sub-template file name the job sets for a keyed layer, or a null QVariant.
    QVariant templateForKey(const QString& key, const QString& packageName) const override
    {
        return templates.value(entryName(packageName, key));
    }
    // Crop rectangles are stored as strings in the form "{{x, y}, {w, h}}".
    QVariant cropRectForKey(const QString& key, const QString& packageName) const override
    {
        return cropRects.value(entryName(packageName, key));
    }
    // This job never supplies a rotation, so any rotation a test sees comes from the layer or from
    // a preprocess record.
    QVariant rotationForKey(const QString&, const QString&) const override { return {}; }
    QString graphicPath() const override { return picture; }

    // For package "Cards" and key "image1" the entry name is "Cards/image1". The tests store
    // entries under either the package name or its product code.
    static QString entryName(const QString& packageName, const QString& key)
    {
        return packageName + QLatin1Char('/') + key;
    }

    // These are public so each test fills the tables directly, even after the package is already
    // attached.
    QVariantMap values, templates, cropRects;
    QString picture;
};

// Each instance owns its own FakeJob and job() shares it. A test can therefore change job tables
// after setPackage and the template sees the change at its next read.
class FakePackage : public KOVA_XML_object, public KOVA_TemplatePackage {
public:
    QString packageName() const override { return name; }
    QString pluCode() const override { return code; }
    std::shared_ptr<KOVA_TemplateJob> job() const override { return fakeJob; }
    QUrl urlJobContainer() const override { return container; }

    // This default name matches the prefix FillTest uses when it stores entries under
    // package->name.
    QString name = QStringLiteral("Cards");
    QString code;
    std::shared_ptr<FakeJob> fakeJob = std::make_shared<FakeJob>();
    // Stays empty unless a test points it at a scratch folder that holds a Templates folder.
    QUrl container;
};

// A null key leaves the key unset; an empty but non-null string would still be set.
Pointer layerOf(unsigned type, const QString& key)
{
    auto layer = KOVA_Template::initForCopy();
    layer->setLayerType(type);
    if (!key.isNull())
        layer->setKey(key);
    return layer;
}

Pointer stampLayer(const QString& key, const QString& text = {})
{
    // Text is stored only when it is non-null, so stampLayer(key) gives a layer with no stored
    // text, which several cases rely on to get "no value".
    auto layer = layerOf(KOVA_Template::layerTypeStamp, key);
    if (!text.isNull())
        layer->setValue(KOVA_XML_Key_string, text);
    return layer;
}

// A root template holding `layers`, in the order given.
Pointer templateWith(const KOVA_Template::List& layers)
{
    auto root = KOVA_Template::init();
    root->addLayers(layers);
    return root;
}

// Sets one of the operator's editable texts for a test and puts the earlier one back.
class ScopedEditableText {
public:
    // Reads the current text before overwriting it, so a key that had no text is cleared again
    // afterwards. Passing std::nullopt clears the key for the duration of the test.
    ScopedEditableText(const QString& key, const std::optional<QString>& text)
        : m_key(key)
        , m_earlier(KOVA_EditableText::editableTextForKey(key))
    {
        KOVA_EditableText::setEditableText(text, key);
    }
    // Several instances in one test unwind in reverse order, so each restores the text it found.
    ~ScopedEditableText() { KOVA_EditableText::setEditableText(m_earlier, m_key); }

private:
    QString m_key;
    std::optional<QString> m_earlier;
};

// ---- Stamps ----

class StampTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fixed instant keeps date and time stamps independent of when the test runs; 14:05:09
        // is what the Time stamp below shows as "2:05:09 PM".
        const QDateTime december8(QDate(2026, 12, 8), QTime(14, 5, 9));
        platform::WallClock::setNow([december8] { return december8; });
    }
    void TearDown() override
    {
        // Removes the override so that later tests are not pinned to this instant.
        platform::WallClock::setNow(nullptr);
    }

    // What `layer` shows inside a template whose custom image is `picture`.
    static std::optional<QString> shownWithPicture(const Pointer& layer, const QString& picture)
    {
        // The root lives only until the function returns; stampValue is read while the layer still
        // sits under it.
        const auto root = templateWith({layer});
        root->setFilepathCustomImage(picture);
        return layer->stampValue();
    }

    // Holds the zone and locale for the fixture's lifetime, so month and day names and their order
    // follow US English unless a test changes the locale.
    FixedTimeZone zone{"America/New_York", "en_US"};
};

// The base name splits on underscores into four parts. The letter after the prefix picks a part in
// either case: a or A gives the first part, b the second, d the fourth. The prefix itself must be
// lower case. Two letters, no letter, or a letter past the last part all give an empty text rather
// than no value.
TEST_F(StampTest, FileNamePartsArePickedByTheLetterAfterTheLowerCasePrefix)
{
    const QString picture = QStringLiteral("/orders/IMG_0042_smith_A4.jpg");
    const QMap<QString, QString> expected{
        {QStringLiteral("customfilenamepartA"), QStringLiteral("IMG")},
        {QStringLiteral("customfilenameparta"), QStringLiteral("IMG")},
        {QStringLiteral("customfilenamepartb"), QStringLiteral("0042")},
        {QStringLiteral("CustomFilenamePartA"), QString()}, // the prefix is only removed as written
        {QStringLiteral("customfilenamepartd"), QStringLiteral("A4")},
        {QStringLiteral("customfilenameparte"), QString()}, // a fifth part the name lacks
        {QStringLiteral("customfilenamepartab"), QString()},
        {QStringLiteral("customfilenamepart"), QString()},
    };
    // Streams the key into every assertion so that a failure names its case.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const auto shown = shownWithPicture(stampLayer(it.key()), picture);
        ASSERT_TRUE(shown.has_value()) << it.key().toStdString();
        EXPECT_EQ(*shown, it.value()) << it.key().toStdString();
    }
    // With no custom image, a part stamp still has a value; it is simply empty.
    EXPECT_EQ(shownWithPicture(stampLayer(QStringLiteral("customfilenamepartA")), {}), QString());
}

TEST_F(StampTest, FileNameComesFromTheCustomImageElseTheJobsPicture)
{
    auto layer = stampLayer(QStringLiteral("FileName"));
    // Hiding the extension drops only the last suffix: "photo.final.jpg" becomes "photo.final".
    layer->setValue(KOVA_XML_Key_hideExtension, QStringLiteral("yes"));
    EXPECT_EQ(shownWithPicture(layer, QStringLiteral("/orders/photo.final.jpg")), QStringLiteral("photo.final"));

    const auto package = std::make_shared<FakePackage>();
    package->fakeJob->picture = QStringLiteral("/jobs/.hidden");
    // No custom image is set on this root, so the name comes from the job's graphicPath through
    // the package.
    auto plain = stampLayer(KOVA_XML_Key_filename);
    const auto root = templateWith({plain});
    root->setPackage(package);
    plain->setValue(KOVA_XML_Key_hideExtension, QStringLiteral("yes"));
    // The whole name ".hidden" stays because its only dot is the leading one.
    EXPECT_EQ(plain->stampValue(), QStringLiteral(".hidden")); // a leading dot is no extension
    package->fakeJob->picture = QStringLiteral("/jobs/order 7/kids.png");
    // With "no" the extension stays, and the folder part of the path, spaces included, is dropped.
    plain->setValue(KOVA_XML_Key_hideExtension, QStringLiteral("no"));
    EXPECT_EQ(plain->stampValue(), QStringLiteral("kids.png"));

    // Neither a custom image nor a job: nothing to show.
    EXPECT_FALSE(stampLayer(KOVA_XML_Key_filename)->stampValue().has_value());
}

// The key "date" matches in any letter case, but format names match exactly: "ShortDate" and
// "custom" show as stored. A date stamp with no stored text has no value, while Time needs no text
// at all.
TEST_F(StampTest, DateFormatNamesSelectPatternsOtherTextsShowAsTheyStand)
{
    EXPECT_EQ(stampLayer(QStringLiteral("date"), QStringLiteral("abrevDate"))->stampValue(),
              QStringLiteral("Tue, Dec 8, 2026"));
    EXPECT_EQ(stampLayer(QStringLiteral("Date"), QStringLiteral("longDate"))->stampValue(),
              QStringLiteral("Tuesday, December 8, 2026"));
    EXPECT_EQ(stampLayer(QStringLiteral("DATE"), QStringLiteral("shortDate"))->stampValue(),
              QStringLiteral("12-08-2026"));
    EXPECT_EQ(stampLayer(QStringLiteral("date"), QStringLiteral("custom"))->stampValue(), QStringLiteral("custom"));
    EXPECT_EQ(stampLayer(QStringLiteral("date"), QStringLiteral("ShortDate"))->stampValue(), QStringLiteral("ShortDate"));
    EXPECT_FALSE(stampLayer(QStringLiteral("date"))->stampValue().has_value());
    EXPECT_EQ(stampLayer(QStringLiteral("Time"))->stampValue(), QStringLiteral("2:05:09 PM"));

    // Only the locale changes, so day and month names turn German while the pattern keeps the US
    // order.
    FixedTimeZone::setLocale(icu::Locale("de_DE"));
    EXPECT_EQ(stampLayer(QStringLiteral("date"), QStringLiteral("longDate"))->stampValue(),
              QStringLiteral("Dienstag, Dezember 8, 2026"));
}

// An EditTextBox stamp takes its number from KOVA_XML_Key_stamp, as an int or as a string. It
// looks up the text under that number first and then under "text <number>". When neither key has
// text the stamp has no value.
TEST_F(StampTest, EditableTextByStampNumberThenByTheOlderKey)
{
    auto numbered = [](const QVariant& number) {
        auto layer = stampLayer(QStringLiteral("EditTextBox"));
        layer->setValue(KOVA_XML_Key_stamp, number);
        return layer;
    };
    const ScopedEditableText three(QStringLiteral("3"), QStringLiteral("editable text 3"));
    // Clearing "7" makes sure the answer for 7 can only come from the older "text 7" key.
    const ScopedEditableText seven(QStringLiteral("7"), std::nullopt);
    const ScopedEditableText olderSeven(QStringLiteral("text 7"), QStringLiteral("older text 7"));
    const ScopedEditableText nine(QStringLiteral("9"), std::nullopt);
    EXPECT_EQ(numbered(3)->stampValue(), QStringLiteral("editable text 3"));
    EXPECT_EQ(numbered(QStringLiteral("3"))->stampValue(), QStringLiteral("editable text 3"));
    EXPECT_EQ(numbered(7)->stampValue(), QStringLiteral("older text 7"));
    EXPECT_FALSE(numbered(9)->stampValue().has_value());
}

// "PackageName" shows its key and ignores stored text until a package is attached, and then shows
// the package's name. Any other key shows its stored text or else the key itself. A null key shows
// only its text, and with no text it has no value.
TEST_F(StampTest, PackageNameElseTheKeyAndOtherKeysShowTheirTextElseTheKey)
{
    auto name = stampLayer(QStringLiteral("PackageName"), QStringLiteral("ignored"));
    EXPECT_EQ(name->stampValue(), QStringLiteral("PackageName"));
    const auto package = std::make_shared<FakePackage>();
    package->name = QStringLiteral("Holiday cards");
    const auto root = templateWith({name});
    root->setPackage(package);
    EXPECT_EQ(name->stampValue(), QStringLiteral("Holiday cards"));

    EXPECT_EQ(stampLayer(QStringLiteral("greeting"), QStringLiteral("Hello"))->stampValue(), QStringLiteral("Hello"));
    EXPECT_EQ(stampLayer(QStringLiteral("greeting"))->stampValue(), QStringLiteral("greeting"));
    EXPECT_EQ(stampLayer(QString(), QStringLiteral("Hello"))->stampValue(), QStringLiteral("Hello"));
    EXPECT_FALSE(stampLayer(QString())->stampValue().has_value());
}

// Stamps render on many queues while the operator edits the texts.
TEST_F(StampTest, EditableTextsAreReadWhileTheyChange)
{
    // Readers accept only these two texts. An empty result, including one from a missing value,
    // counts as wrong.
    const QStringList texts{QStringLiteral("one"), QStringLiteral("uno")};
    const ScopedEditableText first(QStringLiteral("1"), texts.first());
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        // Each reader builds its own layer, so the only thing the threads share is the
        // editable-text store.
        readers.emplace_back([&] {
            auto layer = stampLayer(KOVA_XML_Key_layerTypeEditText);
            layer->setValue(KOVA_XML_Key_stamp, 1);
            while (!stop) {
                if (!texts.contains(layer->stampValue().value_or(QString())))
                    ++wrong;
            }
        });
    }
    // Makes 200 alternating writes while the readers loop. The readers keep going until stop is
    // set.
    for (int i = 0; i < 200; ++i)
        KOVA_EditableText::setEditableText(texts.at(i % 2), QStringLiteral("1"));
    stop = true;
    // Joins every reader before checking, so all reads are counted in wrong.
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(wrong, 0);
}

// ---- Filling from a job ----

class FillTest : public ::testing::Test {
protected:
    // Every FillTest root starts with the fake package attached; tests that need it gone remove it
    // themselves.
    void SetUp() override { root->setPackage(package); }

    FakeJob& job() { return *package->fakeJob; }
    // Stores a job table entry for the package named `packageName`.
    static void put(QVariantMap& table, const QString& packageName, const QString& key, const QVariant& value)
    {
        table.insert(FakeJob::entryName(packageName, key), value);
    }

    std::shared_ptr<FakePackage> package = std::make_shared<FakePackage>();
    Pointer root = KOVA_Template::init();
};

// The path is stored under product code PLU42 and the crop under the name "Cards", so both lookups
// are used. Image and graphic layers keyed "image1" both take the path and the crop; the unkeyed
// layer keeps its own graphic and gets no crop.
TEST_F(FillTest, KeyedPictureLayersTakeTheJobsPictureAndCrop)
{
    package->code = QStringLiteral("PLU42");
    put(job().values, QStringLiteral("PLU42"), QStringLiteral("image1"), QStringLiteral("/jobs/beach.jpg"));
    put(job().cropRects, QStringLiteral("Cards"), QStringLiteral("image1"), QStringLiteral("{{10, 20}, {300, 400}}"));
    auto image = layerOf(KOVA_Template::layerTypeImage, QStringLiteral("image1"));
    image->setGraphicPath(QStringLiteral("placeholder.jpg"));
    auto graphic = layerOf(KOVA_Template::layerTypeGraphic, QStringLiteral("image1"));
    auto unkeyed = layerOf(KOVA_Template::layerTypeImage, QString());
    unkeyed->setGraphicPath(QStringLiteral("frame.png"));
    root->addLayers({image, graphic, unkeyed});

    root->replaceKeyValues();

    for (const auto& filled : {image, graphic}) {
        EXPECT_EQ(filled->graphicPath(), QStringLiteral("/jobs/beach.jpg"));
        EXPECT_EQ(filled->value(KOVA_XML_Key_croprect), QStringLiteral("{{10, 20}, {300, 400}}"));
    }
    EXPECT_EQ(unkeyed->graphicPath(), QStringLiteral("frame.png"));
    EXPECT_FALSE(unkeyed->hasCropRect());

    // A custom image stands in for the job's picture.
    root->setFilepathCustomImage(QStringLiteral("/custom/portrait.jpg"));
    // Once a custom image is set on the root, a second fill puts it in place of the job's picture.
    root->replaceKeyValues();
    EXPECT_EQ(image->graphicPath(), QStringLiteral("/custom/portrait.jpg"));
}

// A job crop of width 0 leaves the layer's own crop as it was. A crop of height 0 adds nothing to
// a layer that has no crop of its own.
TEST_F(FillTest, EmptyCropRectanglesAreNotApplied)
{
    auto zeroWidth = layerOf(KOVA_Template::layerTypeImage, QStringLiteral("image1"));
    zeroWidth->setValue(KOVA_XML_Key_croprect, QStringLiteral("{{0, 0}, {50, 50}}"));
    auto zeroHeight = layerOf(KOVA_Template::layerTypeImage, QStringLiteral("image2"));
    root->addLayers({zeroWidth, zeroHeight});
    put(job().cropRects, package->name, QStringLiteral("image1"), QStringLiteral("{{10, 10}, {0, 400}}"));
    put(job().cropRects, package->name, QStringLiteral("image2"), QStringLiteral("{{10, 10}, {400, 0}}"));

    root->replaceKeyValues();

    EXPECT_EQ(zeroWidth->value(KOVA_XML_Key_croprect), QStringLiteral("{{0, 0}, {50, 50}}"));
    EXPECT_FALSE(zeroHeight->hasCropRect());
}

// A textbox keeps its own text when the job has none for its key and takes the job's text when
// there is one. A stamp with the same key is not touched.
TEST_F(FillTest, TextboxesTakeTheJobsTextAndKeepTheirOwnWithoutOne)
{
    auto caption = layerOf(KOVA_Template::layerTypeTextbox, QStringLiteral("caption"));
    caption->setStringValue(QStringLiteral("Happy holidays"));
    auto name = layerOf(KOVA_Template::layerTypeTextbox, QStringLiteral("name"));
    auto stamp = layerOf(KOVA_Template::layerTypeStamp, QStringLiteral("name"));
    stamp->setStringValue(QStringLiteral("stamp text"));
    root->addLayers({caption, name, stamp});
    put(job().values, package->name, QStringLiteral("name"), QStringLiteral("The Smiths"));

    root->replaceKeyValues();

    EXPECT_EQ(caption->stringValue(), QStringLiteral("Happy holidays"));
    EXPECT_EQ(name->stringValue(), QStringLiteral("The Smiths"));
    EXPECT_EQ(stamp->stringValue(), QStringLiteral("stamp text")); // stamps compute their text when drawn
}

TEST_F(FillTest, WithoutPackageOrJobLayersKeepTheirValues)
{
    auto image = layerOf(KOVA_Template::layerTypeImage, QStringLiteral("image1"));
    image->setGraphicPath(QStringLiteral("placeholder.jpg"));
    auto caption = layerOf(KOVA_Template::layerTypeTextbox, QStringLiteral("caption"));
    caption->setStringValue(QStringLiteral("Happy holidays"));
    root->addLayers({image, caption});
    // Takes a deep copy so that isEqual can show the fill changed nothing, first with a null job
    // and then with no package.
    const Pointer before = root->copy();

    package->fakeJob = nullptr;
    root->replaceKeyValues();
    EXPECT_TRUE(root->isEqual(before.get()));

    root->setPackage(nullptr);
    root->replaceKeyValues();
    EXPECT_TRUE(root->isEqual(before.get()));
}

// The textbox sits two containers deep and is still filled. The image takes the custom image over
// the job's path, the outer container records that image under allImages, and the inner container
// receives the package.
TEST_F(FillTest, ContainersAreFilledRecursivelyWithThePackageAndCustomImage)
{
    auto inner = layerOf(KOVA_Template::layerTypeTextbox, QStringLiteral("caption"));
    auto innerContainer = layerOf(KOVA_Template::layerTypeContainer, QString());
    innerContainer->addLayer(inner);
    auto image = layerOf(KOVA_Template::layerTypeImage, QStringLiteral("image1"));
    auto container = layerOf(KOVA_Template::layerTypeContainer, QString());
    container->addLayers({image, innerContainer});
    root->addLayer(container);
    root->setFilepathCustomImage(QStringLiteral("/custom/portrait.jpg"));
    put(job().values, package->name, QStringLiteral("caption"), QStringLiteral("Merry"));
    put(job().values, package->name, QStringLiteral("image1"), QStringLiteral("/jobs/beach.jpg"));

    root->replaceKeyValues();

    EXPECT_EQ(inner->stringValue(), QStringLiteral("Merry"));
    EXPECT_EQ(image->graphicPath(), QStringLiteral("/custom/portrait.jpg"));
    EXPECT_EQ(container->value(KOVA_XML_Key_allImages), QStringLiteral("/custom/portrait.jpg"));
    EXPECT_EQ(innerContainer->package(), package);
}

// The job names a sub-template that cannot be found. The layer keeps its placeholder and gets no
// crop even though the job has a path and a crop for it.
TEST_F(FillTest, SubTemplateThatDoesNotLoadLeavesTheLayerAlone)
{
    auto image = layerOf(KOVA_Template::layerTypeImage, QStringLiteral("image1"));
    image->setGraphicPath(QStringLiteral("placeholder.jpg"));
    root->addLayer(image);
    put(job().values, package->name, QStringLiteral("image1"), QStringLiteral("/jobs/beach.jpg"));
    put(job().templates, package->name, QStringLiteral("image1"), QStringLiteral("no-such-sub-template.xml"));
    put(job().cropRects, package->name, QStringLiteral("image1"), QStringLiteral("{{10, 20}, {300, 400}}"));

    root->replaceKeyValues();

    EXPECT_EQ(image->graphicPath(), QStringLiteral("placeholder.jpg"));
    EXPECT_FALSE(image->hasCropRect());
}

TEST_F(FillTest, SubTemplateNamedByTheJobIsPreRenderedWithTheLayersPictureAndCrop)
{
    const kova::test::ScratchFolder bundle;
    ASSERT_TRUE(QDir(bundle.path()).mkpath(QStringLiteral("Templates")));
    QImage picture = kova::test::solid(200, 100, kova::test::red);
    // Gives a 200x100 picture with a red left half and a blue right half.
    QPainter(&picture).fillRect(100, 0, 100, 100, kova::test::blue);
    const QString picturePath = bundle.path(QStringLiteral("photo.png"));
    ASSERT_TRUE(kova::test::writeFile(picturePath, kova::test::encoded(picture, "PNG")));
    // The sub-template shows its own keyed picture over the whole canvas.
    ASSERT_TRUE(kova::test::writeFile(
        bundle.path(QStringLiteral("Templates/framed.xml")),
        "<data version=\"1.0\"><layout size=\"{200, 100}\">"
        "<layer type=\"image\" frame=\"{{0, 0}, {200, 100}}\" zindex=\"1\">"
        "<key>inner</key><filepath>placeholder.jpg</filepath><gravity>resize</gravity></layer>"
        "</layout></data>"));
    package->container = QUrl::fromLocalFile(bundle.path());
    put(job().values, package->name, QStringLiteral("image1"), picturePath);
    put(job().templates, package->name, QStringLiteral("image1"), QStringLiteral("framed.xml"));
    // The crop starts at x 100 and is 100 wide, so it picks the blue right half.
    put(job().cropRects, package->name, QStringLiteral("image1"), QStringLiteral("{{100, 0}, {100, 100}}"));
    auto image = layerOf(KOVA_Template::layerTypeImage, QStringLiteral("image1"));
    image->setGraphicPath(QStringLiteral("placeholder.jpg"));
    root->addLayer(image);

    root->replaceKeyValues();

    // After pre-rendering, the filepath value holds a QImage instead of a path.
    const QImage rendered = image->value(KOVA_XML_Key_filepath).value<QImage>();
    ASSERT_EQ(rendered.size(), QSize(200, 100));
    // The crop picked the blue half of the picture, drawn over the whole sub-template.
    EXPECT_TRUE(kova::test::near(kova::test::probe(rendered, 20, 50), kova::test::blue));
    EXPECT_TRUE(kova::test::near(kova::test::probe(rendered, 180, 50), kova::test::blue));
    EXPECT_EQ(image->name(), QStringLiteral("Internal Preprocessed Template Image"));
}

// Inside a sub-template being pre-rendered, keyed pictures take what it was made for.
TEST_F(FillTest, PreprocessRecordGivesPictureCropAndRotation)
{
    auto image = layerOf(KOVA_Template::layerTypeImage, QStringLiteral("image1"));
    image->setValue(KOVA_XML_Key_croprect, QStringLiteral("{{1, 1}, {2, 2}}"));
    image->setRotation(0.5);
    root->addLayer(image);
    root->setPackage(nullptr);
    // With no package, the preprocess record on the root supplies the path and the rotation string
    // "1.5". The fill removes the layer's own crop, turns autorotate off and replaces its rotation
    // of 0.5.
    root->setValue(KOVA_XML_Key_preprocess,
                   QVariantMap{{KOVA_XML_Key_filepath, QStringLiteral("/jobs/beach.jpg")},
                               {KOVA_XML_Key_rotation, QStringLiteral("1.5")}});

    root->replaceKeyValues();

    EXPECT_EQ(image->graphicPath(), QStringLiteral("/jobs/beach.jpg"));
    EXPECT_FALSE(image->hasCropRect());
    EXPECT_FALSE(image->autorotate());
    EXPECT_EQ(image->rotation(), 1.5);
}

// A picture the job names that is found nowhere fails the composition, also from inside a
// container or a pre-rendered sub-template; a template's own graphic is left out. Logged once.
TEST_F(FillTest, JobPicturesNotFoundFailTheCompositionAlsoNestedOwnGraphicsAreLeftOut)
{
    const kova::test::ScratchFolder scratch;
    const QString bundle = scratch.path(QStringLiteral("job.kovajob"));
    const QString missing = bundle + QStringLiteral("/Images/missing.png");
    ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/Templates")));
    ASSERT_TRUE(kova::test::writeFile(bundle + QStringLiteral("/Templates/framed.xml"),
                                      "<data version=\"1.0\"><layout size=\"{10, 10}\"><layer type=\"image\"><key>inner</key></layer></layout></data>"));
    package->container = QUrl::fromLocalFile(bundle);
    put(job().values, package->name, QStringLiteral("image1"), missing);
    put(job().values, package->name, QStringLiteral("image2"), missing);
    put(job().templates, package->name, QStringLiteral("image2"), QStringLiteral("framed.xml"));
    const unsigned image = KOVA_Template::layerTypeImage;
    auto container = layerOf(KOVA_Template::layerTypeContainer, QString());
    container->setFrame(QRectF(0, 0, 10, 10));
    container->addLayer(layerOf(image, QStringLiteral("image1")));
    auto own = layerOf(KOVA_Template::layerTypeGraphic, QString());
    own->setGraphicPath(missing);
    // This is the text expected exactly once for each case where the job names a missing picture.
    const QString jobPictureLine = QStringLiteral("the job's picture %1 is not found").arg(missing);
    const struct {
        const char* name;
        Pointer layer;
        QString logged;
        // drawn is true only where composing is expected to succeed despite the missing file.
        bool drawn;
    } cases[] = {
        {"job's picture", layerOf(image, QStringLiteral("image1")), jobPictureLine, false},
        {"in a container", container, jobPictureLine, false},
        {"in a sub-template", layerOf(image, QStringLiteral("image2")), jobPictureLine, false},
        {"own graphic", own, QStringLiteral("the picture %1 of template").arg(missing), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh root, so log counts and failures do not carry over between cases.
        auto card = templateWith({c.layer});
        card->setPackage(package);
        bool failed = false;
        QImage composed;
        // Captures the log across both filling and composing, since the message may come from
        // either step.
        const QString log = kova::test::loggedBy([&] {
            card->replaceKeyValues();
            composed = card->imageUncached(&failed);
        });
        // A failed composition shows up as a null image or as the failed flag being set.
        EXPECT_EQ(composed.isNull() || failed, !c.drawn);
        EXPECT_EQ(log.count(c.logged), 1) << log.toStdString();
    }
}

// The first URL becomes the custom image and goes into every image layer, nested ones included,
// with the first crop and autorotate off. Graphic layers keep their own path.
TEST_F(FillTest, ReplaceImagesPutsTheFirstImageAndCropIntoEveryImageLayer)
{
    auto image = layerOf(KOVA_Template::layerTypeImage, QString());
    auto graphic = layerOf(KOVA_Template::layerTypeGraphic, QString());
    graphic->setGraphicPath(QStringLiteral("frame.png"));
    auto nested = layerOf(KOVA_Template::layerTypeImage, QString());
    nested->setValue(KOVA_XML_Key_croprect, QStringLiteral("{{1, 1}, {2, 2}}"));
    auto container = layerOf(KOVA_Template::layerTypeContainer, QString());
    container->addLayer(nested);
    root->addLayers({image, graphic, container});
    const QList<QUrl> images{QUrl::fromLocalFile(QStringLiteral("/orders/first photo.jpg")),
                             QUrl::fromLocalFile(QStringLiteral("/orders/second.jpg"))};

    root->replaceImages(images, {QStringLiteral("{{0, 0}, {0.5, 0.5}}"), QStringLiteral("{{0, 0}, {1, 1}}")});

    EXPECT_EQ(root->filepathCustomImage(), QStringLiteral("/orders/first photo.jpg"));
    for (const auto& filled : {image, nested}) {
        EXPECT_EQ(filled->graphicPath(), QStringLiteral("/orders/first photo.jpg"));
        EXPECT_EQ(filled->value(KOVA_XML_Key_croprect), QStringLiteral("{{0, 0}, {0.5, 0.5}}"));
        EXPECT_FALSE(filled->autorotate());
    }
    EXPECT_EQ(graphic->graphicPath(), QStringLiteral("frame.png"));

    // Calling again with no crops removes the crops set by the first call.
    root->replaceImages(images, {});
    EXPECT_FALSE(image->hasCropRect());
    EXPECT_FALSE(nested->hasCropRect());
}

} // namespace
