/*
 * Tests of the layer inspector's table of panels. The fixture loads the example postcard and
 * chains canvas view, edits with an undo manager, layer commands, inspector and panel controller,
 * with delayed work driven by a manual dispatch clock. Each test picks a layer with the inspector,
 * then acts on panel widgets found by row or object name, or calls the inspector's setValue
 * directly. It then checks the layer, the undo stack, focus, scrolling or row heights. settle
 * drains queued work, and pass first moves the clock so work that has come due runs.
 */
#include "editor/inspector/KOVA_LayerViewController.h"

#include "../core/ImageTestPictures.h"
#include "TestEnvironment.h"
#include "core/observation/OBKVONotificationCenter.h"
#include "core/queues/ZORVAK_Coalesce.h"
#include "editor/canvas/KOVA_TemplateEditorView.h"
#include "editor/edits/CanvasViewEdits.h"
#include "editor/inspector/InspectorPanels.h"
#include "editor/inspector/InspectorTextField.h"
#include "editor/inspector/TextboxTableCellView.h"
#include "platform/dispatch/DispatchClock.h"
#include "platform/undo/UndoManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSpinBox>
#include <QSpontaneKeyEvent>
#include <QTableWidget>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Pointer = KOVA_Template::Pointer;
using Key = KOVA_LayerInspector::Key;

// The example postcard in a canvas, its inspector and the inspector's panels; delays
// pass on a manual clock.
class KOVA_LayerViewControllerTest : public ::testing::Test {
protected:
    // The manual clock is made current before the template is loaded and the panels are built, so
    // delays scheduled from here on are measured on it.
    void SetUp() override
    {
        platform::DispatchClock::setCurrent(clock);
        postcard = KOVA_Template::templateWithPath(QStringLiteral(KOVA_EXAMPLES_DIR "/Templates/Postcard.xml"), QUrl());
        ASSERT_TRUE(postcard);
        edits.setUndoManager(undo);
        edits.setTemplateObject(postcard);
        view.resize(400, 300);
        inspector.templateDidChange();
        // Tall enough that the table seldom scrolls; the wheel test shrinks it to 300 so the table
        // has somewhere to scroll.
        panels.resize(320, 1200);
    }

    // An hour on the clock lets any delayed work still pending fire, and the wait lets a
    // background preview finish before the clock is unset and the members are destroyed.
    void TearDown() override
    {
        clock->advance(1h);
        settle();
        EXPECT_TRUE(kova::test::waitUntil([&] { return !view.isRenderingPreview(); }));
        platform::DispatchClock::setCurrent(nullptr);
    }

    // The first layer of that type in the postcard's order, or null when it has none.
    Pointer layerOfType(unsigned type) const
    {
        for (const Pointer& layer : postcard->layers())
            if (layer->layerType() == type)
                return layer;
        return nullptr;
    }

    // The coalescing queue is synced first so that work it holds has been handed on before the
    // main queue is processed; reversed, that work would stay pending.
    void settle()
    {
        ZORVAK_Coalesce::coalescingQueue()->sync([] {});
        kova::test::processMainQueue();
    }

    // Moving the clock before settling makes timers due by then run; for example pass(99ms) then
    // pass(1ms) probes a delay exactly.
    void pass(std::chrono::milliseconds by)
    {
        clock->advance(by);
        settle();
    }

    // The row index is the identifier's position in panels(), so this follows the current layer's
    // set of rows.
    int rowHeight(const QString& identifier) const
    {
        return panels.tableView()->rowHeight(static_cast<int>(panels.panels().indexOf(identifier)));
    }

    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>(std::chrono::hours(1));
    Pointer postcard;
    std::shared_ptr<platform::UndoManager> undo = std::make_shared<platform::UndoManager>();
    // Members are built in declaration order, each taking the one above it: view, edits, commands,
    // inspector, then panels. Reordering them would hand a constructor an object not built yet.
    KOVA_TemplateEditorView view;
    CanvasViewEdits edits{view};
    KOVA_TemplateEditorLayerCommands commands{edits};
    KOVA_LayerInspector inspector{commands};
    KOVA_LayerViewController panels{inspector};
};

