/*
 * Builds the print-to-file pane from a table model over the print-to-file sets, described by the
 * four columns below, a single-selection read-only table over that model, and an editor under it
 * that follows the table's selection. Changing the selection hands the first selected set to the
 * editor. The add and delete buttons are disabled, and their actions only beep.
 */
#include "app/preferences/PrefsFilesetsViewController.h"

#include "app/preferences/AddDeleteButtons.h"
#include "app/preferences/FolderSetsTableModel.h"
#include "app/preferences/FolderSetsTableView.h"
#include "app/preferences/PrintToFileSetEditor.h"
#include "core/ui/Beeper.h"
#include "workflow/folders/KOVA_PrintToFileSet.h"
#include "workflow/folders/ZORVAK_UTTypeToPathExtension.h"

#include <QVBoxLayout>

namespace {
enum PrintToFileColumn { NameColumn, FolderColumn, FileFormatColumn, NameFormatColumn };

// Reads a set as a print-to-file set without checking its type; this holds because the model at
// 271 is built over KOVA_PrintToFileSet::classSide().
const KOVA_PrintToFileSet& printToFileSet(const KOVA_FolderSet& set) { return static_cast<const KOVA_PrintToFileSet&>(set); }

// Only the display role gets a value, and every other role (edit, check state, tool tip) gets an
// empty QVariant, so these columns show text and offer nothing to type into or tick.
QVariant displayed(int role, const QVariant& value)
{
    return role == Qt::DisplayRole ? value : QVariant();
}

// No column here has a setter or item flags, which, with NoEditTriggers at 275, keeps every cell
// of this table read-only.
QList<FolderSetsTableModel::Column> printToFileColumns()
{
    return {
        { QStringLiteral("Name"), [](const KOVA_FolderSet& set, int role) { return displayed(role, set.name()); } },
        { QStringLiteral("Folder"), &FolderSetsTableModel::folderPath },
        { QStringLiteral("File Type"),
          [](const KOVA_FolderSet& set, int role) {
              // The stored file format is a type, and the cell shows it as the path extension the
              // transformer gives for it.
              return displayed(role, ZORVAK_UTTypeToPathExtension::transformedValue(printToFileSet(set).fileFormat()));
          } },
        { QStringLiteral("File Name"),
          [](const KOVA_FolderSet& set, int role) { return displayed(role, printToFileSet(set).nameFormat()); } },
    };
}
} // namespace

PrefsFilesetsViewController::PrefsFilesetsViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(identifier);
    m_model = new FolderSetsTableModel(KOVA_PrintToFileSet::classSide(), printToFileColumns(), this);
    m_table = new FolderSetsTableView(m_model, FolderColumn, this);
    m_table->setObjectName(QStringLiteral("tableViewFolderSets"));
    // With single selection, showSelectedSet's first selected set is the only one.
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_editor = new PrintToFileSetEditor(this);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PrefsFilesetsViewController::showSelectedSet);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table, 1);
    auto* addDelete = new AddDeleteButtons(QStringLiteral("deleteFolderSets"), [this] { addFolderSet(); },
                                           [this] { deleteFolderSets(); }, this);
    // The eight sets are fixed: the buttons show that nothing can be added or deleted.
    addDelete->setEnabled(false);
    layout->addWidget(addDelete);
    layout->addWidget(m_editor);
}

// There are always the eight sets "Path 1" to "Path 8": an added set would vanish
// at the next load and a deleted one come back empty.
void PrefsFilesetsViewController::addFolderSet()
{
    Beeper::beep();
}

void PrefsFilesetsViewController::deleteFolderSets()
{
    Beeper::beep();
}

// The editor is filled only for another set: what is being typed stays.
void PrefsFilesetsViewController::showSelectedSet()
{
    const QList<std::shared_ptr<KOVA_FolderSet>> selected = m_table->selectedFolderSets();
    // An empty selection gives a null set, and so does a set that is not a print-to-file set;
    // either one clears the editor.
    const auto shown = std::dynamic_pointer_cast<KOVA_PrintToFileSet>(selected.isEmpty() ? nullptr : selected.constFirst());
    if (shown != m_editor->folderSet())
        m_editor->setFolderSet(shown);
}
