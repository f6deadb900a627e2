/*
 * Makes the template editor's changes undoable. Each registering method applies its change to the
 * template or a layer. It then records with the undo manager a handler that makes the reverse
 * change through the same method, so undoing records the redo in turn, and it asks for a preview
 * update. Changes of the layer list and the selection run synchronously on the editor's shared
 * queue. Handlers reach the editor only through whileAlive, so a step undone after the editor has
 * gone does nothing. Without an undo manager the changes still apply, but nothing is recorded.
 */
#include "editor/edits/KOVA_TemplateEditorEdits.h"

#include "core/queues/ZORVAK_Dispatch.h"
#include "editor/documents/TemplateEditorQueue.h"
#include "platform/Log.h"
#include "platform/text/GeometryText.h"
#include "platform/undo/UndoManager.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <cmath>
#include <functional>
#include <utility>
#include <variant>

namespace {

using Property = KOVA_TemplateProperty::ID;

// These names are reused by the reverse handlers, so an undone step and its redo carry the same
// name.
const QString MoveLayerName = QStringLiteral("Move Layer");
const QString AddLayerName = QStringLiteral("Add Layer");
const QString ReorderLayersName = QStringLiteral("Reorder Layers");

// Each component to the nearest whole unit, halves away from zero.
QRectF roundedFrame(const QRectF& frame)
{
    // (10.5, −2.5, 99.4, 50.6) becomes (11, −3, 99, 51).
    return {std::round(frame.x()), std::round(frame.y()), std::round(frame.width()), std::round(frame.height())};
}

// Runs a change of the layer list (and the reading around it) where the editor keeps
// every such change: synchronously on its shared queue.
void onSharedQueue(const std::function<void()>& block)
{
    // The call is synchronous, so the locals the block fills are ready as soon as it returns.
    ZORVAK_Dispatch::performSyncOnQueue(TemplateEditorQueue::sharedSynchronizedQueue(), block);
}

// "Select Layer(s)" by the count selected; "Deselect Layer(s)" by the count that was
// selected when the selection is cleared.
QString selectionActionName(const KOVA_Template::List& selecting, const KOVA_Template::List& previous)
{
    // The name counts the layers asked for: two give "Select Layers".
    if (!selecting.isEmpty())
        return selecting.size() == 1 ? QStringLiteral("Select Layer") : QStringLiteral("Select Layers");
    // Clearing one layer gives "Deselect Layer". Clearing none or several gives the plural.
    return previous.size() == 1 ? QStringLiteral("Deselect Layer") : QStringLiteral("Deselect Layers");
}

using TextboxContent = std::variant<std::monostate, QString, std::shared_ptr<QTextDocument>>;

// Pasted content as a text box takes it: rich text (with the attributes of its first
// character) as a document, plain text as it is. Made on the calling thread, which owns
// the pasted fragment, before the list change runs on the shared queue.
TextboxContent textboxContent(const QVariant& content)
{
    if (content.metaType() == QMetaType::fromType<QTextDocumentFragment>()) {
        auto document = std::make_shared<QTextDocument>();
        // The fragment is inserted into an empty document, which then holds exactly the pasted
        // rich text.
        QTextCursor(document.get()).insertFragment(content.value<QTextDocumentFragment>());
        return document;
    }
    if (content.typeId() == QMetaType::QString)
        return content.toString();
    // Content of any other kind leaves the new text box as addLayerOfType made it.
    return {};
}

void fillTextbox(KOVA_Template& layer, const TextboxContent& content)
{
    if (const auto* document = std::get_if<std::shared_ptr<QTextDocument>>(&content))
        layer.takeRichText(**document);
    else if (const auto* text = std::get_if<QString>(&content))
        layer.setStringValue(*text);
}

} // namespace

KOVA_TemplateEditorEdits::KOVA_TemplateEditorEdits() = default;

KOVA_TemplateEditorEdits::~KOVA_TemplateEditorEdits() = default;

void KOVA_TemplateEditorEdits::setTemplateObject(const Pointer& templateObject)
{
    m_template = templateObject;
}

void KOVA_TemplateEditorEdits::setUndoManager(const std::shared_ptr<platform::UndoManager>& undoManager)
{
    m_undoManager = undoManager;
}

// ---- Recording ----

