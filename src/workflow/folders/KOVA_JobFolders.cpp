/*
 * Job folders are folder sets that each watch one folder for items of a given file type and keep a
 * table of jobs keyed by the item's path. configureFolder makes the folder when it is missing,
 * records its identity, and installs a ZORVAK_FileEvent watcher. On the watcher's queue,
 * handleEvent lists the folder and compares the listing with the table, and applyScan then merges
 * the difference on the main queue between change notices. Each watcher gets a generation number,
 * and handleEvent and applyScan drop a scan whose number is no longer m_generation, so events from
 * a replaced or dropped watcher change nothing. The class side stores the list under
 * "KOVA_savedJobFolders" with two built-in folders, and the processing calls are forwarded to
 * KOVA_JobProcessing::shared().
 */
#include "workflow/folders/KOVA_JobFolders.h"

#include "core/foundation/ZORVAK_Extras_NSURL.h"
#include "core/queues/ZORVAK_Dispatch.h"
#include "core/queues/ZORVAK_FileEvent.h"
#include "platform/Log.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/files/FileOperations.h"
#include "platform/files/StandardPaths.h"
#include "platform/files/UTType.h"
#include "platform/plist/KeyedUnarchiver.h"
#include "workflow/folders/KOVA_FileIdentity.h"
#include "workflow/jobs/KOVA_Job.h"
#include "workflow/jobs/KOVA_JobProcessing.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

namespace {

// Runs during static initialisation of this file. It registers the decoder for the archived class
// chain before any saved list can be unarchived.
[[maybe_unused]] const bool registeredForDecoding = [] {
    platform::KeyedUnarchiver::registerClass(
        {KOVA_JobFolders::ClassName, KOVA_FolderSet::ClassName, QStringLiteral("NSObject")},
        &KOVA_FolderSet::initWithCoder<KOVA_JobFolders>);
    return true;
}();

QString cleanPath(const QUrl& url)
{
    return QDir::cleanPath(url.toLocalFile());
}

QUrl withJobsPending(const QUrl& folder)
{
    // For example, "/a/b/" becomes "/a/b/Jobs/Pending", because the path is cleaned first.
    return QUrl::fromLocalFile(cleanPath(folder) + QStringLiteral("/Jobs/Pending"));
}

// Case folded, with the marks that diacritics leave after decomposition removed.
QString withoutCaseAndDiacritics(const QString& text)
{
    // For example, "Café" decomposes into "Cafe" followed by a combining acute accent; the accent
    // is dropped and the case folded, giving "cafe".
    QString folded;
    for (const QChar c : text.normalized(QString::NormalizationForm_D)) {
        if (c.category() != QChar::Mark_NonSpacing)
            folded.append(c);
    }
    return folded.toCaseFolded();
}

std::shared_ptr<KOVA_JobFolders> asJobFolder(const std::shared_ptr<KOVA_FolderSet>& folderSet)
{
    // Gives nullptr for folder sets of any other kind.
    return std::dynamic_pointer_cast<KOVA_JobFolders>(folderSet);
}

} // namespace

// What one watcher's scans need, fixed when the watcher is made.
struct KOVA_JobFolders::Scan {
    // The cleaned path of the watched folder; it is compared with event paths and listed on each
    // scan.
    QString folderPath;
    QString keyPath;
    QString utType;
    ObjectInit objectInit;
    Reload reload;
    // The m_generation value of the watcher this scan belongs to; a scan with any other value is
    // ignored.
    quint64 generation = 0;
};

KOVA_JobFolders::KOVA_JobFolders(const QString& name, const QUrl& url) : KOVA_FolderSet(name, url)
{
    // A new job folder starts enabled.
    setProperties({{EnabledKey, true}});
}

KOVA_JobFolders::KOVA_JobFolders(const QString& name) : KOVA_JobFolders(name, QUrl::fromLocalFile(QDir::homePath())) {}

KOVA_JobFolders::~KOVA_JobFolders() = default;

KOVA_FolderSetClass& KOVA_JobFolders::classSide()
{
    // A function-local static, so the class side is made and registered only once, even with
    // concurrent first calls.
    static KOVA_FolderSetClass& side = KOVA_FolderSetClass::makeProcessWide({
        .className = ClassName,
        .keyForSavedFolderSets = QStringLiteral("KOVA_savedJobFolders"),
        .usesOldKOVANames = false,
        .picksByNumber = false,
        .makeFolderSet = [](const QString& name) { return std::make_shared<KOVA_JobFolders>(name); },
        .arrangeLoadedList = &KOVA_JobFolders::arrangedLoadedList,
        .didLoad = [] { KOVA_JobProcessing::shared()->listDidLoad(); },
    });
    return side;
}

