#include "workflow/processing/KOVA_JobProcessor.h"

#include "core/foundation/KOVA_Constants.h"
#include "core/foundation/ZORVAK_Extras_NSURL.h"
#include "core/observation/OBKVONotificationCenter.h"
#include "core/queues/ZORVAK_Dispatch.h"
#include "platform/Log.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/DispatchGroup.h"
#include "platform/files/FileClaim.h"
#include "platform/files/UTType.h"
#include "workflow/delivery/KOVA_PrintPicturesCleaner.h"
#include "workflow/folders/KOVA_JobFolders.h"
#include "workflow/jobs/KOVA_Job.h"
#include "workflow/processing/KOVA_JobFiling.h"
#include "workflow/processing/KOVA_RunningTicketMark.h"

#include <QDateTime>
#include <QDir>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <optional>

namespace {

// The pending list waits this long after the class's first use before it is gathered.
constexpr auto firstScanDelay = std::chrono::microseconds(100);
// The folders start watching this long after the list was loaded.
constexpr auto configureDelay = std::chrono::milliseconds(1);
// How long a ticket another processor holds is left alone before it is tried again: a
// claim its holder left by dying is taken over after this long.
constexpr auto claimRetryDelay = std::chrono::seconds(2);
// How often a ticket that ran but could not be filed is tried again: its folder may
// have been made or chosen meanwhile.
constexpr auto filingRetryDelay = std::chrono::seconds(5);
// How often the hot folders are looked at besides their events: one that appeared is
// watched, and a network share listed, within this long.
constexpr auto lookInterval = std::chrono::seconds(3);
// Heap blocks of this size or more are mapped on their own. glibc otherwise raises
// its threshold as large blocks are freed, after which they come from per-thread heaps
// that keep the memory, malloc_trim or not: a run of jobs of 12-megapixel photos would
// grow by a few hundred megabytes a job.
constexpr int mappedBlockSize = 1024 * 1024;
// The code of the error a ticket is filed with when it ended the process twice.
constexpr qint64 EndedTwiceCode = 2;

QString describedJob(const std::shared_ptr<KOVA_Job>& job)
{
    return job->documentURL().toString();
}

// Oldest ticket first; tickets of one date by path.
KOVA_JobProcessor::Jobs sortedByDateStarted(const KOVA_JobProcessor::Jobs& jobs)
{
    std::vector<std::pair<std::pair<QDateTime, QString>, std::shared_ptr<KOVA_Job>>> keyed;
    keyed.reserve(size_t(jobs.size()));
    for (const std::shared_ptr<KOVA_Job>& job : jobs)
        keyed.push_back({{job->dateStarted(), job->documentURL().toLocalFile()}, job});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    KOVA_JobProcessor::Jobs sorted;
    for (auto& entry : keyed)
        sorted.append(std::move(entry.second));
    return sorted;
}

} // namespace

std::shared_ptr<KOVA_JobProcessor> KOVA_JobProcessor::shared()
{
    // Kept for the whole run: watchers and queued work may still call it at exit.
    static const auto* processor = [] {
        auto* made = new std::shared_ptr<KOVA_JobProcessor>(new KOVA_JobProcessor());
        (*made)->start();
        return made;
    }();
    return *processor;
}

void KOVA_JobProcessor::install()
{
    KOVA_JobProcessing::install([]() -> std::shared_ptr<KOVA_JobProcessing> { return shared(); });
}

void KOVA_JobProcessor::start()
{
    handBackLargeBlocks();
    m_printPicturesCleaner = KOVA_PrintPicturesCleaner::start();
    const std::weak_ptr<KOVA_JobProcessor> weakSelf = weak_from_this();
    KOVA_JobFolders::classSide().addObserver(shared_from_this(), [weakSelf](const KOVA_FolderSetClass::FolderSets&) {
        if (const auto self = weakSelf.lock())
            self->scanFolders();
    });
    platform::DispatchQueue::global()->after(firstScanDelay, [weakSelf] {
        if (const auto self = weakSelf.lock())
            self->scanFolders();
    });
    scheduleLook();
}

void KOVA_JobProcessor::scheduleLook()
{
    const std::weak_ptr<KOVA_JobProcessor> weakSelf = weak_from_this();
    platform::DispatchQueue::global()->after(lookInterval, [weakSelf] {
        if (const auto self = weakSelf.lock()) {
            self->lookAtHotFolders();
            self->scheduleLook();
        }
    });
}