void KOVA_TemplateEditorEdits::recordUndo(const void* target, const QString& actionName, UndoHandler handler)
{
    // Without an undo manager the change stands, but no step is kept.
    if (!m_undoManager)
        return;
    // The name is set on the manager before the handler is registered.
    m_undoManager->setActionName(actionName);
    m_undoManager->registerUndo(target, whileAlive(std::move(handler)));
}

std::function<void()> KOVA_TemplateEditorEdits::whileAlive(UndoHandler handler)
{
    // The handler runs only while m_alive, which the editor owns, still lives. Capturing `this`
    // alone would dangle once the editor is destroyed.
    return [this, alive = std::weak_ptr<bool>(m_alive), handler = std::move(handler)] {
        if (!alive.expired())
            handler(*this);
    };
}

// ---- Layer properties ----

void KOVA_TemplateEditorEdits::registerUndoLayerProperty(const Pointer& layer, Property property, const QVariant& value,
                                                         const QString& actionName)
{
    const KOVA_TemplateProperty& row = KOVA_TemplateProperty::withID(property);
    // An empty name falls back to the row's own undo name.
    changeLayerProperty(layer, row, value, actionName.isEmpty() ? row.undoActionName : actionName);
}

void KOVA_TemplateEditorEdits::changeLayerProperty(const Pointer& layer, const KOVA_TemplateProperty& row,
                                                   const QVariant& value, const QString& actionName)
{
    if (!layer)
        return;
    // This check comes before the setter runs, so a refused row leaves the layer untouched.
    if (row.undoActionName.isEmpty() || !row.setter) {
        // Such a step would undo a change the editor makes otherwise, or one it never makes.
        platform::Log::error(
            QStringLiteral("Undo: the layer property \"%1\" has no undoable change of its own; the layer keeps its value")
                .arg(row.name));
        return;
    }
    changeLayerEntries(layer, actionName, [&row, &value](KOVA_Template& edited) { row.setter(edited, value); });
}

void KOVA_TemplateEditorEdits::changeLayerEntries(const Pointer& layer, const QString& actionName,
                                                  const std::function<void(KOVA_Template&)>& change)
{
    // The values before the change let entriesChangedSince tell which entries the change replaced.
    // A change that alters nothing records no step, but the preview is still updated.
    const QVariantMap before = layer->valuesDict();
    change(*layer);
    if (const QVariantMap replaced = layer->entriesChangedSince(before); !replaced.isEmpty()) {
        // Undoing restores the replaced entries through this same method, which records the
        // entries it replaces in turn: that is the redo. The handler keeps the layer alive for as
        // long as the step lasts.
        recordUndo(layer.get(), actionName, [layer, replaced, actionName](KOVA_TemplateEditorEdits& view) {
            view.changeLayerEntries(layer, actionName,
                                    [replaced](KOVA_Template& edited) { edited.restoreEntries(replaced); });
        });
    }
    updatePreview({});
}

// ---- Canvas size ----

void KOVA_TemplateEditorEdits::registerUndoTemplateSetWidth(const Pointer& templateObject, double width)
{
    registerUndoTemplateSize(templateObject, QStringLiteral("Change Canvas Width"), &QRectF::width, &QRectF::setWidth,
                             width, &KOVA_TemplateEditorEdits::registerUndoTemplateSetWidth);
}

void KOVA_TemplateEditorEdits::registerUndoTemplateSetHeight(const Pointer& templateObject, double height)
{
    registerUndoTemplateSize(templateObject, QStringLiteral("Change Canvas Height"), &QRectF::height,
                             &QRectF::setHeight, height, &KOVA_TemplateEditorEdits::registerUndoTemplateSetHeight);
}

void KOVA_TemplateEditorEdits::registerUndoTemplateSize(const Pointer& templateObject, const QString& actionName,
                                                        qreal (QRectF::*dimension)() const,
                                                        void (QRectF::*setDimension)(qreal), double value,
                                                        void (KOVA_TemplateEditorEdits::*reenter)(const Pointer&,
                                                                                                  double))
{
    if (!templateObject)
        return;
    QRectF frame = templateObject->frame();
    // The old value is read before the change. The undo re-enters the same registration with it,
    // which records the redo.
    const double old = (frame.*dimension)();
    recordUndo(templateObject.get(), actionName, [templateObject, old, reenter](KOVA_TemplateEditorEdits& view) {
        (view.*reenter)(templateObject, old);
    });
    (frame.*setDimension)(value);
    // Only the one dimension of the frame's copy has changed, so the origin and the other
    // dimension stay as they were.
    templateObject->setFrame(frame);
    updatePreview({});
}

