/*
 * Shows the inspector's panels as rows of a one-column table whose cells hold panel views. bind
 * rebuilds the rows from a list of panel identifiers, the first chosen by the layer's type and the
 * others from the defaults; each view is made by InspectorPanels, given its stepper ranges, wheel
 * handling and a separator, then wrapped in a holder. A row's height is the panel's designed
 * height measured from its size hint, the switch height when its enable value is off, or the text
 * cell's own height for the text panel. The inspector's signals drive it: a layer change rebinds,
 * a switch edit lays out one row again, and a text change resizes the top row.
 */
#include "editor/inspector/KOVA_LayerViewController.h"

#include "editor/inspector/InspectorPanelHolder.h"
#include "editor/inspector/InspectorPanels.h"
#include "editor/inspector/TextboxTableCellView.h"
#include "editor/inspector/WheelOnlyWhenFocused.h"
#include "platform/Log.h"

#include <QDoubleSpinBox>
#include <QFrame>
#include <QHeaderView>
#include <QLayout>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// Lets addBoxSeparatorToView tell that a view already ends with a separator.
const QString separatorName = QStringLiteral("panelSeparator");

// The name of the panel's enable switch and of the value it shows ("shadowEnabled").
QString switchName(const QString& identifier)
{
    // e.g. "shadow" gives "shadowEnabled", a row name in the inspector; panels such as "layout"
    // match no row and so have no switch value.
    return identifier + QStringLiteral("Enabled");
}

} // namespace

KOVA_LayerViewController::KOVA_LayerViewController(KOVA_LayerInspector& inspector, QWidget* parent)
    : QWidget(parent)
    , m_inspector(inspector)
    , m_tableView(new QTableWidget(0, 1, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tableView);
    // Hidden headers and one stretched column let each panel fill the width; no selection and no
    // focus keep the table itself from taking clicks or keys meant for the controls.
    m_tableView->horizontalHeader()->hide();
    m_tableView->verticalHeader()->hide();
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->setShowGrid(false);
    m_tableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_tableView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_tableView->setFocusPolicy(Qt::NoFocus);
    connect(&inspector, &KOVA_LayerInspector::layerChanged, this, &KOVA_LayerViewController::bind);
    connect(&inspector, &KOVA_LayerInspector::toggleViewForIdentifier, this,
            &KOVA_LayerViewController::toggleViewForIdentifier);
    // The text cell recomputes its field's height first, so the top row takes the new height.
    connect(&inspector, &KOVA_LayerInspector::noteChangeInTopRowHeight, this, [this] {
        if (m_textboxCellView)
            m_textboxCellView->heightTextField();
        noteChangeInTopRowHeight();
    });
    // bind comes first so the panels it shows are measured from their live views;
    // setDefaultRowHeights then measures any default panel not yet measured.
    bind();
    setDefaultRowHeights();
    keepRoomForTheWidestPanel();
}

KOVA_LayerViewController::~KOVA_LayerViewController() = default;

TextboxTableCellView* KOVA_LayerViewController::textboxCellView() const
{
    return m_textboxCellView;
}

QString KOVA_LayerViewController::identifierForRow(int row) const
{
    // An out-of-range row gives an empty identifier, which matches none of the panel names.
    return row >= 0 && row < m_panelIdentifiers.size() ? m_panelIdentifiers.at(row) : QString();
}

QWidget* KOVA_LayerViewController::viewForRow(int row) const
{
    // The cell widget is the holder made by holding(); the panel is the widget it holds.
    const auto* holder = qobject_cast<QScrollArea*>(m_tableView->cellWidget(row, 0));
    return holder ? holder->widget() : nullptr;
}

