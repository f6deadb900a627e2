/*
 * Keeps one kind of folder set's list, loads it from user defaults on first use, and writes it
 * back through a delayed, coalesced save. Each change to the saved data leads to a coalesced
 * notice to the registered observers, each of which gets the current list. The Settings passed in
 * supply the class name, the defaults key, the factory for new sets, an optional arranger for the
 * loaded list and an optional hook run after the first load. Classes made through makeProcessWide
 * are kept in a registry that is never destroyed, so saveFolderSetsNow can run their pending saves
 * before the process ends. The list and the observers share one mutex, and every notice and
 * observer block runs after that mutex is released.
 */
#include "workflow/folders/KOVA_FolderSetClass.h"

#include "core/observation/OBKVONotificationCenter.h"
#include "core/queues/ZORVAK_Coalesce.h"
#include "platform/Log.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/plist/KeyedArchiver.h"
#include "platform/plist/KeyedUnarchiver.h"
#include "workflow/folders/KOVA_DefaultsDelegate.h"
#include "workflow/folders/KOVA_FolderSet.h"

#include <QRegularExpression>

#include <algorithm>
#include <mutex>

namespace {

// Waits handed to ZORVAK_Coalesce: the save waits for saveDelay and the observer notice waits for
// noticeDelay.
constexpr double saveDelay = 0.5;
constexpr double noticeDelay = 0.1;

// Names that differ only in case clash; for example, "Prints" and "PRINTS" are the same name.
bool namesMatch(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// "Folder" -> "Folder 1", "Folder 7" -> "Folder 8".
QString countedOn(const QString& name)
{
    // A space is needed before the digits, so "Folder7" becomes "Folder7 1" and not "Folder8".
    static const QRegularExpression trailingNumber(QStringLiteral(" [0-9]+$"));
    const QRegularExpressionMatch match = trailingNumber.match(name);
    if (!match.hasMatch())
        return name + QStringLiteral(" 1");
    // The match includes the leading space, which trimmed() removes. A run of digits too long for
    // toLongLong reads as 0, so the result is " 1".
    const qint64 counter = match.captured().trimmed().toLongLong() + 1;
    return name.left(match.capturedStart()) + QStringLiteral(" %1").arg(counter);
}

// Every class side made for the whole run, for the flush before the process ends.
std::mutex& processWideMutex()
{
    // Guards processWideClasses, which makeProcessWide may fill from any thread.
    static std::mutex mutex;
    return mutex;
}

// Never destroyed, and so neither are the classes it holds.
std::vector<std::shared_ptr<KOVA_FolderSetClass>>& processWideClasses()
{
    // Allocated on the heap and never freed, so the classes still exist when static destructors
    // run at exit.
    static auto* classes = new std::vector<std::shared_ptr<KOVA_FolderSetClass>>;
    return *classes;
}

} // namespace

KOVA_FolderSetClass::KOVA_FolderSetClass(Settings settings) : m_settings(std::move(settings)) {}

KOVA_FolderSetClass& KOVA_FolderSetClass::makeProcessWide(Settings settings)
{
    // Made as a shared_ptr because saveFolderSets and observeSavedData use shared_from_this. The
    // reference returned stays valid because the registry never lets the class go.
    const auto side = std::make_shared<KOVA_FolderSetClass>(std::move(settings));
    const std::lock_guard lock(processWideMutex());
    processWideClasses().push_back(side);
    return *side;
}

void KOVA_FolderSetClass::saveFolderSetsNow()
{
    // The registry is copied under its lock, so the pending saves run without holding
    // processWideMutex.
    std::vector<std::shared_ptr<KOVA_FolderSetClass>> classes;
    {
        const std::lock_guard lock(processWideMutex());
        classes = processWideClasses();
    }
    for (const std::shared_ptr<KOVA_FolderSetClass>& side : classes)
        ZORVAK_Coalesce::runPendingRequestsForKeyNow(side->coalescingKey(QStringLiteral("save")));
}

std::shared_ptr<KOVA_FolderSet> KOVA_FolderSetClass::makeFolderSet(const QString& name) const
{
    return m_settings.makeFolderSet(name);
}

KOVA_FolderSetClass::FolderSets KOVA_FolderSetClass::folderSets()
{
    // loadOnce runs before the lock is taken, because the load itself locks m_mutex, which is not
    // recursive.
    loadOnce();
    const std::lock_guard lock(m_mutex);
    // Returns a copy of the list; the sets themselves are shared with the caller.
    return m_folderSets;
}

void KOVA_FolderSetClass::setFolderSets(const FolderSets& folderSets)
{
    loadOnce();
    const std::lock_guard lock(m_mutex);
    // Replaces the list without a change notice and without scheduling a save.
    m_folderSets = folderSets;
}

void KOVA_FolderSetClass::addFolderSet(const std::shared_ptr<KOVA_FolderSet>& folderSet)
{
    if (!folderSet)
        return;
    folderSet->setName(folderSet->name()); // made unique among the listed sets
    // The new set's index is the current count, because it is appended at the end.
    const qsizetype index = folderSets().size();
    // The will/did change calls are made outside m_mutex, so observers that read folderSets() do
    // not block on it.
    willChange(platform::KeyValueChange::Insertion, {index}, FolderSetsKey);
    {
        const std::lock_guard lock(m_mutex);
        m_folderSets.append(folderSet);
    }
    didChange(platform::KeyValueChange::Insertion, {index}, FolderSetsKey);
    saveFolderSets();
}

void KOVA_FolderSetClass::removeFolderSet(const std::shared_ptr<KOVA_FolderSet>& sender)
{
    platform::Log::log(QStringLiteral("%1 removeFolderSet:sender %2")
                           .arg(className(), sender ? sender->description() : QStringLiteral("(null)")));
    if (!sender)
        return;
    // Entries are matched with isEqual, not by pointer, and every matching entry is removed, so
    // several indexes can be reported.
    const auto isRemoved = [&](const std::shared_ptr<KOVA_FolderSet>& folderSet) { return folderSet->isEqual(sender.get()); };
    QList<qsizetype> indexes;
    // The indexes come from a snapshot taken before the removal. No match means no notice and no
    // save.
    const FolderSets current = folderSets();
    for (qsizetype i = 0; i < current.size(); ++i) {
        if (isRemoved(current.at(i)))
            indexes.append(i);
    }
    if (indexes.isEmpty())
        return;
    willChange(platform::KeyValueChange::Removal, indexes, FolderSetsKey);
    {
        const std::lock_guard lock(m_mutex);
        m_folderSets.removeIf(isRemoved);
    }
    didChange(platform::KeyValueChange::Removal, indexes, FolderSetsKey);
    saveFolderSets();
}

QString KOVA_FolderSetClass::validateName(const QString& name, const KOVA_FolderSet* renamed)
{
    // A null name is returned as it is; an empty but non-null name still goes through the clash
    // check.
    if (name.isNull())
        return name;
    FolderSets others = folderSets();
    // The set being renamed is left out, so renaming a set to its own name keeps that name.
    others.removeIf([renamed](const std::shared_ptr<KOVA_FolderSet>& folderSet) { return folderSet.get() == renamed; });
    QString candidate = name;
    const auto clashes = [&candidate](const std::shared_ptr<KOVA_FolderSet>& folderSet) {
        return namesMatch(folderSet->name(), candidate);
    };
    // For example, with "Prints" and "Prints 1" listed, "prints" becomes "prints 1" and then
    // "prints 2", which is returned.
    while (std::any_of(others.cbegin(), others.cend(), clashes))
        candidate = countedOn(candidate);
    return candidate;
}

std::shared_ptr<KOVA_FolderSet> KOVA_FolderSetClass::folderSetWithName(const QString& name)
{
    const FolderSets current = folderSets();
    for (const std::shared_ptr<KOVA_FolderSet>& folderSet : current) {
        if (namesMatch(folderSet->name(), name))
            return folderSet;
    }
    // Only when the settings allow it, a one-character name picks a set by position: "3" gives the
    // third set. "0", a letter, or a number past the count gives nullptr, and "12" is never tried
    // because it has two characters.
    if (!m_settings.picksByNumber || name.size() != 1)
        return nullptr;
    const int number = name.toInt();
    if (number < 1 || number > current.size())
        return nullptr;
    return current.at(number - 1);
}

KOVA_FolderSetClass::FolderSets KOVA_FolderSetClass::folderSetsFromSavedData() const
{
    // No saved data gives an empty list, before any arrangement.
    const QByteArray data = platform::UserDefaults::standardUserDefaults()->dataForKey(keyForSavedFolderSets());
    if (data.isEmpty())
        return {};
    platform::Error error;
    // Only these archived classes may be decoded; anything else makes the unarchiver fail, which
    // is logged and gives an empty list.
    const QStringList allowed{QStringLiteral("NSDictionary"), QStringLiteral("NSArray"), className(), QStringLiteral("NSURL")};
    const QVariant root = platform::KeyedUnarchiver::unarchivedObjectOfClasses(data, allowed, &error);
    if (!error.isNull()) {
        platform::Log::log(QStringLiteral("%1: %2").arg(keyForSavedFolderSets(), error.description()));
        return {};
    }
    FolderSets loaded;
    // A root that is not a list gives an empty list.
    if (root.typeId() != QMetaType::QVariantList)
        return loaded;
    for (const QVariant& item : root.toList()) {
        // Items that do not decode into a folder set are skipped.
        if (std::shared_ptr<KOVA_FolderSet> folderSet = platform::Archivable::fromVariant<KOVA_FolderSet>(item))
            loaded.append(std::move(folderSet));
    }
    return loaded;
}

void KOVA_FolderSetClass::updateFromSavedData()
{
    // The list is arranged the same way as on first load, but no notice or save follows from here.
    setFolderSets(arranged(folderSetsFromSavedData()));
}

void KOVA_FolderSetClass::saveFolderSets()
{
    // The capture keeps this class alive until the delayed save has run.
    auto self = shared_from_this();
    ZORVAK_Coalesce::runOnceForKeyAfterWaiting(coalescingKey(QStringLiteral("save")), nullptr, saveDelay,
                                               [self] { self->writeSavedData(); });
}

void KOVA_FolderSetClass::updateFolderSets()
{
    auto self = shared_from_this();
    ZORVAK_Coalesce::runOnceForKeyAfterWaiting(coalescingKey(QStringLiteral("update")), nullptr, noticeDelay,
                                               [self] { self->notifyObservers(); });
}

// An observer added again replaces its earlier entry. The raw pointer is kept as its identity, so
// the entry can still be removed after the object is gone.
void KOVA_FolderSetClass::addObserver(const std::shared_ptr<const void>& observer, ObserverBlock block)
{
    if (!observer)
        return;
    // Called before this method takes m_mutex, because removeObserver locks it too.
    removeObserver(observer.get());
    const std::lock_guard lock(m_mutex);
    m_observers.push_back({observer, observer.get(), std::move(block)});
}

void KOVA_FolderSetClass::removeObserver(const void* observer)
{
    const std::lock_guard lock(m_mutex);
    std::erase_if(m_observers, [observer](const Observer& entry) { return entry.identity == observer; });
}

QVariant KOVA_FolderSetClass::valueForKey(const QString& key) const
{
    // Keys other than FolderSetsKey go to Observable.
    if (key != FolderSetsKey)
        return Observable::valueForKey(key);
    const std::lock_guard lock(m_mutex);
    QVariantList list;
    for (const std::shared_ptr<KOVA_FolderSet>& folderSet : m_folderSets)
        list.append(platform::Archivable::toVariant(folderSet));
    return list;
}

void KOVA_FolderSetClass::loadOnce()
{
    // The first caller loads and arranges the list, publishes it under the lock, and only then
    // starts observing the saved data. Concurrent callers wait until this is done.
    std::call_once(m_loaded, [this] {
        FolderSets loaded = arranged(folderSetsFromSavedData());
        {
            const std::lock_guard lock(m_mutex);
            m_folderSets = std::move(loaded);
        }
        observeSavedData();
    });
    // This flag is separate from m_loaded, so the hook runs only after the load has finished and
    // the list is in place.
    std::call_once(m_announcedLoad, [this] {
        if (m_settings.didLoad)
            m_settings.didLoad();
    });
}

KOVA_FolderSetClass::FolderSets KOVA_FolderSetClass::arranged(const FolderSets& loaded) const
{
    return m_settings.arrangeLoadedList ? m_settings.arrangeLoadedList(loaded) : loaded;
}

// Every change of the saved list, this process's own saves included, ends in a notice.
void KOVA_FolderSetClass::observeSavedData()
{
    // The observation holds only a weak reference, so it does not keep this class alive. A notice
    // arriving after the class is gone does nothing.
    std::weak_ptr<KOVA_FolderSetClass> weakSelf = weak_from_this();
    m_savedDataObservation = OBKVONotificationCenter::observeTarget(
        shared_from_this(), platform::UserDefaults::standardUserDefaults(), keyForSavedFolderSets(),
        platform::KeyValueObservingOptionNew, [weakSelf](const OBKVONotification&) {
            if (auto self = weakSelf.lock())
                self->updateFolderSets();
        });
}

bool KOVA_FolderSetClass::writeSavedData()
{
    platform::Error error;
    // An empty archive counts as failure: it is logged and nothing is stored.
    const QByteArray data = platform::KeyedArchiver::archivedDataWithRootObject(folderSets(), &error);
    if (data.isEmpty()) {
        platform::Log::error(QStringLiteral("could not archive the folder sets for %1: %2")
                                 .arg(keyForSavedFolderSets(), error.description()));
        return false;
    }
    const bool saved = platform::UserDefaults::standardUserDefaults()->setObject(data, keyForSavedFolderSets());
    // The installed defaults delegate also receives the data. The value returned reflects only the
    // store into user defaults.
    if (std::shared_ptr<KOVA_DefaultsDelegate> delegate = KOVA_DefaultsDelegate::installedDelegate())
        delegate->setDefaultObject(data, keyForSavedFolderSets());
    return saved;
}

void KOVA_FolderSetClass::notifyObservers()
{
    // Each observer is held alive while its block runs.
    std::vector<std::pair<std::shared_ptr<const void>, ObserverBlock>> live;
    {
        const std::lock_guard lock(m_mutex);
        // Observers whose objects have expired are dropped here, and the rest are locked so that
        // they live through their blocks.
        std::erase_if(m_observers, [](const Observer& entry) { return entry.object.expired(); });
        for (const Observer& entry : m_observers) {
            if (std::shared_ptr<const void> object = entry.object.lock())
                live.emplace_back(std::move(object), entry.block);
        }
    }
    // The list is read after m_mutex is released, because folderSets() takes that lock.
    const FolderSets current = folderSets();
    platform::Log::log(QStringLiteral("%1: telling %2 observers of %3 saved sets")
                           .arg(keyForSavedFolderSets()).arg(live.size()).arg(current.size()));
    // The blocks run with no lock held, so they may call back into this class.
    for (const auto& [object, block] : live)
        block(current);
}

QString KOVA_FolderSetClass::coalescingKey(const QString& operation) const
{
    // The key joins the operation with the defaults key, so saves and notices of different
    // classes, and of one class, never coalesce with each other.
    return QStringLiteral("com.morvanta.kova.folderSets.%1.%2").arg(operation, keyForSavedFolderSets());
}
