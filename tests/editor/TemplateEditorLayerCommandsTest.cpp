/*
 * Tests the editor's layer commands directly against a fake canvas: moving a layer, setting the
 * canvas size, centring, fitting to content, filling the canvas and choosing a graphic through an
 * open panel. The fixture gives a 1000 × 800 template a text box, an image layer and a graphic
 * layer. A Beeper hook counts refusals that beep. The after helper clears the undo history, runs
 * one command and drains the main queue. It then returns the layer's frame and whether a step was
 * recorded, so each check covers both the result and the undo.
 */
#include "editor/commands/KOVA_TemplateEditorLayerCommands.h"

#include "../core/ImageTestPictures.h"
#include "FakeCanvas.h"
#include "FileFixtures.h"
#include "TestEnvironment.h"
#include "core/foundation/KOVA_Constants.h"
#include "core/ui/Beeper.h"
#include "core/ui/ZORVAK_NSObjectOpenSave.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/undo/UndoManager.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using Pointer = KOVA_Template::Pointer;
using Commands = KOVA_TemplateEditorLayerCommands;

// A 1000 x 800 canvas with one layer of each type the commands treat apart.
class TemplateEditorLayerCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        templ = KOVA_Template::init();
        templ->setFrame({0, 0, 1000, 800});
        text = addLayer(KOVA_Template::layerTypeTextbox, {100, 100, 50, 50});
        text->setStringValue(QStringLiteral("Greetings from the coast"));
        text->setFontSize(QStringLiteral("24"));
        picture = addLayer(KOVA_Template::layerTypeImage, {10, 10, 200, 100});
        graphic = addLayer(KOVA_Template::layerTypeGraphic, {300, 300, 10, 10});
        canvas.setTemplateObject(templ);
        canvas.setUndoManager(undo);
        // Counts beeps; the hook is removed in TearDown so that no later beep calls into a
        // destroyed fixture.
        Beeper::setHook([this] { ++beeps; });
    }

    void TearDown() override { Beeper::setHook(nullptr); }

    Pointer addLayer(unsigned type, const QRectF& frame)
    {
        const Pointer layer = templ->addLayerOfType(type);
        layer->setFrame(frame);
        return layer;
    }

    // The frame after the command, and whether it recorded a step.
    std::pair<QRectF, bool> after(const Pointer& layer, const std::function<void()>& command)
    {
        // Clearing first means canUndo reports only the command under test.
        undo->removeAllActions();
        command();
        kova::test::processMainQueue();
        return {layer->frame(), undo->canUndo()};
    }

    Pointer templ, text, picture, graphic;
    std::shared_ptr<platform::UndoManager> undo = std::make_shared<platform::UndoManager>();
    kova::test::FakeCanvas canvas;
    Commands commands{canvas};
    int beeps = 0;
};

} // namespace

TEST_F(TemplateEditorLayerCommandsTest, movesOnlyToFramesOfPositiveSize)
{
    // A positive frame is taken as one step; later refused frames must leave this one in place.
    EXPECT_EQ(after(picture, [&] { commands.moveTemplateLayer(picture, {1, 2, 30, 40}); }),
              std::pair(QRectF(1, 2, 30, 40), true));
    // Zero width, negative height and NaN height are each refused without a step.
    for (const QRectF& refused : {QRectF(5, 5, 0, 40), QRectF(5, 5, 30, -1), QRectF(5, 5, 30, std::nan(""))})
        EXPECT_EQ(after(picture, [&] { commands.moveTemplateLayer(picture, refused); }),
                  std::pair(QRectF(1, 2, 30, 40), false));
}

TEST_F(TemplateEditorLayerCommandsTest, canvasSizeOfZeroIsTakenAndANegativeOneBeeps)
{
    // Zero width is taken without a beep; negative and NaN sizes each beep once and leave the
    // frame, for two beeps in all.
    commands.setCanvasWidth(0);
    EXPECT_EQ(templ->frame(), QRectF(0, 0, 0, 800));
    EXPECT_EQ(beeps, 0);
    commands.setCanvasHeight(600);
    EXPECT_EQ(templ->frame(), QRectF(0, 0, 0, 600));
    commands.setCanvasWidth(-1);
    commands.setCanvasHeight(std::nan(""));
    EXPECT_EQ(templ->frame(), QRectF(0, 0, 0, 600));
    EXPECT_EQ(beeps, 2);
}