void KOVA_JobProcessor::lookAtHotFolders()
{
    const KOVA_HotFolderLook::Findings findings = m_look.look(KOVA_JobFolders::enabledFolders());
    QSet<QString> appeared;
    for (const std::shared_ptr<KOVA_JobFolders>& folder : findings.appeared) {
        platform::Log::log(QStringLiteral("the hot folder %1 is there as another folder: it is watched and scanned again")
                               .arg(folder->jobsFolderURL().toLocalFile()));
        folder->configureJobsFolder();
        appeared.insert(QDir::cleanPath(folder->jobsFolderURL().toLocalFile()));
    }
    for (const std::shared_ptr<KOVA_JobFolders>& folder : findings.unheard)
        folder->rescanJobsFolder();
    takeOverStoredRecords(appeared);
}

void KOVA_JobProcessor::handBackLargeBlocks()
{
    // An allocator that replaces glibc's (the sanitizers') refuses and keeps its own ways.
    mallopt(M_MMAP_THRESHOLD, mappedBlockSize);
}

void KOVA_JobProcessor::listDidLoad()
{
    const std::weak_ptr<KOVA_JobProcessor> weakSelf = weak_from_this();
    auto observation = OBKVONotificationCenter::addObservationKeyPath(
        platform::UserDefaults::standardUserDefaults(), key_kovaProcessorIsRunning, platform::KeyValueObservingOptionNew,
        [weakSelf](const OBKVONotification&) {
            if (const auto self = weakSelf.lock())
                self->processNextJob();
        });
    {
        const std::lock_guard lock(m_mutex);
        m_runSwitchObservation = std::move(observation);
    }
    platform::DispatchQueue::global()->after(configureDelay, [] {
        for (const std::shared_ptr<KOVA_JobFolders>& folder : KOVA_JobFolders::jobFolders())
            folder->configureJobsFolder();
    });
}

KOVA_JobProcessor::Jobs KOVA_JobProcessor::jobsPending() const
{
    const std::lock_guard lock(m_mutex);
    return m_jobsPending;
}

void KOVA_JobProcessor::processNextJob()
{
    if (!platform::UserDefaults::standardUserDefaults()->boolForKey(key_kovaProcessorIsRunning))
        return;
    std::shared_ptr<KOVA_Job> next;
    {
        const std::lock_guard lock(m_mutex);
        const auto offered = std::find_if(m_jobsPending.cbegin(), m_jobsPending.cend(),
                                          [this](const std::shared_ptr<KOVA_Job>& job) { return !isPassedOverLocked(job); });
        if (offered == m_jobsPending.cend())
            return;
        next = *offered;
    }
    ZORVAK_Dispatch::performAsyncGlobal([self = shared_from_this(), next] { self->request(next, Offer::Next); });
}

void KOVA_JobProcessor::processJob(const std::shared_ptr<KOVA_Job>& job)
{
    if (!job)
        return;
    if (ZORVAK_Dispatch::isMainQueue()) {
        ZORVAK_Dispatch::performAsyncGlobal([self = shared_from_this(), job] { self->request(job, Offer::Request); });
        return;
    }
    request(job, Offer::Request);
}

bool KOVA_JobProcessor::isProcessing() const
{
    const std::lock_guard lock(m_mutex);
    return m_isProcessing;
}

void KOVA_JobProcessor::setIsProcessing(bool isProcessing)
{
    willChangeValueForKey(IsProcessingKey);
    {
        const std::lock_guard lock(m_mutex);
        m_isProcessing = isProcessing;
    }
    didChangeValueForKey(IsProcessingKey);
}

void KOVA_JobProcessor::scanFolders()
{
    for (const std::shared_ptr<KOVA_JobFolders>& folder : KOVA_JobFolders::enabledFolders()) {
        const std::weak_ptr<KOVA_JobFolders> weakFolder = folder;
        observeJobsOf(folder->uuid(),
                      OBKVONotificationCenter::addObservationKeyPath(
                          folder, KOVA_JobFolders::JobsKey, platform::KeyValueObservingOptionNew,
                          [weakFolder](const OBKVONotification&) {
                              const auto observed = weakFolder.lock();
                              if (!observed)
                                  return;
                              platform::Log::log(QStringLiteral("change to jobs in %1").arg(observed->description()));
                              platform::Log::log(QStringLiteral("Lets rescan %1").arg(observed->description()));
                              KOVA_JobProcessor::shared()->rebuildJobsPending();
                          }));
    }
    // A folder observed only now may have been scanned already: its jobs join at once,
    // and those that ran in an earlier start are known as ran before they are offered.
    ZORVAK_Dispatch::performAsyncOnMainQueue([self = shared_from_this()] { self->rebuildJobsPending(); });
    ZORVAK_Dispatch::performAsyncGlobal([self = shared_from_this()] { self->takeOverStoredRecords(); });
}