// ---- Frames ----

void KOVA_TemplateEditorEdits::registerUndoMoveLayer(const Pointer& layer, const QRectF& toFrame,
                                                     const Completion& extra)
{
    if (!layer)
        return;
    // Rounding comes before both checks. A width of −0.6 rounds to −1 and is refused.
    const QRectF frame = roundedFrame(toFrame);
    if (frame.width() < 0 || frame.height() < 0) {
        // The model refuses such a frame; recording it would leave a step that undoes nothing.
        platform::Log::error(QStringLiteral("Move Layer: the frame %1 has a negative size; the layer keeps its frame")
                               .arg(platform::GeometryText::stringFromRect(frame)));
        updatePreview(extra);
        return;
    }
    // A click on an edge, or a drag back to where it began, leaves the frame as it is: no
    // step, which would undo nothing and drop the redo steps.
    if (frame == layer->frame()) {
        updatePreview(extra);
        return;
    }
    moveLayer(layer, frame, extra);
}

void KOVA_TemplateEditorEdits::moveLayer(const Pointer& layer, const QRectF& frame, const Completion& extra)
{
    const QRectF old = layer->frame();
    // Undo puts the old frame back exactly as it was, also one that was never rounded.
    recordUndo(layer.get(), MoveLayerName,
               [layer, old](KOVA_TemplateEditorEdits& view) { view.moveLayer(layer, old, {}); });
    // Only the new frame is rounded; it is set after the undo is recorded.
    layer->setFrame(frame);
    updatePreview(extra);
}

// ---- Selection and layer list ----

void KOVA_TemplateEditorEdits::registerUndoSelectLayers(const List& layers, bool byExtendingSelection,
                                                        const QString& actionName, const LayersCompletion& extra)
{
    // A local copy is kept, which the queued block captures by reference.
    const Pointer templateObject = m_template;
    if (!templateObject)
        return;
    List previous;
    List selected;
    // The read, the change and the second read run as one block on the shared queue.
    onSharedQueue([&] {
        previous = templateObject->layersSelected();
        templateObject->selectLayers(layers, byExtendingSelection);
        selected = templateObject->layersSelected();
    });
    // A click that leaves the selection as it was (on empty canvas with nothing selected)
    // records no step, which would undo nothing and drop the redo steps.
    if (selected != previous) {
        // A given name is reused by the undo and the redo; otherwise it is worked out from this
        // call.
        const QString name = actionName.isEmpty() ? selectionActionName(layers, previous) : actionName;
        recordUndo(templateObject.get(), name, [previous, name, extra](KOVA_TemplateEditorEdits& view) {
            // Undo selects the previous layers without extending, so it replaces whatever is
            // selected then.
            view.registerUndoSelectLayers(previous, false, name, extra);
        });
    }
    // The completion is handed the layers asked for, not the resulting selection.
    updatePreviewHanding(extra, layers);
}

void KOVA_TemplateEditorEdits::registerUndoSetLayers(const List& layers, const QString& actionName,
                                                     const LayersCompletion& extra)
{
    const Pointer templateObject = m_template;
    if (!templateObject)
        return;
    List old;
    onSharedQueue([&] {
        old = templateObject->layers();
        templateObject->setLayers(layers);
    });
    // A step is recorded even when the list did not change. Undoing sets the old list back through
    // this method, which records the redo.
    recordUndo(templateObject.get(), actionName, [old, actionName, extra](KOVA_TemplateEditorEdits& view) {
        view.registerUndoSetLayers(old, actionName, extra);
    });
    updatePreviewHanding(extra, layers);
}

