/*
 * Runs the application's launch and quit. At launch it loads job counts, connects the privileged
 * helper, takes quit signals and reopens the windows that were open. It also mirrors the work
 * folder paths and the fallback output path into the rendering service over the session bus, and
 * shows the start panel once no ordinary window is on screen. The shared actions, windows and
 * start panel are made on first use and kept, and most callbacks it hands out hold a weak pointer,
 * so they do nothing once the delegate is gone. Preference calls share one ordered queue, so their
 * answers are logged in the order sent.
 */
#include "app/delegate/AppDelegate.h"

#include "app/ApplicationTermination.h"
#include "app/PrivilegedHelperClient.h"
#include "app/SessionEndFilter.h"
#include "app/SharedActions.h"
#include "app/preferences/PreferencesWindowController.h"
#include "app/StartPanel.h"
#include "app/TerminationSignals.h"
#include "app/WindowOffScreenFilter.h"
#include "app/processor/ProcessorWindow.h"
#include "core/foundation/KOVA_Constants.h"
#include "core/foundation/ZORVAK_NSBundle.h"
#include "core/foundation/ZORVAK_NSProcessInfo.h"
#include "core/logging/Logger.h"
#include "core/queues/ZORVAK_Coalesce.h"
#include "core/ui/ZORVAK_NSBundleInstances.h"
#include "platform/Log.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/files/StandardPaths.h"
#include "platform/ipc/BusPropertyList.h"
#include "workflow/KOVA.h"
#include "workflow/KOVA_LoggerExtension.h"
#include "editor/window/TemplateEditorPresenter.h"
#include "workflow/folders/KOVA_FolderSetClass.h"
#include "workflow/folders/KOVA_JobFolders.h"
#include "workflow/jobs/KOVA_Job.h"

#include <QAction>
#include <QApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QWidget>

#include <mutex>

using platform::Error;
using platform::Log::log;
using platform::UserDefaults;

