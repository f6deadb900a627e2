/*
 * Tests the layer inspector, which mirrors a layer's properties as keyed values and sends edits
 * through the editor's layer commands, so each edit becomes a step on the canvas's undo manager.
 * The fixture builds a template with one text box and hands it and an undo manager to a fake
 * canvas. It points the inspector at that layer. Delayed sends, such as a rotation, run only when
 * a test advances the manual dispatch clock and drains the main queue, so timing is exact. Tests
 * follow an edit from setValue to the layer's stored value, the undo menu titles, the layer's
 * change notices and the value the mirror shows back.
 */
#include "editor/inspector/KOVA_LayerInspector.h"

#include "../core/ImageTestPictures.h"
#include "ChangeRecorder.h"
#include "FakeCanvas.h"
#include "FileFixtures.h"
#include "StandardErrorCapture.h"
#include "TestEnvironment.h"
#include "core/foundation/KOVA_Constants.h"
#include "core/image/ZORVAK_color.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/DispatchClock.h"
#include "platform/undo/UndoManager.h"

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

using namespace std::chrono_literals;

namespace {

using Pointer = KOVA_Template::Pointer;
using Key = KOVA_LayerInspector::Key;

// Layers store rotation in radians, so expected values are converted; for example 30 degrees gives
// pi / 6, about 0.5236.
double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

// A 100 x 100 text box at (100, 100) on a 1000 x 800 canvas, inspected; delays pass on a
// manual clock.
class KOVA_LayerInspectorTest : public ::testing::Test {
protected:
    // The order matters: the clock is installed before anything can schedule on it, the canvas
    // knows its template and undo manager before the inspector follows it, and the undo history is
    // cleared last so each test starts with canUndo false, which several tests assert.
    void SetUp() override
    {
        platform::DispatchClock::setCurrent(clock);
        templ = KOVA_Template::init();
        templ->setFrame({0, 0, 1000, 800});
        layer = templ->addLayerOfType(KOVA_Template::layerTypeTextbox);
        layer->setFrame({100, 100, 100, 100});
        canvas.setTemplateObject(templ);
        canvas.setUndoManager(undo);
        // Makes the inspector follow the canvas's current template, which it reads for the canvas
        // size and position limits.
        inspector.templateDidChange();
        inspector.setLayer(layer);
        undo->removeAllActions();
    }

    // A full second lets any send still waiting on the clock, such as a rotation, run while the
    // fixture's objects still exist; the current clock is then cleared so no later test schedules
    // on this one.
    void TearDown() override
    {
        clock->advance(1s);
        kova::test::processMainQueue();
        platform::DispatchClock::setCurrent(nullptr);
    }

    // Lets `by` pass and runs what came due on the main queue.
    void pass(std::chrono::milliseconds by)
    {
        clock->advance(by);
        kova::test::processMainQueue();
    }

    // A layer with no rotation counts as 0 degrees; pi / 6 radians reads back as 30.
    double rotationDegrees() const { return layer->rotation().value_or(0) * 180.0 / std::numbers::pi; }

    // Time moves only through advance, so a delay of 10 ms passes exactly when a test says so.
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>(std::chrono::hours(1));
    Pointer templ, layer;
    std::shared_ptr<platform::UndoManager> undo = std::make_shared<platform::UndoManager>();
    // Members are built in declaration order, so the canvas exists before the commands that refer
    // to it, and the commands before the inspector that uses them.
    kova::test::FakeCanvas canvas;
    KOVA_TemplateEditorLayerCommands commands{canvas};
    KOVA_LayerInspector inspector{commands};
};

} // namespace

// Numbers alike to within rounding (a rotation travels as radians and back).
bool alike(const QVariant& a, const QVariant& b)
{
    // Only a pair of doubles is compared with a tolerance; any other pair, including a double
    // against an int, must be exactly equal.
    if (a.typeId() == QMetaType::Double && b.typeId() == QMetaType::Double)
        return std::abs(a.toDouble() - b.toDouble()) < 1e-9;
    return a == b;
}

