/*
 * Holds a panel in a frameless scroll area that has no scroll bars and resizes the panel to fit
 * it. Wheel and key events are passed on rather than scrolling the area.
 */
#include "editor/inspector/InspectorPanelHolder.h"

#include <QWheelEvent>

InspectorPanelHolder::InspectorPanelHolder(QWidget* view, QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setWidget(view);
}

void InspectorPanelHolder::wheelEvent(QWheelEvent* event)
{
    // Ignoring the event lets it propagate to the parent, the table around the row.
    event->ignore();
}

// Not the scroll area's keys, which would scroll the row.
void InspectorPanelHolder::keyPressEvent(QKeyEvent* event)
{
    QWidget::keyPressEvent(event);
}