namespace {

const QString keyLongVersion = QStringLiteral("prefLongVersionDescriptionString");
const QString keyFallbackOutput = QStringLiteral("kovaFolderFallbackOutputPath");
const QString keyPendingFolder = QStringLiteral("key_kovaFolderJobsPending");
// Context passed when observing the pending folder key; observeValueForKeyPath does not look at
// it.
const char* const KVContext_pendingFolder = "KVContext_pendingFolder";
const QString offScreenNotification = QStringLiteral("NSWindowDidOrderOffScreenNotification");

// Pairs a function giving a work folder's URL with the preference key its local path is stored
// under.
struct FolderKey {
    QUrl (*folder)();
    QString key;
};

// The work folders written at every launch, in this order.
const std::vector<FolderKey>& folderKeys()
{
    // Built on first call; the pending folder's key is the one verifySavedPath refuses to
    // overwrite, so that entry is never rewritten at launch.
    static const std::vector<FolderKey> keys {
        { KOVA::kovaDirectoryNodes, QStringLiteral("key_kovaFolderNodes") },
        { KOVA::kovaDirectoryPackages, QStringLiteral("key_kovaFolderPackages") },
        { KOVA::kovaDirectoryTemplates, QStringLiteral("key_kovaFolderTemplates") },
        { KOVA::kovaDirectoryGraphics, QStringLiteral("key_kovaFolderGraphics") },
        { KOVA::kovaDirectoryJobsCompleted, QStringLiteral("key_kovaFolderJobsCompleted") },
        { KOVA::kovaDirectoryJobsFailed, QStringLiteral("key_kovaFolderJobsFailed") },
        { KOVA::kovaDirectoryJobsPending, keyPendingFolder },
    };
    return keys;
}

// Counts only top-level widgets of the plain window type (not dialogs, tools or popups) that are
// shown and not minimized; runSimpleStart presents the panel only when none is.
bool isOrdinaryWindowOnScreen(const QWidget* widget)
{
    return widget->windowType() == Qt::Window && widget->isVisible() && !widget->isMinimized();
}

qsizetype windowsOnScreen()
{
    // Counts every visible top-level widget, minimized or of any type, and only for the log line.
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::count_if(windows.begin(), windows.end(), [](const QWidget* window) { return window->isVisible(); });
}

// How the reply log shows a mirrored value: data by its size.
QString shownValue(const QVariant& value)
{
    // Byte arrays are logged by size alone, e.g. 2048 bytes show as "2048 data bytes"; other
    // values go through toString, which is empty for types it cannot convert.
    if (value.typeId() == QMetaType::QByteArray)
        return QStringLiteral("%1 data bytes").arg(value.toByteArray().size());
    return value.toString();
}

// Whether the call found nobody to answer it: no service of the name on the bus, or no bus.
bool reachedNobody(const QDBusError& error)
{
    // ServiceUnknown means no owner of the name; Disconnected and NoServer mean no bus connection.
    // Any other error is logged in full by logServiceAnswer.
    const QDBusError::ErrorType type = error.type();
    return type == QDBusError::ServiceUnknown || type == QDBusError::Disconnected || type == QDBusError::NoServer;
}

// While the rendering service is not on the bus, every preference sent to it fails for that
// one cause: the first failure says so, the others until it answers again add nothing.
void logServiceAnswer(const QDBusPendingCall& finished, const QString& key, const QString& shown, bool& absent)
{
    // A success clears the flag, so the next failure for want of a service is logged again.
    if (!finished.isError()) {
        absent = false;
        log(QStringLiteral("remotely set %1 for %2").arg(shown, key));
        return;
    }
    const QDBusError error = finished.error();
    const bool nobody = reachedNobody(error);
    // Example: three calls fail with ServiceUnknown. The first is logged and sets the flag, and
    // the other two return here. A later, different error is logged and clears the flag.
    if (nobody && absent)
        return;
    absent = nobody;
    if (nobody)
        platform::Log::error(QStringLiteral("could not set %1 in the rendering service: it is not on the session bus (%2 %3); "
                                            "the preferences it misses after this one are not logged")
                                 .arg(key, error.name(), error.message()));
    else
        platform::Log::error(QStringLiteral("could not set %1 in the rendering service: %2 %3").arg(key, error.name(), error.message()));
}

} // namespace

// Only stores the bus and the helper; the helper may be null, and applicationDidFinishLaunching
// then skips connecting it.
AppDelegate::AppDelegate(QDBusConnection sessionBus, std::shared_ptr<PrivilegedHelperClient> helper)
    : m_sessionBus(std::move(sessionBus))
    , m_helper(std::move(helper))
{
}

AppDelegate::~AppDelegate()
{
    // Each filter was installed on the application object only when it was made, so each is
    // removed only if it exists.
    if (m_offScreenFilter)
        qApp->removeEventFilter(m_offScreenFilter.get());
    if (m_sessionEnd)
        qApp->removeEventFilter(m_sessionEnd.get());
}

void AppDelegate::awakeFromNib()
{
    log(QStringLiteral("-[AppDelegate awakeFromNib]"));
    // Restores the completed and failed job counts from the preferences;
    // applicationDidFinishLaunching calls this.
    m_jobsCompleted = UserDefaults::standardUserDefaults()->integerForKey(key_kovaProcessorJobsCompleted);
    m_jobsFailed = UserDefaults::standardUserDefaults()->integerForKey(key_kovaProcessorJobsFailed);
}