// Every property the inspector edits, through its mirror: the edit reaches the layer (or
// the canvas) as one step under its Undo menu name, and undo and redo alternate the layer's
// value, each announced by the layer and shown by the mirror. Every undoable row of the
// property table is reached.
TEST_F(KOVA_LayerInspectorTest, everyEditablePropertyIsSetUndoneAndRedoneThroughTheMirror)
{
    // key is the inspector control, edited is the value typed into it, property is the name read
    // back with valueForKey, set is what that property must hold, and actionName is the expected
    // undo step name.
    struct Case {
        Key key;
        QVariant edited;
        const char* property;
        QVariant set;
        const char* actionName;
    };
    // Values change form on the way to the layer: a font size of 31 is stored as the text "31", an
    // alignment index of 2 as the right alignment constant, 30 degrees as radians, and a colour as
    // a code. The canvas rows read the template's frame, whose origin at (5, 7) must survive.
    const Case cases[] = {
        {Key::frameX, 20.0, "x", 20.0, "Move Layer"},
        {Key::frameY, 30.0, "y", 30.0, "Move Layer"},
        {Key::frameWidth, 150.0, "width", 150.0, "Move Layer"},
        {Key::frameHeight, 60.0, "height", 60.0, "Move Layer"},
        {Key::frameRotation, 30.0, "rotation", radians(30), "Rotation"},
        {Key::backgroundEnabled, true, "hasBackground", true, "Layer has Background"},
        {Key::backgroundColor, QColor(0x10, 0x20, 0x30), "backgroundColorCode", "#102030FF", "Background Color"},
        {Key::backgroundOpacity, 0.2, "backgroundOpacity", 0.2, "Background Opacity"},
        {Key::shadowEnabled, true, "hasShadow", true, "Layer has shadow"},
        {Key::shadowColor, QColor(0x40, 0x50, 0x60), "shadowColorCode", "#405060FF", "Shadow Color"},
        {Key::shadowBlur, 11.0, "shadowBlur", 11.0, "Shadow Blur"},
        {Key::shadowOpacity, 0.2, "shadowOpacity", 0.2, "Shadow Opacity"},
        {Key::shadowOffsetX, 4.0, "shadowOffsetX", 4.0, "Shadow Offset"},
        {Key::shadowOffsetY, -6.0, "shadowOffsetY", -6.0, "Shadow Offset"},
        {Key::borderEnabled, true, "hasBorder", true, "Layer has Border"},
        {Key::borderColor, QColor(0x70, 0x80, 0x90), "borderColorCode", "#708090FF", "Border Color"},
        {Key::borderOpacity, 0.2, "borderOpacity", 0.2, "Border Opacity"},
        {Key::borderWidth, 7.0, "borderWidth", 7.0, "Change Border Width"},
        {Key::borderClipsContent, true, "borderClipsContent", true, "Border Clips Content"},
        {Key::stampType, "Filename", "key", "filename", "Change Stamp Type"},
        {Key::gravity, "resizeAspect", "gravity", "resizeAspect", "Change Gravity"},
        {Key::graphicPath, "/a.png", "graphicPath", "/a.png", "Change Graphic File"},
        {Key::stringValue, "new", "stringValue", "new", "Change Text"},
        {Key::stampFormat, "longDate", "stringValue", "longDate", "Change Stamp Format"},
        {Key::fontName, "Courier", "fontName", "Courier", "Change Font"},
        {Key::fontSize, 31, "fontSize", "31", "Change Font Size"},
        {Key::fontColor, QColor(0x11, 0x22, 0x33), "textColorCode", "#112233FF", "Text Color"},
        {Key::fontOpacity, 0.2, "textOpacity", 0.2, "Text Opacity"},
        {Key::textAlignment, 2, "textAlignment", KOVA_Template::textAlignmentRight, "Change Alignment"},
        // The canvas keeps its origin and the other dimension.
        {Key::canvasWidth, 700.0, "frame", QRectF(5, 7, 700, 800), "Change Canvas Width"},
        {Key::canvasHeight, 90.0, "frame", QRectF(5, 7, 1000, 90), "Change Canvas Height"},
    };
    // Switches off, opaque colours loaded with their opacities.
    inspector.setLayer(nullptr);
    // With nothing inspected, each colour code is set opaque and each switch off, so every switch
    // case turns something on and every colour case expects a code ending in FF.
    for (const char* code : {"backgroundColorCode", "shadowColorCode", "borderColorCode", "textColorCode"})
        KOVA_TemplateProperty::named(code)->setter(*layer, QStringLiteral("#000000FF"));
    for (const char* flag : {"hasBackground", "hasShadow", "hasBorder", "borderClipsContent"})
        KOVA_TemplateProperty::named(flag)->setter(*layer, false);
    // Inspecting again loads the mirror from the values just set, so `shown` below starts from
    // them.
    inspector.setLayer(layer);
    // The canvas origin moves away from zero so the canvas width and height cases can show that it
    // is kept.
    templ->setFrame({5, 7, 1000, 800});
    QStringList reached;
    for (const Case& edit : cases) {
        SCOPED_TRACE(edit.actionName);
        // Canvas size rows belong to the template; all other rows to the layer.
        const Pointer target = QLatin1String(edit.property) == "frame" ? templ : layer;
        const auto layerValue = [&] { return target->valueForKey(edit.property); };
        const QVariant before = layerValue();
        const QVariant shown = inspector.value(edit.key);
        // Six previews are expected: the edit, two undo and redo pairs, and the final undo.
        const int previews = canvas.previews;
        const auto observer = kova::test::ChangeRecorder::observing(*target, {edit.property});

        inspector.setValue(edit.key, edit.edited);
        // Ten milliseconds is enough for the delayed rotation send; other keys have already sent
        // at once.
        pass(10ms);
        EXPECT_TRUE(alike(layerValue(), edit.set)) << layerValue().toString().toStdString();
        EXPECT_EQ(undo->undoMenuItemTitle(), QStringLiteral("Undo ") + edit.actionName);
        // Two rounds show that undo and redo can be repeated and still restore both the layer and
        // the mirror.
        for (int pass = 0; pass < 2; ++pass) {
            undo->undo();
            EXPECT_EQ(layerValue(), before);
            // After undo, the mirror shows what it showed before the edit, in the control's own
            // terms, such as degrees rather than radians.
            EXPECT_TRUE(alike(inspector.value(edit.key), shown));
            EXPECT_EQ(undo->redoMenuItemTitle(), QStringLiteral("Redo ") + edit.actionName);
            undo->redo();
            EXPECT_TRUE(alike(layerValue(), edit.set));
            // After redo, the mirror shows the edited value as typed, such as a QColor rather than
            // its stored code.
            EXPECT_TRUE(alike(inspector.value(edit.key), edit.edited));
        }
        undo->undo();
        // The edit and everything it changed made a single undo step.
        EXPECT_FALSE(undo->canUndo());
        QVariantList announced;
        for (const auto& notice : observer->changes())
            announced.append(notice.newValue);
        // Index 4 is the notice of the last redo and index 5 that of the final undo.
        EXPECT_EQ(announced.size(), 6);
        EXPECT_TRUE(alike(announced.value(4), edit.set));
        EXPECT_EQ(announced.value(5), before);
        EXPECT_EQ(canvas.previews, previews + 6);
        // The recorder is detached so that the next case's notices are not added to this one's.
        target->removeObserver(observer.get(), edit.property, nullptr);
        undo->removeAllActions();
        reached.append(QString::fromLatin1(edit.property));
    }
    // Every property the table marks as undoable must have been edited by some case above; a new
    // undoable property without a case fails here.
    for (const KOVA_TemplateProperty& row : KOVA_TemplateProperty::all())
        if (!row.undoActionName.isEmpty())
            EXPECT_TRUE(reached.contains(row.name)) << row.name.toStdString();
}

