#include "workflow/processing/KOVA_UnfiledTickets.h"

#include "core/foundation/ZORVAK_Extras_NSURL.h"
#include "platform/Log.h"
#include "platform/files/BoundedFileRead.h"
#include "platform/files/FileOperations.h"
#include "platform/files/StandardPaths.h"
#include "platform/plist/PropertyList.h"
#include "workflow/jobs/KOVA_Job.h"
#include "workflow/jobs/KOVA_JobBundle.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace {

const QString FolderKey = QStringLiteral("folder");
const QString FolderIdentityKey = QStringLiteral("folderIdentity");
const QString TicketKey = QStringLiteral("ticket");
const QString DigestKey = QStringLiteral("digest");
const QString GenerationKey = QStringLiteral("generation"); // records named by path and ctime
const QString ErrorDomainKey = QStringLiteral("errorDomain");
const QString ErrorCodeKey = QStringLiteral("errorCode");
const QString ErrorMessageKey = QStringLiteral("errorMessage");
const QString ReasonKey = QStringLiteral("reason");
const QString RecordExtension = QStringLiteral(".plist");

QVariantMap contentsOf(const KOVA_UnfiledTickets::Record& record)
{
    return {
        {FolderKey, record.hotFolder},
        {FolderIdentityKey, QString::fromLatin1(record.folderIdentity)},
        {TicketKey, record.ticketPath},
        {DigestKey, QString::fromLatin1(record.digest)},
        {ErrorDomainKey, record.jobError.domain},
        {ErrorCodeKey, record.jobError.code},
        {ErrorMessageKey, record.jobError.message},
        {ReasonKey, record.reason},
    };
}

bool holdsStrings(const QVariantMap& contents, const QStringList& keys)
{
    return std::all_of(keys.cbegin(), keys.cend(),
                       [&contents](const QString& key) { return contents.value(key).typeId() == QMetaType::QString; });
}

// The fields every record holds, with their types, or none.
std::optional<KOVA_UnfiledTickets::Record> commonFieldsOf(const QVariantMap& contents)
{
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
    if (hotFolder.isEmpty() || QDir::cleanPath(hotFolder) != hotFolder || QDir::isRelativePath(hotFolder)
        || QDir::cleanPath(ticketPath) != ticketPath || !ticketPath.startsWith(hotFolder + QLatin1Char('/')))
        return false;
    return ticketPath.mid(hotFolder.size() + 1).count(QLatin1Char('/')) <= 1;
}

// The folder as it is now: another folder made at its path, or a file system mounted there,
// is not the folder a ticket was seen in.
QByteArray identityOf(const QString& folder)
{
    struct stat status {};
    if (::stat(QFile::encodeName(folder).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return {};
    return QByteArray::number(quint64(status.st_ino));
}

// The folder reads as the one the record's ticket was seen in.
bool folderReads(const KOVA_UnfiledTickets::Record& record)
{
    const QByteArray identity = identityOf(record.hotFolder);
    return !identity.isEmpty() && (record.folderIdentity.isEmpty() || identity == record.folderIdentity)
           && QFileInfo(record.hotFolder).isReadable();
}

bool isAbsence(const platform::Error& error)
{
    return error.domain == platform::Error::POSIXDomain && (error.code == ENOENT || error.code == ENOTDIR);
}

} // namespace

QString KOVA_UnfiledTickets::folder()
{
    return platform::StandardPaths::path(platform::StandardPaths::Folder::Library) + QStringLiteral("/KOVA/Unfiled Tickets");
}

QString KOVA_UnfiledTickets::hotFolderOf(const QString& ticketPath)
{
    const QString parent = QFileInfo(QDir::cleanPath(ticketPath)).path();
    return KOVA_JobBundle::isJobBundle(parent) ? QFileInfo(parent).path() : parent;
}

QByteArray KOVA_UnfiledTickets::digestOf(const QString& ticketPath, platform::Error* error)
{
    const std::optional<QByteArray> bytes = platform::BoundedFileRead::contents(ticketPath, KOVA_Job::MaximumTicketSize, error);
    if (!bytes)
        return {};
    return QByteArray::number(bytes->size()) + ':' + QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256).toHex();
}

KOVA_UnfiledTickets::Record KOVA_UnfiledTickets::ofTicket(const QString& ticketPath, const QByteArray& digest,
                                                          const platform::Error& jobError)
{
    const QString hotFolder = hotFolderOf(ticketPath);
    return {hotFolder, ticketPath, digest, jobError, {}, identityOf(hotFolder)};
}

QString KOVA_UnfiledTickets::recordPath(const QString& hotFolder, const QByteArray& digest)
{
    const QByteArray key = hotFolder.toUtf8() + '\0' + digest;
    return folder() + QLatin1Char('/') + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex())
           + RecordExtension;
}

bool KOVA_UnfiledTickets::store(const Record& record)
{
    // A ticket gone before it was filed needs no record.
    if (record.digest.isEmpty())
        return false;
    Record stored = record;
    stored.folderIdentity = identityOf(record.hotFolder);
    platform::Error error;
    const QByteArray data = platform::PropertyList::toData(contentsOf(stored), platform::PropertyList::Format::XML, &error);
    const bool written = !data.isEmpty() && platform::FileOperations::makeDirectory(folder(), true, &error)
                         && platform::FileOperations::replaceFileAtomically(recordPath(record.hotFolder, record.digest),
                                                                             data, &error, 0600);
    if (!written)
        platform::Log::error(QStringLiteral("cannot keep the record that the ticket %1 ran: %2")
                                 .arg(record.ticketPath, error.description()));
    return written;
}