SharedActions* AppDelegate::sharedActions()
{
    // Made on first call and kept, so each action below is connected once.
    if (m_sharedActions)
        return m_sharedActions.get();
    m_sharedActions = std::make_unique<SharedActions>();
    // weak_from_this is empty unless a std::shared_ptr owns the delegate; the wrapped actions then
    // do nothing. send turns a member function into a callable that locks the weak pointer first,
    // so the actions never keep the delegate alive.
    const std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    const auto send = [weakSelf](void (AppDelegate::*action)()) {
        return [weakSelf, action] {
            if (const auto self = weakSelf.lock())
                (self.get()->*action)();
        };
    };
    QObject::connect(m_sharedActions->processor(), &QAction::triggered, send(&AppDelegate::showProcessorWindow));
    QObject::connect(m_sharedActions->templateEditor(), &QAction::triggered, send(&AppDelegate::showTemplateEditor));
    // Triggering the preferences action only hides the start panel, through startSitting; opening
    // the window is left to the opener handed over next.
    QObject::connect(m_sharedActions->preferences(), &QAction::triggered, send(&AppDelegate::startSitting));
    m_sharedActions->setPreferencesOpener(send(&AppDelegate::showPreferencesWindow));
    QObject::connect(m_sharedActions->quit(), &QAction::triggered, send(&AppDelegate::requestQuit));
    return m_sharedActions.get();
}

void AppDelegate::takeQuitRequests()
{
    // Guarded, so a second call installs no second signal handler or filter.
    if (m_terminationSignals)
        return;
    // Closing the last window must not quit; quitting goes through requestQuit, which may ask the
    // template editor first.
    QApplication::setQuitOnLastWindowClosed(false);
    const std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    const auto quit = [weakSelf] {
        if (const auto self = weakSelf.lock())
            self->requestQuit();
    };
    // Both termination signals (their number ignored) and the session end lead to requestQuit,
    // whose own flag turns repeated requests into one.
    m_terminationSignals = std::make_unique<TerminationSignals>([quit](int) { quit(); });
    m_sessionEnd = std::make_unique<SessionEndFilter>(quit);
    qApp->installEventFilter(m_sessionEnd.get());
}

void AppDelegate::initialize()
{
    // Runs once per process, whoever calls it. The duplicate instance check gets the absolute
    // start paths before logging is pointed at its file and the system is logged.
    static std::once_flag once;
    std::call_once(once, [] {
        ZORVAK_NSBundle::checkForDuplicateRunningInstances(startItems());
        Logger::setLogFile(KOVA_LoggerExtension::defaultLogFileKOVA());
        ZORVAK_NSProcessInfo::logCurrentSystemInfo();
    });
}

QStringList AppDelegate::startItems()
{
    // Every argument after the program name, made absolute against the current directory, e.g.
    // photo.jpg started in /tmp gives /tmp/photo.jpg.
    QStringList items;
    for (const QString& argument : QCoreApplication::arguments().mid(1))
        items << QFileInfo(argument).absoluteFilePath();
    return items;
}

void AppDelegate::applicationDidFinishLaunching()
{
    log(QStringLiteral("-[AppDelegate applicationDidFinishLaunching:]"));
    // shared_from_this throws std::bad_weak_ptr unless a std::shared_ptr already owns the
    // delegate.
    KOVA_DefaultsDelegate::installDelegate(shared_from_this());
    platform::UserDefaults::standardUserDefaults()->setObject(ZORVAK_NSBundle::longDescription(), keyLongVersion);
    if (m_helper)
        m_helper->connectToPrivilegedHelper();
    // Loads the job counts after the helper connection is started.
    awakeFromNib();
    takeQuitRequests();
    // Windows visible at the last quit are shown again.
    if (UserDefaults::standardUserDefaults()->boolForKey(keyProcessorVisible))
        showProcessorWindow();
    if (UserDefaults::standardUserDefaults()->boolForKey(keyEditorVisible))
        showTemplateEditor();
    // The fallback output path is stored and sent to the rendering service at every launch.
    setDefaultObject(fallbackOutputPath(), keyFallbackOutput);
    // Observed for new values only; the handler just logs.
    platform::UserDefaults::standardUserDefaults()->addObserver(shared_from_this(), keyPendingFolder,
        platform::KeyValueObservingOptionNew, KVContext_pendingFolder);
    // Sends each work folder path whose stored value is missing or differs.
    resetFolders();
    // The panel is made before the off-screen filter, so the filter can ignore it. It is only
    // presented later, through runSimpleStart.
    panelSimpleStart();
    showSimpleStart();
    watchWindowsLeavingTheScreen();
    // Last step: only from here on are paths passed by later starts opened as job files.
    takeItemsOfLaterStarts();
}