void KOVA_JobProcessor::observeJobsOf(const QString& uuid, const std::shared_ptr<OBKVOObservation>& observation)
{
    std::shared_ptr<OBKVOObservation> replaced;
    {
        const std::lock_guard lock(m_mutex);
        replaced = m_observations.value(uuid);
        m_observations.insert(uuid, observation);
    }
    if (replaced)
        OBKVONotificationCenter::defaultCenter().removeObservation(replaced);
}

void KOVA_JobProcessor::rebuildJobsPending()
{
    ZORVAK_Dispatch::performSyncOnMainQueue([this] {
        Jobs gathered;
        for (const std::shared_ptr<KOVA_JobFolders>& folder : KOVA_JobFolders::enabledFolders())
            gathered.append(folder->jobs());
        Jobs sorted = sortedByDateStarted(gathered);
        willChangeValueForKey(JobsPendingKey);
        {
            const std::lock_guard lock(m_mutex);
            m_jobsPending = std::move(sorted);
        }
        didChangeValueForKey(JobsPendingKey);
    });
    processNextJob();
}

void KOVA_JobProcessor::request(const std::shared_ptr<KOVA_Job>& job, Offer offer)
{
    platform::Log::log(QStringLiteral("+[KOVA_JobFolders processJob:] %1").arg(describedJob(job)));
    if (isCurrentJob(job))
        return;
    bool ranAlready = false;
    {
        const std::lock_guard lock(m_mutex);
        ranAlready = wasLeftUnfiledLocked(job);
    }
    if (ranAlready) {
        // Run once, it is only filed now, so that nothing is printed twice.
        fileLeftUnfiled();
        return;
    }
    for (;;) {
        // A ticket filed, moved or deleted meanwhile ends the request.
        if (!ZORVAK_Extras_NSURL::conformsToUTType(job->documentURL(), platform::kUTTypeXML) || !isPending(job))
            return;
        std::shared_ptr<platform::DispatchGroup> running;
        Claim claimed = Claim::Ended;
        ZORVAK_Dispatch::performSyncOnMainQueue([&] { claimed = claim(job, offer, running); });
        if (claimed == Claim::Ended)
            return;
        if (claimed == Claim::Claimed) {
            const QString ticketPath = job->documentURL().toLocalFile();
            const QByteArray digest = KOVA_UnfiledTickets::digestOf(ticketPath);
            std::shared_ptr<platform::FileClaim> ticketClaim;
            const platform::FileClaim::Outcome outcome = claimTicket(job, ticketClaim);
            const bool heldElsewhere = outcome == platform::FileClaim::Outcome::HeldElsewhere;
            if (auto ran = KOVA_UnfiledTickets::find(ticketPath, digest)) {
                // It ran in an earlier start or in another processor, maybe under another
                // name in its folder or saved anew under its name: it is only filed.
                const QByteArray identity = KOVA_UnfiledTickets::ticketIdentityOf(ticketPath);
                const bool moved = ran->ticketPath != ticketPath || ran->ticketIdentity != identity;
                ran->ticketPath = ticketPath;
                ran->ticketIdentity = identity;
                const bool recorded = !moved || KOVA_UnfiledTickets::store(*ran);
                leaveUnfiled({job, std::move(*ran), std::move(ticketClaim), heldElsewhere, recorded});
                release(job, Ending::LeftUnfiled);
            } else if (outcome == platform::FileClaim::Outcome::Claimed || outcome == platform::FileClaim::Outcome::Failed) {
                run(job, KOVA_UnfiledTickets::ofTicket(ticketPath, digest, {}), std::move(ticketClaim));
            } else {
                release(job, heldElsewhere ? Ending::HeldElsewhere : Ending::NotRun);
            }
            return;
        }
        running->wait();
    }
}

