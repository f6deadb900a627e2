/*
 * Keeps a property-list record of each ticket that ran and was not filed, in folder(), named by a
 * SHA-256 key made once from hot folder, ticket path, digest and ticket identity. all() reads
 * every record through a KOVA_RecordFileCache that lives for the whole process. read() checks each
 * record, removes bad ones, and carries two earlier forms over to the per-file form. stored() and
 * dropPassedOver() walk those records and locate each ticket, first at its path by content and
 * then by file identity under another name in its hot folder; they store the record anew when the
 * ticket moved and discard it when the ticket is gone. find() matches a ticket to its record by
 * hot folder and digest, preferring the same file to the same name.
 */
#include "workflow/processing/KOVA_UnfiledTickets.h"

#include "core/foundation/ZORVAK_Extras_NSURL.h"
#include "platform/Log.h"
#include "platform/files/BoundedFileRead.h"
#include "platform/files/FileOperations.h"
#include "platform/files/StandardPaths.h"
#include "platform/plist/PropertyList.h"
#include "workflow/folders/KOVA_FileIdentity.h"
#include "workflow/jobs/KOVA_Job.h"
#include "workflow/jobs/KOVA_JobBundle.h"
#include "workflow/processing/KOVA_RecordFileCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace {

const QString FolderKey = QStringLiteral("folder");
const QString FolderIdentityKey = QStringLiteral("folderIdentity");
const QString TicketKey = QStringLiteral("ticket");
const QString DigestKey = QStringLiteral("digest");
const QString TicketIdentityKey = QStringLiteral("ticketIdentity");
const QString KeyKey = QStringLiteral("key"); // records kept per ticket file
const QString GenerationKey = QStringLiteral("generation"); // records named by path and ctime
const QString ErrorDomainKey = QStringLiteral("errorDomain");
const QString ErrorCodeKey = QStringLiteral("errorCode");
const QString ErrorMessageKey = QStringLiteral("errorMessage");
const QString ReasonKey = QStringLiteral("reason");
const QString RecordExtension = QStringLiteral(".plist");

// The byte fields are written as Latin-1 strings and read back with toLatin1; seenAs is not
// written, so a record that is read back starts without it.
QVariantMap contentsOf(const KOVA_UnfiledTickets::Record& record)
{
    return {
        {FolderKey, record.hotFolder},
        {FolderIdentityKey, QString::fromLatin1(record.folderIdentity)},
        {TicketKey, record.ticketPath},
        {DigestKey, QString::fromLatin1(record.digest)},
        {TicketIdentityKey, QString::fromLatin1(record.ticketIdentity)},
        {KeyKey, record.key},
        {ErrorDomainKey, record.jobError.domain},
        {ErrorCodeKey, record.jobError.code},
        {ErrorMessageKey, record.jobError.message},
        {ReasonKey, record.reason},
    };
}

// The name of a record kept before records were kept per ticket file: its folder and content.
QString earlierKeyOf(const KOVA_UnfiledTickets::Record& record)
{
    // SHA-256 of folder and digest with a NUL between, in hex, which is how such records were
    // named.
    const QByteArray fields = record.hotFolder.toUtf8() + '\0' + record.digest;
    return QString::fromLatin1(QCryptographicHash::hash(fields, QCryptographicHash::Sha256).toHex());
}

bool holdsStrings(const QVariantMap& contents, const QStringList& keys)
{
    // A key that is absent gives an invalid value and fails the test.
    return std::all_of(keys.cbegin(), keys.cend(),
                       [&contents](const QString& key) { return contents.value(key).typeId() == QMetaType::QString; });
}

// The fields every record holds, with their types, or none.
std::optional<KOVA_UnfiledTickets::Record> commonFieldsOf(const QVariantMap& contents)
{
    // The error code must be a LongLong; the folder, digest and key fields are checked by read,
    // since some forms lack them.
    if (!holdsStrings(contents, {TicketKey, ErrorDomainKey, ErrorMessageKey, ReasonKey})
        || contents.value(ErrorCodeKey).typeId() != QMetaType::LongLong)
        return std::nullopt;
    KOVA_UnfiledTickets::Record record;
    record.ticketPath = contents.value(TicketKey).toString();
    record.jobError = {contents.value(ErrorDomainKey).toString(), contents.value(ErrorCodeKey).toLongLong(),
                       contents.value(ErrorMessageKey).toString()};
    record.reason = contents.value(ReasonKey).toString();
    return record;
}

