#pragma once

#include <QScrollArea>

// What holds a panel in its row of the inspector: the top of the panel, at the panel's own
// height, clipped to the row. It never scrolls inside the row, so a switched-off panel
// keeps its switch in view: the wheel goes on to the table around it and keys move nothing.
class InspectorPanelHolder : public QScrollArea {
    Q_OBJECT
public:
    explicit InspectorPanelHolder(QWidget* view, QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
