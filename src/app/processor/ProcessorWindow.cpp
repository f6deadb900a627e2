/*
 * The processor's main window: a status row, the pending-jobs table with Process and Preview
 * buttons, and a collapsible picture pane below them in a vertical splitter. The model's resets,
 * removals, moves and data changes, like selection changes, all go through previewMayHaveChanged.
 * It updates the inline picture and the preview dialog only when the first selected job differs
 * from the one last shown. Moves to the trash go through an undo manager that the Edit menu also
 * drives; the menu's titles and enabled states follow its changed signal. The window stays inside
 * its screen, letting the list's minimum height shrink on a low screen, and can store its frame
 * under an autosave name.
 */
#include "app/processor/ProcessorWindow.h"

#include "app/ApplicationTermination.h"
#include "app/processor/JobFileActions.h"
#include "app/processor/JobMenuPlan.h"
#include "app/processor/JobTrash.h"
#include "app/processor/PendingJobsModel.h"
#include "app/processor/PendingJobsTable.h"
#include "app/processor/PreviewSplitter.h"
#include "app/processor/ProcessorStatus.h"
#include "core/ui/ApplicationMenu.h"
#include "core/ui/StatusDot.h"
#include "core/ui/WindowFit.h"
#include "platform/Log.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/undo/UndoManager.h"
#include "workflow/jobs/KOVA_Job.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

using platform::Log::log;
using platform::UserDefaults;

namespace {

constexpr int nameColumnWidth = 260;
// An entry of the context menu: its action, its title and its icon.
struct MenuEntry {
    // The object name given to the action, in selector form.
    const char* operation;
    // The member of the plan that supplies the entry's title.
    QString (JobMenuPlan::*title)() const;
    QStyle::StandardPixmap icon;
    // The member called on trigger, given the action's data: the planned URLs or nothing.
    void (ProcessorWindow::*perform)(const QVariant& represented);
};

} // namespace

// The model gets an empty unfiled source, so it falls back to the processor's.
ProcessorWindow::ProcessorWindow(const QList<QAction*>& sharedActions, std::function<Jobs()> jobsSource, QWidget* parent)
    : QMainWindow(parent)
    , m_model(new PendingJobsModel(std::move(jobsSource), {}, this))
    , m_table(new PendingJobsTable)
    , m_undoManager(new platform::UndoManager(this))
    , m_trash(new JobTrash(this, m_undoManager))
{
    setObjectName(QStringLiteral("processorWindow"));
    setWindowTitle(tr("KOVA-XML Processor"));
    // No maximise button; changeEvent also undoes a maximise that comes another way.
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    ApplicationMenu::addTo(menuBar(), sharedActions);
    makeEditMenu();

    m_table->setModel(m_model);
    m_table->setColumnWidth(PendingJobsModel::NameColumn, nameColumnWidth);
    // The table's hook opens or closes the same panel as the Preview button.
    m_table->toggleQuickLookPreviewPanel = [this] { toggleQuickLookPreviewPanel(); };
    m_table->contextMenuRequested = [this](const QPoint& at, int row, Qt::KeyboardModifiers modifiers) {
        QMenu* menu = contextMenu(row, modifiers);
        // Each menu is built fresh for its popup and deletes itself once closed.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    };
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { previewMayHaveChanged(); });
    // Rows that come, go or change keep the selection; the preview follows only when
    // the job it shows is no longer the first selected one (several selected show the
    // first).
    const auto follow = [this] { previewMayHaveChanged(); };
    connect(m_model, &QAbstractItemModel::modelReset, this, follow);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, follow);
    connect(m_model, &QAbstractItemModel::rowsMoved, this, follow);
    connect(m_model, &QAbstractItemModel::dataChanged, this, follow);

    m_imageViewPending = new QLabel;
    m_imageViewPending->setObjectName(QStringLiteral("imageViewPending"));
    m_imageViewPending->setAlignment(Qt::AlignCenter);
    // A minimum of 1 pixel lets the splitter shrink the picture pane below the size of its pixmap.
    m_imageViewPending->setMinimumHeight(1);
    m_splitter = new PreviewSplitter(Qt::Vertical);
    m_splitter->setObjectName(QStringLiteral("splitViewOrdersPending"));
    m_splitter->setHandleWidth(1);
    m_splitter->addWidget(makeListPane());
    m_splitter->addWidget(m_imageViewPending);
    // The list never collapses but the picture pane may; the list starts at its minimum and the
    // picture gets 240 pixels.
    m_splitter->setCollapsible(0, false);
    m_splitter->setCollapsible(1, true);
    m_splitter->setSizes({ minimumListHeight, 240 });
    setCentralWidget(m_splitter);
    // First size, used before any saved frame or screen fit.
    resize(720, 860);
    // Before it is shown the frame is a guess; the real one is fitted once it comes.
    WindowFit::fitOnceFramed(*this, [this] { keepInsideScreen(); });

    // The status calls showStatus whenever it changes; the direct call fills the row now.
    m_status = new ProcessorStatus([this] { showStatus(); }, this);
    showStatus();
    // Subscribed last because its immediate reload emits model signals whose handlers use the
    // table and the picture pane, which exist by now.
    m_model->observeJobFolders();
}