// Claimed here, the job is claimed against every other processor sharing its folder
// before it runs. The claim of a ticket whose folder cannot hold one is skipped (Failed),
// and the job runs as it would alone (`claim` stays null).
platform::FileClaim::Outcome KOVA_JobProcessor::claimTicket(const std::shared_ptr<KOVA_Job>& job,
                                                            std::shared_ptr<platform::FileClaim>& claim)
{
    platform::FileClaim::Outcome outcome = platform::FileClaim::Outcome::Failed;
    platform::Error error;
    claim = platform::FileClaim::tryClaim(job->documentURL().toLocalFile(), &outcome, &error);
    switch (outcome) {
    case platform::FileClaim::Outcome::Claimed:
        break;
    case platform::FileClaim::Outcome::Failed:
        platform::Log::error(QStringLiteral("the ticket %1 runs without a claim: %2").arg(describedJob(job), error.description()));
        break;
    case platform::FileClaim::Outcome::HeldElsewhere:
        if ((claim = claimHeldHere(job->documentURL().toLocalFile()))) {
            platform::Log::log(QStringLiteral("the ticket %1 is held here: it ran under another name in its folder")
                                   .arg(describedJob(job)));
            outcome = platform::FileClaim::Outcome::Claimed;
            break;
        }
        platform::Log::log(QStringLiteral("the ticket %1 is claimed by another processor; left to it").arg(describedJob(job)));
        break;
    case platform::FileClaim::Outcome::Gone:
        platform::Log::log(QStringLiteral("the ticket %1 left its hot folder before it ran").arg(describedJob(job)));
        break;
    }
    return outcome;
}

// The claim this processor holds on the ticket's file already: one that ran, renamed in its
// folder since.
std::shared_ptr<platform::FileClaim> KOVA_JobProcessor::claimHeldHere(const QString& ticketPath) const
{
    const QByteArray identity = KOVA_UnfiledTickets::ticketIdentityOf(ticketPath);
    const std::lock_guard lock(m_mutex);
    for (const Unfiled& ticket : m_leftUnfiled) {
        if (ticket.claim && KOVA_UnfiledTickets::isSameFile(ticket.record.ticketIdentity, identity))
            return ticket.claim;
    }
    return nullptr;
}

// A ticket held elsewhere is passed over until the retry: a claim whose holder died
// meanwhile is taken over then.
void KOVA_JobProcessor::scheduleClaimRetry()
{
    const std::weak_ptr<KOVA_JobProcessor> weakSelf = weak_from_this();
    platform::DispatchQueue::global()->after(claimRetryDelay, [weakSelf] {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        {
            const std::lock_guard lock(self->m_mutex);
            self->m_heldElsewhere.clear();
        }
        self->processNextJob();
    });
}

// Runs on the main queue.
KOVA_JobProcessor::Claim KOVA_JobProcessor::claim(const std::shared_ptr<KOVA_Job>& job, Offer offer,
                                                  std::shared_ptr<platform::DispatchGroup>& running)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_currentJob == job || (offer == Offer::Next && isPassedOverLocked(job)))
            return Claim::Ended;
        if (m_runGroup) {
            running = m_runGroup;
            return Claim::Wait;
        }
        m_currentJob = job;
        m_runGroup = platform::DispatchGroup::create();
        m_runGroup->enter();
    }
    setIsProcessing(true);
    return Claim::Claimed;
}

void KOVA_JobProcessor::run(const std::shared_ptr<KOVA_Job>& job, KOVA_UnfiledTickets::Record record,
                            std::shared_ptr<platform::FileClaim> ticketClaim)
{
    const int fatalEndings = KOVA_RunningTicketMark::fatalEndings(record.ticketPath, record.digest);
    if (fatalEndings >= KOVA_RunningTicketMark::FatalEndingsToFail) {
        // Run again, it would end this start as it ended the last two.
        const QString line = QStringLiteral("KOVA ended twice while running this ticket; it is filed as failed");
        platform::Log::error(QStringLiteral("the ticket %1: %2").arg(describedJob(job), line));
        finish(job, std::move(record), std::move(ticketClaim), {platform::Error::CocoaDomain, EndedTwiceCode, line});
        return;
    }
    KOVA_RunningTicketMark::begin(record.ticketPath, record.digest, fatalEndings);
    job->processJob([this, job, record, ticketClaim](const platform::Error& error) mutable {
        if (!error.isNull())
            platform::Log::log(error.description());
        finish(job, std::move(record), std::move(ticketClaim), error);
    });
    // The job's decoded photos and rendered pictures are freed now. glibc keeps freed
    // heap for later allocations, so a processor that runs all day would otherwise hold
    // the smaller blocks of its largest job for good: hand them back between jobs.
    malloc_trim(0);
}