// A stamp's changed type is stored as templates hold it, with a format that type takes, in
// one undo step: the stamp never draws the old format's word.
TEST_F(KOVA_LayerInspectorTest, aStampTypeChangeStoresTheKeyAndAFormatTheTypeTakes)
{
    // key and format are the stamp's starting values, chosen is the type as the control names it,
    // and storedKey and storedFormat are what the layer must hold afterwards.
    struct Case {
        const char* key;
        const char* format;
        const char* chosen;
        const char* storedKey;
        const char* storedFormat;
    };
    // Where the old format suits the new type it is kept, for example longDate going from filename
    // to date. Where it does not, a suitable one is stored, as packagename becomes shortDate when
    // Date is chosen.
    const Case cases[] = {
        {"packagename", "packagename", "Date", "date", "shortDate"},
        {"filename", "longDate", "Date", "date", "longDate"},
        {"date", "abrevDate", "Filename", "filename", "abrevDate"},
        {"date", "shortDate", "Edittextbox", "edittextbox", "shortDate"},
    };
    const Pointer stamp = templ->addLayerOfType(KOVA_Template::layerTypeStamp);
    for (const Case& change : cases) {
        SCOPED_TRACE(change.chosen);
        stamp->setKey(QString::fromLatin1(change.key));
        stamp->setStringValue(QString::fromLatin1(change.format));
        // Inspecting after the direct changes loads them into the mirror, and clearing the history
        // lets the one undo below revert only the type change.
        inspector.setLayer(stamp);
        undo->removeAllActions();
        inspector.setValue(Key::stampType, QString::fromLatin1(change.chosen));
        pass(10ms);
        EXPECT_EQ(stamp->key(), QLatin1String(change.storedKey));
        EXPECT_EQ(stamp->stringValue(), QLatin1String(change.storedFormat));
        // stampValue is what the stamp draws; it must never be the old format string itself.
        EXPECT_NE(stamp->stampValue(), std::optional<QString>(QString::fromLatin1(change.format)));
        // One undo restores both key and format, so the type and format changes were a single
        // step.
        undo->undo();
        EXPECT_EQ(stamp->key(), QLatin1String(change.key));
        EXPECT_EQ(stamp->stringValue(), QLatin1String(change.format));
    }
}