void KOVA_UnfiledTickets::remove(const Record& record)
{
    const QString path = recordPath(record.hotFolder, record.digest);
    if (!QFile::remove(path) && QFile::exists(path))
        platform::Log::error(QStringLiteral("cannot remove the record %1 that the ticket %2 ran").arg(path, record.ticketPath));
}

std::optional<KOVA_UnfiledTickets::Record> KOVA_UnfiledTickets::find(const QString& hotFolder, const QByteArray& digest)
{
    const QString path = recordPath(hotFolder, digest);
    if (digest.isEmpty() || !QFile::exists(path))
        return std::nullopt;
    return read(path);
}

QList<KOVA_UnfiledTickets::Record> KOVA_UnfiledTickets::stored(const QSet<QString>& hotFolders)
{
    QList<Record> records;
    const QStringList names = QDir(folder()).entryList({QLatin1Char('*') + RecordExtension}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const QString path = folder() + QLatin1Char('/') + name;
        std::optional<Record> record = read(path);
        if (!record || !hotFolders.contains(record->hotFolder))
            continue;
        const QString recordedPath = record->ticketPath;
        switch (locate(*record)) {
        case Presence::There:
            // Renamed meanwhile: the record follows it.
            if (record->ticketPath != recordedPath)
                store(*record);
            records.append(*record);
            break;
        case Presence::Gone:
            discard(path, QStringLiteral("its ticket %1 is gone or was written anew").arg(record->ticketPath));
            break;
        case Presence::Unknown:
            break;
        }
    }
    return records;
}

KOVA_UnfiledTickets::Presence KOVA_UnfiledTickets::locate(Record& record)
{
    platform::Error error;
    const QByteArray digest = digestOf(record.ticketPath, &error);
    if (digest == record.digest)
        return Presence::There;
    if ((digest.isEmpty() && !isAbsence(error)) || !folderReads(record))
        return Presence::Unknown;
    const std::optional<QString> renamed = renamedTicket(record);
    if (!renamed)
        return Presence::Gone;
    record.ticketPath = *renamed;
    return Presence::There;
}

// The ticket of the record's content under another name in its hot folder: a file there,
// or the ticket of a bundle there. Only files of the recorded size are read.
std::optional<QString> KOVA_UnfiledTickets::renamedTicket(const Record& record)
{
    const QString inside = record.ticketPath.mid(record.hotFolder.size() + 1).section(QLatin1Char('/'), 1);
    const qint64 size = record.digest.left(record.digest.indexOf(':')).toLongLong();
    QDirIterator items(record.hotFolder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (items.hasNext()) {
        const QString item = QDir::cleanPath(items.next());
        const QString candidate = inside.isEmpty() ? item : item + QLatin1Char('/') + inside;
        const QFileInfo ticket(candidate);
        if (candidate != record.ticketPath && ticket.isFile() && ticket.size() == size && digestOf(candidate) == record.digest)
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
    std::optional<Record> record = value.typeId() == QMetaType::QVariantMap ? commonFieldsOf(contents) : std::nullopt;
    if (record && !contents.contains(DigestKey) && holdsStrings(contents, {GenerationKey}))
        return migrated(path, *record, contents.value(GenerationKey).toString().toLatin1());
    if (record && holdsStrings(contents, {FolderKey, FolderIdentityKey, DigestKey})) {
        record->hotFolder = contents.value(FolderKey).toString();
        record->folderIdentity = contents.value(FolderIdentityKey).toString().toLatin1();
        record->digest = contents.value(DigestKey).toString().toLatin1();
    }
    if (!record || record->digest.isEmpty() || recordPath(record->hotFolder, record->digest) != path) {
        discard(path, error.isNull() ? QStringLiteral("it is not a record of a ticket") : error.description());
        return std::nullopt;
    }
    if (!liesIn(record->ticketPath, record->hotFolder)) {
        discard(path, QStringLiteral("its ticket %1 lies outside its hot folder %2").arg(record->ticketPath, record->hotFolder));
        return std::nullopt;
    }
    return record;
}

std::optional<KOVA_UnfiledTickets::Record> KOVA_UnfiledTickets::migrated(const QString& path, const Record& earlier,
                                                                         const QByteArray& generation)
{
    const QString& ticketPath = earlier.ticketPath;
    const bool asItWas = !generation.isEmpty() && QDir::cleanPath(ticketPath) == ticketPath
                         && ZORVAK_Extras_NSURL::generationID(QUrl::fromLocalFile(ticketPath)) == generation;
    const QByteArray digest = asItWas ? digestOf(ticketPath) : QByteArray();
    if (digest.isEmpty()) {
        discard(path, QStringLiteral("its ticket %1 is gone or was written anew").arg(ticketPath));
        return std::nullopt;
    }
    Record record = ofTicket(ticketPath, digest, earlier.jobError);
    record.reason = earlier.reason;
    // Kept as it is until it can be stored anew.
    if (store(record))
        discard(path, QStringLiteral("the ticket %1 is now known by its content").arg(ticketPath));
    return record;
}

void KOVA_UnfiledTickets::discard(const QString& path, const QString& why)
{
    platform::Log::log(QStringLiteral("removed the record %1 of a ticket that ran: %2").arg(path, why));
    platform::FileOperations::removeItem(path);
}