void KOVA_LayerViewController::bind()
{
    // The default list is taken on the first bind only; later binds keep it and replace only the
    // first row.
    if (m_panelIdentifiers.isEmpty())
        m_panelIdentifiers = InspectorPanels::panelsDefault();
    // e.g. no layer gives "empty".
    m_panelIdentifiers[0] = InspectorPanels::identifierForLayer(m_inspector.layer().get());
    // Dropping to zero rows first discards the old rows with their cell widgets, so every panel is
    // made afresh for the new layer.
    m_tableView->setRowCount(0);
    m_tableView->setRowCount(static_cast<int>(m_panelIdentifiers.size()));
    for (int row = 0; row < m_panelIdentifiers.size(); ++row)
        m_tableView->setCellWidget(row, 0, holding(makeRowView(row)));
    // Rows are laid out only once all of them exist.
    for (int row = 0; row < m_panelIdentifiers.size(); ++row)
        layOutRow(row);
}

QWidget* KOVA_LayerViewController::makeRowView(int row)
{
    const QString identifier = identifierForRow(row);
    QWidget* view = panelView(identifier);
    if (!view)
        return nullptr;
    // The designed height is measured once per identifier, from the first view made, before any
    // layout changes it.
    if (!m_defaultFrameHeight.contains(identifier))
        m_defaultFrameHeight.insert(identifier, view->sizeHint().height());
    // The text panel gets its designed height, reports height changes to the top row and is
    // remembered for heightOfRow; each bind replaces the remembered cell.
    if (auto* cell = qobject_cast<TextboxTableCellView*>(view)) {
        cell->setHeightDefault(m_defaultFrameHeight.value(identifier));
        cell->heightTextField();
        connect(cell, &TextboxTableCellView::heightChanged, this, &KOVA_LayerViewController::noteChangeInTopRowHeight);
        m_textboxCellView = cell;
    }
    return view;
}

QWidget* KOVA_LayerViewController::panelView(const QString& identifier)
{
    QWidget* view = InspectorPanels::makeView(identifier, m_inspector);
    if (!view)
        return nullptr;
    prebind(view);
    WheelOnlyWhenFocused::applyTo(view);
    addBoxSeparatorToView(view);
    return view;
}

// A row shows the top of its panel, which keeps its own height: a collapsed panel
// shows its switch and nothing squeezed below it.
QWidget* KOVA_LayerViewController::holding(QWidget* view)
{
    // A missing view gives a null cell widget, so its row stays empty.
    return view ? new InspectorPanelHolder(view) : nullptr;
}

// Designed heights of the panels every layer shows, whether or not they were shown yet,
// measured as their rows show them.
void KOVA_LayerViewController::setDefaultRowHeights()
{
    for (const QString& identifier : InspectorPanels::panelsDefault()) {
        if (m_defaultFrameHeight.contains(identifier))
            continue;
        // A throwaway view, measured and deleted at the end of the iteration.
        const std::unique_ptr<QWidget> view(panelView(identifier));
        m_defaultFrameHeight.insert(identifier, view ? view->sizeHint().height() : 0.0);
    }
}

// A row cannot scroll sideways: the table is never narrower than the widest panel beside
// the vertical scroll bar, so the splitter it sits in cannot push a control past the
// table's edge or under the bar.
void KOVA_LayerViewController::keepRoomForTheWidestPanel()
{
    int widest = 0;
    for (const QString& identifier : InspectorPanels::panelsAll()) {
        const std::unique_ptr<QWidget> view(panelView(identifier));
        widest = std::max(widest, view->minimumSizeHint().width());
    }
    const QScrollBar* bar = m_tableView->verticalScrollBar();
    const int barWidth = m_tableView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
    // Example: a widest panel of 280, a bar of 15 and a frame of 1 give a minimum width of 298.
    m_tableView->setMinimumWidth(widest + barWidth + 2 * m_tableView->frameWidth());
}