// Rounding is half away from zero: 10.4 sends 10, 10.5 sends 11, -10.5 sends -11 and 179.6 sends
// 180. Nothing is sent at 9 ms, and the rounded value arrives at exactly 10 ms.
TEST_F(KOVA_LayerInspectorTest, aRotationIsSentInWholeDegreesTenMillisecondsLater)
{
    struct Case {
        double edited, sent;
    };
    for (const Case rotation : {Case{10.4, 10}, Case{10.5, 11}, Case{-10.5, -11}, Case{179.6, 180}}) {
        SCOPED_TRACE(rotation.edited);
        inspector.setValue(Key::frameRotation, rotation.edited);
        // Until the send, the mirror keeps the unrounded value as typed.
        EXPECT_EQ(inspector.value(Key::frameRotation), rotation.edited);
        pass(9ms);
        EXPECT_NE(layer->rotation(), radians(rotation.sent));
        pass(1ms);
        EXPECT_NEAR(rotationDegrees(), rotation.sent, 1e-9);
        // The layer's notice loads the sent value.
        EXPECT_NEAR(inspector.value(Key::frameRotation).toDouble(), rotation.sent, 1e-9);
    }
}

// No coalescing: each edit sends its own value to the layer it was made for.
TEST_F(KOVA_LayerInspectorTest, twoRotationEditsWithinTenMillisecondsSendTwice)
{
    const Pointer other = templ->addLayerOfType(KOVA_Template::layerTypeTextbox);
    inspector.setValue(Key::frameRotation, 20.0);
    // The first edit is due at 10 ms. The second, made at 5 ms for another layer, is due at 15 ms,
    // and switching layers does not cancel the first.
    pass(5ms);
    inspector.setLayer(other);
    inspector.setValue(Key::frameRotation, 30.0);
    pass(5ms);
    EXPECT_NEAR(rotationDegrees(), 20, 1e-9);
    // The other layer has no rotation at all until its own send runs.
    EXPECT_FALSE(other->rotation());
    pass(5ms);
    EXPECT_NEAR(other->rotation().value_or(0), radians(30), 1e-9);
    EXPECT_NEAR(rotationDegrees(), 20, 1e-9);
}

// A size below 1 is raised to 1 and sent at once, with no clock pass. A stored size of "12.7"
// shows as 12.
TEST_F(KOVA_LayerInspectorTest, aFontSizeBelowOneIsOneAndIsSentAsText)
{
    inspector.setValue(Key::fontSize, 0);
    EXPECT_EQ(inspector.value(Key::fontSize), 1);
    EXPECT_EQ(layer->fontSize(), QStringLiteral("1"));
    inspector.setValue(Key::fontSize, 48);
    EXPECT_EQ(layer->fontSize(), QStringLiteral("48"));
    layer->setFontSize(QStringLiteral("12.7"));
    EXPECT_EQ(inspector.value(Key::fontSize), 12);
}

// The picked colour's alpha gives way to the opacity of its group.
TEST_F(KOVA_LayerInspectorTest, aColourIsSentWithItsGroupsOpacityAndLoadsOpaque)
{
    struct Case {
        Key color, opacity;
        const char* code;
    };
    const Case cases[] = {
        {Key::fontColor, Key::fontOpacity, "textColorCode"},
        {Key::backgroundColor, Key::backgroundOpacity, "backgroundColorCode"},
        {Key::borderColor, Key::borderOpacity, "borderColorCode"},
        {Key::shadowColor, Key::shadowOpacity, "shadowColorCode"},
    };
    for (const Case& group : cases) {
        SCOPED_TRACE(group.code);
        // The opacity 0.5 becomes the code's alpha: 0.5 × 255 = 127.5, stored as 7F. The picked
        // colour's own alpha of 0x20 is dropped.
        inspector.setUnboundValue(group.opacity, 0.5);
        inspector.setValue(group.color, QColor(0x11, 0x22, 0x33, 0x20));
        EXPECT_EQ(layer->valueForKey(group.code).toString(), QStringLiteral("#1122337F"));

        // A code carrying alpha 80 loads back as the opaque colour; the alpha is not kept in the
        // mirror's colour.
        KOVA_TemplateProperty::named(group.code)->setter(*layer, QStringLiteral("#33445580"));
        EXPECT_EQ(inspector.value(group.color).value<QColor>(), QColor(0x33, 0x44, 0x55));
    }
    // The layer's own opacity change replaces the opacity set in the mirror alone.
    inspector.setUnboundValue(Key::fontOpacity, 0.0);
    layer->setTextOpacity(0.75);
    EXPECT_EQ(inspector.value(Key::fontOpacity), layer->textOpacity());
}

