/*
 * Carries out the inspector's layer commands on the KOVA_TemplateEditorEdits it is given. Property
 * edits are fenced by endTurnStep on both sides, so each one is an undo step of its own. Geometry
 * commands work out a frame and register it only when it has an area and differs from the layer's
 * own. Choosing a graphic goes through the injected open panel and comes back as an ordinary
 * graphicPath property edit.
 */
#include "editor/commands/KOVA_TemplateEditorLayerCommands.h"

#include "core/foundation/KOVA_Constants.h"
#include "core/image/ZORVAK_Image.h"
#include "core/ui/Beeper.h"
#include "platform/Log.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/files/UTType.h"
#include "platform/undo/UndoManager.h"

#include <QFileInfo>
#include <QFontMetricsF>

#include <cmath>

KOVA_TemplateEditorLayerCommands::KOVA_TemplateEditorLayerCommands(KOVA_TemplateEditorEdits& canvas)
    : m_canvas(canvas)
{
}

// ---- Property edits ----

void KOVA_TemplateEditorLayerCommands::templateLayerProperty(const Pointer& layer, KOVA_TemplateProperty::ID property,
                                                             const QVariant& value, const QString& actionName)
{
    // An edit ended by a click elsewhere (the canvas taking the focus, and selecting in the
    // same turn) is still an undo step of its own.
    endTurnStep();
    m_canvas.registerUndoLayerProperty(layer, property, value, actionName);
    // This closes the edit's step, so a later edit in the same turn does not join it.
    endTurnStep();
}

void KOVA_TemplateEditorLayerCommands::asOneUndoStep(const std::function<void()>& edits)
{
    const auto& undo = m_canvas.undoManager();
    // This ends any step left open, so the grouped edits do not merge into an earlier one.
    endTurnStep();
    // Without an undo manager the edits still run, only ungrouped.
    if (undo)
        undo->beginUndoGrouping();
    edits();
    if (undo)
        undo->endUndoGrouping();
}

void KOVA_TemplateEditorLayerCommands::endTurnStep() const
{
    if (const auto& undo = m_canvas.undoManager())
        undo->endTurnStep();
}

// ---- Geometry ----

void KOVA_TemplateEditorLayerCommands::moveTemplateLayer(const Pointer& layer, const QRectF& toFrame)
{
    // An empty frame is refused here. registerUndoMoveLayer also rounds the frame and drops
    // unchanged ones.
    if (layer && toFrame.width() > 0 && toFrame.height() > 0)
        m_canvas.registerUndoMoveLayer(layer, toFrame);
}

void KOVA_TemplateEditorLayerCommands::setCanvasWidth(double width)
{
    // The member pointer picks the registration: the size check is shared, and the undo name and
    // dimension differ.
    setCanvasSize(width, &KOVA_TemplateEditorEdits::registerUndoTemplateSetWidth);
}

void KOVA_TemplateEditorLayerCommands::setCanvasHeight(double height)
{
    setCanvasSize(height, &KOVA_TemplateEditorEdits::registerUndoTemplateSetHeight);
}

void KOVA_TemplateEditorLayerCommands::setCanvasSize(double size,
                                                     void (KOVA_TemplateEditorEdits::*registration)(const Pointer&,
                                                                                                     double))
{
    // A NaN fails this comparison and beeps; 0 is accepted.
    if (size >= 0)
        (m_canvas.*registration)(templateObject(), size);
    else
        Beeper::beep();
}

bool KOVA_TemplateEditorLayerCommands::canPlace(const Pointer& layer) const
{
    // A layer with no width or height has no size to centre or fit.
    return layer && templateObject() && layer->width() > 0 && layer->height() > 0;
}

void KOVA_TemplateEditorLayerCommands::centerTemplateLayer(const Pointer& layer, unsigned axis)
{
    if (!canPlace(layer))
        return;
    const QSizeF canvas = templateObject()->canvasSize();
    QRectF frame = layer->frame();
    if (axis & axisHorizontal)
        frame.moveLeft(std::round((canvas.width() - frame.width()) * 0.5));
    if (axis & axisVertical)
        frame.moveTop(std::round((canvas.height() - frame.height()) * 0.5));
    // Only the origin is compared, because centring never changes the size.
    if (frame.topLeft() != layer->frame().topLeft())
        m_canvas.registerUndoMoveLayer(layer, frame);
}

void KOVA_TemplateEditorLayerCommands::resizeLayerToFitContent(const Pointer& layer)
{
    if (!canPlace(layer))
        return;
    // Stamps are measured by their text, like text boxes.
    if (layer->isTextboxType() || layer->isTypeStamp())
        registerSize(layer, textContentSize(*layer));
    else if (layer->isGraphicType())
        registerSize(layer, graphicContentSize(*layer));
}

void KOVA_TemplateEditorLayerCommands::registerSize(const Pointer& layer, const QSizeF& size)
{
    // An empty QSizeF, as textContentSize returns when there is no room, fails the area test. The
    // origin is kept and only the size changes.
    if (!(size.width() > 0 && size.height() > 0) || size == layer->frame().size())
        return;
    m_canvas.registerUndoMoveLayer(layer, QRectF(layer->frame().topLeft(), size));
}