void KOVA_JobProcessor::finish(const std::shared_ptr<KOVA_Job>& job, KOVA_UnfiledTickets::Record record,
                               std::shared_ptr<platform::FileClaim> ticketClaim, const platform::Error& error)
{
    // Recorded as ran before it is filed: should the program end before the ticket
    // leaves its hot folder, it is not run again.
    record.jobError = error;
    KOVA_UnfiledTickets::store(record);
    KOVA_RunningTicketMark::end(record.ticketPath, record.digest);
    const bool filed = KOVA_JobFiling::fileJob(*job, error, &record.reason);
    if (filed) {
        KOVA_UnfiledTickets::remove(record);
        ticketClaim.reset(); // held until the ticket has left its hot folder
    } else {
        const bool recorded = KOVA_UnfiledTickets::store(record);
        leaveUnfiled({job, std::move(record), std::move(ticketClaim), false, recorded});
    }
    release(job, filed ? Ending::Filed : Ending::LeftUnfiled);
}

void KOVA_JobProcessor::release(const std::shared_ptr<KOVA_Job>& job, Ending ending)
{
    bool retryClaims = false;
    ZORVAK_Dispatch::performSyncOnMainQueue([&] {
        platform::Log::log(QStringLiteral("release %1").arg(describedJob(job)));
        std::shared_ptr<platform::DispatchGroup> group;
        {
            const std::lock_guard lock(m_mutex);
            group = std::move(m_runGroup);
            m_runGroup.reset();
            m_currentJob.reset();
            if (ending == Ending::HeldElsewhere) {
                retryClaims = m_heldElsewhere.isEmpty();
                m_heldElsewhere.insert(job->documentURL().toLocalFile());
            }
        }
        if (ending == Ending::LeftUnfiled) {
            platform::Log::error(QStringLiteral("the ticket %1 ran but stays in its hot folder; it is not run again "
                                                "and is filed once it can be").arg(describedJob(job)));
            announceJobsPending();
        }
        setIsProcessing(false);
        if (group)
            group->leave();
    });
    if (retryClaims)
        scheduleClaimRetry();
    if (ending == Ending::LeftUnfiled)
        scheduleFilingRetry();
    processNextJob();
}

bool KOVA_JobProcessor::leaveUnfiled(Unfiled unfiled, bool replace)
{
    const QString path = unfiled.record.ticketPath;
    std::optional<KOVA_UnfiledTickets::Record> writtenAnew; // what ran before the ticket was written again
    {
        const std::lock_guard lock(m_mutex);
        const auto kept = m_leftUnfiled.constFind(path);
        if (kept != m_leftUnfiled.cend() && kept->record.digest == unfiled.record.digest && !replace)
            return false;
        if (kept != m_leftUnfiled.cend() && kept->record.digest != unfiled.record.digest)
            writtenAnew = kept->record;
        m_leftUnfiled.insert(path, std::move(unfiled));
    }
    if (writtenAnew)
        KOVA_UnfiledTickets::remove(*writtenAnew);
    return true;
}