// The ticket lies in its hot folder itself, or in a bundle there.
bool liesIn(const QString& ticketPath, const QString& hotFolder)
{
    // The hot folder must be absolute and clean, and the ticket path must be clean and below it.
    if (hotFolder.isEmpty() || QDir::cleanPath(hotFolder) != hotFolder || QDir::isRelativePath(hotFolder)
        || QDir::cleanPath(ticketPath) != ticketPath || !ticketPath.startsWith(hotFolder + QLatin1Char('/')))
        return false;
    // At most one folder may lie between: within '/h', '/h/t' and '/h/x.bundle/t' lie in it, but
    // '/h/a/b/t' does not. Whether that folder is a bundle is not asked here.
    return ticketPath.mid(hotFolder.size() + 1).count(QLatin1Char('/')) <= 1;
}

// The device and inode of statx's answer, as KOVA_FileIdentity tells them, and the birth time.
QByteArray ticketIdentityOf(const struct statx& status)
{
    // Without a birth time the ctime stands in, marked 'c' instead of 'b' so the two never compare
    // equal; the form is 'device:inode:b<seconds>.<nanoseconds>'.
    const bool born = (status.stx_mask & STATX_BTIME) != 0;
    const struct statx_timestamp& time = born ? status.stx_btime : status.stx_ctime;
    return QByteArray::number(quint64(makedev(status.stx_dev_major, status.stx_dev_minor))) + ':'
           + QByteArray::number(quint64(status.stx_ino)) + ':' + (born ? "b" : "c") + QByteArray::number(qint64(time.tv_sec))
           + '.' + QByteArray::number(quint64(time.tv_nsec));
}

// 0, or the errno of looking at the path.
int statusOf(const QString& path, struct stat& status)
{
    // errno is read at once, before any other call can change it.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? 0 : errno;
}

// Records written before folders were told by device and inode hold the inode alone.
bool isFolderAsRecorded(const QByteArray& identity, const QByteArray& recorded)
{
    // An empty recorded identity accepts any folder; an inode alone, such as '42', accepts any
    // identity ending in ':42'.
    return recorded.isEmpty() || identity == recorded || (!recorded.contains(':') && identity.endsWith(':' + recorded));
}

// The folder reads as the one the record's ticket was seen in.
bool folderReads(const KOVA_UnfiledTickets::Record& record)
{
    const QByteArray identity = KOVA_UnfiledTickets::identityOf(record.hotFolder);
    // All four must hold: an identity, a directory, the recorded folder, and readable, so a record
    // is judged only in the folder it was seen in.
    return !identity.isEmpty() && QFileInfo(record.hotFolder).isDir()
           && isFolderAsRecorded(identity, record.folderIdentity) && QFileInfo(record.hotFolder).isReadable();
}

} // namespace

QString KOVA_UnfiledTickets::folder()
{
    return platform::StandardPaths::path(platform::StandardPaths::Folder::Library) + QStringLiteral("/KOVA/Unfiled Tickets");
}

QString KOVA_UnfiledTickets::hotFolderOf(const QString& ticketPath)
{
    const QString parent = QFileInfo(QDir::cleanPath(ticketPath)).path();
    // Example: '/h/x.bundle/t' gives '/h' when '/h/x.bundle' is a job bundle, and '/h/x.bundle'
    // otherwise.
    return KOVA_JobBundle::isJobBundle(parent) ? QFileInfo(parent).path() : parent;
}

