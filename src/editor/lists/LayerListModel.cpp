/*
 * Keeps the layers table in step with a template's layer list, shown reversed so the list's last
 * layer is row 0. layerForRow and rowForLayer convert between the two orders, and the other
 * methods go through them. setLayers turns a new list into removals, one layout change and
 * insertions, so persistent indexes stay on their layers. A drop does not move rows itself: it
 * works out new z-level strings and hands them to the reorder handler.
 */
#include "editor/lists/LayerListModel.h"

#include "editor/lists/DocumentListModel.h"
#include "platform/Log.h"

#include <QFileInfo>
#include <QMimeData>

#include <algorithm>
#include <utility>

void LayerListModel::setLayers(const List& layers)
{
    // The order of steps matters. After the removals the model holds only layers the new list
    // keeps, so orderAs can compare the two lists and insertLayersOf only has to add. A reset is
    // the fallback.
    removeLayersNotIn(layers);
    if (!orderAs(layers)) {
        beginResetModel();
        m_layers = layers;
        endResetModel();
        return;
    }
    insertLayersOf(layers);
}

void LayerListModel::layerDidChange(const Pointer& layer)
{
    if (const int row = rowForLayer(layer); row >= 0)
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void LayerListModel::removeLayersNotIn(const List& layers)
{
    // Walking back from the list's end means a removal never shifts the indexes still to visit.
    // Each row is taken from the size before that removal: in [A,B,C], B at index 1 is row 3-1-1 =
    // 1.
    for (qsizetype index = m_layers.size() - 1; index >= 0; --index) {
        if (layers.contains(m_layers.at(index)))
            continue;
        const int row = int(m_layers.size() - 1 - index);
        beginRemoveRows({}, row, row);
        m_layers.removeAt(index);
        endRemoveRows();
    }
}

bool LayerListModel::orderAs(const List& layers)
{
    // kept is the new list cut down to layers already shown. Its size differs from the model's
    // only when either list holds a layer twice.
    List kept;
    for (const Pointer& layer : layers) {
        if (m_layers.contains(layer))
            kept.append(layer);
    }
    if (kept.size() != m_layers.size())
        return false;
    if (kept == m_layers)
        return true;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const List before = std::exchange(m_layers, kept);
    // Each persistent index is read against the old list and moved to its layer's row in the new
    // one. With [A,B,C] becoming [B,A,C], an index on row 1 (B) moves to row 2.
    for (const QModelIndex& shown : persistentIndexList()) {
        const Pointer layer = before.value(before.size() - 1 - shown.row());
        changePersistentIndex(shown, index(rowForLayer(layer), shown.column()));
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    return true;
}

void LayerListModel::insertLayersOf(const List& layers)
{
    // m_layers is now a subsequence of layers in the same order, so a mismatch marks where a new
    // layer belongs. Inserting B into [A,C] at index 1 gives row 2-1 = 1. Appending at index 2 to
    // [A,B] gives row 0, the top.
    for (qsizetype index = 0; index < layers.size(); ++index) {
        if (index < m_layers.size() && m_layers.at(index) == layers.at(index))
            continue;
        const int row = int(m_layers.size() - index);
        beginInsertRows({}, row, row);
        m_layers.insert(index, layers.at(index));
        endInsertRows();
    }
}

LayerListModel::Pointer LayerListModel::layerForRow(int row) const
{
    const qsizetype index = m_layers.size() - 1 - row;
    return row >= 0 && index >= 0 ? m_layers.at(index) : nullptr;
}

int LayerListModel::rowForLayer(const Pointer& layer) const
{
    const qsizetype index = layer ? m_layers.indexOf(layer) : -1;
    return index < 0 ? -1 : int(m_layers.size() - 1 - index);
}

QList<int> LayerListModel::draggedRows(const QMimeData* data)
{
    QList<int> rows;
    // Lines that are not numbers, negative rows and repeats are skipped. mimeData's ascending
    // order is kept.
    if (!data || !data->hasFormat(layerIndexMimeType))
        return rows;
    for (const QByteArray& line : data->data(layerIndexMimeType).split('\n')) {
        bool isNumber = false;
        const int row = line.trimmed().toInt(&isNumber);
        if (isNumber && row >= 0 && !rows.contains(row))
            rows.append(row);
    }
    return rows;
}

bool LayerListModel::isValidDrop(const QList<int>& rows, int row) const
{
    // Only the first dragged row is checked. With first row 2, drops above rows 2 and 3 land where
    // it already is and are refused.
    if (rows.isEmpty())
        return false;
    const int first = rows.first();
    return first != row - 1 && first != row && first <= m_layers.size();
}

QStringList LayerListModel::zLevelsForDrop(const QList<int>& rows, int row) const
{
    // The drop row's layer stays beneath the moved ones. Past the last row, or with a level that
    // is not a number, the base is 0. Dragged layers take base+1, base+2… in list order; the
    // others keep theirs. For example, base 5 with two dragged layers gives 6 and 7.
    const Pointer below = layerForRow(row);
    const qint64 level = below ? below->zLevelString().toLongLong() : 0;
    QStringList levels;
    qint64 moved = 0;
    for (qsizetype index = 0; index < m_layers.size(); ++index) {
        const bool dragged = rows.contains(int(m_layers.size() - 1 - index));
        levels.append(dragged ? QString::number(level + ++moved) : m_layers.at(index)->zLevelString());
    }
    return levels;
}

int LayerListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_layers.size());
}

int LayerListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : DocumentListModel::columnCount_;
}

QVariant LayerListModel::data(const QModelIndex& index, int role) const
{
    const Pointer layer = layerForRow(index.row());
    if (!layer)
        return {};
    return DocumentListModel::cellData(index.column(), role, KOVA_Template::stringForLayerType(layer->layerType()),
                                       shownName(*layer));
}

// A picture's layer is listed by its file's name, which tells one from the next where
// their folders would not fit the column; one without a file yet by its text, the name
// of its type.
QString LayerListModel::shownName(const KOVA_Template& layer)
{
    const unsigned type = layer.layerType();
    if (type != KOVA_Template::layerTypeImage && type != KOVA_Template::layerTypeGraphic)
        return layer.name();
    if (const QString path = layer.graphicPath(); !path.isEmpty())
        return QFileInfo(path).fileName();
    const QString text = layer.stringValue();
    return text.isEmpty() ? layer.name() : text;
}

QVariant LayerListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == DocumentListModel::nameColumn ? QStringLiteral("Type") : QStringLiteral("Name");
}

Qt::ItemFlags LayerListModel::flags(const QModelIndex& index) const
{
    // The invalid root index accepts drops too, so a drop below the last row arrives. Only real
    // rows can be dragged.
    const Qt::ItemFlags flags = QAbstractTableModel::flags(index) | Qt::ItemIsDropEnabled;
    return index.isValid() ? flags | Qt::ItemIsDragEnabled : flags;
}

Qt::DropActions LayerListModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

QStringList LayerListModel::mimeTypes() const
{
    return {layerIndexMimeType};
}

QMimeData* LayerListModel::mimeData(const QModelIndexList& indexes) const
{
    QList<int> rows;
    // A selected row comes once per column and is written once, ascending.
    for (const QModelIndex& index : indexes) {
        if (!rows.contains(index.row()))
            rows.append(index.row());
    }
    std::sort(rows.begin(), rows.end());
    QByteArrayList lines;
    for (const int row : rows)
        lines.append(QByteArray::number(row));
    auto* data = new QMimeData;
    data->setData(layerIndexMimeType, lines.join('\n'));
    return data;
}

bool LayerListModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                     const QModelIndex& parent) const
{
    return action == Qt::MoveAction && isValidDrop(draggedRows(data), dropRow(row, parent));
}

bool LayerListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                  const QModelIndex& parent)
{
    platform::Log::log(QStringLiteral("-[KOVA_TemplateEditor tableView:acceptDrop:row:dropOperation:]"));
    const QList<int> rows = draggedRows(data);
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // Without a handler the drop still reports success.
    if (m_reorder)
        m_reorder(m_layers, zLevelsForDrop(rows, dropRow(row, parent)));
    return true;
}

int LayerListModel::dropRow(int row, const QModelIndex& parent) const
{
    // A drop onto a row lands above it. Row -1 means one past the last row, the bottom.
    if (parent.isValid())
        return parent.row();
    return row < 0 ? rowCount() : row;
}