ProcessorWindow::~ProcessorWindow()
{
    // Drops every undo and redo action before the window's members are destroyed.
    m_undoManager->removeAllActions();
}

QWidget* ProcessorWindow::makeStatusRow()
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    m_buttonProcessorState = new QPushButton;
    m_buttonProcessorState->setObjectName(QStringLiteral("buttonProcessorState"));
    m_buttonProcessorState->setIconSize(QSize(StatusDot::side, StatusDot::side));
    connect(m_buttonProcessorState, &QPushButton::clicked, this, [this] { runState(); });
    m_progressIndicator = new QProgressBar;
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    // A range of 0 to 0 makes the bar an indeterminate busy indicator.
    m_progressIndicator->setRange(0, 0);
    m_progressIndicator->setMaximumWidth(120);
    m_progressIndicator->setTextVisible(false);
    m_textFieldJobsCompleted = new QLabel;
    m_textFieldJobsFailed = new QLabel;
    auto* reset = new QPushButton(tr("Reset"));
    reset->setToolTip(tr("Set both job counters to 0"));
    connect(reset, &QPushButton::clicked, this, [this] { resetJobStats(); });
    layout->addWidget(m_buttonProcessorState);
    layout->addWidget(m_progressIndicator);
    layout->addStretch(1);
    layout->addWidget(m_textFieldJobsCompleted);
    layout->addWidget(m_textFieldJobsFailed);
    layout->addWidget(reset);
    return row;
}

QWidget* ProcessorWindow::makeListPane()
{
    auto* pane = new QWidget;
    pane->setMinimumHeight(minimumListHeight);
    auto* layout = new QVBoxLayout(pane);
    layout->addWidget(makeStatusRow());
    layout->addWidget(m_table, 1);
    auto* buttons = new QHBoxLayout;
    auto* process = new QPushButton(tr("Process Selected"));
    connect(process, &QPushButton::clicked, this, [this] { processSelectedOrders(); });
    auto* preview = new QPushButton(tr("Preview"));
    preview->setObjectName(QStringLiteral("buttonQuickLookPendingOrders"));
    connect(preview, &QPushButton::clicked, this, [this] { toggleQuickLookPreviewPanel(); });
    buttons->addWidget(process);
    buttons->addStretch(1);
    buttons->addWidget(preview);
    layout->addLayout(buttons);
    return pane;
}