// The five rows after the first, the same for every layer type; with the first row there are six,
// so rows run from 0 to 5.
const QStringList sharedPanels = {InspectorPanels::background, InspectorPanels::shadow, InspectorPanels::border,
                                  InspectorPanels::layout, InspectorPanels::canvas};

} // namespace

TEST_F(KOVA_LayerViewControllerTest, theFirstRowFollowsTheLayerType)
{
    EXPECT_EQ(panels.panels(), QStringList{InspectorPanels::empty} + sharedPanels);
    const std::pair<unsigned, QString> cases[] = {
        {KOVA_Template::layerTypeImage, InspectorPanels::image},
        {KOVA_Template::layerTypeTextbox, InspectorPanels::textbox},
        {KOVA_Template::layerTypeGraphic, InspectorPanels::graphic},
        {KOVA_Template::layerTypeStamp, InspectorPanels::stamp},
    };
    for (const auto& [type, identifier] : cases) {
        // Each type gets its own first row, named after its identifier, while the five shared rows
        // stay the same.
        inspector.setLayer(layerOfType(type));
        EXPECT_EQ(panels.panels(), QStringList{identifier} + sharedPanels);
        EXPECT_EQ(panels.viewForRow(0)->objectName(), identifier);
    }
    inspector.setLayer(nullptr);
    EXPECT_EQ(panels.identifierForRow(0), InspectorPanels::empty);
    // Row 6 is one past the last row and -1 is before the first; both give a null identifier
    // rather than a row.
    EXPECT_TRUE(panels.identifierForRow(6).isNull());
    EXPECT_TRUE(panels.identifierForRow(-1).isNull());
}

TEST_F(KOVA_LayerViewControllerTest, rowHeightsFollowTheSwitchesAndTheDesign)
{
    // enabled is unset for panels without a switch; designed is the panel's designed height and
    // textCell the text cell's measured height.
    struct Case {
        const char* identifier;
        std::optional<bool> enabled;
        std::optional<double> designed, textCell;
        double height;
    };
    const double folded = KOVA_LayerViewController::collapsedRowHeight();
    // Traced: shadow switched off gives the folded height whatever is designed, and switched on
    // gives 200. Textbox has no switch and takes its text cell's 170 over the designed 150. Border
    // switched on takes its designed 120 and ignores 999. Image with nothing known falls back to
    // 80.
    const Case cases[] = {
        {"shadow", false, 200, std::nullopt, folded}, {"shadow", true, 200, std::nullopt, 200},
        {"textbox", std::nullopt, 150, 170, 170},   {"border", true, 120, 999, 120},
        {"image", std::nullopt, std::nullopt, std::nullopt, 80},
    };
    for (const Case& row : cases)
        EXPECT_EQ(KOVA_LayerViewController::heightOfRow(row.identifier, row.enabled, row.designed, row.textCell),
                  row.height)
            << row.identifier;
}

// The switch collapses its panel and the edit reaches the layer, in both directions.
TEST_F(KOVA_LayerViewControllerTest, aSwitchedOffShadowPanelIsAsHighAsItsSwitch)
{
    const Pointer text = layerOfType(KOVA_Template::layerTypeTextbox);
    inspector.setLayer(text);
    const int folded = static_cast<int>(KOVA_LayerViewController::collapsedRowHeight());
    // The folded height is never below the switch's designed height, so the switch itself stays
    // whole.
    EXPECT_GE(folded, InspectorPanels::switchDesignedHeight);
    EXPECT_EQ(rowHeight(InspectorPanels::shadow), folded);
    // Row 2 is the shadow panel, the second of the shared rows.
    auto* shadowSwitch = panels.viewForRow(2)->findChild<QCheckBox*>(QStringLiteral("shadowEnabled"));
    ASSERT_TRUE(shadowSwitch);
    shadowSwitch->click();
    EXPECT_TRUE(text->hasShadow());
    EXPECT_GT(rowHeight(InspectorPanels::shadow), 100);
    // One undo reverses the click on three fronts: the layer loses its shadow, the box unchecks
    // and the row folds again.
    undo->undo();
    EXPECT_FALSE(text->hasShadow());
    EXPECT_FALSE(shadowSwitch->isChecked());
    EXPECT_EQ(rowHeight(InspectorPanels::shadow), folded);
}