QByteArray KOVA_UnfiledTickets::digestOf(const QString& ticketPath, platform::Error* error)
{
    const std::optional<QByteArray> bytes = platform::BoundedFileRead::contents(ticketPath, KOVA_Job::MaximumTicketSize, error);
    if (!bytes)
        return {};
    // The form is 'size:hex SHA-256', such as '5:…' for a five-byte ticket; the result is empty
    // when the bounded read gives none.
    return QByteArray::number(bytes->size()) + ':' + QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray KOVA_UnfiledTickets::identityOf(const QString& path)
{
    return KOVA_FileIdentity::of(path);
}

QByteArray KOVA_UnfiledTickets::ticketIdentityOf(const QString& path)
{
    struct statx status {};
    // Flags 0 follow symbolic links; the result is empty when statx fails.
    const int lookedAt = ::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BASIC_STATS | STATX_BTIME, &status);
    return lookedAt == 0 ? ::ticketIdentityOf(status) : QByteArray();
}

bool KOVA_UnfiledTickets::isSameFile(const QByteArray& recorded, const QByteArray& identity)
{
    if (recorded.isEmpty() || identity.isEmpty())
        return false;
    // A recorded 'device:inode', with one colon, matches any identity starting with it, such as
    // '8:12' against '8:12:b100.0'; other forms must match exactly, and empty ones never match.
    return recorded == identity || (recorded.count(':') == 1 && identity.startsWith(recorded + ':'));
}

KOVA_UnfiledTickets::Record KOVA_UnfiledTickets::ofTicket(const QString& ticketPath, const QByteArray& digest,
                                                          const platform::Error& jobError)
{
    const QString hotFolder = hotFolderOf(ticketPath);
    // The key is left empty so that keyOf makes it from the fields just set.
    Record record{hotFolder, ticketPath, digest, jobError, {}, identityOf(hotFolder), ticketIdentityOf(ticketPath)};
    record.key = keyOf(record);
    return record;
}

// Made once from what the ticket was when it ran, and kept while the ticket changes its
// name or file: two ticket files never share one.
QString KOVA_UnfiledTickets::keyOf(const Record& record)
{
    // A record that has its key keeps it, so its file name stays the same when the ticket's path
    // or identity later change.
    if (!record.key.isEmpty())
        return record.key;
    const QByteArray fields = record.hotFolder.toUtf8() + '\0' + record.ticketPath.toUtf8() + '\0' + record.digest + '\0'
                              + record.ticketIdentity;
    return QString::fromLatin1(QCryptographicHash::hash(fields, QCryptographicHash::Sha256).toHex());
}

QString KOVA_UnfiledTickets::recordPath(const Record& record)
{
    return folder() + QLatin1Char('/') + keyOf(record) + RecordExtension;
}

bool KOVA_UnfiledTickets::store(const Record& record)
{
    // A ticket gone before it was filed needs no record.
    if (record.digest.isEmpty())
        return false;
    Record stored = record;
    // The folder identity is taken again at each store.
    stored.folderIdentity = identityOf(record.hotFolder);
    stored.key = keyOf(record);
    platform::Error error;
    const QByteArray data = platform::PropertyList::toData(contentsOf(stored), platform::PropertyList::Format::XML, &error);
    // Written whole with mode 0600 into the made folder; a failure at any step is logged and
    // returns false.
    const bool written = !data.isEmpty() && platform::FileOperations::makeDirectory(folder(), true, &error)
                         && platform::FileOperations::replaceFileAtomically(recordPath(stored),
                                                                             data, &error, 0600);
    if (!written)
        platform::Log::error(QStringLiteral("cannot keep the record that the ticket %1 ran: %2")
                                 .arg(record.ticketPath, error.description()));
    return written;
}

void KOVA_UnfiledTickets::remove(const Record& record)
{
    const QString path = recordPath(record);
    if (!QFile::remove(path) && QFile::exists(path))
        platform::Log::error(QStringLiteral("cannot remove the record %1 that the ticket %2 ran").arg(path, record.ticketPath));
}

std::optional<KOVA_UnfiledTickets::Record> KOVA_UnfiledTickets::find(const QString& ticketPath, const QByteArray& digest)
{
    // No digest means no match: a ticket that does not read has no record.
    if (digest.isEmpty())
        return std::nullopt;
    const QString hotFolder = hotFolderOf(ticketPath);
    const QByteArray identity = ticketIdentityOf(ticketPath);
    std::optional<Record> sameName;
    // A record of the same file returns at once; otherwise the last record under the same path is
    // taken.
    for (const Record& record : all()) {
        if (record.hotFolder != hotFolder || record.digest != digest)
            continue;
        if (isSameFile(record.ticketIdentity, identity))
            return record;
        if (record.ticketPath == ticketPath)
            sameName = record;
    }
    return sameName;
}