TEST_F(KOVA_LayerInspectorTest, theControlShowsRightAfterCentre)
{
    // Control indexes run centre 1, right 2, justified 3, and map to the layer's alignment
    // constants, whatever order those have.
    inspector.setValue(Key::textAlignment, 2); // right, as the control shows it
    EXPECT_EQ(layer->textAlignment(), KOVA_Template::textAlignmentRight);
    layer->setTextAlignment(KOVA_Template::textAlignmentCenter);
    EXPECT_EQ(inspector.value(Key::textAlignment), 1u);
    layer->setTextAlignment(KOVA_Template::textAlignmentJustified);
    EXPECT_EQ(inspector.value(Key::textAlignment), 3u);
}

// A rotated layer keeps its own left (top) side in place when its width (height) changes.
TEST_F(KOVA_LayerInspectorTest, sizeEditsOfARotatedLayerMoveItsOrigin)
{
    // At 90 degrees, widening 100 to 120 keeps the side that was on the left in place. The centre
    // moves from (150, 150) to (150, 160), so the frame becomes (90, 110, 120, 100). At 180
    // degrees that side is on the right, so x moves back by the full 20. At 0 degrees the origin
    // does not move.
    struct Case {
        double degrees;
        Key key;
        double size;
        QRectF frame;
    };
    const Case cases[] = {
        {90, Key::frameWidth, 120, {90, 110, 120, 100}},
        {90, Key::frameHeight, 120, {90, 90, 100, 120}},
        {0, Key::frameWidth, 120, {100, 100, 120, 100}},
        {180, Key::frameWidth, 120, {80, 100, 120, 100}},
    };
    for (const Case& edit : cases) {
        SCOPED_TRACE(edit.degrees);
        layer->setFrame({100, 100, 100, 100});
        layer->setRotation(radians(edit.degrees));
        inspector.setValue(edit.key, edit.size);
        EXPECT_EQ(layer->frame(), edit.frame);
    }
}

// A width of 0 is refused by the editor: the mirror shows the layer's width again, and
// the next edit measures from it.
TEST_F(KOVA_LayerInspectorTest, aRefusedSizeReloadsTheMirror)
{
    // The 90 degree rotation makes the final widening move the origin, which shows it measures
    // from the untouched 100 width.
    layer->setRotation(radians(90));
    for (const double refused : {0.0, -5.0}) {
        inspector.setValue(Key::frameWidth, refused);
        EXPECT_EQ(inspector.value(Key::frameWidth), 100.0);
        EXPECT_EQ(layer->frame(), QRectF(100, 100, 100, 100));
        // A refused size records no undo step.
        EXPECT_FALSE(undo->canUndo());
    }
    inspector.setValue(Key::frameWidth, 120.0);
    EXPECT_EQ(layer->frame(), QRectF(90, 110, 120, 100));
}

// A whole rectangle is one edit of the layer's frame, undone at once.
TEST_F(KOVA_LayerInspectorTest, aRectangleEditsEveryComponentThatDiffers)
{
    // All four components change in a single edit.
    inspector.setFrame({10, 20, 150, 60});
    EXPECT_EQ(layer->frame(), QRectF(10, 20, 150, 60));
    EXPECT_EQ(inspector.value(Key::frame), QRectF(10, 20, 150, 60));
    EXPECT_EQ(inspector.value(Key::frameWidth), 150.0);
    kova::test::processMainQueue();
    // One undo brings back all four components at once.
    undo->undo();
    EXPECT_EQ(layer->frame(), QRectF(100, 100, 100, 100));
    EXPECT_EQ(inspector.value(Key::frameX), 100.0);
}

// Numbers typed as "nan" or "inf" never reach the layer.
TEST_F(KOVA_LayerInspectorTest, numbersThatAreNoNumbersAreRefused)
{
    // These keys cover rotation, opacity, lengths, position, canvas size and the whole-number font
    // size and alignment controls.
    for (const Key key : {Key::frameRotation, Key::fontOpacity, Key::shadowBlur, Key::shadowOffsetX, Key::frameWidth,
                          Key::frameX, Key::canvasWidth, Key::borderWidth, Key::fontSize, Key::textAlignment}) {
        // NaN, negative infinity and text that is not a number.
        for (const QVariant bad : {QVariant(std::nan("")), QVariant(-std::numeric_limits<double>::infinity()),
                                   QVariant(QStringLiteral("twelve"))}) {
            SCOPED_TRACE(KOVA_LayerInspector::name(key).toStdString());
            const QVariant before = inspector.value(key);
            inspector.setValue(key, bad);
            // The pause covers the rotation's delayed send, so a refused rotation is seen not to
            // arrive late.
            pass(10ms);
            EXPECT_EQ(inspector.value(key), before);
            EXPECT_FALSE(undo->canUndo());
        }
    }
    // The layer and the canvas are both left exactly as the fixture made them.
    EXPECT_EQ(layer->frame(), QRectF(100, 100, 100, 100));
    EXPECT_EQ(templ->frame(), QRectF(0, 0, 1000, 800));
}

