/*
 * Ties each inspector control to one keyed value of the mirror through two helpers: follow shows
 * the mirror's value now and again whenever valueChanged names the same key, and edit sends the
 * control's current value to mirror.setValue whenever a chosen control signal fires. follow blocks
 * the control's signals while it shows a value, so showing a value never triggers the edit
 * connection and never loops back. Colour wells and action buttons skip edit: a well opens a
 * colour dialog whose chosen colour is the edit, and a button calls a member function of the
 * mirror.
 */
#include "editor/inspector/InspectorBinding.h"

#include "editor/inspector/InspectorTextField.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

namespace InspectorBinding {

namespace {

// Shows the value now and after each of its changes.
template <class Control, class Show>
void follow(KOVA_LayerInspector& mirror, Key key, Control* control, Show show)
{
    // Copies of this lambda live on in the connection below. Capturing the mirror by reference
    // holds because that connection has the mirror as its sender, so it is dropped when the mirror
    // is destroyed.
    const auto refresh = [&mirror, key, control, show] {
        // The control's signals are silenced only for the duration of this update. A spin box's
        // valueChanged from setValue, for example, never reaches the edit connection.
        const QSignalBlocker blocker(control);
        show(control, mirror.value(key));
    };
    refresh();
    // The control is the connection's context, so the refresh goes away with the control. The
    // mirror emits valueChanged for every key, so other keys are filtered out here.
    QObject::connect(&mirror, &KOVA_LayerInspector::valueChanged, control, [key, refresh](Key changed) {
        if (changed == key)
            refresh();
    });
}

// Sends the control's value as the edit whenever `signal` fires.
template <class Control, class Signal, class Read>
void edit(KOVA_LayerInspector& mirror, Key key, Control* control, Signal signal, Read read)
{
    // The signal's own arguments are ignored and the value is read back from the control. The
    // mirror is the context, so the lambda, which refers to it, is dropped with it.
    QObject::connect(control, signal, &mirror, [&mirror, key, control, read] { mirror.setValue(key, read(control)); });
}

// Marks the entry that shows a value none of the others offers.
const QString heldValueMark = QStringLiteral("held");

// Draws a 28 by 14 icon: the colour inside a dark gray outline, with an invalid colour drawn as
// transparent. Shrinking the rect by one to 0,0 to 27,13 puts the outline's right and bottom edges
// on the last pixel column and row.
QIcon swatch(const QColor& color)
{
    QPixmap pixmap(28, 14);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::darkGray);
    painter.setBrush(color.isValid() ? color : QColor(Qt::transparent));
    painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    return QIcon(pixmap);
}

} // namespace

void bindNumber(KOVA_LayerInspector& mirror, Key key, QDoubleSpinBox* field)
{
    follow(mirror, key, field, [](QDoubleSpinBox* f, const QVariant& v) { f->setValue(v.toDouble()); });
    edit(mirror, key, field, &QDoubleSpinBox::valueChanged, [](QDoubleSpinBox* f) { return f->value(); });
}

void bindInteger(KOVA_LayerInspector& mirror, Key key, QSpinBox* field)
{
    follow(mirror, key, field, [](QSpinBox* f, const QVariant& v) { f->setValue(v.toInt()); });
    edit(mirror, key, field, &QSpinBox::valueChanged, [](QSpinBox* f) { return f->value(); });
}

void bindFlag(KOVA_LayerInspector& mirror, Key key, QCheckBox* box)
{
    follow(mirror, key, box, [](QCheckBox* b, const QVariant& v) { b->setChecked(v.toBool()); });
    edit(mirror, key, box, &QCheckBox::toggled, [](QCheckBox* b) { return b->isChecked(); });
}

void bindText(KOVA_LayerInspector& mirror, Key key, QComboBox* box)
{
    follow(mirror, key, box, [](QComboBox* b, const QVariant& v) { showChoice(b, v.toString()); });
    // textActivated follows the user's choice, so the index changes made by showChoice send
    // nothing.
    edit(mirror, key, box, &QComboBox::textActivated, [](QComboBox* b) { return b->currentText(); });
}

void showChoice(QComboBox* box, const QString& value)
{
    // An editable box can show any text in its edit field, so it needs no extra entry.
    if (box->isEditable()) {
        box->setEditText(value);
        return;
    }
    // Removes the entry the previous value may have added, so at most one such entry exists at a
    // time.
    if (const int held = box->findData(heldValueMark); held >= 0)
        box->removeItem(held);
    // Example: with entries A and B, the value C is appended with the mark and selected; a later
    // value A removes C and selects A. An empty value adds nothing.
    if (box->findText(value) < 0 && !value.isEmpty())
        box->addItem(value, heldValueMark);
    // An empty value that no entry matches gives -1, leaving the box with no current entry.
    box->setCurrentIndex(box->findText(value));
}

void bindIndex(KOVA_LayerInspector& mirror, Key key, QComboBox* box)
{
    follow(mirror, key, box, [](QComboBox* b, const QVariant& v) { b->setCurrentIndex(v.toInt()); });
    edit(mirror, key, box, &QComboBox::activated, [](QComboBox* b) { return b->currentIndex(); });
}

void bindText(KOVA_LayerInspector& mirror, Key key, QLineEdit* field)
{
    follow(mirror, key, field, [](QLineEdit* f, const QVariant& v) { f->setText(v.toString()); });
    edit(mirror, key, field, &QLineEdit::editingFinished, [](QLineEdit* f) { return f->text(); });
}

void bindText(KOVA_LayerInspector& mirror, Key key, InspectorTextField* field)
{
    follow(mirror, key, field, [](InspectorTextField* f, const QVariant& v) {
        // Only a different text is set, so a refresh carrying the text already in the field leaves
        // the field as it is.
        if (f->toPlainText() != v.toString())
            f->setPlainText(v.toString());
    });
    const auto read = [](InspectorTextField* f) { return f->toPlainText(); };
    edit(mirror, key, field, &InspectorTextField::editingFinished, read);
    // Lets the mirror pull in the text typed so far without waiting for the field to end its edit.
    QObject::connect(&mirror, &KOVA_LayerInspector::commitEditingRequested, field,
                     [&mirror, key, field, read] { mirror.setValue(key, read(field)); });
}

void bindColor(KOVA_LayerInspector& mirror, Key key, QPushButton* well)
{
    follow(mirror, key, well, [](QPushButton* w, const QVariant& v) { w->setIcon(swatch(v.value<QColor>())); });
    QObject::connect(well, &QPushButton::clicked, &mirror, [&mirror, key, well] {
        // The dialog starts at the mirror's current colour and is parented to the well's window.
        // WA_DeleteOnClose frees it once it closes.
        auto* dialog = new QColorDialog(mirror.value(key).value<QColor>(), well->window());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QColorDialog::colorSelected, &mirror,
                         [&mirror, key](const QColor& color) { mirror.setValue(key, color); });
        // open() returns at once; the edit happens only when colorSelected fires on acceptance.
        dialog->open();
    });
}

void bindAction(KOVA_LayerInspector& mirror, void (KOVA_LayerInspector::*action)(), QAbstractButton* button)
{
    QObject::connect(button, &QAbstractButton::clicked, &mirror, [&mirror, action] { (mirror.*action)(); });
}

} // namespace InspectorBinding