void KOVA_JobProcessor::takeOverStoredRecords(const QSet<QString>& again)
{
    QSet<QString> enabled;
    for (const std::shared_ptr<KOVA_JobFolders>& folder : KOVA_JobFolders::enabledFolders())
        enabled.insert(QDir::cleanPath(folder->jobsFolderURL().toLocalFile()));
    QSet<QString> fresh; // the enabled folders whose records are taken over now
    QSet<QString> passedOverLogged;
    {
        const std::lock_guard lock(m_mutex);
        fresh = ((enabled - m_foldersTakenOver) + (again + m_foldersUntold)) & enabled;
        m_foldersTakenOver.unite(fresh);
        m_foldersUntold.clear();
        passedOverLogged = m_passedOverLogged;
    }
    QSet<QString> untold;
    bool tookOver = false;
    // A record is untrusted: only a ticket that a folder watched here lists is filed by it.
    for (KOVA_UnfiledTickets::Record& record : fresh.isEmpty() ? QList<KOVA_UnfiledTickets::Record>()
                                                                : KOVA_UnfiledTickets::stored(fresh, &untold)) {
        if (!KOVA_UnfiledTickets::takenOverWithItsFolder(record))
            continue;
        // One that does not read now is left to its folder's next scan.
        const auto job = KOVA_Job::instanceWithXMLObject(record.ticketPath);
        if (!job)
            continue;
        if (leaveUnfiled({job, std::move(record), nullptr, true}, false)) {
            platform::Log::log(QStringLiteral("the ticket %1 ran before and is not filed yet; it is not run again and is "
                                              "filed once it can be").arg(describedJob(job)));
            tookOver = true;
        }
    }
    KOVA_UnfiledTickets::dropPassedOver(enabled, passedOverLogged);
    {
        const std::lock_guard lock(m_mutex);
        m_foldersUntold.unite(untold);
        m_passedOverLogged = passedOverLogged;
    }
    if (!tookOver)
        return;
    ZORVAK_Dispatch::performAsyncOnMainQueue([self = shared_from_this()] { self->announceJobsPending(); });
    fileLeftUnfiled();
}

void KOVA_JobProcessor::fileLeftUnfiled()
{
    const std::lock_guard oneAtATime(m_filingMutex);
    QMap<QString, Unfiled> unfiled;
    {
        const std::lock_guard lock(m_mutex);
        unfiled = m_leftUnfiled;
    }
    bool changed = false;
    for (const Unfiled& ticket : std::as_const(unfiled))
        changed = fileAgain(ticket) || changed;
    scheduleFilingRetry();
    if (!changed)
        return;
    ZORVAK_Dispatch::performAsyncOnMainQueue([self = shared_from_this()] { self->announceJobsPending(); });
    // A ticket written anew keeps its place in its folder's list, which therefore does not
    // change: it is offered as new from here.
    processNextJob();
}

bool KOVA_JobProcessor::fileAgain(Unfiled ticket)
{
    KOVA_UnfiledTickets::Record& ran = ticket.record;
    const QString listedAs = ran.ticketPath;
    const QByteArray identityBefore = ran.ticketIdentity;
    const KOVA_UnfiledTickets::Presence presence = KOVA_UnfiledTickets::locate(ran);
    // Nothing is known while its folder cannot be read: it is kept as it ran.
    if (presence == KOVA_UnfiledTickets::Presence::Unknown)
        return false;
    if (presence == KOVA_UnfiledTickets::Presence::There && ran.ticketPath != listedAs)
        return followRename(listedAs, ran);
    const bool gone = presence == KOVA_UnfiledTickets::Presence::Gone;
    // Saved anew under its name: the record follows the new file.
    if (!gone && ran.ticketIdentity != identityBefore)
        KOVA_UnfiledTickets::store(ran);
    if (!gone && ticket.needsClaim && !claimUnfiled(ticket))
        return false;
    QString whyNot = ran.reason;
    const bool done = gone || KOVA_JobFiling::fileAgain(*ticket.job, ran.jobError.isNull(), &whyNot);
    const bool reasonChanged = !done && whyNot != ran.reason;
    KOVA_UnfiledTickets::Record withReason = ran;
    withReason.reason = whyNot;
    const bool recorded = !reasonChanged || KOVA_UnfiledTickets::store(withReason);
    {
        const std::lock_guard lock(m_mutex);
        const auto kept = m_leftUnfiled.find(listedAs);
        if (kept == m_leftUnfiled.end() || kept->record.digest != ran.digest)
            return false;
        kept->record.seenAs = ran.seenAs;
        kept->record.ticketIdentity = ran.ticketIdentity;
        if (done) {
            m_leftUnfiled.erase(kept);
        } else {
            kept->record.reason = whyNot;
            kept->claim = ticket.claim;
            kept->needsClaim = ticket.needsClaim;
            if (reasonChanged)
                kept->recorded = recorded;
        }
    }
    if (done) {
        KOVA_UnfiledTickets::remove(ran);
        platform::Log::log(gone ? QStringLiteral("the ticket %1 that ran left its hot folder or was written anew").arg(listedAs)
                                : QStringLiteral("the ticket %1 that ran is filed now").arg(listedAs));
        return true;
    }
    if (!reasonChanged)
        return false;
    platform::Log::log(QStringLiteral("the ticket %1 that ran is still not filed: %2").arg(listedAs, whyNot));
    return true;
}

