#include "editor/inspector/WheelOnlyWhenFocused.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QWidget>

namespace {

bool takesValuesFromTheWheel(const QWidget* control)
{
    return qobject_cast<const QAbstractSpinBox*>(control) || qobject_cast<const QComboBox*>(control)
        || qobject_cast<const QAbstractSlider*>(control);
}

} // namespace

WheelOnlyWhenFocused::WheelOnlyWhenFocused(QObject* parent)
    : QObject(parent)
{
}

void WheelOnlyWhenFocused::applyTo(QWidget* view)
{
    auto* filter = new WheelOnlyWhenFocused(view);
    for (QWidget* control : view->findChildren<QWidget*>()) {
        if (!takesValuesFromTheWheel(control))
            continue;
        // The wheel itself never hands out the focus.
        if (control->focusPolicy() == Qt::WheelFocus)
            control->setFocusPolicy(Qt::StrongFocus);
        control->installEventFilter(filter);
    }
}

// An ignored wheel event goes on to the control's parents, up to the scrolling table.
bool WheelOnlyWhenFocused::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Wheel || static_cast<QWidget*>(watched)->hasFocus())
        return false;
    event->ignore();
    return true;
}
