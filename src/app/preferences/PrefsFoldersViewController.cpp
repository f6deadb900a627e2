/*
 * Builds the folders pane. The upper part is an editable table of job folder sets, showing name,
 * folder, an enabled checkbox and the pending job count, with add and delete buttons. The lower
 * part is a grid of five fixed folder preferences, each with a read-only field and Choose and
 * Reveal buttons. An observer on the job folders' class observable refreshes the count column
 * whenever the pending list changes, and the destructor removes it. Adding creates a disabled set
 * and selects it a moment later. Deleting asks first and removes only sets without a fixed name.
 */
#include "app/preferences/PrefsFoldersViewController.h"

#include "app/preferences/AddDeleteButtons.h"
#include "app/preferences/FolderSetsTableModel.h"
#include "app/preferences/FolderSetsTableView.h"
#include "core/foundation/KOVA_Constants.h"
#include "core/queues/ZORVAK_Dispatch.h"
#include "core/ui/Beeper.h"
#include "core/ui/FileManagerReveal.h"
#include "core/ui/ZORVAK_NSObjectOpenSave.h"
#include "platform/Log.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/files/UTType.h"
#include "workflow/KOVA.h"
#include "workflow/folders/KOVA_DefaultsDelegate.h"
#include "workflow/folders/KOVA_JobFolders.h"
#include "workflow/processing/KOVA_JobProcessor.h"

#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

#include <unistd.h>

namespace {
// In addFolderSet the new row is selected from the main queue this long after the model reloads,
// not at once.
constexpr std::chrono::milliseconds selectNewSetDelay(100);

// The order matches jobFolderColumns: FolderColumn (1) is handed to the view, and JobsColumn (3)
// is the column the observer refreshes.
enum JobFolderColumn { NameColumn, FolderColumn, EnabledColumn, JobsColumn };

// Both casts read any set as a job folder set; this holds because the model at 466 is built over
// KOVA_JobFolders::classSide().
KOVA_JobFolders& jobFolder(KOVA_FolderSet& set) { return static_cast<KOVA_JobFolders&>(set); }
const KOVA_JobFolders& jobFolder(const KOVA_FolderSet& set) { return static_cast<const KOVA_JobFolders&>(set); }

QList<FolderSetsTableModel::Column> jobFolderColumns()
{
    return {
        { QStringLiteral("Name"),
          [](const KOVA_FolderSet& set, int role) -> QVariant {
              // The name answers both the display and edit roles, so an edit starts from the
              // current name; the setter writes the typed text back through setName.
              return role == Qt::DisplayRole || role == Qt::EditRole ? set.name() : QVariant();
          },
          [](KOVA_FolderSet& set, const QVariant& value, int) { set.setName(value.toString()); }, Qt::ItemIsEditable },
        { QStringLiteral("Folder"), &FolderSetsTableModel::folderPath },
        { QStringLiteral("Enabled"),
          [](const KOVA_FolderSet& set, int role) -> QVariant {
              // This column answers only the check-state role, so it shows a checkbox with no
              // text.
              return role == Qt::CheckStateRole ? (jobFolder(set).enabled() ? Qt::Checked : Qt::Unchecked) : QVariant();
          },
          [](KOVA_FolderSet& set, const QVariant& value, int) {
              // Only Qt::Checked (2) enables the set; Unchecked (0) and PartiallyChecked (1) both
              // disable it.
              jobFolder(set).setEnabled(value.toInt() == Qt::Checked);
          },
          Qt::ItemIsUserCheckable },
        { QStringLiteral("Jobs"),
          [](const KOVA_FolderSet& set, int role) -> QVariant {
              // Shows the length of the set's jobs list as a number. It is read again only when
              // the model refreshes this column.
              return role == Qt::DisplayRole ? QVariant(qsizetype(jobFolder(set).jobs().size())) : QVariant();
          } },
    };
}

// An empty answer counts as unset in viewDidAppear and chooseFolder.
QString preferenceText(const QString& key) { return platform::UserDefaults::standardUserDefaults()->stringForKey(key); }

// When an application delegate is installed, the path goes through its setDefaultObject; otherwise
// it is written straight into the standard defaults.
void storeThroughApplication(const QString& path, const QString& key)
{
    if (const std::shared_ptr<KOVA_DefaultsDelegate> delegate = KOVA_DefaultsDelegate::installedDelegate())
        delegate->setDefaultObject(path, key);
    else
        platform::UserDefaults::standardUserDefaults()->setObject(path, key);
}
} // namespace