// A number past what its control offers is taken to the nearest end of that range,
// whole for a whole-number control; so is a layer's font size as the control shows it.
TEST_F(KOVA_LayerInspectorTest, numbersPastTheControlsRangeAreTakenIntoIt)
{
    struct Case {
        Key key;
        double edited;
        const char* layerKey;
        QVariant layerValue;
    };
    // Font size runs 1 to 9999 in whole numbers, and 30.9 becomes 30, not 31. Alignment past its
    // last index becomes right. Shadow blur tops out at 100, opacity bottoms out at 0, x is
    // limited to maxDouble, and the width stays at 100.
    const Case cases[] = {
        {Key::fontSize, 1e300, "fontSize", "9999"},
        {Key::fontSize, -1e300, "fontSize", "1"},
        {Key::fontSize, 30.9, "fontSize", "30"},
        {Key::textAlignment, 1e300, "textAlignment", KOVA_Template::textAlignmentRight},
        {Key::shadowBlur, 1e300, "shadowBlur", 100.0},
        {Key::fontOpacity, -1e300, "textOpacity", 0.0},
        {Key::frameX, 1e300, "x", KOVA_LayerInspector::maxDouble},
        {Key::frameWidth, -1e300, "width", 100.0},
    };
    for (const Case& edit : cases) {
        SCOPED_TRACE(KOVA_LayerInspector::name(edit.key).toStdString());
        inspector.setValue(edit.key, edit.edited);
        EXPECT_EQ(layer->valueForKey(edit.layerKey), edit.layerValue);
    }
    // A stored font size is shown within the same range: "1e300" as 9999, "-1e300" and "0.5" as 1,
    // while "nan" and "12pt" show 0.
    const std::pair<const char*, int> loaded[] = {{"1e300", 9999}, {"-1e300", 1}, {"nan", 0}, {"12pt", 0}, {"0.5", 1}};
    for (const auto& [fontSize, shown] : loaded) {
        layer->setFontSize(QString::fromLatin1(fontSize));
        EXPECT_EQ(inspector.value(Key::fontSize), shown) << fontSize;
    }
}

// With no layer, the mirror shows 0, false and an invalid colour. No edit or command, delayed or
// not, records a step or moves the layer that was inspected before.
TEST_F(KOVA_LayerInspectorTest, withoutALayerNothingIsSent)
{
    inspector.setLayer(nullptr);
    EXPECT_EQ(inspector.value(Key::frameWidth), 0.0);
    EXPECT_EQ(inspector.value(Key::borderEnabled), false);
    EXPECT_FALSE(inspector.value(Key::fontColor).isValid());
    inspector.setValue(Key::fontName, QStringLiteral("Courier"));
    inspector.setValue(Key::frameWidth, 300.0);
    inspector.setValue(Key::frameRotation, 45.0);
    inspector.fillCanvas();
    inspector.centerHorizontally();
    inspector.fitToContent();
    pass(10ms);
    EXPECT_FALSE(undo->canUndo());
    EXPECT_EQ(layer->frame(), QRectF(100, 100, 100, 100));
}

// The rotated box's width is w|cos| + h|sin|; at 45 degrees it is 100 × (0.7071 + 0.7071) =
// 141.42. It stays inside the canvas when x runs from (141.42 − 100) / 2 = 20.71 to 1000 − 100 −
// 20.71 = 879.29. At 90 degrees the square box is 100 wide again.
TEST_F(KOVA_LayerInspectorTest, positionLimitsKeepTheRotatedLayerOnTheCanvas)
{
    struct Case {
        double degrees, minX, maxX, minY, maxY, rotatedWidth;
    };
    const Case cases[] = {
        {0, 0, 900, 0, 700, 100},
        {45, 20.71, 879.29, 20.71, 679.29, 141.42},
        // Beyond a right angle the box is as wide as at its supplement, not narrower.
        {135, 20.71, 879.29, 20.71, 679.29, 141.42},
        {-45, 20.71, 879.29, 20.71, 679.29, 141.42},
        {90, 0, 900, 0, 700, 100},
    };
    for (const Case& limits : cases) {
        SCOPED_TRACE(limits.degrees);
        // The limits follow the rotation held in the mirror.
        inspector.setUnboundValue(Key::frameRotation, limits.degrees);
        EXPECT_NEAR(inspector.frameMinX(), limits.minX, 0.01);
        EXPECT_NEAR(inspector.frameMaxX(), limits.maxX, 0.01);
        EXPECT_NEAR(inspector.frameMinY(), limits.minY, 0.01);
        EXPECT_NEAR(inspector.frameMaxY(), limits.maxY, 0.01);
        EXPECT_NEAR(inspector.rotatedWidth(), limits.rotatedWidth, 0.01);
    }
    int limitsChanged = 0;
    QObject::connect(&inspector, &KOVA_LayerInspector::limitsChanged, [&] { ++limitsChanged; });
    // A change of the canvas frame updates the canvas width and the largest layer width, and
    // signals limitsChanged exactly once.
    templ->setFrame({0, 0, 500, 800});
    EXPECT_EQ(inspector.value(Key::canvasWidth), 500.0);
    EXPECT_EQ(inspector.frameMaxWidth(), 500.0);
    EXPECT_EQ(limitsChanged, 1);
}