TEST_F(TemplateEditorLayerCommandsTest, centringRoundsAndRecordsNoStepWhenAlreadyCentred)
{
    struct Case {
        unsigned axis;
        QRectF frame, centred;
        bool step;
    };
    // Each axis centres to a whole number: (1000 − 201) / 2 = 399.5 gives 400 and (800 − 101) / 2
    // = 349.5 gives 350. A layer already centred records no step.
    const Case cases[] = {
        {Commands::axisHorizontal, {10, 10, 201, 100}, {400, 10, 201, 100}, true}, // 399.5 away from zero
        {Commands::axisVertical, {10, 10, 200, 101}, {10, 350, 200, 101}, true},
        {Commands::axisHorizontal | Commands::axisVertical, {0, 0, 200, 100}, {400, 350, 200, 100}, true},
        {Commands::axisHorizontal | Commands::axisVertical, {400, 350, 200, 100}, {400, 350, 200, 100}, false},
        {Commands::axisHorizontal, {400, 10, 200, 100}, {400, 10, 200, 100}, false},
    };
    for (const Case& centring : cases) {
        picture->setFrame(centring.frame);
        EXPECT_EQ(after(picture, [&] { commands.centerTemplateLayer(picture, centring.axis); }),
                  std::pair(centring.centred, centring.step));
    }
    // With no layer, centring records nothing.
    EXPECT_EQ(after(picture, [&] { commands.centerTemplateLayer(nullptr, Commands::axisVertical); }).second, false);
}

// The border around a text that it does not clip is part of the fitted size.
TEST_F(TemplateEditorLayerCommandsTest, fittingATextTakesItsSizeAndAnUnclippedBorder)
{
    // Fitting keeps the origin and sizes the frame to the text at font size 24.
    commands.resizeLayerToFitContent(text);
    const QRectF fitted = text->frame();
    EXPECT_EQ(fitted.topLeft(), QPointF(100, 100));
    EXPECT_GT(fitted.width(), 100);
    EXPECT_GT(fitted.height(), 10);

    text->setFrame({100, 100, 50, 50});
    text->setHasBorder(true);
    text->setBorderWidth(5);
    text->setBorderClipsContent(false);
    commands.resizeLayerToFitContent(text);
    // An unclipped border of 5 adds 5 on each side, so each dimension grows by 10, within a point
    // of rounding.
    EXPECT_NEAR(text->width(), fitted.width() + 10, 1.0);
    EXPECT_NEAR(text->height(), fitted.height() + 10, 1.0);

    // A border that clips content is drawn inside, so the size is the plain fitted size again.
    text->setBorderClipsContent(true);
    commands.resizeLayerToFitContent(text);
    EXPECT_EQ(text->frame(), fitted);
    // Fitted already: no step.
    EXPECT_EQ(after(text, [&] { commands.resizeLayerToFitContent(text); }), std::pair(fitted, false));
}

// No room right of or below the origin: nothing is measured against a negative box.
TEST_F(TemplateEditorLayerCommandsTest, fittingALayerAtTheCanvasEdgeDoesNothing)
{
    // An origin at x 1000 or y 900 leaves zero or negative room on the 1000 × 800 canvas, so the
    // frame is unchanged and no step is recorded.
    for (const QRectF& frame : {QRectF(1000, 100, 50, 50), QRectF(100, 900, 50, 50)}) {
        text->setFrame(frame);
        EXPECT_EQ(after(text, [&] { commands.resizeLayerToFitContent(text); }), std::pair(frame, false));
    }
}

TEST_F(TemplateEditorLayerCommandsTest, fittingAGraphicTakesItsPictureSizeAndAnImageLayerKeepsItsOwn)
{
    kova::test::ScratchFolder scratch;
    const QString path = scratch.path(QStringLiteral("mark.png"));
    ASSERT_TRUE(kova::test::writeFile(path, kova::test::encoded(kova::test::solid(30, 20, Qt::red), "PNG")));
    graphic->setGraphicPath(path);
    // A graphic takes its picture's 30 × 20 size and keeps its origin.
    EXPECT_EQ(after(graphic, [&] { commands.resizeLayerToFitContent(graphic); }),
              std::pair(QRectF(300, 300, 30, 20), true));
    graphic->setGraphicPath(scratch.path(QStringLiteral("missing.png")));
    // A missing file gives no size and no step.
    EXPECT_EQ(after(graphic, [&] { commands.resizeLayerToFitContent(graphic); }).second, false);

    picture->setGraphicPath(path);
    // An image layer keeps its own frame even with a picture path set.
    EXPECT_EQ(after(picture, [&] { commands.resizeLayerToFitContent(picture); }),
              std::pair(QRectF(10, 10, 200, 100), false));
}

TEST_F(TemplateEditorLayerCommandsTest, fillingGivesTheLayerTheCanvasOnce)
{
    EXPECT_EQ(after(picture, [&] { commands.fillTemplateWithLayer(picture); }),
              std::pair(QRectF(0, 0, 1000, 800), true));
    // Once the layer fills the canvas, filling again records no step.
    EXPECT_EQ(after(picture, [&] { commands.fillTemplateWithLayer(picture); }).second, false);
}