KOVA_FolderSetClass& KOVA_JobFolders::folderSetClass() const
{
    return classSide();
}

void KOVA_JobFolders::initialize()
{
    // Only makes sure the shared processing object exists.
    KOVA_JobProcessing::shared();
}

QList<std::shared_ptr<KOVA_JobFolders>> KOVA_JobFolders::jobFolders()
{
    initialize();
    QList<std::shared_ptr<KOVA_JobFolders>> folders;
    // The first call here loads the saved list, which in turn runs arrangedLoadedList and the
    // didLoad hook.
    for (const std::shared_ptr<KOVA_FolderSet>& folderSet : classSide().folderSets()) {
        if (auto folder = asJobFolder(folderSet))
            folders.append(std::move(folder));
    }
    return folders;
}

QList<std::shared_ptr<KOVA_JobFolders>> KOVA_JobFolders::enabledFolders()
{
    QList<std::shared_ptr<KOVA_JobFolders>> folders = jobFolders();
    folders.removeIf([](const std::shared_ptr<KOVA_JobFolders>& folder) { return !folder->enabled(); });
    return folders;
}

std::shared_ptr<KOVA_JobFolders> KOVA_JobFolders::defaultJobFolder()
{
    // The first enabled folder in list order whose type matches the job bundle type, ignoring case
    // and diacritics, is the default.
    const QString bundleType = withoutCaseAndDiacritics(platform::UTType::jobBundle);
    for (const std::shared_ptr<KOVA_JobFolders>& folder : enabledFolders()) {
        if (withoutCaseAndDiacritics(folder->jobFileUTType()) == bundleType)
            return folder;
    }
    return nullptr;
}

std::shared_ptr<KOVA_JobFolders> KOVA_JobFolders::folderTakingJobFiles(QString* reason)
{
    const std::shared_ptr<KOVA_JobFolders> folder = defaultJobFolder();
    const QUrl target = folder ? folder->jobsFolderURL() : QUrl();
    // Right after launch the folder may not be made yet: its watcher makes it a
    // moment later, and so does this.
    platform::Error error;
    // Succeeds when the jobs folder is already a directory or can be made now. When there is no
    // default folder, error is never set.
    if (folder && (QFileInfo(cleanPath(target)).isDir() || platform::FileOperations::makeDirectory(cleanPath(target), true, &error)))
        return folder;
    platform::Log::log(QStringLiteral("Failed to find job folder at %1").arg(target.toString()));
    *reason = folder ? QStringLiteral("the job folder %1 cannot be made: %2").arg(cleanPath(target), error.message)
                     : QStringLiteral("no enabled job folder takes job bundles");
    return nullptr;
}

QStringList KOVA_JobFolders::addJobFiles(const QList<QUrl>& urls)
{
    QStringList refused;
    // An empty input returns no refusals and does not look for a folder.
    if (urls.isEmpty())
        return refused;
    const auto refuse = [&refused](const QUrl& url, const QString& reason) {
        refused << QStringLiteral("%1 stays where it is: %2").arg(cleanPath(url), reason);
        platform::Log::log(refused.constLast());
    };
    QString reason;
    const std::shared_ptr<KOVA_JobFolders> folder = folderTakingJobFiles(&reason);
    if (!folder) {
        for (const QUrl& url : urls)
            refuse(url, reason);
        return refused;
    }
    const QString target = cleanPath(folder->jobsFolderURL());
    const QString jobType = folder->jobFileUTType();
    for (const QUrl& url : urls) {
        // Each URL is checked on its own, so one wrong type does not stop the others from being
        // moved.
        if (!ZORVAK_Extras_NSURL::conformsToUTType(url, jobType)) {
            platform::Log::log(QStringLiteral("request to open unsupported file type %1 at %2")
                                   .arg(ZORVAK_Extras_NSURL::UTI(url), url.toString()));
            refuse(url, QStringLiteral("not a job bundle"));
            continue;
        }
        // The item keeps its file name in the jobs folder. A failed move leaves it where it is and
        // is reported with the error's description.
        const QString to = target + QLatin1Char('/') + QFileInfo(cleanPath(url)).fileName();
        platform::Error error;
        if (platform::FileOperations::moveItemNoReplace(cleanPath(url), to, &error))
            platform::Log::log(QStringLiteral("moved %1 into the job folder %2").arg(cleanPath(url), target));
        else
            refuse(url, error.description());
    }
    return refused;
}