QList<KOVA_UnfiledTickets::Record> KOVA_UnfiledTickets::all()
{
    // Never destroyed: pool workers may still look at the records while the process exits.
    static KOVA_RecordFileCache& cache = *new KOVA_RecordFileCache;
    // The cache reads only record files that are new or changed since the last look.
    return cache.records(folder(), QLatin1Char('*') + RecordExtension, &KOVA_UnfiledTickets::read);
}

QList<KOVA_UnfiledTickets::Record> KOVA_UnfiledTickets::stored(const QSet<QString>& hotFolders, QSet<QString>* unknown)
{
    QList<Record> records;
    // all() returns a copy, so locate may update a record in place.
    for (Record& record : all()) {
        if (!hotFolders.contains(record.hotFolder))
            continue;
        const QString recordedPath = record.ticketPath;
        const QByteArray recordedIdentity = record.ticketIdentity;
        switch (locate(record)) {
        // A ticket that moved is stored anew under the same key, so its record file is replaced in
        // place rather than renamed.
        case Presence::There:
            // Renamed or saved anew meanwhile: the record follows it.
            if (record.ticketPath != recordedPath || record.ticketIdentity != recordedIdentity)
                store(record);
            records.append(record);
            break;
        case Presence::Gone:
            discard(recordPath(record), QStringLiteral("its ticket %1 is gone or was written anew").arg(record.ticketPath));
            break;
        case Presence::Unknown:
            // A record whose ticket cannot be judged is neither returned nor removed; its hot
            // folder is reported to the caller.
            if (unknown)
                unknown->insert(record.hotFolder);
            break;
        }
    }
    return records;
}

// Told from the path where it can be: the looks ask this of every record, and a hot folder
// of many tickets is not listed for each.
bool KOVA_UnfiledTickets::takenOverWithItsFolder(const Record& record)
{
    const QString parent = QFileInfo(record.ticketPath).path();
    // Example: for hot folder '/h', '/h/t' is taken over, and so is '/h/x.bundle/t' when that
    // folder is a bundle; '/h/a/t' is not.
    return parent == record.hotFolder || (QFileInfo(parent).path() == record.hotFolder && KOVA_JobBundle::isJobBundle(parent));
}

void KOVA_UnfiledTickets::dropPassedOver(const QSet<QString>& enabled, QSet<QString>& logged)
{
    for (Record& record : all()) {
        const bool notEnabled = !enabled.contains(record.hotFolder);
        // Records of enabled folders that lie in place are left alone; the rest are logged once
        // per key through the caller's `logged` set.
        if (!notEnabled && takenOverWithItsFolder(record))
            continue;
        const QString key = keyOf(record);
        if (!logged.contains(key)) {
            logged.insert(key);
            platform::Log::log(QStringLiteral("the record %1 of the ticket %2 that ran is passed over: %3; it is removed once "
                                              "its folder reads and the ticket is not there")
                                   .arg(recordPath(record), record.ticketPath,
                                        notEnabled ? QStringLiteral("its hot folder %1 is not enabled").arg(record.hotFolder)
                                                   : QStringLiteral("it lies in a folder within its hot folder")));
        }
        // Only the ticket's absence is looked for here: its content is the folder's business.
        if (QFileInfo::exists(record.ticketPath))
            continue;
        // Reached only when nothing is at the recorded path.
        const Presence presence = locate(record);
        if (presence == Presence::Gone) {
            // The key is forgotten, so a record under it that appears later is logged again.
            logged.remove(key);
            discard(recordPath(record), QStringLiteral("its ticket %1 is gone").arg(record.ticketPath));
        } else if (presence == Presence::There) {
            // Renamed in its folder: the record follows it, and its folder is not listed
            // again at every look.
            store(record);
        }
    }
}