// Shows the job counts anew whenever the pending list changes (on the main queue).
class PrefsFoldersViewController::PendingJobsObserver : public platform::KeyValueObserver {
public:
    // The model must already exist, which is why the constructor makes this observer only after
    // makeJobFoldersBox.
    explicit PendingJobsObserver(FolderSetsTableModel* model) : m_model(model) {}
    void observeValueForKeyPath(const QString&, platform::Observable&, const QVariantMap&, const void*) override
    {
        // Every notification refreshes the whole Jobs column, whatever the change map holds.
        m_model->refreshColumn(JobsColumn);
    }

private:
    FolderSetsTableModel* m_model;
};

// A position in this list indexes the grid row, m_fields and the buttons' captured position alike.
// Each entry gives the field's object name, the label word and the preference key.
const QList<PrefsFoldersViewController::FixedFolder>& PrefsFoldersViewController::fixedFolders()
{
    static const QList<FixedFolder> folders {
        { "folderPathTemplates", "Templates", key_kovaFolderTemplates },
        { "folderPathNodes", "Nodes", key_kovaFolderNodes },
        { "folderPathPackages", "Packages", key_kovaFolderPackages },
        { "folderPathJobsPending", "Jobs (pending)", key_kovaFolderJobsPending },
        { "folderPathJobsCompleted", "Jobs (Completed)", key_kovaFolderJobsCompleted },
    };
    return folders;
}

PrefsFoldersViewController::PrefsFoldersViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(identifier);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(makeJobFoldersBox(), 1);
    layout->addWidget(makeFixedFoldersBox());
    // Made after makeJobFoldersBox because it takes m_model.
    m_pendingJobsObserver = std::make_shared<PendingJobsObserver>(m_model);
    // Registered with the same key and a null context, exactly as the destructor removes it.
    KOVA_JobFolders::classObservable().addObserver(m_pendingJobsObserver, KOVA_JobProcessor::JobsPendingKey, 0, nullptr);
    viewDidLoad();
}

PrefsFoldersViewController::~PrefsFoldersViewController()
{
    KOVA_JobFolders::classObservable().removeObserver(m_pendingJobsObserver.get(), KOVA_JobProcessor::JobsPendingKey, nullptr);
}

QWidget* PrefsFoldersViewController::makeJobFoldersBox()
{
    auto* box = new QGroupBox(QStringLiteral("Job Folders"), this);
    auto* layout = new QVBoxLayout(box);
    m_model = new FolderSetsTableModel(KOVA_JobFolders::classSide(), jobFolderColumns(), this);
    m_table = new FolderSetsTableView(m_model, FolderColumn, box);
    m_table->setObjectName(QStringLiteral("tableViewJobFolders"));
    // Editing starts only on a double click or the edit key. Only the Name column accepts typing,
    // and Enabled toggles through its check flag.
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    layout->addWidget(m_table);
    const QString deleteName = QStringLiteral("deleteSelectedFolderSets");
    auto* buttons = new AddDeleteButtons(deleteName, [this] { addFolderSet(); }, [this] { deleteSelectedFolderSets(); }, box);
    layout->addWidget(buttons);
    // Found by the name handed to AddDeleteButtons. enableDeleteButton uses it without a null
    // check, so the two names must match.
    m_deleteButton = buttons->findChild<QPushButton*>(deleteName);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PrefsFoldersViewController::enableDeleteButton);
    // A reload inserts or removes rows, so the button's state is worked out again then, as well as
    // on selection changes.
    for (const auto rowsChanged : { &QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved })
        connect(m_model, rowsChanged, this, &PrefsFoldersViewController::enableDeleteButton);
    return box;
}

// A built-in folder is never deleted: "−" stays disabled while only built-in folders are
// selected, so it never asks about a deletion that will not happen.
void PrefsFoldersViewController::enableDeleteButton()
{
    const QList<std::shared_ptr<KOVA_FolderSet>> selected = selectedFolderSets();
    // Example: with nothing selected the button is enabled, and clicking it only beeps (583). If
    // only fixed-name sets are selected, it is disabled. If one deletable set is among them, it is
    // enabled.
    m_deleteButton->setEnabled(selected.isEmpty() || !deletableAmong(selected).isEmpty());
}

// Keeps the order of the given sets and drops each one whose name is fixed.
QList<std::shared_ptr<KOVA_FolderSet>> PrefsFoldersViewController::deletableAmong(
    const QList<std::shared_ptr<KOVA_FolderSet>>& folderSets)
{
    QList<std::shared_ptr<KOVA_FolderSet>> deletable;
    for (const std::shared_ptr<KOVA_FolderSet>& set : folderSets) {
        if (!jobFolder(*set).hasFixedName())
            deletable.append(set);
    }
    return deletable;
}