void KOVA_TemplateEditorEdits::registerUndoDeleteLayers(const List& layers, const LayersCompletion& extra)
{
    const Pointer templateObject = m_template;
    if (!templateObject)
        return;
    List old;
    List previous;
    List remaining;
    onSharedQueue([&] {
        old = templateObject->layers();
        previous = templateObject->layersSelected();
        templateObject->deleteLayers(layers);
        remaining = templateObject->layers();
    });
    // The name counts the layers asked for: none or one gives "Delete Layer".
    const QString name = layers.size() >= 2 ? QStringLiteral("Delete Layers") : QStringLiteral("Delete Layer");
    recordUndo(templateObject.get(), name, [old, previous, name, extra](KOVA_TemplateEditorEdits& view) {
        // Undoing sets back the whole old list, not a re-insert, so its redo is a set to the list
        // of that moment.
        view.registerUndoSetLayers(
            old, name, [alive = std::weak_ptr<bool>(view.m_alive), &view, previous, extra](const List& restored) {
                if (extra)
                    extra(restored);
                if (!alive.expired())
                    view.restoreSelection(previous);
            });
    });
    // The completion is handed the layers that remain.
    updatePreviewHanding(extra, remaining);
}

void KOVA_TemplateEditorEdits::restoreSelection(const List& layers)
{
    const Pointer templateObject = m_template;
    if (!templateObject)
        return;
    // The selection is replaced, not extended.
    onSharedQueue([&] { templateObject->selectLayers(layers, false); });
    // The refresh that ended the undo drew the canvas before the selection came back.
    updatePreview({});
}

void KOVA_TemplateEditorEdits::registerUndoAddTemplateLayer(const Pointer& layer, const LayersCompletion& extra)
{
    if (!layer)
        return;
    // Capturing by reference is enough, since addLayer runs the block before it returns.
    addLayer([&layer](KOVA_Template& templateObject) { templateObject.addLayer(layer); }, extra);
}

void KOVA_TemplateEditorEdits::registerUndoAddLayerOfType(unsigned layerType, const LayersCompletion& extra)
{
    registerUndoAddLayerOfType(layerType, QVariant(), extra);
}

void KOVA_TemplateEditorEdits::registerUndoAddLayerOfType(unsigned layerType, const QVariant& content,
                                                          const LayersCompletion& extra)
{
    const TextboxContent textbox =
        layerType == KOVA_Template::layerTypeTextbox ? textboxContent(content) : TextboxContent();
    addLayer(
        [layerType, &textbox](KOVA_Template& templateObject) {
            const Pointer layer = templateObject.addLayerOfType(layerType);
            if (layer)
                fillTextbox(*layer, textbox);
        },
        extra);
}

void KOVA_TemplateEditorEdits::addLayer(const std::function<void(KOVA_Template&)>& add, const LayersCompletion& extra)
{
    const Pointer templateObject = m_template;
    if (!templateObject)
        return;
    List old;
    List added;
    onSharedQueue([&] {
        old = templateObject->layers();
        add(*templateObject);
        added = templateObject->layers();
    });
    // Undoing sets back the list from before the addition, so the completion then sees that list.
    recordUndo(templateObject.get(), AddLayerName, [old, extra](KOVA_TemplateEditorEdits& view) {
        view.registerUndoSetLayers(old, AddLayerName, extra);
    });
    updatePreviewHanding(extra, added);
}

void KOVA_TemplateEditorEdits::updatePreviewHanding(const LayersCompletion& extra, const List& layers)
{
    // The list is captured by value together with the completion.
    updatePreview([extra, layers] {
        if (extra)
            extra(layers);
    });
}

// ---- Stacking order ----

void KOVA_TemplateEditorEdits::registerUndoLayers(const List& layers, const QStringList& setZLevels,
                                                  const Completion& extra)
{
    const Pointer templateObject = m_template;
    if (!templateObject)
        return;
    // The old list and its z-levels are read before any layer's level changes, so undoing gives
    // each old layer its old string back.
    const List old = templateObject->layers();
    const QStringList oldZLevels = templateObject->zLevelStrings();
    recordUndo(templateObject.get(), ReorderLayersName, [old, oldZLevels, extra](KOVA_TemplateEditorEdits& view) {
        view.registerUndoLayers(old, oldZLevels, extra);
    });
    for (qsizetype index = 0; index < layers.size(); ++index) {
        // A missing string defaults to "0": three layers with two strings give the third "0". Null
        // entries are skipped.
        if (layers[index])
            layers[index]->setZLevelString(setZLevels.value(index, QStringLiteral("0")));
    }
    // The template keeps its selection by index: it is given back the layers it held.
    const List selected = templateObject->layersSelected();
    templateObject->sortLayers();
    // The selection is given back only when there was one, and, like every selection change here,
    // on the shared queue.
    if (!selected.isEmpty())
        onSharedQueue([&] { templateObject->selectLayers(selected, false); });
    updatePreview(extra);
}