KOVA_UnfiledTickets::Presence KOVA_UnfiledTickets::locate(Record& record)
{
    // Tried in order: the recorded path, then whether the folder can be judged, then the ticket
    // under another name.
    const std::optional<Presence> atItsPath = presenceAt(record);
    if (atItsPath)
        return *atItsPath;
    // A folder that does not read, or is another folder now, says nothing of the ticket, so the
    // answer is Unknown, not Gone.
    if (!folderReads(record))
        return Presence::Unknown;
    const std::optional<QString> renamed = renamedTicket(record);
    if (!renamed)
        return Presence::Gone;
    // The file under its other name is looked at once: a second link to a ticket written
    // anew is that ticket, not a lead to follow on.
    const QString recordedPath = std::exchange(record.ticketPath, *renamed);
    // Cleared so that presenceAt reads the candidate's content instead of trusting a signature
    // taken from the other file.
    record.seenAs = {};
    if (presenceAt(record) == Presence::There)
        return Presence::There;
    // On failure the recorded path comes back, so the discard message names it.
    record.ticketPath = recordedPath;
    return Presence::Gone;
}

// The ticket at the record's path as it ran, or not readable now; none when no file there
// holds what ran.
std::optional<KOVA_UnfiledTickets::Presence> KOVA_UnfiledTickets::presenceAt(Record& record)
{
    struct stat status {};
    const int lookedAt = statusOf(record.ticketPath, status);
    if (lookedAt == 0) {
        // A signature seen earlier in this process lets an unchanged file pass without being read.
        if (!record.seenAs.isEmpty() && KOVA_FileIdentity::signatureOf(status) == record.seenAs)
            return Presence::There;
        const QByteArray digest = digestOf(record.ticketPath);
        // There but not readable now: nothing is known of it.
        if (digest.isEmpty())
            return Presence::Unknown;
        if (digest == record.digest) {
            // The signature is remembered and the identity refreshed, because a file saved anew
            // with the same content has a new identity.
            record.seenAs = KOVA_FileIdentity::signatureOf(status);
            record.ticketIdentity = ticketIdentityOf(record.ticketPath);
            return Presence::There;
        }
    } else if (lookedAt != ENOENT && lookedAt != ENOTDIR) {
        return Presence::Unknown;
    }
    return std::nullopt;
}