QWidget* PrefsFoldersViewController::makeFixedFoldersBox()
{
    auto* box = new QGroupBox(QStringLiteral("Folders"), this);
    auto* grid = new QGridLayout(box);
    for (int position = 0; position < fixedFolders().size(); ++position) {
        const FixedFolder& folder = fixedFolders().at(position);
        auto* field = new QLineEdit(box);
        field->setObjectName(QString::fromLatin1(folder.field));
        field->setReadOnly(true);
        m_fields.append(field);
        auto* choose = new QPushButton(QStringLiteral("Choose…"), box);
        // The position is captured by value, so each row's buttons act on their own folder.
        connect(choose, &QPushButton::clicked, this, [this, position] { chooseFolder(position); });
        auto* reveal = new QPushButton(QStringLiteral("Reveal"), box);
        connect(reveal, &QPushButton::clicked, this, [this, position] { revealFile(position); });
        grid->addWidget(new QLabel(QString::fromUtf8(folder.word) + u':', box), position, 0);
        grid->addWidget(field, position, 1);
        grid->addWidget(choose, position, 2);
        grid->addWidget(reveal, position, 3);
    }
    return box;
}

void PrefsFoldersViewController::viewDidLoad()
{
    platform::Log::log(QStringLiteral("KOVA directory: %1").arg(KOVA::kovaDirectory().toString()));
    platform::Log::log(QStringLiteral("Templates directory: %1").arg(KOVA::kovaDirectoryTemplates().toString()));
    platform::Log::log(QStringLiteral("Packages directory: %1").arg(KOVA::kovaDirectoryPackages().toString()));
    platform::Log::log(QStringLiteral("Nodes directory: %1").arg(KOVA::kovaDirectoryNodes().toString()));
    // Clearing the selection emits selectionChanged, which re-enables the delete button.
    m_table->clearSelection();
}

void PrefsFoldersViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    viewDidAppear();
}

void PrefsFoldersViewController::viewDidAppear()
{
    // The paths are read afresh each time the pane is shown, so paths chosen elsewhere appear here
    // too.
    for (int position = 0; position < fixedFolders().size(); ++position) {
        const QString& key = fixedFolders().at(position).key;
        QString path = preferenceText(key);
        // The pending-jobs folder the operator chose wins over the tree's.
        if (path.isEmpty() && key == key_kovaFolderJobsPending)
            path = KOVA::kovaDirectoryJobsPending().toLocalFile();
        showPath(position, path);
    }
}

void PrefsFoldersViewController::showPath(int position, const QString& path)
{
    // revealFile reads this text back, so the field is what Reveal opens.
    m_fields.at(position)->setText(path);
    m_fields.at(position)->setToolTip(path);
}

void PrefsFoldersViewController::addFolderSet()
{
    // A new set is named "Pending Jobs" and starts at the home folder.
    auto folderSet = std::make_shared<KOVA_JobFolders>(QStringLiteral("Pending Jobs"), QUrl::fromLocalFile(QDir::homePath()));
    // Disabled until the operator has picked its folder: watching home would take
    // every ticket-shaped file there. It takes XML tickets, as every folder but the
    // old processor's does once the list is read back at the next start.
    QVariantMap properties = folderSet->properties();
    properties.insert(KOVA_JobFolders::EnabledKey, false);
    properties.insert(KOVA_JobFolders::JobFileUTTypeKey, platform::kUTTypeXML);
    folderSet->setProperties(properties);
    KOVA_JobFolders::classSide().addFolderSet(folderSet);
    // The reload must come before rowOf so that the new set has a row.
    m_model->reload();
    QPointer<PrefsFoldersViewController> self(this);
    // The QPointer skips the selection if the pane is destroyed during the delay.
    platform::DispatchQueue::main()->after(selectNewSetDelay, [self, folderSet] {
        if (self)
            self->m_table->selectRowAlone(self->m_model->rowOf(folderSet));
    });
}

QList<std::shared_ptr<KOVA_FolderSet>> PrefsFoldersViewController::selectedFolderSets() const
{
    return m_table->selectedFolderSets();
}

void PrefsFoldersViewController::deleteSelectedFolderSets()
{
    const QList<std::shared_ptr<KOVA_FolderSet>> selected = selectedFolderSets();
    if (deletableAmong(selected).isEmpty()) {
        Beeper::beep();
        return;
    }
    // The whole selection is passed on, and the fixed-name sets are filtered out again at 613.
    deleteWithConfirmation(selected);
}

