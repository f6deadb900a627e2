/*
 * Builds the inspector's panels. Each view function lays out a widget as a form of controls and
 * binds every control to a key of the mirror through InspectorBinding, so the panels keep no
 * values of their own. makeView looks an identifier up in a table of these view functions and
 * names the new widget after it. identifierForLayer picks the per-layer panel for a layer's type,
 * and panelsDefault and panelsAll list the identifiers. Shared rows (font rows, enable switches,
 * number fields) come from small helpers, so every panel of a kind looks and binds the same way.
 */
#include "editor/inspector/InspectorPanels.h"

#include "editor/inspector/InspectorBinding.h"
#include "editor/inspector/TextboxTableCellView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include "editor/inspector/InspectorTextField.h"
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>

namespace InspectorPanels {

namespace {

using Key = KOVA_LayerInspector::Key;
using namespace InspectorBinding;

// The letters of a font name the font field has room for at least.
constexpr int fontFieldLetters = 10;

void embolden(QWidget* title)
{
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
}

// A panel: a bold title (or the panel's enable switch) over a form of controls.
QFormLayout* form(QWidget* panel, const QString& title)
{
    auto* layout = new QFormLayout(panel);
    // Panels with a switch later set the top margin to 0 so the switch starts at the panel's very
    // top.
    layout->setContentsMargins(6, 2, 6, 6);
    layout->setVerticalSpacing(3);
    // An empty title adds no heading. The switch panels, the text box rows and the empty view use
    // this.
    if (!title.isEmpty()) {
        auto* heading = new QLabel(title);
        embolden(heading);
        layout->addRow(heading);
    }
    return layout;
}

QDoubleSpinBox* number(KOVA_LayerInspector& mirror, Key key, double step, const QString& name = {})
{
    auto* field = new QDoubleSpinBox;
    field->setObjectName(name);
    // The mirror supplies a range per key, so the field clamps what is typed and stepped.
    field->setRange(KOVA_LayerInspector::range(key).minimum, KOVA_LayerInspector::range(key).maximum);
    field->setSingleStep(step);
    // A step below 1 gets two decimals and any other step gets one. For example, the opacity step
    // of 0.05 shows 0.35 exactly, while a step of 1 shows 12.0.
    field->setDecimals(step < 1 ? 2 : 1);
    // A typed number is one edit when it is entered, not one for each digit.
    field->setKeyboardTracking(false);
    bindNumber(mirror, key, field);
    return field;
}

QDoubleSpinBox* opacity(KOVA_LayerInspector& mirror, Key key)
{
    // Every opacity field steps by 0.05, which gives it two decimals.
    return number(mirror, key, 0.05);
}

QPushButton* colorWell(KOVA_LayerInspector& mirror, Key key)
{
    auto* well = new QPushButton;
    // Naming the well after the key's name lets it be found by that name.
    well->setObjectName(KOVA_LayerInspector::name(key));
    bindColor(mirror, key, well);
    return well;
}

QPushButton* action(KOVA_LayerInspector& mirror, const QString& title, void (KOVA_LayerInspector::*run)())
{
    auto* button = new QPushButton(title);
    bindAction(mirror, run, button);
    return button;
}

QComboBox* choices(KOVA_LayerInspector& mirror, Key key, const QStringList& entries, bool editable = false)
{
    auto* box = new QComboBox;
    // An editable font box also takes a typed name, which bindText shows in the edit field.
    box->setEditable(editable);
    box->addItems(entries);
    bindText(mirror, key, box);
    return box;
}

QCheckBox* enableSwitch(KOVA_LayerInspector& mirror, Key key, const QString& title, QFormLayout* layout)
{
    auto* box = new QCheckBox(title);
    box->setObjectName(KOVA_LayerInspector::name(key));
    embolden(box);
    // Every switch has the same fixed height, taken from switchHeight, so each switched panel's
    // top line has the same height.
    box->setFixedHeight(switchHeight());
    bindFlag(mirror, key, box);
    layout->setContentsMargins(6, 0, 6, 6);
    layout->addRow(box);
    return box;
}

// Font, size, colour, opacity and alignment, shared by text boxes and stamps.
void addFontRows(KOVA_LayerInspector& mirror, QFormLayout* layout)
{
    // Font names run long: the field is as wide as its row, not as its longest name.
    QComboBox* font = choices(mirror, Key::fontName, KOVA_LayerInspector::availableFonts(), true);
    // The size hint allows for ten characters of text plus an icon, so a long font name does not
    // widen the panel.
    font->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    font->setMinimumContentsLength(fontFieldLetters);
    layout->addRow(QStringLiteral("Font"), font);
    auto* size = new QSpinBox;
    // The size range comes from the mirror's constants. With keyboard tracking off, a typed size
    // is one edit once it is entered.
    size->setRange(KOVA_LayerInspector::fontSizeMin, KOVA_LayerInspector::fontSizeMax);
    size->setKeyboardTracking(false);
    bindInteger(mirror, Key::fontSize, size);
    layout->addRow(QStringLiteral("Size"), size);
    layout->addRow(QStringLiteral("Color"), colorWell(mirror, Key::fontColor));
    layout->addRow(QStringLiteral("Opacity"), opacity(mirror, Key::fontOpacity));
    auto* alignment = new QComboBox;
    alignment->addItems({QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")});
    // The entry index is the value: Left is 0, Center is 1 and Right is 2, so the mirror's
    // alignment value must use that order.
    bindIndex(mirror, Key::textAlignment, alignment);
    layout->addRow(QStringLiteral("Alignment"), alignment);
    layout->addRow(action(mirror, QStringLiteral("Fit to Content"), &KOVA_LayerInspector::fitToContent));
}

QWidget* textboxView(KOVA_LayerInspector& mirror)
{
    // The text box panel is the cell view with the font rows added to its layout, and the cell's
    // own text field is bound to the layer's string value.
    auto* cell = new TextboxTableCellView;
    auto* rows = new QWidget;
    addFontRows(mirror, form(rows, {}));
    cell->layout()->addWidget(rows);
    bindText(mirror, Key::stringValue, cell->textField());
    return cell;
}

QWidget* stampView(KOVA_LayerInspector& mirror)
{
    auto* panel = new QWidget;
    QFormLayout* layout = form(panel, QStringLiteral("Stamp"));
    layout->addRow(QStringLiteral("Type"), choices(mirror, Key::stampType, KOVA_LayerInspector::availableStampTypes()));
    // The formats follow the stamp type.
    auto* formats = choices(mirror, Key::stampFormat, mirror.availableStampFormats());
    // The box is the context of this connection, so it ends with the box or the mirror. Only a
    // change of stamp type refills the list.
    QObject::connect(&mirror, &KOVA_LayerInspector::valueChanged, formats, [&mirror, formats](Key key) {
        if (key != Key::stampType)
            return;
        // Keeps the index changes made while clearing and refilling from reaching anything
        // connected to the box.
        const QSignalBlocker blocker(formats);
        formats->clear();
        formats->addItems(mirror.availableStampFormats());
        // If the held format is not in the new type's list, it shows as an entry of its own rather
        // than as a blank.
        InspectorBinding::showChoice(formats, mirror.value(Key::stampFormat).toString());
    });
    layout->addRow(QStringLiteral("Format"), formats);
    addFontRows(mirror, layout);
    return panel;
}

QWidget* imageView(KOVA_LayerInspector& mirror)
{
    auto* panel = new QWidget;
    QFormLayout* layout = form(panel, QStringLiteral("Image"));
    layout->addRow(QStringLiteral("Gravity"), choices(mirror, Key::gravity, KOVA_LayerInspector::availableGravity()));
    layout->addRow(action(mirror, QStringLiteral("Fill Canvas"), &KOVA_LayerInspector::fillCanvas));
    return panel;
}

QWidget* graphicView(KOVA_LayerInspector& mirror)
{
    auto* panel = new QWidget;
    QFormLayout* layout = form(panel, QStringLiteral("Graphic"));
    auto* path = new QLineEdit;
    path->setReadOnly(true);
    // The path field is read-only, so it only shows the graphic's path; a new path comes from the
    // Choose button.
    bindText(mirror, Key::graphicPath, path);
    auto* file = new QHBoxLayout;
    file->addWidget(path);
    file->addWidget(action(mirror, QStringLiteral("Choose…"), &KOVA_LayerInspector::chooseFile));
    layout->addRow(QStringLiteral("File"), file);
    layout->addRow(QStringLiteral("Gravity"), choices(mirror, Key::gravity, KOVA_LayerInspector::availableGravity()));
    layout->addRow(action(mirror, QStringLiteral("Fit to Content"), &KOVA_LayerInspector::fitToContent));
    return panel;
}

QWidget* emptyView(KOVA_LayerInspector&)
{
    auto* panel = new QWidget;
    form(panel, {})->addRow(new QLabel(QStringLiteral("No Selection")));
    return panel;
}

QWidget* backgroundView(KOVA_LayerInspector& mirror)
{
    auto* panel = new QWidget;
    QFormLayout* layout = form(panel, {});
    enableSwitch(mirror, Key::backgroundEnabled, QStringLiteral("Background"), layout);
    layout->addRow(QStringLiteral("Color"), colorWell(mirror, Key::backgroundColor));
    layout->addRow(QStringLiteral("Opacity"), opacity(mirror, Key::backgroundOpacity));
    return panel;
}

QWidget* shadowView(KOVA_LayerInspector& mirror)
{
    auto* panel = new QWidget;
    QFormLayout* layout = form(panel, {});
    enableSwitch(mirror, Key::shadowEnabled, QStringLiteral("Shadow"), layout);
    layout->addRow(QStringLiteral("Color"), colorWell(mirror, Key::shadowColor));
    layout->addRow(QStringLiteral("Opacity"), opacity(mirror, Key::shadowOpacity));
    layout->addRow(QStringLiteral("Blur"), number(mirror, Key::shadowBlur, 1));
    layout->addRow(QStringLiteral("Offset X"), number(mirror, Key::shadowOffsetX, 1));
    layout->addRow(QStringLiteral("Offset Y"), number(mirror, Key::shadowOffsetY, 1));
    return panel;
}

QWidget* borderView(KOVA_LayerInspector& mirror)
{
    auto* panel = new QWidget;
    QFormLayout* layout = form(panel, {});
    enableSwitch(mirror, Key::borderEnabled, QStringLiteral("Border"), layout);
    layout->addRow(QStringLiteral("Color"), colorWell(mirror, Key::borderColor));
    layout->addRow(QStringLiteral("Opacity"), opacity(mirror, Key::borderOpacity));
    layout->addRow(QStringLiteral("Width"),
                   number(mirror, Key::borderWidth, 1, QStringLiteral("stepperBorderWidth")));
    // This check box is an ordinary bound flag row, not a switch: it is neither bold nor fixed in
    // height.
    auto* clips = new QCheckBox(QStringLiteral("Clips Content"));
    bindFlag(mirror, Key::borderClipsContent, clips);
    layout->addRow(clips);
    return panel;
}

QWidget* layoutView(KOVA_LayerInspector& mirror)
{
    auto* panel = new QWidget;
    QFormLayout* layout = form(panel, QStringLiteral("Layout"));
    // The steppers get fixed object names so they can be found by name.
    layout->addRow(QStringLiteral("X"), number(mirror, Key::frameX, 1, QStringLiteral("stepperFrameX")));
    layout->addRow(QStringLiteral("Y"), number(mirror, Key::frameY, 1, QStringLiteral("stepperFrameY")));
    layout->addRow(QStringLiteral("Width"), number(mirror, Key::frameWidth, 1, QStringLiteral("stepperFrameWidth")));
    layout->addRow(QStringLiteral("Height"), number(mirror, Key::frameHeight, 1, QStringLiteral("stepperFrameHeight")));
    layout->addRow(QStringLiteral("Rotation"), number(mirror, Key::frameRotation, 1));
    auto* centre = new QHBoxLayout;
    centre->addWidget(action(mirror, QStringLiteral("Center H"), &KOVA_LayerInspector::centerHorizontally));
    centre->addWidget(action(mirror, QStringLiteral("Center V"), &KOVA_LayerInspector::centerVertically));
    layout->addRow(centre);
    auto* size = new QHBoxLayout;
    size->addWidget(action(mirror, QStringLiteral("Fill Canvas"), &KOVA_LayerInspector::fillCanvas));
    size->addWidget(action(mirror, QStringLiteral("Fit to Content"), &KOVA_LayerInspector::fitToContent));
    layout->addRow(size);
    return panel;
}

QWidget* canvasView(KOVA_LayerInspector& mirror)
{
    auto* panel = new QWidget;
    QFormLayout* layout = form(panel, QStringLiteral("Canvas"));
    layout->addRow(QStringLiteral("Width"), number(mirror, Key::canvasWidth, 1));
    layout->addRow(QStringLiteral("Height"), number(mirror, Key::canvasHeight, 1));
    return panel;
}

} // namespace

int switchHeight()
{
    // A temporary bold check box titled like a switch measures the height the current style needs.
    // For example, with a designed height of 22 and a size hint of 24, the switch height is 24.
    QCheckBox probe(QStringLiteral("Background"));
    embolden(&probe);
    return std::max(switchDesignedHeight, probe.sizeHint().height());
}

QStringList panelsDefault()
{
    // These panels, in this order, are the default set; the text box panel is the only per-layer
    // panel among them.
    return {textbox, background, shadow, border, layout, canvas};
}

QStringList panelsAll()
{
    // Appends the remaining per-layer panels and the empty view, so each identifier appears once.
    return panelsDefault() + QStringList{image, graphic, stamp, empty};
}

QString identifierForLayer(const KOVA_Template* layer)
{
    // A null layer, like a layer type with no panel of its own, gets the empty panel.
    if (!layer)
        return empty;
    switch (layer->layerType()) {
    case KOVA_Template::layerTypeTextbox: return textbox;
    case KOVA_Template::layerTypeImage: return image;
    case KOVA_Template::layerTypeGraphic: return graphic;
    case KOVA_Template::layerTypeStamp: return stamp;
    default: return empty;
    }
}

QWidget* makeView(const QString& identifier, KOVA_LayerInspector& mirror)
{
    using Make = QWidget* (*)(KOVA_LayerInspector&);
    // The table is built once, on first use, and maps each identifier to its view function.
    static const QHash<QString, Make> makers = {
        {textbox, textboxView}, {image, imageView},   {graphic, graphicView}, {stamp, stampView},
        {empty, emptyView},     {background, backgroundView}, {shadow, shadowView}, {border, borderView},
        {layout, layoutView},   {canvas, canvasView},
    };
    const Make make = makers.value(identifier);
    // An identifier with no entry gives null, so callers must check the result.
    if (!make)
        return nullptr;
    QWidget* view = make(mirror);
    // The view is named after its identifier, replacing any name its maker gave the top widget.
    view->setObjectName(identifier);
    return view;
}

} // namespace InspectorPanels
