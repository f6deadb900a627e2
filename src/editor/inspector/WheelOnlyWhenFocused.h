#pragma once

#include <QObject>

class QWidget;

// The inspector's number fields, choices and sliders take the wheel only while they
// have the keyboard focus. Otherwise the wheel passes them by to the inspector around
// them, which scrolls: a control that passes under the pointer while the operator
// scrolls changes nothing. Clicking or tabbing into a control still gives it the focus.
class WheelOnlyWhenFocused : public QObject {
public:
    // Applies the rule to every such control inside `view`.
    static void applyTo(QWidget* view);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WheelOnlyWhenFocused(QObject* parent);
};