void AppDelegate::applicationWillTerminate()
{
    log(QStringLiteral("-[AppDelegate applicationWillTerminate:]"));
}

void AppDelegate::requestQuit()
{
    // A request made while one awaits the template editor's answer is dropped; the flag is cleared
    // again only when the quit is cancelled.
    if (m_quitRequested)
        return;
    m_quitRequested = true;
    log(QStringLiteral("quitting"));
    const std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    const auto proceed = [weakSelf](bool proceed) {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        if (!proceed) {
            log(QStringLiteral("quit cancelled"));
            self->m_quitRequested = false;
            return;
        }
        self->finishQuit();
    };
    // The template editor is asked only while it has a window; otherwise the quit goes on at once.
    if (m_templateEditor && m_templateEditor->window())
        m_templateEditor->confirmQuit(proceed);
    else
        proceed(true);
}

void AppDelegate::finishQuit()
{
    // Marked before anything closes, so templateEditorClosedByUser keeps the editor's visible flag
    // and runSimpleStart presents no panel; folder sets are saved before the event loop is told to
    // stop.
    ApplicationTermination::markTerminating();
    KOVA_FolderSetClass::saveFolderSetsNow();
    QCoreApplication::quit();
}

void AppDelegate::showProcessorWindow()
{
    // Made once, with the shared actions and an autosave name for its frame.
    if (!m_processorWindow) {
        m_processorWindow = std::make_unique<ProcessorWindow>(sharedActions()->actions());
        m_processorWindow->setFrameAutosaveName(ProcessorWindow::frameAutosaveName);
    }
    // Any window shown here hides the start panel if it exists.
    m_processorWindow->showWindow();
    if (m_panelSimpleStart)
        m_panelSimpleStart->hide();
}

void AppDelegate::showTemplateEditor()
{
    // This flag is what applicationDidFinishLaunching reads to reopen the editor at the next
    // launch.
    UserDefaults::standardUserDefaults()->setBool(true, keyEditorVisible);
    if (!m_templateEditor) {
        m_templateEditor = TemplateEditorPresenter::create();
        if (!m_templateEditor)
            return;
        const std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
        // Only a close by the user clears the flag; see templateEditorClosedByUser.
        m_templateEditor->setClosedHandler([weakSelf] {
            if (const auto self = weakSelf.lock())
                self->templateEditorClosedByUser();
        });
    }
    m_templateEditor->show(sharedActions()->actions());
    if (m_panelSimpleStart)
        m_panelSimpleStart->hide();
}

void AppDelegate::templateEditorClosedByUser()
{
    // While quitting, windows that close must not clear the flag, so the editor reopens at the
    // next launch.
    if (!ApplicationTermination::isTerminating())
        UserDefaults::standardUserDefaults()->setBool(false, keyEditorVisible);
}

void AppDelegate::closeTemplateEditor()
{
    // Clears the flag whether or not an editor exists.
    UserDefaults::standardUserDefaults()->setBool(false, keyEditorVisible);
    if (m_templateEditor)
        m_templateEditor->close();
}

void AppDelegate::showPreferences()
{
    // Goes through the shared action, so whatever is connected to it runs, here startSitting.
    sharedActions()->preferences()->trigger();
}

void AppDelegate::showPreferencesWindow()
{
    if (!m_preferencesWindow) {
        // Made once, given the template editor action and then all shared actions.
        m_preferencesWindow = std::make_unique<PreferencesWindowController>(sharedActions()->templateEditor());
        m_preferencesWindow->addActions(sharedActions()->actions());
    }
    m_preferencesWindow->showWindow();
}