// A graphic chosen in the graphics folder is stored by its bare name, as templates name
// their graphics; one from elsewhere by its path.
TEST_F(TemplateEditorLayerCommandsTest, choosingAGraphicAsksInTheGraphicsFolderAndStoresItsName)
{
    kova::test::ScratchFolder graphics;
    platform::UserDefaults::standardUserDefaults()->setObject(graphics.path(), key_kovaFolderGraphics);
    QVariantMap asked;
    Commands::OpenPanelReply answer;
    // The open panel is replaced by a catcher that keeps the options and the reply, so the test
    // can answer it as a user would.
    commands.setOpenPanel([&](const QVariantMap& options, const Commands::OpenPanelReply& reply) {
        asked = options;
        answer = reply;
    });
    commands.chooseGraphicPathForLayer(graphic);
    EXPECT_EQ(asked.value("title"), QStringLiteral("Select a graphic image"));
    EXPECT_EQ(asked.value("message"), QStringLiteral("Select a graphic image"));
    EXPECT_EQ(asked.value("canChooseDirectories"), false);
    EXPECT_EQ(asked.value("directoryURL").toUrl(), QUrl::fromLocalFile(graphics.path()));

    const struct {
        int response;
        QString chosen;
        const char* stored;
    } answers[] = {
        {0, QStringLiteral("/cancelled.png"), ""},
        {1, QStringLiteral("/chosen.png"), "/chosen.png"},
        {1, graphics.path(QStringLiteral("Ribbon.pdf")), "Ribbon.pdf"},
        {1, graphics.path(QStringLiteral("Frames/Oak.png")), nullptr},
    };
    for (const auto& chosen : answers) {
        answer(chosen.response, {QUrl::fromLocalFile(chosen.chosen), QUrl::fromLocalFile("/second.png")});
        EXPECT_EQ(graphic->graphicPath(), chosen.stored ? QString::fromLatin1(chosen.stored) : chosen.chosen);
    }
    platform::UserDefaults::standardUserDefaults()->removeObjectForKey(key_kovaFolderGraphics);
}

// The chooser shows pictures and PDF documents, all together first and each kind under a
// filter of its own, and nothing else.
TEST_F(TemplateEditorLayerCommandsTest, theGraphicChooserOffersPicturesAndPdfDocuments)
{
    kova::test::ScratchFolder graphics;
    for (const char* name : {"Sun.PNG", "Ribbon.pdf", "notes.txt"})
        ASSERT_TRUE(kova::test::writeFile(graphics.path(QLatin1String(name)), "x"));
    // The chooser's options are built as the command builds them, then pointed at a scratch folder
    // holding a picture, a PDF and a text file.
    QVariantMap options = Commands::openPanelChooseGraphicOptions(Commands::chooseGraphicTitle);
    options.insert(QStringLiteral("directoryURL"), QUrl::fromLocalFile(graphics.path()));
    QFileDialog* panel = nullptr;
    ZORVAK_NSObjectOpenSave::openPanelWithOptions(options, [](QFileDialog*, int) {});
    // The real dialog is opened and found as the active modal widget once it appears.
    ASSERT_TRUE(kova::test::waitUntil([&] { return (panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())); }));
    const struct {
        const char* name;
        bool sun, ribbon;
    } filters[] = {{"Graphics", true, true}, {"Pictures", true, false}, {"PDF Documents", false, true}};
    ASSERT_EQ(panel->nameFilters().size(), std::size(filters));
    for (qsizetype index = 0; index < panel->nameFilters().size(); ++index) {
        const QString filter = panel->nameFilters().at(index);
        // A filter reads "Name (patterns)"; its patterns are the text after the first parenthesis
        // without the closing one.
        const QString patterns = filter.section(u'(', 1).chopped(1);
        EXPECT_TRUE(filter.startsWith(QLatin1String(filters[index].name) + u' ')) << filter.toStdString();
        EXPECT_EQ(QDir::match(patterns, QStringLiteral("Sun.PNG")), filters[index].sun) << filter.toStdString();
        EXPECT_EQ(QDir::match(patterns, QStringLiteral("Ribbon.pdf")), filters[index].ribbon) << filter.toStdString();
        EXPECT_FALSE(QDir::match(patterns, QStringLiteral("notes.txt"))) << filter.toStdString();
    }
    const QAbstractProxyModel* shown = panel->proxyModel();
    ASSERT_TRUE(shown);
    const auto* files = qobject_cast<const QFileSystemModel*>(shown->sourceModel());
    const auto isShown = [&](const char* name) { return shown->mapFromSource(files->index(graphics.path(QLatin1String(name)))).isValid(); };
    // The file model loads asynchronously, so the test waits until the picture is listed before
    // checking the PDF.
    ASSERT_TRUE(kova::test::waitUntil([&] { return isShown("Sun.PNG"); }));
    EXPECT_TRUE(isShown("Ribbon.pdf"));
    // Rejecting closes the dialog; draining the queue lets its reply run before the folder is
    // removed.
    panel->reject();
    kova::test::processMainQueue();
}