KOVA_FolderSetClass::FolderSets KOVA_JobFolders::builtInFolders()
{
    // The first built-in folder lies under the local Applications folder and watches its
    // Jobs/Pending subfolder under a fixed name. The second is ~/Wrenlow/Prints and takes XML
    // files.
    const QString processorFolder = platform::StandardPaths::path(platform::StandardPaths::Folder::Applications,
                                                                  platform::StandardPaths::Domain::Local)
                                    + QStringLiteral("/KOVA OS X Share Folder/Kova-Processor Folder ƒ");
    auto oldProcessor = std::make_shared<KOVA_JobFolders>(OldProcessorFolderName, QUrl::fromLocalFile(processorFolder));
    oldProcessor->setAddJobsPendingPathComponents(true);
    oldProcessor->setHasFixedName(true);
    auto wrenlow = std::make_shared<KOVA_JobFolders>(
        WrenlowPrintsFolderName, QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/Wrenlow/Prints")));
    wrenlow->setJobFileUTType(platform::kUTTypeXML);
    return {oldProcessor, wrenlow};
}

KOVA_FolderSetClass::FolderSets KOVA_JobFolders::arrangedLoadedList(const KOVA_FolderSetClass::FolderSets& loaded)
{
    // When the defaults hold no saved list at all, the two built-in folders are used in place of
    // the loaded list.
    if (platform::UserDefaults::standardUserDefaults()->dataForKey(classSide().keyForSavedFolderSets()).isEmpty())
        return builtInFolders();
    for (const std::shared_ptr<KOVA_FolderSet>& folderSet : loaded) {
        const auto folder = asJobFolder(folderSet);
        if (!folder)
            continue;
        // Every loaded job folder not named OldProcessorFolderName is set to take XML, user-added
        // folders included.
        if (folder->name() == OldProcessorFolderName) {
            folder->setAddJobsPendingPathComponents(true);
            folder->setHasFixedName(true);
        } else {
            folder->setJobFileUTType(platform::kUTTypeXML);
        }
    }
    return loaded;
}

KOVA_JobFolders::Jobs KOVA_JobFolders::jobsPending()
{
    return KOVA_JobProcessing::shared()->jobsPending();
}

void KOVA_JobFolders::processNextJob()
{
    KOVA_JobProcessing::shared()->processNextJob();
}

void KOVA_JobFolders::processJob(const std::shared_ptr<KOVA_Job>& job)
{
    KOVA_JobProcessing::shared()->processJob(job);
}

bool KOVA_JobFolders::isProcessing()
{
    return KOVA_JobProcessing::shared()->isProcessing();
}

void KOVA_JobFolders::setIsProcessing(bool isProcessing)
{
    KOVA_JobProcessing::shared()->setIsProcessing(isProcessing);
}

platform::Observable& KOVA_JobFolders::classObservable()
{
    return *KOVA_JobProcessing::shared();
}

bool KOVA_JobFolders::flagOption(const QString& key) const
{
    const QVariant value = propertyValue(key);
    // Accepts a bool or a number. An absent property reads as 0 and so as false.
    return value.typeId() == QMetaType::Bool ? value.toBool() : value.toLongLong() != 0;
}

bool KOVA_JobFolders::enabled() const
{
    return flagOption(EnabledKey);
}

void KOVA_JobFolders::setEnabled(bool enabled)
{
    // The change is announced on the processing object under EnabledFoldersKey, and only when the
    // flag actually changes.
    if (flagOption(EnabledKey) != enabled) {
        platform::Observable& announcer = classObservable();
        announcer.willChangeValueForKey(EnabledFoldersKey);
        setPropertyValue(EnabledKey, enabled);
        announcer.didChangeValueForKey(EnabledFoldersKey);
    }
    if (enabled) {
        // Enabling starts a watcher only when none is installed; disabling always drops it.
        if (!hasFileEvent())
            configureJobsFolder();
        return;
    }
    dropFileEvent();
    bool hasEntries = false;
    {
        const std::lock_guard lock(m_jobsMutex);
        hasEntries = m_dictJobs && !m_dictJobs->isEmpty();
    }
    // The table becomes nullopt only when it holds entries; an empty table stays as it is.
    if (hasEntries)
        ZORVAK_Dispatch::performSyncOnMainQueue([this] { replaceJobTable(std::nullopt); });
}

bool KOVA_JobFolders::hasFixedName() const
{
    return flagOption(HasFixedNameKey);
}

void KOVA_JobFolders::setHasFixedName(bool hasFixedName)
{
    setPropertyValue(HasFixedNameKey, hasFixedName);
}

QString KOVA_JobFolders::jobFileUTType() const
{
    const QVariant stored = propertyValue(JobFileUTTypeKey);
    // Without a stored string, the type is the job bundle type.
    return stored.typeId() == QMetaType::QString ? stored.toString() : platform::UTType::jobBundle;
}

void KOVA_JobFolders::setJobFileUTType(const QString& jobFileUTType)
{
    const QVariant stored = propertyValue(JobFileUTTypeKey);
    // A stored value that is not a string counts as unset, so any non-null type given here is
    // stored.
    const QString current = stored.typeId() == QMetaType::QString ? stored.toString() : QString();
    if (current != jobFileUTType)
        setPropertyValue(JobFileUTTypeKey, jobFileUTType);
}

bool KOVA_JobFolders::addJobsPendingPathComponents() const
{
    return flagOption(AddJobsPendingPathComponentsKey);
}

void KOVA_JobFolders::setAddJobsPendingPathComponents(bool addJobsPendingPathComponents)
{
    setPropertyValue(AddJobsPendingPathComponentsKey, addJobsPendingPathComponents);
}

void KOVA_JobFolders::setURL(const QUrl& url)
{
    KOVA_FolderSet::setURL(url);
    // A new URL always restarts watching, or drops the watcher when the folder is disabled.
    configureJobsFolder();
}

QUrl KOVA_JobFolders::jobsFolderURL() const
{
    return addJobsPendingPathComponents() ? withJobsPending(URL()) : URL();
}

KOVA_JobFolders::Jobs KOVA_JobFolders::jobs() const
{
    const std::lock_guard lock(m_jobsMutex);
    return m_dictJobs ? m_dictJobs->values() : Jobs();
}

std::optional<KOVA_JobFolders::JobTable> KOVA_JobFolders::dictJobs() const
{
    const std::lock_guard lock(m_jobsMutex);
    return m_dictJobs;
}

bool KOVA_JobFolders::hasFileEvent() const
{
    const std::lock_guard lock(m_jobsMutex);
    return m_fileEvent != nullptr;
}

bool KOVA_JobFolders::isWatching() const
{
    const std::lock_guard lock(m_jobsMutex);
    // True only when a watcher is installed and running.
    return m_fileEvent && m_fileEvent->isRunning();
}

std::optional<QByteArray> KOVA_JobFolders::configuredIdentity() const
{
    const std::lock_guard lock(m_jobsMutex);
    return m_configuredIdentity;
}

void KOVA_JobFolders::configureJobsFolder()
{
    if (!enabled()) {
        dropFileEvent();
        return;
    }
    {
        const std::lock_guard lock(m_jobsMutex);
        // configureFolder does nothing without a table, so an enabled folder is given an empty one
        // first.
        if (!m_dictJobs)
            m_dictJobs.emplace();
    }
    configureFolder(jobsFolderURL(), JobsKey, jobFileUTType(),
                    [](const QUrl& item) { return KOVA_Job::instanceWithXMLObject(item); }, nullptr);
}

void KOVA_JobFolders::configureFolder(const QUrl& folder, const QString& keyPath, const QString& utType,
                                      const ObjectInit& objectInit, const Reload& reload)
{
    // Returns without change for a non-local folder, an empty key path, a missing object
    // initialiser, or a missing table.
    if (!folder.isLocalFile() || keyPath.isEmpty() || !objectInit || !dictJobs())
        return;
    // The table is emptied on the main queue before the new watcher's first scan, so every item
    // found is then reported as added.
    ZORVAK_Dispatch::performSyncOnMainQueue([this] { replaceJobTable(JobTable()); });
    const QString path = cleanPath(folder);
    platform::Error error;
    const bool there = QFileInfo(path).isDir() || platform::FileOperations::makeDirectory(path, true, &error);
    {
        // Taken before the watcher starts: a file system mounted at the path meanwhile,
        // which the watcher does not see into, shows as another folder at the next look.
        const std::lock_guard lock(m_jobsMutex);
        // Empty when the folder could not be made.
        m_configuredIdentity = there ? KOVA_FileIdentity::of(path) : QByteArray();
    }
    if (!there) {
        platform::Log::error(error.message);
        return;
    }
    quint64 generation = 0;
    {
        const std::lock_guard lock(m_jobsMutex);
        // The new watcher's number is one past the current one; installFileEvent makes it current.
        generation = m_generation + 1;
    }
    const Scan scan{path, keyPath, utType, objectInit, reload, generation};
    {
        const std::lock_guard lock(m_jobsMutex);
        // Published before the watcher is installed, so a rescan sees a scan whose generation
        // matches once the watcher is in place.
        m_scan = std::make_shared<const Scan>(scan);
    }
    auto fileEvent = std::make_unique<ZORVAK_FileEvent>(QStringList{path}, watcherLatency);
    const std::weak_ptr<KOVA_FolderSet> weakSelf = weak_from_this();
    // The block holds a copy of the scan and only a weak reference to the folder, so the watcher
    // does not keep the folder alive.
    fileEvent->setEventBlock([weakSelf, scan](const QStringList& paths, const ZORVAK_FileEvent::Flags&) {
        if (const auto self = std::static_pointer_cast<KOVA_JobFolders>(weakSelf.lock()))
            self->handleEvent(paths, scan);
    });
    installFileEvent(std::move(fileEvent), generation);
}

bool KOVA_JobFolders::rescanJobsFolder()
{
    std::shared_ptr<const Scan> scan;
    ZORVAK_FileEvent::Queue queue;
    {
        const std::lock_guard lock(m_jobsMutex);
        // Returns false when there is no watcher, when the scan is not the current one, or when a
        // rescan for this generation is already queued.
        if (!m_fileEvent || !m_scan || m_scan->generation != m_generation || m_relistingGeneration == m_generation)
            return false;
        m_relistingGeneration = m_generation;
        scan = m_scan;
        queue = m_fileEvent->eventQueue();
    }
    const std::weak_ptr<KOVA_FolderSet> weakSelf = weak_from_this();
    // Queued on the watcher's own event queue, where event scans also run.
    queue->async([weakSelf, scan] {
        const auto self = std::static_pointer_cast<KOVA_JobFolders>(weakSelf.lock());
        if (!self)
            return;
        // Passing the folder's own path makes the scan treat the folder as concerned and list it.
        self->handleEvent({scan->folderPath}, *scan);
        const std::lock_guard lock(self->m_jobsMutex);
        // The mark is cleared only if it still names this generation, which allows the next
        // rescan.
        if (self->m_relistingGeneration == scan->generation)
            self->m_relistingGeneration = 0;
    });
    return true;
}

// Runs on the watcher's queue.
void KOVA_JobFolders::handleEvent(const QStringList& paths, const Scan& scan)
{
    JobTable removed;
    {
        const std::lock_guard lock(m_jobsMutex);
        // A scan from a replaced watcher, or one arriving after the table was cleared, changes
        // nothing.
        if (scan.generation != m_generation || !m_dictJobs)
            return;
        // removed starts as the whole table; every item the listing still finds is taken out,
        // leaving only the jobs that are gone.
        removed = *m_dictJobs;
        // A copy of its own: the main queue may let go of the shared one while this one
        // is pared down below.
        removed.detach();
    }
    const bool concernsFolder = std::any_of(paths.cbegin(), paths.cend(), [&](const QString& path) {
        // An event matters when it names the folder itself or a path already in the table.
        return QDir::cleanPath(path) == scan.folderPath || removed.contains(path);
    });
    if (!concernsFolder)
        return;
    JobTable added;
    // Hidden and system entries are listed too, so they are matched against the type like any
    // other item.
    QDirIterator items(scan.folderPath, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // The listing still runs: an unreadable folder yields no items, so every known job ends up in
    // removed.
    if (!QFileInfo(scan.folderPath).isReadable())
        platform::Log::log(QStringLiteral("%1:%2").arg(QUrl::fromLocalFile(scan.folderPath).toString(),
                                                        QStringLiteral("the folder cannot be listed")));
    while (items.hasNext()) {
        const QString itemPath = QDir::cleanPath(items.next());
        const QUrl item = QUrl::fromLocalFile(itemPath);
        if (!ZORVAK_Extras_NSURL::conformsToUTType(item, scan.utType))
            continue;
        // An item already known keeps its job object and is not made again.
        if (removed.remove(itemPath) > 0)
            continue;
        // An item the initialiser rejects is neither added nor removed, so the next scan tries it
        // again.
        if (std::shared_ptr<KOVA_Job> job = scan.objectInit(item))
            added.insert(itemPath, std::move(job));
    }
    // When nothing changed, no hop to the main queue is made.
    if (removed.isEmpty() && added.isEmpty())
        return;
    // The block is run synchronously, so capturing the locals by reference stays valid until
    // applyScan returns.
    ZORVAK_Dispatch::performSyncOnMainQueue([&] { applyScan(scan, removed, added); });
}

// Runs on the main queue.
void KOVA_JobFolders::applyScan(const Scan& scan, const JobTable& removed, const JobTable& added)
{
    {
        const std::lock_guard lock(m_jobsMutex);
        // Checked again on the main queue, because the watcher may have been replaced while this
        // scan waited.
        if (scan.generation != m_generation || !m_dictJobs)
            return;
    }
    willChangeValueForKey(scan.keyPath);
    {
        const std::lock_guard lock(m_jobsMutex);
        // added holds only paths absent from the table and removed only paths in it, so the order
        // of these two steps does not matter.
        m_dictJobs->insert(added);
        for (auto it = removed.cbegin(); it != removed.cend(); ++it)
            m_dictJobs->remove(it.key());
    }
    didChangeValueForKey(scan.keyPath);
    // configureJobsFolder passes no reload, so this step runs only for callers that give one.
    if (scan.reload)
        scan.reload(removed, added);
}

// Runs on the main queue.
void KOVA_JobFolders::replaceJobTable(std::optional<JobTable> table)
{
    willChangeValueForKey(JobsKey);
    {
        const std::lock_guard lock(m_jobsMutex);
        // nullopt marks a disabled folder; an empty table marks a watched folder with no jobs.
        m_dictJobs = std::move(table);
    }
    didChangeValueForKey(JobsKey);
}

// A watcher's end waits for its event block, which may be waiting for the main
// queue: watchers are therefore let go on a global queue, never where the caller is.
void KOVA_JobFolders::dropFileEvent()
{
    // With no watcher, the generation is still advanced, so scans already queued become stale.
    installFileEvent(nullptr, 0);
}

void KOVA_JobFolders::installFileEvent(std::unique_ptr<ZORVAK_FileEvent> fileEvent, quint64 generation)
{
    ZORVAK_FileEvent* started = fileEvent.get();
    std::shared_ptr<ZORVAK_FileEvent> previous;
    {
        const std::lock_guard lock(m_jobsMutex);
        // The old watcher is taken out under the lock and destroyed later, off this thread.
        previous.reset(m_fileEvent.release());
        m_fileEvent = std::move(fileEvent);
        // For example, with m_generation at 4, a new watcher numbered 5 makes it 5, and a later
        // drop makes it 6.
        m_generation = started ? generation : m_generation + 1;
        if (started)
            started->setRun(true);
    }
    if (previous)
        ZORVAK_Dispatch::performAsyncGlobal([previous = std::move(previous)]() mutable { previous.reset(); });
}

QString KOVA_JobFolders::description() const
{
    QString text = KOVA_FolderSet::description();
    const qsizetype brace = text.indexOf(QStringLiteral(">{"));
    // Only the first ">{" is replaced, and its two characters become ">{ENabled;" or
    // ">{DISabled;".
    if (brace >= 0)
        text.replace(brace, 2, enabled() ? QStringLiteral(">{ENabled;") : QStringLiteral(">{DISabled;"));
    return text;
}

QVariant KOVA_JobFolders::valueForKey(const QString& key) const
{
    if (key == JobsKey) {
        // The jobs key reports the local path of each job's document.
        QVariantList paths;
        for (const std::shared_ptr<KOVA_Job>& job : jobs())
            paths.append(job->documentURL().toLocalFile());
        return paths;
    }
    if (key == JobFileUTTypeKey)
        return jobFileUTType();
    if (key == EnabledKey || key == HasFixedNameKey || key == AddJobsPendingPathComponentsKey)
        return flagOption(key);
    return KOVA_FolderSet::valueForKey(key);
}

QStringList KOVA_JobFolders::archiveClassHierarchy() const
{
    // The same class chain that is registered for decoding at the top of this file.
    return {ClassName, KOVA_FolderSet::ClassName, QStringLiteral("NSObject")};
}