// A ticket renamed in its hot folder: its record follows it, and the job of its new name
// finds the record when it is offered.
bool KOVA_JobProcessor::followRename(const QString& listedAs, const KOVA_UnfiledTickets::Record& ran)
{
    {
        const std::lock_guard lock(m_mutex);
        const auto kept = m_leftUnfiled.find(listedAs);
        if (kept == m_leftUnfiled.end() || kept->record.digest != ran.digest)
            return false;
        m_leftUnfiled.erase(kept);
    }
    KOVA_UnfiledTickets::store(ran);
    platform::Log::log(QStringLiteral("the ticket %1 that ran is now %2").arg(listedAs, ran.ticketPath));
    return true;
}

// A ticket that ran elsewhere is filed here only once it is held here; one whose folder
// cannot hold a claim is filed without one, as it would have run.
bool KOVA_JobProcessor::claimUnfiled(Unfiled& ticket)
{
    platform::FileClaim::Outcome outcome = platform::FileClaim::Outcome::Failed;
    ticket.claim = platform::FileClaim::tryClaim(ticket.record.ticketPath, &outcome);
    ticket.needsClaim = outcome != platform::FileClaim::Outcome::Claimed && outcome != platform::FileClaim::Outcome::Failed;
    return !ticket.needsClaim;
}

void KOVA_JobProcessor::scheduleFilingRetry()
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_filingRetryScheduled || m_leftUnfiled.isEmpty())
            return;
        m_filingRetryScheduled = true;
    }
    const std::weak_ptr<KOVA_JobProcessor> weakSelf = weak_from_this();
    platform::DispatchQueue::global()->after(filingRetryDelay, [weakSelf] {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        {
            const std::lock_guard lock(self->m_mutex);
            self->m_filingRetryScheduled = false;
        }
        self->fileLeftUnfiled();
    });
}

// Runs on the main queue: the list is the same, what it shows of a job changed.
void KOVA_JobProcessor::announceJobsPending()
{
    willChangeValueForKey(JobsPendingKey);
    didChangeValueForKey(JobsPendingKey);
}

QMap<QString, QString> KOVA_JobProcessor::ticketsLeftUnfiled() const
{
    const std::lock_guard lock(m_mutex);
    QMap<QString, QString> reasons;
    for (auto ticket = m_leftUnfiled.cbegin(); ticket != m_leftUnfiled.cend(); ++ticket)
        reasons.insert(ticket.key(), ticket->recorded ? ticket->record.reason : ticket->record.reason + QLatin1Char('\n') + NotRecordedNote);
    return reasons;
}

bool KOVA_JobProcessor::isCurrentJob(const std::shared_ptr<KOVA_Job>& job) const
{
    const std::lock_guard lock(m_mutex);
    return m_currentJob == job;
}

bool KOVA_JobProcessor::isPending(const std::shared_ptr<KOVA_Job>& job) const
{
    const std::lock_guard lock(m_mutex);
    return std::any_of(m_jobsPending.cbegin(), m_jobsPending.cend(),
                       [&job](const std::shared_ptr<KOVA_Job>& pending) { return pending->isEqual(*job); });
}

bool KOVA_JobProcessor::isPassedOverLocked(const std::shared_ptr<KOVA_Job>& job) const
{
    return wasLeftUnfiledLocked(job) || m_heldElsewhere.contains(job->documentURL().toLocalFile());
}

bool KOVA_JobProcessor::wasLeftUnfiledLocked(const std::shared_ptr<KOVA_Job>& job) const
{
    // A ticket written anew meanwhile is told apart by the next try at filing it.
    return m_leftUnfiled.contains(job->documentURL().toLocalFile());
}

QVariant KOVA_JobProcessor::valueForKey(const QString& key) const
{
    if (key == IsProcessingKey)
        return isProcessing();
    if (key == JobsPendingKey) {
        QVariantList paths;
        for (const std::shared_ptr<KOVA_Job>& job : jobsPending())
            paths.append(job->documentURL().toLocalFile());
        return paths;
    }
    if (key == KOVA_JobFolders::EnabledFoldersKey) {
        QStringList names;
        for (const std::shared_ptr<KOVA_JobFolders>& folder : KOVA_JobFolders::enabledFolders())
            names.append(folder->name());
        return names;
    }
    return Observable::valueForKey(key);
}