// The text's bounding box in the room the canvas leaves right of and below the layer's
// origin; a layer with no room there (at or past the canvas's edge) has nothing to fit.
QSizeF KOVA_TemplateEditorLayerCommands::textContentSize(const KOVA_Template& layer) const
{
    // With a canvas of 600×400 and a layer at (550, 390), the room is 50×10. A layer at x 600 has
    // width 0 and gets nothing.
    const QSizeF room = templateObject()->canvasSize() - QSizeF(layer.x(), layer.y());
    const std::optional<TextAttributes> attributes = layer.drawingAttributes();
    if (!(room.width() > 0 && room.height() > 0) || !attributes)
        return {};
    // A stamp with no value is measured as empty text.
    const QString text = layer.isTypeStamp() ? layer.stampValue().value_or(QString()) : layer.stringValue();
    // The text wraps at the width of the room, and the alignment comes from the layer's own
    // attributes.
    QSizeF size = QFontMetricsF(attributes->font)
                      .boundingRect(QRectF(QPointF(), room), Qt::TextWordWrap | attributes->alignment, text)
                      .size();
    // The border lies on both sides: a width of 3 adds 6 to each dimension.
    if (layer.hasBorder() && !layer.borderClipsContent())
        size += QSizeF(2 * layer.borderWidth(), 2 * layer.borderWidth());
    return size;
}

QSizeF KOVA_TemplateEditorLayerCommands::graphicContentSize(const KOVA_Template& layer)
{
    return ZORVAK_Image::orientedSizeForImage(QVariant(layer.graphicPath()));
}

void KOVA_TemplateEditorLayerCommands::fillTemplateWithLayer(const Pointer& layer)
{
    if (!layer || !templateObject())
        return;
    const QRectF canvas = templateObject()->frame();
    // A layer already covering the canvas records no step.
    if (layer->frame() != canvas)
        m_canvas.registerUndoMoveLayer(layer, canvas);
}

void KOVA_TemplateEditorLayerCommands::chooseGraphicPathForLayer(const Pointer& layer)
{
    if (!layer)
        return;
    // Without a panel, nothing is asked and the layer keeps its graphic.
    if (!m_openPanel) {
        platform::Log::error(QStringLiteral("no open panel to choose a graphic with"));
        return;
    }
    // The layer is held weakly: a layer deleted while the panel is open gets nothing.
    m_openPanel(openPanelChooseGraphicOptions(chooseGraphicTitle),
                [this, weakLayer = std::weak_ptr(layer)](int response, const QList<QUrl>& urls) {
                    const Pointer chosenFor = weakLayer.lock();
                    // Only a response of 1 counts as a choice, and only the first chosen file is
                    // used.
                    if (response == 1 && !urls.isEmpty() && chosenFor)
                        templateLayerProperty(chosenFor, KOVA_TemplateProperty::ID::graphicPath,
                                              graphicPathToStore(urls.first().toLocalFile()));
                });
}

QString KOVA_TemplateEditorLayerCommands::graphicPathToStore(const QString& chosen)
{
    const QString graphics = platform::UserDefaults::standardUserDefaults()->stringForKey(key_kovaFolderGraphics);
    const QFileInfo file(chosen);
    // Only the folder directly holding the file is compared, as files rather than as strings. A
    // picture in a subfolder of the graphics folder keeps its full path.
    const bool inGraphics = !graphics.isEmpty() && QFileInfo(file.path()) == QFileInfo(graphics);
    return inGraphics ? file.fileName() : chosen;
}

namespace {
// The same kinds serve the allowed file types and the combined "Graphics" filter.
const QStringList graphicKinds{platform::kUTTypeImage, platform::kUTTypePDF};

// "Name (*.ext1 *.ext2 …)" for the files of `types`.
QString nameFilter(const QString& name, const QStringList& types)
{
    QStringList patterns;
    for (const QString& type : types) {
        // Each extension the type's conforming kinds have gives one pattern; a type with none adds
        // nothing.
        for (const QString& extension : platform::UTType::extensionsConformingTo(type))
            patterns.append(QStringLiteral("*.") + extension);
    }
    return QStringLiteral("%1 (%2)").arg(name, patterns.join(QLatin1Char(' ')));
}

// Every kind together first, then each kind alone.
QStringList graphicNameFilters()
{
    // The combined filter comes first, then one filter for each kind.
    return {nameFilter(QStringLiteral("Graphics"), graphicKinds),
            nameFilter(QStringLiteral("Pictures"), {platform::kUTTypeImage}),
            nameFilter(QStringLiteral("PDF Documents"), {platform::kUTTypePDF})};
}
} // namespace

QVariantMap KOVA_TemplateEditorLayerCommands::openPanelChooseGraphicOptions(const QString& title)
{
    const QString graphics = platform::UserDefaults::standardUserDefaults()->stringForKey(key_kovaFolderGraphics);
    // With no graphics folder set, directoryURL is an empty QVariant, which leaves the start
    // folder to the panel.
    return {
        {QStringLiteral("title"), title},
        {QStringLiteral("message"), title},
        {QStringLiteral("canSelectHiddenExtension"), true},
        {QStringLiteral("canChooseFiles"), true},
        {QStringLiteral("canChooseDirectories"), false},
        {QStringLiteral("allowedFileTypes"), graphicKinds},
        {QStringLiteral("nameFilters"), graphicNameFilters()},
        {QStringLiteral("directoryURL"), graphics.isEmpty() ? QVariant() : QVariant(QUrl::fromLocalFile(graphics))},
    };
}