void AppDelegate::startSitting()
{
    // Reached from the preferences action and from the panel's own callback; it only hides the
    // panel.
    if (m_panelSimpleStart)
        m_panelSimpleStart->hide();
}

StartPanel* AppDelegate::panelSimpleStart()
{
    if (!m_panelSimpleStart) {
        const std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
        // The panel's callback leads to startSitting, which hides it.
        m_panelSimpleStart = std::make_unique<StartPanel>(sharedActions()->actions(), [weakSelf] {
            if (const auto self = weakSelf.lock())
                self->startSitting();
        });
        log(QStringLiteral("loaded the start panel %1").arg(m_panelSimpleStart->objectName()));
        // previous starts at the application state when the panel is made, so only a change away
        // from active hides it. Active to inactive hides it; inactive to hidden does not. The
        // panel is the context, so the connection ends with it.
        QObject::connect(qApp, &QGuiApplication::applicationStateChanged, m_panelSimpleStart.get(),
            [panel = m_panelSimpleStart.get(), previous = qApp->applicationState()](Qt::ApplicationState state) mutable {
                if (previous == Qt::ApplicationActive && state != Qt::ApplicationActive)
                    panel->hide();
                previous = state;
            });
        // The filter exists here only if watchWindowsLeavingTheScreen ran first; the other order
        // is covered by that method's own ignore call.
        if (m_offScreenFilter)
            m_offScreenFilter->ignore(m_panelSimpleStart.get());
    }
    // May give a hidden panel; runSimpleStart presents it.
    return m_panelSimpleStart.get();
}

void AppDelegate::showSimpleStart()
{
    const std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    // Requests are handed to ZORVAK_Coalesce under the one key "showSimpleStart" with
    // simpleStartWait; the check itself happens in runSimpleStart.
    ZORVAK_Coalesce::runOnceForKeyAfterWaiting(QStringLiteral("showSimpleStart"), nullptr, simpleStartWait, [weakSelf] {
        if (const auto self = weakSelf.lock())
            self->runSimpleStart();
    });
}

void AppDelegate::runSimpleStart()
{
    // No panel while quitting, when closing windows would leave the screen empty.
    if (ApplicationTermination::isTerminating())
        return;
    const QWidgetList windows = QApplication::topLevelWidgets();
    // One ordinary, visible, unminimized window is enough to keep the panel away.
    if (std::any_of(windows.begin(), windows.end(), isOrdinaryWindowOnScreen))
        return;
    if (StartPanel* panel = panelSimpleStart())
        panel->present();
}

void AppDelegate::watchWindowsLeavingTheScreen()
{
    if (m_offScreenFilter)
        return;
    const std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    // Each time a window leaves the screen, this schedules the start panel check and logs how many
    // top-level widgets are still visible.
    m_offScreenFilter = std::make_unique<WindowOffScreenFilter>([weakSelf] {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        self->showSimpleStart();
        log(QStringLiteral("%1 (windowsCount:%2").arg(offScreenNotification).arg(windowsOnScreen()));
    });
    // The panel is excluded from the filter; it exists by now because
    // applicationDidFinishLaunching makes it first.
    m_offScreenFilter->ignore(m_panelSimpleStart.get());
    qApp->installEventFilter(m_offScreenFilter.get());
}

void AppDelegate::takeItemsOfLaterStarts()
{
    // Later starts hand their paths to this instance; paths arriving once the delegate is gone get
    // one refusal line each.
    ZORVAK_NSBundle::setDuplicateInstanceActions({
        .open = [weakSelf = weak_from_this()](const QStringList& paths) {
            if (const auto self = weakSelf.lock())
                return self->openPaths(paths);
            QStringList refused;
            for (const QString& path : paths)
                refused << QStringLiteral("%1 stays where it is: the application is quitting").arg(path);
            return refused;
        },
    });
}

QStringList AppDelegate::openURLs(const QList<QUrl>& urls)
{
    return KOVA_JobFolders::addJobFiles(urls);
}