// The canvas size edited in the inspector is the template's, and follows its undo.
TEST_F(KOVA_LayerInspectorTest, theCanvasSizeIsTheTemplatesFrame)
{
    inspector.setValue(Key::canvasWidth, 700.0);
    // A negative height is stored as 0, so the two edits are two undo steps, undone newest first.
    inspector.setValue(Key::canvasHeight, -5.0);
    EXPECT_EQ(templ->frame(), QRectF(0, 0, 700, 0));
    EXPECT_EQ(inspector.value(Key::canvasHeight), 0.0);
    undo->undo();
    EXPECT_EQ(inspector.value(Key::canvasHeight), 800.0);
    undo->undo();
    EXPECT_EQ(inspector.value(Key::canvasWidth), 1000.0);

    // Another template, or none, is followed once the editor says so.
    const Pointer other = KOVA_Template::init();
    // After templateDidChange the mirror shows the new template's width, and changes to the old
    // template are no longer heard.
    canvas.setTemplateObject(other);
    inspector.templateDidChange();
    EXPECT_EQ(inspector.value(Key::canvasWidth), 1000.0);
    templ->setFrame({0, 0, 10, 10});
    EXPECT_EQ(inspector.value(Key::canvasWidth), 1000.0);
    // With no template, the canvas width reads 0.
    canvas.setTemplateObject(nullptr);
    inspector.templateDidChange();
    EXPECT_EQ(inspector.value(Key::canvasWidth), 0.0);
}

TEST_F(KOVA_LayerInspectorTest, inspectingTheSameLayerAgainObservesItOnce)
{
    // Setting the same layer again must not add a second observation: one change gives exactly one
    // valueChanged.
    inspector.setLayer(layer);
    QList<Key> changed;
    QObject::connect(&inspector, &KOVA_LayerInspector::valueChanged, [&](Key key) { changed.append(key); });
    layer->setFontName(QStringLiteral("Courier"));
    EXPECT_EQ(changed, QList<Key>{Key::fontName});

    // A layer no longer inspected is no longer heard.
    const Pointer other = templ->addLayerOfType(KOVA_Template::layerTypeStamp);
    inspector.setLayer(other);
    changed.clear();
    layer->setFontName(QStringLiteral("Helvetica"));
    EXPECT_TRUE(changed.isEmpty());
    // The mirror has loaded the newly inspected layer's values.
    EXPECT_EQ(inspector.value(Key::fontName), other->fontName());
}

TEST_F(KOVA_LayerInspectorTest, theStampTypeChoosesTheFormats)
{
    // A date stamp offers four formats; a filename stamp offers none.
    layer->setKey(QStringLiteral("date"));
    EXPECT_EQ(inspector.value(Key::stampType), QStringLiteral("Date"));
    EXPECT_EQ(inspector.availableStampFormats().size(), 4);
    inspector.setValue(Key::stampType, QStringLiteral("Filename"));
    EXPECT_TRUE(inspector.availableStampFormats().isEmpty());
    EXPECT_EQ(layer->key(), QStringLiteral("filename"));
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Change Stamp Type"));

    inspector.setValue(Key::stampFormat, QStringLiteral("longDate"));
    EXPECT_EQ(layer->stringValue(), QStringLiteral("longDate"));
    // The stamp format is stored in the layer's stringValue, so the stringValue control shows it
    // too.
    EXPECT_EQ(inspector.value(Key::stringValue), QStringLiteral("longDate"));
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Change Stamp Format"));
}