void ProcessorWindow::makeEditMenu()
{
    QMenu* edit = menuBar()->addMenu(tr("Edit"));
    QAction* undo = edit->addAction(tr("Undo"), this, [this] { m_undoManager->undo(); });
    undo->setShortcut(QKeySequence::Undo);
    QAction* redo = edit->addAction(tr("Redo"), this, [this] { m_undoManager->redo(); });
    // Redo is bound to Ctrl+Shift+Z directly instead of the platform's redo sequence.
    redo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    // Titles and enabled states follow each change of the undo stack; both actions start disabled
    // until the first change.
    connect(m_undoManager, &platform::UndoManager::changed, this, [this, undo, redo] {
        undo->setText(m_undoManager->undoMenuItemTitle());
        undo->setEnabled(m_undoManager->canUndo());
        redo->setText(m_undoManager->redoMenuItemTitle());
        redo->setEnabled(m_undoManager->canRedo());
    });
    undo->setEnabled(false);
    redo->setEnabled(false);
    edit->addSeparator();
    QAction* remove = edit->addAction(tr("Move to Trash"), this, [this] { deleteSelectedOrders(); });
    // Delete moves the selected jobs' files to the trash, with undo.
    remove->setShortcut(QKeySequence::Delete);
    edit->addAction(tr("Process Selected Jobs"), this, [this] { processSelectedOrders(); });
    edit->addAction(tr("Reset Job Counters"), this, [this] { resetJobStats(); });
}

void ProcessorWindow::setFrameAutosaveName(const QString& name)
{
    m_frameAutosaveName = name;
    const QByteArray frame = UserDefaults::standardUserDefaults()->objectForKey(name).toByteArray();
    // A frame is restored only when one was saved under this name.
    if (!frame.isEmpty())
        restoreGeometry(frame);
    // A frame saved on a larger screen (which the restore may not even take) or the
    // first size may not fit this one.
    keepInsideScreen();
}

void ProcessorWindow::keepInsideScreen()
{
    const QScreen* shownOn = screen();
    if (!shownOn)
        return;
    const QRect available = shownOn->availableGeometry();
    const QMargins frame = WindowFit::frameMargins(*this);
    // The height the window may take inside the screen, frame excluded.
    letTheListGiveWay(available.height() - frame.top() - frame.bottom());
    WindowFit::fitInside(*this, available);
}

// The list keeps its designed minimum height where the screen has room for it; on a lower
// screen it gives way, since the window cannot be shrunk below its minimum to fit.
void ProcessorWindow::letTheListGiveWay(int windowHeight)
{
    QWidget* list = m_splitter->widget(0);
    // The height the window needs for everything but the list. Example: a minimum hint of 500 with
    // a list minimum of 300 leaves 200, so a window height of 420 gives the list 220; a tall
    // screen caps it at minimumListHeight and a tiny one at 0.
    const int besideTheList = minimumSizeHint().height() - list->minimumHeight();
    list->setMinimumHeight(std::clamp(windowHeight - besideTheList, 0, minimumListHeight));
}

void ProcessorWindow::showWindow()
{
    show();
    raise();
    activateWindow();
    // Records the window as visible in the user defaults.
    UserDefaults::standardUserDefaults()->setBool(true, keyVisible);
}

void ProcessorWindow::closeEvent(QCloseEvent* event)
{
    saveFrame();
    // Only a close outside termination clears the visible flag; quitting leaves it as it was.
    if (!ApplicationTermination::isTerminating())
        UserDefaults::standardUserDefaults()->setBool(false, keyVisible);
    // The preview closes along with the window.
    if (m_previewPanel)
        m_previewPanel->close();
    QMainWindow::closeEvent(event);
}

void ProcessorWindow::changeEvent(QEvent* event)
{
    // The window never zooms: a request to maximise it is undone.
    if (event->type() == QEvent::WindowStateChange && isMaximized())
        setWindowState(windowState() & ~Qt::WindowMaximized);
    QMainWindow::changeEvent(event);
}

void ProcessorWindow::saveFrame() const
{
    if (!m_frameAutosaveName.isEmpty())
        UserDefaults::standardUserDefaults()->setObject(saveGeometry(), m_frameAutosaveName);
}

void ProcessorWindow::showStatus()
{
    m_buttonProcessorState->setText(m_status->buttonTitle());
    m_buttonProcessorState->setIcon(StatusDot::icon(m_status->isRunning() ? StatusDot::available : StatusDot::inactive));
    m_progressIndicator->setVisible(m_status->isProcessing());
    m_textFieldJobsCompleted->setText(tr("Completed: %1").arg(m_status->jobsCompleted()));
    m_textFieldJobsFailed->setText(tr("Failed: %1").arg(m_status->jobsFailed()));
}