void PrefsFoldersViewController::deleteWithConfirmation(const QList<std::shared_ptr<KOVA_FolderSet>>& folderSets)
{
    // One set gets the singular wording with its name; more than one gets the plural wording.
    const bool one = folderSets.size() == 1;
    const QVariantMap options {
        { QStringLiteral("messageText"), one ? QStringLiteral("DELETE \"%1\" ???").arg(folderSets.constFirst()->name())
                                             : QStringLiteral("DELETE Selected Folders ???") },
        { QStringLiteral("informativeText"), one ? QStringLiteral("Are you sure you want to delete the selected folder path?")
                                                 : QStringLiteral("Are you sure you want to delete the selected folder paths?") },
        { QStringLiteral("alertStyle"), 2 },
        { QStringLiteral("buttons"), QVariantMap { { QStringLiteral("Cancel"), 0 }, { QStringLiteral("Delete"), 1 } } },
        { QStringLiteral("window"), QVariant::fromValue<QWidget*>(window()) },
    };
    QPointer<PrefsFoldersViewController> self(this);
    // A response of 1 is the Delete button's value in the buttons map; any other answer, or a pane
    // already gone, deletes nothing.
    ZORVAK_NSObjectOpenSave::alertPanelWithOptions(options, [self, folderSets](QMessageBox*, int response) {
        platform::Log::log(QStringLiteral("returnCode = %1").arg(response));
        if (self && response == 1)
            self->deleteFolderSets(folderSets);
    });
}

void PrefsFoldersViewController::deleteFolderSets(const QList<std::shared_ptr<KOVA_FolderSet>>& folderSets)
{
    // Read before removal. Afterwards the row above the old first selection is selected, floored
    // at 0: deleting row 3 selects row 2, and deleting row 0 selects row 0.
    const int firstSelected = m_table->firstSelectedRow();
    for (const std::shared_ptr<KOVA_FolderSet>& set : deletableAmong(folderSets))
        KOVA_JobFolders::classSide().removeFolderSet(set);
    m_model->reload();
    m_table->selectRowAlone(std::max(firstSelected - 1, 0));
}

void PrefsFoldersViewController::chooseFolder(int position)
{
    platform::Log::log(QStringLiteral("-[PrefsFoldersViewController chooseFolder:]"));
    // An out-of-range position returns silently.
    if (position < 0 || position >= fixedFolders().size())
        return;
    const FixedFolder& folder = fixedFolders().at(position);
    const QString title = QStringLiteral("Choose the %1 folder").arg(QString::fromUtf8(folder.word));
    QVariantMap options {
        { QStringLiteral("title"), title },
        { QStringLiteral("message"), title },
        { QStringLiteral("canChooseFiles"), false },
        { QStringLiteral("canChooseDirectories"), true },
        { QStringLiteral("canCreateDirectories"), true },
        { QStringLiteral("window"), QVariant::fromValue<QWidget*>(window()) },
    };
    const QString suggested = preferenceText(folder.key);
    // The dialog opens at the stored folder when there is one.
    if (!suggested.isEmpty())
        options.insert(QStringLiteral("directoryURL"), QUrl::fromLocalFile(suggested));
    QPointer<PrefsFoldersViewController> self(this);
    const QString key = folder.key;
    ZORVAK_NSObjectOpenSave::openPanelWithOptions(options, [self, position, key](QFileDialog* panel, int response) {
        // Cancel, or no selected item, leaves both the field and the preference unchanged.
        if (response != ZORVAK_NSObjectOpenSave::kResponseOK || panel->selectedUrls().isEmpty())
            return;
        const QUrl url = panel->selectedUrls().constFirst();
        platform::Log::log(QStringLiteral("wants to open %1").arg(url.toString()));
        if (self)
            self->showPath(position, url.toLocalFile());
        // The path is stored even if the pane is gone; only the field update needs the pane.
        storeThroughApplication(url.toLocalFile(), key);
    });
}

void PrefsFoldersViewController::revealFile(int position)
{
    platform::Log::log(QStringLiteral("-[PrefsFoldersViewController revealFile:]"));
    // Checked against m_fields, which holds the same positions as fixedFolders.
    if (position < 0 || position >= m_fields.size())
        return;
    const QString path = m_fields.at(position)->text();
    // The readability check runs on a global queue, and the reveal or the beep happens back on the
    // main queue.
    ZORVAK_Dispatch::performAsyncGlobalUserInitiated([path] {
        // An empty path counts as unreadable; otherwise the file-system encoded path is checked
        // for read permission.
        const bool readable = !path.isEmpty() && ::access(QFile::encodeName(path).constData(), R_OK) == 0;
        ZORVAK_Dispatch::performAsyncOnMainQueue([path, readable] {
            if (readable) {
                FileManagerReveal::revealItems({ path });
                return;
            }
            Beeper::beep();
            platform::Log::log(QStringLiteral("no file available at %1").arg(path));
        });
    });
}
