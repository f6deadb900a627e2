/*
 * A table model of pending jobs with a name column and a folder column. It reads two sources: by
 * default the job folders' pending list and the processor's map of tickets that ran but were not
 * filed. The constructor takes a first snapshot of both. observeJobFolders subscribes once to the
 * processor's pending-jobs key and reloads; each later announcement queues another reload onto the
 * model's thread. reload rearranges the rows against the fresh list, then refreshRows replaces and
 * repaints the rows whose job or filing state changed. An unfiled row shows a note in its name,
 * the reason in its tooltip and unfiledColor as its foreground.
 */
#include "app/processor/PendingJobsModel.h"

#include "core/observation/OBKVONotificationCenter.h"
#include "workflow/folders/KOVA_JobFolders.h"
#include "workflow/jobs/KOVA_Job.h"
#include "workflow/processing/KOVA_JobProcessor.h"

#include <QBrush>
#include <QColor>
#include <QFileInfo>

namespace {

const QColor unfiledColor(170, 40, 20);

PendingJobsModel::Unfiled unfiledOfTheProcessor()
{
    return KOVA_JobProcessor::shared()->ticketsLeftUnfiled();
}

} // namespace

// An empty function falls back to the default source, so a caller may pass {} for either one.
PendingJobsModel::PendingJobsModel(std::function<Jobs()> source, std::function<Unfiled()> unfiled, QObject* parent)
    : ListTableModel(parent)
    , m_source(source ? std::move(source) : std::function<Jobs()>(&KOVA_JobFolders::jobsPending))
    , m_unfiledSource(unfiled ? std::move(unfiled) : std::function<Unfiled()>(&unfiledOfTheProcessor))
{
    m_jobs = m_source();
    m_unfiled = m_unfiledSource();
}

PendingJobsModel::~PendingJobsModel()
{
    // Removes the observation so that a later announcement does not reach a destroyed model.
    if (m_observation)
        m_observation->remove();
}

void PendingJobsModel::observeJobFolders()
{
    // A second call adds no second observation and does not reload.
    if (m_observation)
        return;
    m_observation = OBKVONotificationCenter::addObservationKeyPath(KOVA_JobProcessor::shared(),
        KOVA_JobProcessor::JobsPendingKey, platform::KeyValueObservingOptionNew, [this](const OBKVONotification&) {
            // The announcement comes on the thread that changed the list; the model
            // changes on the main thread only, and not at all once it is gone.
            QMetaObject::invokeMethod(this, [this] { reload(); }, Qt::QueuedConnection);
        });
    // Reloads at once to catch changes between the constructor's snapshot and the subscription.
    reload();
}

void PendingJobsModel::reload()
{
    const Jobs fresh = m_source();
    // Keeps the old unfiled map beside the new one so that refreshRows can tell which tickets
    // changed state.
    const Unfiled before = std::exchange(m_unfiled, m_unfiledSource());
    // Rows are matched by job URL: the container when it is valid, else the ticket.
    arrangeRows(m_jobs, fresh, [](const std::shared_ptr<KOVA_Job>& job) { return jobURL(*job); });
    refreshRows(fresh, before);
}

// A job read anew for the same ticket takes its row; a row whose filing state changed
// is shown again.
void PendingJobsModel::refreshRows(const Jobs& fresh, const Unfiled& before)
{
    // Indexes fresh by the rows of m_jobs, so the two lists must line up row for row when this
    // runs.
    for (int row = 0; row < m_jobs.size(); ++row) {
        const QString ticket = fresh.at(row)->documentURL().toLocalFile();
        // Compares the shared pointers, not their contents: a job object read anew counts as
        // changed even for the same file.
        const bool sameJob = m_jobs.at(row) == fresh.at(row);
        if (sameJob && before.value(ticket) == m_unfiled.value(ticket))
            continue;
        m_jobs[row] = fresh.at(row);
        // One signal for each changed row, spanning both columns.
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    }
}

std::shared_ptr<KOVA_Job> PendingJobsModel::job(int row) const
{
    // An out-of-range row gives null rather than failing; data() and the window check for it.
    return row >= 0 && row < m_jobs.size() ? m_jobs.at(row) : nullptr;
}

QUrl PendingJobsModel::jobURL(const KOVA_Job& job)
{
    return job.urlJobContainer().isValid() ? job.urlJobContainer() : job.documentURL();
}

QString PendingJobsModel::unfiledReason(const KOVA_Job& job) const
{
    // Keyed by the ticket's local path, so a job shown by its container is still found through its
    // ticket.
    return m_unfiled.value(job.documentURL().toLocalFile());
}

int PendingJobsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_jobs.size());
}

int PendingJobsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PendingJobsModel::data(const QModelIndex& index, int role) const
{
    const std::shared_ptr<KOVA_Job> shown = job(index.row());
    if (!shown)
        return {};
    const QFileInfo item(jobURL(*shown).toLocalFile());
    const QString unfiled = unfiledReason(*shown);
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == FolderColumn)
            return item.path();
        if (unfiled.isEmpty())
            return item.fileName();
        // A reason ending in the not-recorded note gets the longer label, which warns that the job
        // may run again after a restart.
        return unfiled.endsWith(KOVA_JobProcessor::NotRecordedNote)
                   ? tr("%1 (ran, not filed; may run again after a restart)").arg(item.fileName())
                   : tr("%1 (ran, not filed)").arg(item.fileName());
    case Qt::ToolTipRole:
        return unfiled.isEmpty() ? item.filePath() : tr("%1\nRan, but could not be filed: %2").arg(item.filePath(), unfiled);
    case Qt::ForegroundRole:
        return unfiled.isEmpty() ? QVariant() : QVariant(QBrush(unfiledColor));
    default:
        return {};
    }
}

QVariant PendingJobsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Any section other than the name column is labelled Folder.
    return section == NameColumn ? tr("Job") : tr("Folder");
}

Qt::ItemFlags PendingJobsModel::flags(const QModelIndex& index) const
{
    // Drops are accepted on every index, including the invalid one for the empty space below the
    // rows.
    return QAbstractTableModel::flags(index) | Qt::ItemIsDropEnabled;
}