void ProcessorWindow::runState()
{
    // Both buttons act through static calls on the processor status, not through m_status.
    ProcessorStatus::runState();
}

void ProcessorWindow::resetJobStats()
{
    ProcessorStatus::resetJobStats();
}

void ProcessorWindow::processSelectedOrders()
{
    QList<std::shared_ptr<KOVA_Job>> selected;
    QStringList names;
    // Rows without a job are skipped, and the names are logged before any job runs.
    for (const int row : m_table->selectedRows()) {
        if (const auto job = m_model->job(row)) {
            selected << job;
            names << job->name();
        }
    }
    log(QStringLiteral("%1: (%2)").arg(QStringLiteral("-[ViewController processSelectedOrders:]"), names.join(QStringLiteral(", "))));
    for (const auto& job : selected)
        job->processToCompletion();
}

QList<QUrl> ProcessorWindow::selectedJobURLs() const
{
    QList<QUrl> urls;
    for (const int row : m_table->selectedRows()) {
        const auto job = m_model->job(row);
        const QUrl url = job ? PendingJobsModel::jobURL(*job) : QUrl();
        // Jobs without a valid URL are left out.
        if (url.isValid())
            urls << url;
    }
    return urls;
}

void ProcessorWindow::deleteSelectedOrders()
{
    const QList<QUrl> urls = selectedJobURLs();
    // Nothing is registered for undo when no selected job has a URL.
    if (!urls.isEmpty())
        m_trash->registerUndoMoveFilesToTrash(urls);
}

QMenu* ProcessorWindow::contextMenu(int row, Qt::KeyboardModifiers modifiers)
{
    static const MenuEntry entries[] {
        { "revealInFinder:", &JobMenuPlan::revealTitle, QStyle::SP_DirOpenIcon, &ProcessorWindow::revealInFinder },
        { "moveToTrash:", &JobMenuPlan::trashTitle, QStyle::SP_TrashIcon, &ProcessorWindow::moveToTrash },
    };
    // Control and Alt held together form the option-command chord, which is passed to the plan.
    const bool optionCommand = (modifiers & Qt::ControlModifier) && (modifiers & Qt::AltModifier);
    const JobMenuPlan plan = JobMenuPlan::make(m_model->jobs(), row, m_table->selectedRows(), optionCommand);
    // The planned URLs travel in every action's data; with no items the data is invalid and both
    // fixed entries are disabled.
    const QVariant represented = plan.hasItems ? QVariant::fromValue(plan.urls) : QVariant();
    auto* menu = new QMenu(this);
    const auto addEntry = [&](const MenuEntry& entry, const QString& title) {
        QAction* action = menu->addAction(style()->standardIcon(entry.icon).pixmap(16, 16), title);
        action->setData(represented);
        action->setObjectName(QString::fromLatin1(entry.operation));
        // The action's data is read when the action is triggered and handed to the entry's member.
        connect(action, &QAction::triggered, this, [this, action, perform = entry.perform] { (this->*perform)(action->data()); });
        return action;
    };
    for (const MenuEntry& entry : entries) {
        QAction* action = addEntry(entry, (plan.*entry.title)());
        log(QStringLiteral("-[ViewController validateMenuItem:] %1").arg(action->text()));
        action->setEnabled(represented.isValid());
    }
    // The Completed entry appears, after a separator, only when the plan asks for it.
    if (plan.completedWanted) {
        menu->addSeparator();
        addEntry({ "moveToCompleted:", &JobMenuPlan::completedTitle, QStyle::SP_DirIcon, &ProcessorWindow::moveToCompleted },
            plan.completedTitle());
    }
    return menu;
}

void ProcessorWindow::revealInFinder(const QVariant& represented)
{
    const QString operation = QStringLiteral("-[ViewController revealInFinder:]");
    log(operation);
    // Acts only when fileURLs gives back a list from the menu's data; the operation name and line
    // go along with the call.
    if (const auto urls = JobFileActions::fileURLs(represented, operation, __LINE__))
        JobFileActions::revealInFinder(*urls);
}