void KOVA_LayerViewController::prebind(QWidget* view)
{
    // Position steppers take any double and size steppers start at minZero; every frame stepper
    // moves by 1 and speeds up while held.
    for (const char* position : {"stepperFrameX", "stepperFrameY"})
        if (auto* stepper = view->findChild<QDoubleSpinBox*>(position))
            stepper->setRange(KOVA_LayerInspector::minDouble, KOVA_LayerInspector::maxDouble);
    for (const char* size : {"stepperFrameWidth", "stepperFrameHeight"})
        if (auto* stepper = view->findChild<QDoubleSpinBox*>(size))
            stepper->setRange(KOVA_LayerInspector::minZero, KOVA_LayerInspector::maxDouble);
    for (auto* stepper : view->findChildren<QDoubleSpinBox*>(QRegularExpression(QStringLiteral("^stepperFrame")))) {
        stepper->setSingleStep(1.0);
        stepper->setAccelerated(true);
    }
}

std::optional<bool> KOVA_LayerViewController::panelEnabled(const QString& identifier) const
{
    // Searched by name over every key; a panel whose switch name matches no key has no switch and
    // gives none.
    for (int index = 0; index < static_cast<int>(KOVA_LayerInspector::Key::Count); ++index) {
        const auto key = static_cast<KOVA_LayerInspector::Key>(index);
        if (KOVA_LayerInspector::name(key) == switchName(identifier))
            return m_inspector.value(key).toBool();
    }
    return std::nullopt;
}

double KOVA_LayerViewController::collapsedRowHeight()
{
    return InspectorPanels::switchHeight();
}

double KOVA_LayerViewController::heightOfRow(int row) const
{
    const QString identifier = identifierForRow(row);
    const auto designed = m_defaultFrameHeight.constFind(identifier);
    return heightOfRow(identifier, panelEnabled(identifier),
                       designed == m_defaultFrameHeight.constEnd() ? std::nullopt : std::optional(*designed),
                       m_textboxCellView ? std::optional(m_textboxCellView->height()) : std::nullopt);
}

double KOVA_LayerViewController::heightOfRow(const QString& identifier, std::optional<bool> enabled,
                                             std::optional<double> designedHeight,
                                             std::optional<double> textCellHeight)
{
    // Only a switch that exists and is off collapses the row; none compares unequal to false.
    if (enabled == false)
        return collapsedRowHeight();
    // The text panel follows its cell's current height when a cell exists.
    if (identifier == InspectorPanels::textbox && textCellHeight)
        return *textCellHeight;
    // A panel never measured falls back to unknownRowHeight.
    return designedHeight.value_or(unknownRowHeight);
}

void KOVA_LayerViewController::toggleViewForIdentifier(const QString& identifier)
{
    // An identifier not shown in any row is ignored.
    if (const int row = static_cast<int>(m_panelIdentifiers.indexOf(identifier)); row >= 0)
        layOutRow(row);
}

// What a folded panel hides takes no wheel, focus or key: only its switch does.
void KOVA_LayerViewController::layOutRow(int row)
{
    // Every row's height is set first; enabling only applies to panels that have a switch.
    m_tableView->setRowHeight(row, static_cast<int>(heightOfRow(row)));
    const QString identifier = identifierForRow(row);
    const std::optional<bool> enabled = panelEnabled(identifier);
    QWidget* view = viewForRow(row);
    if (!enabled || !view)
        return;
    // Only direct children are touched, and the switch stays enabled so a folded panel can be
    // switched back on; a disabled child in Qt takes no focus, keys or wheel.
    for (QWidget* control : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (control->objectName() != switchName(identifier))
            control->setEnabled(*enabled);
}

void KOVA_LayerViewController::noteChangeInTopRowHeight()
{
    // Only the first row can change height this way, since it is the one that holds the text
    // panel.
    m_tableView->setRowHeight(0, static_cast<int>(heightOfRow(0)));
}

void KOVA_LayerViewController::addBoxSeparatorToView(QWidget* view)
{
    const QObjectList& children = view->children();
    // A view without a layout gets no separator, and one whose last child already is the separator
    // gets no second one.
    if (!view->layout() || (!children.isEmpty() && children.last()->objectName() == separatorName))
        return;
    auto* separator = new QFrame;
    separator->setObjectName(separatorName);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    // Added last, so it sits at the bottom of the panel and becomes the last child, which is what
    // the check above looks for.
    view->layout()->addWidget(separator);
}