// Over a folded panel the wheel, Tab and the keys reach none of its hidden controls, and
// its row never scrolls its switch out of view.
TEST_F(KOVA_LayerViewControllerTest, aFoldedPanelTakesNoInputAndKeepsItsSwitchInView)
{
    const Pointer text = layerOfType(KOVA_Template::layerTypeTextbox);
    const Pointer before = text->copy();
    inspector.setLayer(text);
    panels.show();
    QApplication::setActiveWindow(&panels);
    // Each row's panel sits in a scroll area in column 0; row 2 holds the folded shadow panel.
    auto* holder = qobject_cast<QScrollArea*>(panels.tableView()->cellWidget(2, 0));
    auto* shadowSwitch = holder->widget()->findChild<QCheckBox*>(QStringLiteral("shadowEnabled"));
    const auto wheel = [](QWidget* over) {
        // One notch downward (-120), sent synthetically with sendEvent, straight to the widget
        // given.
        QWheelEvent event({5, 5}, over->mapToGlobal(QPointF(5, 5)), {}, {0, -120}, {}, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(over, &event);
    };
    const std::pair<const char*, std::function<void()>> inputs[] = {
        {"wheel over the row", [&] { wheel(holder->viewport()); }},
        {"wheel over a hidden field", [&] { wheel(holder->widget()->findChild<QDoubleSpinBox*>()); }},
        {"Tab from the switch", [&] { shadowSwitch->setFocus(); QTest::keyClick(shadowSwitch, Qt::Key_Tab); }},
        {"Page Down on the switch", [&] { QTest::keyClick(shadowSwitch, Qt::Key_PageDown); }},
    };
    for (const auto& [name, input] : inputs) {
        SCOPED_TRACE(name);
        // Each input starts from the top of the folded row, so any scroll it causes shows as a
        // value above 0.
        holder->verticalScrollBar()->setValue(0);
        input();
        settle();
        EXPECT_EQ(holder->verticalScrollBar()->value(), 0);
        QWidget* focus = QApplication::focusWidget();
        // Focus may stay on the switch or be anywhere outside the row, but never on a hidden
        // control inside it.
        EXPECT_TRUE(focus == shadowSwitch || !holder->isAncestorOf(focus));
        EXPECT_TRUE(text->isEqualToTemplate(before.get()));
        EXPECT_FALSE(undo->canUndo());
    }
}

// The wheel over a number field, a size or a choice that has not the focus scrolls the
// inspector and changes nothing; once the control has the focus, the wheel changes it.
TEST_F(KOVA_LayerViewControllerTest, theWheelChangesOnlyAFocusedControlAndOtherwiseScrolls)
{
    const Pointer text = layerOfType(KOVA_Template::layerTypeTextbox);
    const Pointer before = text->copy();
    inspector.setLayer(text);
    panels.resize(320, 300);
    panels.show();
    QApplication::setActiveWindow(&panels);
    // The frame height stepper of the layout row, and the first spin box and last pop-up of the
    // textbox panel.
    QWidget* const controls[] = {
        panels.viewForRow(4)->findChild<QDoubleSpinBox*>(QStringLiteral("stepperFrameHeight")),
        panels.viewForRow(0)->findChild<QSpinBox*>(),
        panels.viewForRow(0)->findChildren<QComboBox*>().last(),
    };
    // As the window system sends it, to what lies under the pointer (a field's text), and
    // not synthetic as sendEvent would make it, so that an ignored wheel goes on to the parents.
    const auto wheel = [](QWidget* control) {
        // The child under the point, such as a spin box's line edit, receives the wheel the way a
        // real pointer would deliver it.
        QWidget* over = control->childAt(5, 5) ? control->childAt(5, 5) : control;
        QWheelEvent event({5, 5}, over->mapToGlobal(QPointF(5, 5)), {}, {0, -120}, {}, {}, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&event);
        // Going through notify with a spontaneous event lets an ignored wheel travel up to the
        // table, which then scrolls.
        QApplication::instance()->notify(over, &event);
    };
    QScrollBar* scrolled = panels.tableView()->verticalScrollBar();
    for (QWidget* control : controls) {
        ASSERT_TRUE(control);
        SCOPED_TRACE(control->metaObject()->className());
        // Focus is cleared so the first wheel meets a control that does not have it.
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
        scrolled->setValue(0);
        wheel(control);
        settle();
        // The table scrolled, so the wheel was passed on rather than taken by the control.
        EXPECT_GT(scrolled->value(), 0);
        EXPECT_FALSE(control->hasFocus());
        EXPECT_TRUE(text->isEqualToTemplate(before.get()));
        EXPECT_FALSE(undo->canUndo());

        // With focus the same wheel changes the control's value, and so the layer.
        control->setFocus();
        wheel(control);
        settle();
        EXPECT_FALSE(text->isEqualToTemplate(before.get()));
        // Every step the wheel made is undone so the next control starts from the layer as read.
        while (undo->canUndo())
            undo->undo();
    }
}

// Each stamp of the example postcard shows its type and its format, neither of which the
// choices offer, as the template holds them; showing them changes nothing.
TEST_F(KOVA_LayerViewControllerTest, aStampShowsTheTypeAndFormatItHolds)
{
    // Type and format per stamp, in the postcard's layer order.
    const std::pair<const char*, const char*> shown[] = {
        {"Filename", "filename"}, {"Packagename", "packagename"}, {"Edittextbox", "Editable text 1"}};
    KOVA_Template::List stamps;
    for (const Pointer& layer : postcard->layers())
        if (layer->layerType() == KOVA_Template::layerTypeStamp)
            stamps.append(layer);
    // The postcard holds exactly three stamps, one for each expected pair.
    ASSERT_EQ(stamps.size(), std::size(shown));
    for (qsizetype index = 0; index < stamps.size(); ++index) {
        const auto& [type, format] = shown[index];
        SCOPED_TRACE(type);
        const Pointer before = stamps[index]->copy();
        inspector.setLayer(stamps[index]);
        const QList<QComboBox*> choices = panels.viewForRow(0)->findChildren<QComboBox*>();
        ASSERT_GE(choices.size(), 2);
        EXPECT_EQ(choices[0]->currentText(), QString::fromLatin1(type));
        EXPECT_EQ(choices[1]->currentText(), QString::fromLatin1(format));
        // Only reading the choices into the pop-ups must not write them back to the layer.
        EXPECT_TRUE(stamps[index]->isEqualToTemplate(before.get()));
    }
    EXPECT_FALSE(undo->canUndo());
}

// With a large font the switch and its row are as high as the font wants: none is cut.
TEST_F(KOVA_LayerViewControllerTest, aSwitchRowFitsALargeFont)
{
    const QFont font = QApplication::font();
    // The font is raised before the second controller is built, so its switch is laid out with the
    // large font; the original font is restored afterwards.
    QApplication::setFont(QFont(font.family(), 36));
    inspector.setLayer(layerOfType(KOVA_Template::layerTypeTextbox));
    KOVA_LayerViewController enlarged{inspector};
    auto* shadowSwitch = enlarged.viewForRow(2)->findChild<QCheckBox*>(QStringLiteral("shadowEnabled"));
    EXPECT_GE(shadowSwitch->height(), shadowSwitch->sizeHint().height());
    // The row must be at least as high as the switch wants, so neither is clipped.
    EXPECT_GE(enlarged.tableView()->rowHeight(2), shadowSwitch->sizeHint().height());
    QApplication::setFont(font);
}

// Every kind of inspector edit undone gives the layer back as it was read, and the
// template counts as saved again.
TEST_F(KOVA_LayerViewControllerTest, undoingEveryEditGivesTheLayerBackAndACleanDocument)
{
    const Pointer text = layerOfType(KOVA_Template::layerTypeTextbox);
    const Pointer before = text->copy();
    inspector.setLayer(text);
    // Covers switches, a number, a colour, the font size, alignment, the frame and the text.
    const std::pair<Key, QVariant> edits[] = {
        {Key::shadowEnabled, true}, {Key::shadowOpacity, 0.8}, {Key::shadowColor, QColor(Qt::red)},
        {Key::borderEnabled, true}, {Key::backgroundEnabled, false}, {Key::fontSize, 20}, {Key::textAlignment, 1},
        {Key::frameX, 30.0},        {Key::frameRotation, 15.0},   {Key::stringValue, QStringLiteral("Hello")},
    };
    for (const auto& [key, value] : edits) {
        inspector.setValue(key, value);
        // Ten milliseconds and a settle between edits let each edit's delayed work run before the
        // next edit.
        pass(10ms);
    }
    ASSERT_TRUE(postcard->hasUnsavedChanges());
    // What the window's title shows: the state the template last announced.
    bool shownUnsaved = true;
    const auto shown = OBKVONotificationCenter::addObservationKeyPath(
        postcard, QStringLiteral("hasUnsavedChanges"), 0,
        [this, &shownUnsaved](const OBKVONotification&) { shownUnsaved = postcard->hasUnsavedChanges(); });
    while (undo->canUndo())
        undo->undo();
    // Removed before the checks so no later change reaches the lambda, which refers to this and a
    // local.
    OBKVONotificationCenter::defaultCenter().removeObservation(shown);
    EXPECT_TRUE(text->isEqualToTemplate(before.get()));
    EXPECT_FALSE(postcard->hasUnsavedChanges());
    EXPECT_FALSE(shownUnsaved);
}

// A field's edit is one step; a change of the layer made elsewhere shows in the field
// and sends nothing back.
TEST_F(KOVA_LayerViewControllerTest, aFieldEditsTheLayerAndShowsItsChangesWithoutEcho)
{
    const Pointer stamp = layerOfType(KOVA_Template::layerTypeStamp);
    inspector.setLayer(stamp);
    auto* x = panels.viewForRow(4)->findChild<QDoubleSpinBox*>(QStringLiteral("stepperFrameX"));
    ASSERT_TRUE(x);
    // The position may go to minDouble, while the width stops at zero, as checked below.
    EXPECT_EQ(x->minimum(), KOVA_LayerInspector::minDouble);
    x->setValue(50);
    // setValue reaches the layer at once, before any settle.
    EXPECT_EQ(stamp->x(), 50);
    settle();
    // Clearing the undo stack leaves only what follows to be counted.
    undo->removeAllActions();
    stamp->setX(70);
    EXPECT_EQ(x->value(), 70);
    settle();
    // The change made on the layer itself updated the field without the field writing it back as a
    // new undo step.
    EXPECT_FALSE(undo->canUndo());
    auto* width = panels.viewForRow(4)->findChild<QDoubleSpinBox*>(QStringLiteral("stepperFrameWidth"));
    ASSERT_TRUE(width);
    EXPECT_EQ(width->minimum(), 0.0);
}

TEST_F(KOVA_LayerViewControllerTest, fiveLinesOfTextGiveOneHeightNoticeAfterTheLast)
{
    inspector.setLayer(layerOfType(KOVA_Template::layerTypeTextbox));
    panels.show();
    settle();
    // A second passes first so a notice left over from showing the panel is not counted.
    pass(1s);
    TextboxTableCellView* cell = panels.textboxCellView();
    ASSERT_TRUE(cell);
    const int before = rowHeight(InspectorPanels::textbox);
    int notices = 0;
    QObject::connect(cell, &TextboxTableCellView::heightChanged, [&] { ++notices; });
    QString text = QStringLiteral("one");
    // Four lines are added 100 ms apart, so the delay keeps restarting. Traced: no notice 199 ms
    // after the last line (100 + 99), exactly one at 200 ms, and none in the second after.
    for (const char* line : {"two", "three", "four", "five"}) {
        text += QStringLiteral("\n") + QLatin1String(line);
        cell->textField()->setPlainText(text);
        settle();
        pass(100ms);
    }
    pass(99ms);
    EXPECT_EQ(notices, 0);
    pass(1ms);
    EXPECT_EQ(notices, 1);
    EXPECT_GT(rowHeight(InspectorPanels::textbox), before);
    pass(1s);
    EXPECT_EQ(notices, 1);
}

// What is typed reaches the layer as one step once the edit ends; a tab is typed only
// with Ctrl, a line break with Shift or Ctrl.
TEST_F(KOVA_LayerViewControllerTest, aTypedWordIsOneUndoStepAndTabLeavesTheField)
{
    const Pointer text = layerOfType(KOVA_Template::layerTypeTextbox);
    const Pointer other = layerOfType(KOVA_Template::layerTypeStamp);
    const QString original = text->stringValue();
    struct Case {
        const char* name;
        std::function<void(InspectorTextField*)> typeAndEnd;
        QString entered;
        // Whether the field still has the focus, where it is still shown.
        std::optional<bool> keepsFocus;
    };
    const Case cases[] = {
        {"Tab", [](InspectorTextField* f) { QTest::keyClicks(f, "Hello"); QTest::keyClick(f, Qt::Key_Tab); },
         "Hello", false},
        {"Shift+Tab",
         [](InspectorTextField* f) { QTest::keyClicks(f, "Hi"); QTest::keyClick(f, Qt::Key_Tab, Qt::ShiftModifier); },
         "Hi", false},
        {"Ctrl+Tab, Return",
         [](InspectorTextField* f) {
             QTest::keyClicks(f, "a");
             QTest::keyClick(f, Qt::Key_Tab, Qt::ControlModifier);
             QTest::keyClicks(f, "b");
             QTest::keyClick(f, Qt::Key_Return);
         },
         "a\tb", true},
        {"Shift+Return, Enter",
         [](InspectorTextField* f) {
             QTest::keyClicks(f, "a");
             QTest::keyClick(f, Qt::Key_Return, Qt::ShiftModifier);
             QTest::keyClicks(f, "b");
             QTest::keyClick(f, Qt::Key_Enter, Qt::KeypadModifier);
         },
         "a\nb", true},
        {"another layer inspected",
         [&](InspectorTextField* f) { QTest::keyClicks(f, "Bye"); inspector.setLayer(other); }, "Bye", std::nullopt},
        {"the editor commits", [&](InspectorTextField* f) { QTest::keyClicks(f, "Saved"); inspector.commitEditing(); },
         "Saved", true},
    };
    panels.show();
    QApplication::setActiveWindow(&panels);
    for (const Case& edit : cases) {
        SCOPED_TRACE(edit.name);
        text->setStringValue(original);
        inspector.setLayer(text);
        settle();
        // Each case counts only its own undo steps.
        undo->removeAllActions();
        InspectorTextField* field = panels.textboxCellView()->textField();
        field->setFocus();
        ASSERT_TRUE(field->hasFocus());
        field->clear();
        QTest::keyClicks(field, "x");
        EXPECT_EQ(text->stringValue(), original);
        // The x typed has not reached the layer yet; Backspace removes it, so what the case types
        // is all the field ends with.
        QTest::keyClick(field, Qt::Key_Backspace);
        edit.typeAndEnd(field);
        settle();
        EXPECT_EQ(text->stringValue(), edit.entered);
        if (edit.keepsFocus)
            EXPECT_EQ(field->hasFocus(), *edit.keepsFocus);
        // The whole typed text is a single step named Change Text, and undoing it leaves none.
        EXPECT_EQ(undo->undoActionName(), QStringLiteral("Change Text"));
        undo->undo();
        EXPECT_EQ(text->stringValue(), original);
        EXPECT_FALSE(undo->canUndo());
        // Text typed before another layer was inspected goes to the layer it was typed for, never
        // to the newly inspected one.
        EXPECT_NE(other->stringValue(), edit.entered);
    }
}

TEST_F(KOVA_LayerViewControllerTest, aPanelShownTwiceHasOneSeparator)
{
    QWidget* border = panels.viewForRow(3);
    // The border panel already has its separator; adding it a second time must not add another.
    KOVA_LayerViewController::addBoxSeparatorToView(border);
    EXPECT_EQ(border->findChildren<QWidget*>(QStringLiteral("panelSeparator")).size(), 1);
}

// The stamp panel's Type (its first pop-up) shows the postcard's editable-text stamp.
TEST_F(KOVA_LayerViewControllerTest, theStampTypeShowsAnEditableTextStamp)
{
    // The last layer keyed edittextbox is the one inspected.
    for (const Pointer& layer : postcard->layers())
        if (layer->key() == QStringLiteral("edittextbox"))
            inspector.setLayer(layer);
    const QComboBox* type = panels.viewForRow(0)->findChildren<QComboBox*>().value(0);
    // The inspector must report that key, so the pop-up's text is checked against the right layer.
    ASSERT_TRUE(type && inspector.value(Key::key) == QStringLiteral("edittextbox"));
    EXPECT_EQ(type->currentText().toStdString(), "Edittextbox");
}

// Grabs of the inspector for each layer type of the postcard, checked for drawn panels.
TEST_F(KOVA_LayerViewControllerTest, screenshotsOfEachLayerType)
{
    QDir().mkpath(QStringLiteral(KOVA_SCREENSHOT_FOLDER));
    panels.show();
    const std::pair<unsigned, QString> types[] = {
        {KOVA_Template::layerTypeImage, "image"},
        {KOVA_Template::layerTypeGraphic, "graphic"},
        {KOVA_Template::layerTypeTextbox, "textbox"},
        {KOVA_Template::layerTypeStamp, "stamp"},
    };
    for (const auto& [type, name] : types) {
        SCOPED_TRACE(name.toStdString());
        const Pointer layer = layerOfType(type);
        inspector.setLayer(layer);
        settle();
        const QImage grab = panels.grab().toImage();
        ASSERT_TRUE(grab.save(QStringLiteral(KOVA_SCREENSHOT_FOLDER "/inspector-%1.png").arg(name)));
        QSet<QRgb> colors;
        // Every third pixel in both directions is sampled; more than eight distinct colours means
        // the panels were drawn, not left blank.
        for (int y = 0; y < grab.height(); y += 3)
            for (int x = 0; x < grab.width(); x += 3)
                colors.insert(grab.pixel(x, y));
        EXPECT_GT(colors.size(), 8);
        // A background switched on shows the layer's background colour in its well.
        auto* well = panels.viewForRow(1)->findChild<QPushButton*>(QStringLiteral("backgroundColor"));
        ASSERT_TRUE(well);
        // The well's centre is mapped into the panels' coordinates, and below it is scaled by the
        // grab's device pixel ratio to reach the grab's pixels.
        const QPoint centre = well->mapTo(&panels, well->rect().center());
        // Only the colour code's first seven characters are parsed as the expected colour.
        const QColor expected(layer->backgroundColorCode().left(7));
        // The colour is checked only for layers with a background, within a tolerance of 12.
        if (layer->hasBackground())
            EXPECT_TRUE(kova::test::near(grab.pixelColor(centre * grab.devicePixelRatio()), expected, 12))
                << grab.pixelColor(centre).name().toStdString();
    }
}

// Previews render in the background while the inspector edits the layer they show.
TEST_F(KOVA_LayerViewControllerTest, previewsRenderWhileTheInspectorEdits)
{
    const Pointer text = layerOfType(KOVA_Template::layerTypeTextbox);
    view.show();
    postcard->selectLayers({text}, false);
    inspector.setLayer(text);
    // The last step, 8, leaves frameX at 20 + 8 = 28 and the font size at 12 + 8 = 20, which the
    // checks read back.
    for (int step = 1; step <= 8; ++step) {
        inspector.setValue(Key::shadowEnabled, step % 2 == 0);
        inspector.setValue(Key::shadowBlur, double(step));
        inspector.setValue(Key::fontSize, 12 + step);
        inspector.setValue(Key::frameX, 20.0 + step);
        inspector.setValue(Key::frameRotation, double(step));
        pass(10ms);
    }
    // Edits went on while previews rendered; waiting for the last preview shows that rendering
    // finishes and the final values hold.
    EXPECT_TRUE(kova::test::waitUntil([&] { return !view.isRenderingPreview(); }));
    EXPECT_EQ(text->frame().x(), 28);
    EXPECT_EQ(text->fontSize(), QStringLiteral("20"));
}