void ProcessorWindow::moveToTrash(const QVariant& represented)
{
    const QString operation = QStringLiteral("-[ViewController moveToTrash:]");
    log(operation);
    if (const auto urls = JobFileActions::fileURLs(represented, operation, __LINE__))
        m_trash->registerUndoMoveFilesToTrash(*urls);
}

void ProcessorWindow::moveToCompleted(const QVariant& represented)
{
    const QString operation = QStringLiteral("-[ViewController moveToCompleted:]");
    log(operation);
    if (const auto urls = JobFileActions::fileURLs(represented, operation, __LINE__))
        JobFileActions::tellItemsThatStayed(this, tr("the Completed Folder"), JobFileActions::moveToCompleted(*urls));
}

std::shared_ptr<KOVA_Job> ProcessorWindow::jobPreview() const
{
    const QList<int> rows = m_table->selectedRows();
    // With several rows selected, the first one is previewed.
    return rows.isEmpty() ? nullptr : m_model->job(rows.first());
}

void ProcessorWindow::selectionDidChange()
{
    showSelectedPreview();
    // The dialog is updated only while it is visible; a hidden one is reloaded when it opens
    // again.
    if (!m_previewPanel || !m_previewPanel->isVisible())
        return;
    // A single job shows again the item it showed last; several keep the place.
    if (m_table->selectedRows().size() == 1)
        restoreLastIndexPreviewPanel();
    else
        m_previewPanel->reloadData();
}

void ProcessorWindow::previewMayHaveChanged()
{
    // Compares pointers, so a job read anew for the same row counts as a change.
    if (jobPreview() != m_previewedJob)
        selectionDidChange();
}

void ProcessorWindow::showSelectedPreview()
{
    // Read as the preview panel reads it, so a photo turned by its EXIF orientation
    // shows upright here too.
    const auto job = jobPreview();
    m_previewedJob = job;
    const QImage image = job ? JobPreviewDialog::picture(job->graphicPath()) : QImage();
    if (image.isNull()) {
        m_imageViewPending->clear();
        return;
    }
    // Scaled to the label's current size, at least 64 by 64, keeping proportions; unlike the
    // dialog, this also enlarges a small picture.
    const QSize room = m_imageViewPending->size().expandedTo(QSize(64, 64));
    m_imageViewPending->setPixmap(QPixmap::fromImage(image.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void ProcessorWindow::toggleQuickLookPreviewPanel()
{
    // An open panel closes; otherwise one opens only when a job is selected.
    if (m_previewPanel && m_previewPanel->isVisible()) {
        m_previewPanel->close();
        return;
    }
    if (!jobPreview())
        return;
    if (!m_previewPanel)
        m_previewPanel = new JobPreviewDialog(m_table, previewDataSource(), this);
    // The job's last item is set before the panel appears.
    restoreLastIndexPreviewPanel();
    m_previewPanel->show();
    m_previewPanel->raise();
}

JobPreviewDialog::DataSource ProcessorWindow::previewDataSource()
{
    // Both functions look up the selected job when called, so the dialog follows the selection
    // without being rebuilt.
    return {
        [this] {
            const auto job = jobPreview();
            return job ? int(job->previewItemsCount()) : 0;
        },
        [this](int index) {
            const auto job = jobPreview();
            if (!job)
                return QUrl();
            // Asking for an item moves the job's own preview index, which
            // restoreLastIndexPreviewPanel reads back later.
            job->setPreviewItemIndex(index);
            return job->previewItemURL();
        },
    };
}

void ProcessorWindow::restoreLastIndexPreviewPanel()
{
    const auto job = jobPreview();
    const qint64 last = job ? job->previewItemIndex() : -1;
    // No job or a stored index outside the job's items starts at 0; a last index of 4 with 3 items
    // gives 0. The check on last comes first, so job is never read when it is null.
    m_previewPanel->setCurrentItemIndex(last >= 0 && last < job->previewItemsCount() ? int(last) : 0);
}