// The record's ticket file under another name in its hot folder: a file there, or the
// ticket of a bundle there. Files are told by their identity alone; none without one.
std::optional<QString> KOVA_UnfiledTickets::renamedTicket(const Record& record)
{
    if (record.ticketIdentity.isEmpty())
        return std::nullopt;
    // The part below the first folder within the hot folder: 't' for '/h/x.bundle/t', and empty
    // for '/h/t'. Each item of the hot folder, or that item's 't', is a candidate.
    const QString inside = record.ticketPath.mid(record.hotFolder.size() + 1).section(QLatin1Char('/'), 1);
    QDirIterator items(record.hotFolder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (items.hasNext()) {
        const QString item = QDir::cleanPath(items.next());
        const QString candidate = inside.isEmpty() ? item : item + QLatin1Char('/') + inside;
        struct stat status {};
        // Only a regular file at another path whose identity isSameFile with the recorded one is
        // taken, and the first one found wins.
        if (candidate != record.ticketPath && statusOf(candidate, status) == 0 && S_ISREG(status.st_mode)
            && isSameFile(record.ticketIdentity, ticketIdentityOf(candidate)))
            return candidate;
    }
    return std::nullopt;
}

std::optional<KOVA_UnfiledTickets::Record> KOVA_UnfiledTickets::read(const QString& path)
{
    platform::Error error;
    const std::optional<QByteArray> data = platform::BoundedFileRead::contents(path, MaximumRecordSize, &error);
    if (!data) {
        // Filed and removed by another processor meanwhile.
        if (error.domain != platform::Error::POSIXDomain || error.code != ENOENT)
            discard(path, error.description());
        return std::nullopt;
    }
    const QVariant value = platform::PropertyList::fromData(*data, &error);
    const QVariantMap contents = value.toMap();
    // Anything but a dictionary at the top gives no record.
    std::optional<Record> record = value.typeId() == QMetaType::QVariantMap ? commonFieldsOf(contents) : std::nullopt;
    // A record with a generation and no digest is of the earliest form.
    if (record && !contents.contains(DigestKey) && holdsStrings(contents, {GenerationKey}))
        return migrated(path, *record, contents.value(GenerationKey).toString().toLatin1());
    // Without these fields the digest stays empty and the record is discarded below.
    if (record && holdsStrings(contents, {FolderKey, FolderIdentityKey, DigestKey})) {
        record->hotFolder = contents.value(FolderKey).toString();
        record->folderIdentity = contents.value(FolderIdentityKey).toString().toLatin1();
        record->digest = contents.value(DigestKey).toString().toLatin1();
    }
    const bool perFile = holdsStrings(contents, {KeyKey, TicketIdentityKey});
    if (record && perFile) {
        record->key = contents.value(KeyKey).toString();
        record->ticketIdentity = contents.value(TicketIdentityKey).toString().toLatin1();
    }
    // Named by its folder and content before records were kept per ticket file.
    const bool earlierForm = record && !perFile && !record->digest.isEmpty()
                             && QFileInfo(path).fileName() == earlierKeyOf(*record) + RecordExtension;
    // A record is kept only in the earlier form, or in the per-file form with a key whose path is
    // exactly where it was found, so a record copied under another name is removed.
    if (!record || record->digest.isEmpty() || (!earlierForm && (!perFile || record->key.isEmpty() || recordPath(*record) != path))) {
        discard(path, error.isNull() ? QStringLiteral("it is not a record of a ticket") : error.description());
        return std::nullopt;
    }
    // A record naming a ticket outside its hot folder is removed before any path of it is looked
    // at.
    if (!liesIn(record->ticketPath, record->hotFolder)) {
        discard(path, QStringLiteral("its ticket %1 lies outside its hot folder %2").arg(record->ticketPath, record->hotFolder));
        return std::nullopt;
    }
    return earlierForm ? migratedPerFile(path, *record) : record;
}

std::optional<KOVA_UnfiledTickets::Record> KOVA_UnfiledTickets::migrated(const QString& path, const Record& earlier,
                                                                         const QByteArray& generation)
{
    const QString& ticketPath = earlier.ticketPath;
    // Only a ticket whose path is clean and whose generationID still equals the recorded one is
    // taken as the ticket that ran.
    const bool asItWas = !generation.isEmpty() && QDir::cleanPath(ticketPath) == ticketPath
                         && ZORVAK_Extras_NSURL::generationID(QUrl::fromLocalFile(ticketPath)) == generation;
    const QByteArray digest = asItWas ? digestOf(ticketPath) : QByteArray();
    if (digest.isEmpty()) {
        discard(path, QStringLiteral("its ticket %1 is gone or was written anew").arg(ticketPath));
        return std::nullopt;
    }
    // A fresh record with a key made from the ticket as it is now; the error and reason carry
    // over.
    Record record = ofTicket(ticketPath, digest, earlier.jobError);
    record.reason = earlier.reason;
    // Kept as it is until it can be stored anew.
    if (store(record))
        discard(path, QStringLiteral("the ticket %1 is now known by its content").arg(ticketPath));
    return record;
}

std::optional<KOVA_UnfiledTickets::Record> KOVA_UnfiledTickets::migratedPerFile(const QString& path, Record earlier)
{
    // The identity is taken only while the content still matches; otherwise it stays empty and the
    // ticket cannot be followed under another name.
    if (digestOf(earlier.ticketPath) == earlier.digest)
        earlier.ticketIdentity = ticketIdentityOf(earlier.ticketPath);
    Record record = earlier;
    // The key is empty in this form, so keyOf makes the per-file key.
    record.key = keyOf(earlier);
    // Kept as it is, under its name, until it can be stored anew.
    if (!store(record)) {
        // The key is set to the earlier name so that recordPath, and through it remove and
        // discard, reach the file where it lies.
        earlier.key = earlierKeyOf(earlier);
        return earlier;
    }
    discard(path, QStringLiteral("the record of the ticket %1 is now kept for its file").arg(earlier.ticketPath));
    return record;
}

void KOVA_UnfiledTickets::discard(const QString& path, const QString& why)
{
    platform::Log::log(QStringLiteral("removed the record %1 of a ticket that ran: %2").arg(path, why));
    platform::FileOperations::removeItem(path);
}