TEST_F(KOVA_LayerInspectorTest, theGraphicsFolderListsItsImagesOnly)
{
    kova::test::ScratchFolder graphics;
    // Every kind of picture the image source reads, phone photos, scans, raw files and Photoshop documents too.
    QStringList pictures;
    // Each file holds the same small PNG image; the expected list keeps this order.
    for (const char* name : {"layout.psd", "logo.jp2", "phone.heic", "phone.heif", "scan.avif", "shot.cr2", "shot.dng", "sun.png", "tile.j2k"}) {
        pictures.append(graphics.path(QString::fromLatin1(name)));
        ASSERT_TRUE(kova::test::writeFile(pictures.last(), kova::test::encoded(kova::test::solid(4, 4, Qt::red), "PNG")));
    }
    ASSERT_TRUE(kova::test::writeFile(graphics.path(QStringLiteral("notes.txt")), "not a picture"));
    // The image inside the subfolder must be neither listed nor logged.
    ASSERT_TRUE(QDir(graphics.path()).mkdir(QStringLiteral("inner")));
    ASSERT_TRUE(kova::test::writeFile(graphics.path(QStringLiteral("inner/moon.png")),
                                      kova::test::encoded(kova::test::solid(4, 4, Qt::red), "PNG")));
    // The graphics folder is read from user defaults; it is removed at the end so other tests do
    // not see it.
    platform::UserDefaults::standardUserDefaults()->setObject(graphics.path(), key_kovaFolderGraphics);

    // Standard error is captured to check the line logged for a file that is not an image.
    kova::test::StandardErrorCapture log;
    EXPECT_EQ(inspector.availableGraphics(), pictures);
    const QString text = log.text();
    EXPECT_TRUE(text.contains(QStringLiteral("file that is not an image type: file://")
                              + graphics.path(QStringLiteral("notes.txt"))))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("moon")));
    platform::UserDefaults::standardUserDefaults()->removeObjectForKey(key_kovaFolderGraphics);
}

// The road of an edit closes on the file: edit, undo, redo, save, read back.
TEST_F(KOVA_LayerInspectorTest, anEditUndoneAndRedoneIsSavedAsEdited)
{
    const Pointer postcard = KOVA_Template::templateWithPath(QStringLiteral(KOVA_EXAMPLES_DIR "/Templates/Postcard.xml"), QUrl());
    ASSERT_TRUE(postcard);
    const KOVA_Template::List layers = postcard->layers();
    // The test edits the example's first text box layer.
    const Pointer text = *std::find_if(layers.begin(), layers.end(), [](const Pointer& each) { return each->isTextboxType(); });
    canvas.setTemplateObject(postcard);
    inspector.templateDidChange();
    inspector.setLayer(text);
    inspector.setValue(Key::shadowEnabled, true);
    inspector.setValue(Key::shadowBlur, 6.0);
    inspector.setValue(Key::fontColor, QColor(Qt::darkBlue));
    inspector.setValue(Key::stringValue, QStringLiteral("Hello"));
    inspector.setValue(Key::frameWidth, 300.0);
    // Running the queued work before the copy means the copy holds the fully edited state.
    kova::test::processMainQueue();
    const Pointer edited = postcard->copy();
    // One undo reverts only the last edit, so the width returns to the example's 1020 while the
    // other edits remain.
    undo->undo();
    EXPECT_EQ(inspector.value(Key::frameWidth), 1020.0);
    EXPECT_NE(postcard->isEqual(edited.get()), true);
    undo->redo();
    EXPECT_EQ(inspector.value(Key::frameWidth), 300.0);
    EXPECT_EQ(inspector.value(Key::stringValue), QStringLiteral("Hello"));

    kova::test::ScratchFolder scratch;
    const QUrl url = QUrl::fromLocalFile(scratch.path(QStringLiteral("edited.xml")));
    bool saved = false;
    // Saving is asynchronous: the callback marks success only if there is no error and the written
    // URL is the one requested, and waitUntil polls for it.
    postcard->saveChangesToURL(url, [&](const QUrl& written, const auto& error) { saved = !error && written == url; });
    ASSERT_TRUE(kova::test::waitUntil([&] { return saved; }));
    const Pointer readBack = KOVA_Template::templateWithPath(url.toLocalFile(), QUrl());
    ASSERT_TRUE(readBack);
    // The layers as edited (the example's root also carries a background switch that
    // template files do not keep for the canvas).
    ASSERT_EQ(readBack->layers().size(), edited->layers().size());
    for (qsizetype index = 0; index < edited->layers().size(); ++index)
        EXPECT_TRUE(readBack->layers().at(index)->isEqual(edited->layers().at(index).get())) << index;
    EXPECT_EQ(readBack->frame(), edited->frame());
    // Index 3 is taken to be the edited text box in this example's layer order.
    EXPECT_EQ(readBack->layers().at(3)->stringValue(), QStringLiteral("Hello"));
}