QStringList AppDelegate::openPaths(const QStringList& paths)
{
    // Local paths become file URLs for openURLs, and the list KOVA_JobFolders::addJobFiles returns
    // is passed back to the later start.
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    return openURLs(urls);
}

bool AppDelegate::openFile(const QString& path)
{
    // Only logged; false tells the caller that nothing was opened.
    log(QStringLiteral("request to open file %1").arg(path));
    return false;
}

void AppDelegate::setDefaultObject(const QVariant& object, const QString& key)
{
    // Stored locally before sending, so the preference is kept even when encoding or the call
    // fails.
    platform::UserDefaults::standardUserDefaults()->setObject(object, key);
    Error error;
    // An invalid QVariant is sent as an empty byte array without encoding, so the error check
    // passes for it.
    const QByteArray value = object.isValid() ? platform::BusPropertyList::encode(object, &error) : QByteArray();
    if (!error.isNull()) {
        platform::Log::error(QStringLiteral("cannot send preference %1 to the rendering service: %2").arg(key, error.description()));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(renderingEngineName, QStringLiteral("/"),
        QStringLiteral("com.morvanta.KOVA.RenderingEngine"), QStringLiteral("setObject"));
    // Value first, then key.
    call << value << key;
    // Through the ordered queue, so answers are logged in the order set. Every preference call
    // shares m_renderingServiceAbsent, so the absent state holds across them.
    m_preferenceCalls.send(m_sessionBus, call,
        [shown = shownValue(object), key, absent = m_renderingServiceAbsent](const QDBusPendingCall& finished) {
            logServiceAnswer(finished, key, shown, *absent);
        });
}

void AppDelegate::verifySavedPath(const QString& path, const QString& key)
{
    // Matched without regard to case; the pending folder is never rewritten here, whatever its
    // stored value.
    if (key.toLower() == keyPendingFolder.toLower()) {
        log(QStringLiteral("not overwritting forced pref..."));
        return;
    }
    const QVariant saved = platform::UserDefaults::standardUserDefaults()->objectForKey(key);
    // Sent only when missing or different; a stored path equal to the folder's local path sends
    // nothing.
    if (!saved.isValid() || saved != QVariant(path))
        setDefaultObject(path, key);
}

void AppDelegate::resetFolders()
{
    // Seven folders in folderKeys order, of which verifySavedPath skips the pending one.
    for (const FolderKey& folder : folderKeys())
        verifySavedPath(folder.folder().toLocalFile(), folder.key);
}

void AppDelegate::testJobWithPath(const QString& path, const TestReply& reply)
{
    // A null job gets a failure reply at once; otherwise the reply comes when processJob finishes.
    const std::shared_ptr<KOVA_Job> job = KOVA_Job::instanceWithXMLObject(path);
    if (!job) {
        const Error error { Error::CocoaDomain, -1, QStringLiteral("cannot make a job from %1").arg(path) };
        platform::Log::error(error.description());
        reply(false, error);
        return;
    }
    // The callback holds the job, keeping it alive until processJob answers; success is an empty
    // error.
    job->processJob([job, reply](const Error& error) {
        if (!error.isNull())
            log(error.description());
        reply(error.isNull(), error);
    });
}

// Registered at launch for the pending folder key; it only logs, and the change itself is not
// used.
void AppDelegate::observeValueForKeyPath(const QString&, platform::Observable&, const QVariantMap&, const void*)
{
    log(QStringLiteral("-[AppDelegate observeValueForKeyPath:ofObject:change:context:]"));
}

QString AppDelegate::fallbackOutputPath()
{
    // The desktop folder plus PrintToFileOutputs/Unknown, with doubled slashes removed, e.g.
    // /home/u/Desktop gives /home/u/Desktop/PrintToFileOutputs/Unknown.
    return QDir::cleanPath(platform::StandardPaths::path(platform::StandardPaths::Folder::Desktop)
        + QStringLiteral("/PrintToFileOutputs/Unknown"));
}
