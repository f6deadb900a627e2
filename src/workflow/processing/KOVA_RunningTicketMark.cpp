/*
 * Keeps, in folder(), one mark per ticket path and content, named by a SHA-256 key of both. begin
 * writes a hidden '.<key>.ended' file holding the count plus one and a '<key>.plist' mark holding
 * the count, then arms platform::FatalSignalRename to rename the first over the second. end
 * disarms it and removes both files. fatalEndings, asked before a run, removes leftover '.ended'
 * files, reads every mark, discards those that do not read or whose ticket is gone, and returns
 * the count in the mark named for this ticket. Each run is expected to call fatalEndings, then
 * begin, then end.
 */
#include "workflow/processing/KOVA_RunningTicketMark.h"

#include "platform/Log.h"
#include "platform/files/BoundedFileRead.h"
#include "platform/files/FileOperations.h"
#include "platform/files/StandardPaths.h"
#include "platform/plist/PropertyList.h"
#include "platform/process/FatalSignalRename.h"
#include "workflow/processing/KOVA_UnfiledTickets.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace {

const QString TicketKey = QStringLiteral("ticket");
const QString DigestKey = QStringLiteral("digest");
const QString FatalEndingsKey = QStringLiteral("fatalEndings");
const QString MarkExtension = QStringLiteral(".plist");
// The mark one fault later, renamed over the mark should the process end by one.
const QString EndedExtension = QStringLiteral(".ended");

QString markName(const QString& key)
{
    return key + MarkExtension;
}

QString endedName(const QString& key)
{
    // The leading dot hides it, and its extension keeps it out of the '*.plist' listing in
    // fatalEndings.
    return QLatin1Char('.') + key + EndedExtension;
}

QByteArray markData(const QString& ticketPath, const QByteArray& digest, int fatalEndings, platform::Error* error)
{
    // The count is stored as qint64, the type readFatalEndings requires of it.
    const QVariantMap contents{
        {TicketKey, ticketPath},
        {DigestKey, QString::fromLatin1(digest)},
        {FatalEndingsKey, qint64(fatalEndings)},
    };
    return platform::PropertyList::toData(contents, platform::PropertyList::Format::XML, error);
}

bool writeMark(const QString& path, const QString& ticketPath, const QByteArray& digest, int fatalEndings,
               platform::Error* error)
{
    const QByteArray data = markData(ticketPath, digest, fatalEndings, error);
    // Empty data counts as failure, and nothing is written.
    return !data.isEmpty() && platform::FileOperations::replaceFileAtomically(path, data, error, 0600);
}

// Gone: not there in a folder that reads, or there with other content. A ticket that
// cannot be looked at now keeps its mark.
bool isGone(const QString& ticketPath, const QByteArray& digest)
{
    struct stat status {};
    // Only a missing file or a missing path component counts as gone; any other failure, such as
    // no permission, keeps the mark.
    if (::stat(QFile::encodeName(ticketPath).constData(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    const QByteArray now = KOVA_UnfiledTickets::digestOf(ticketPath);
    // An unreadable ticket gives an empty digest, which also keeps the mark.
    return !now.isEmpty() && now != digest;
}

} // namespace

QString KOVA_RunningTicketMark::folder()
{
    return platform::StandardPaths::path(platform::StandardPaths::Folder::Library) + QStringLiteral("/KOVA/Running Tickets");
}

QString KOVA_RunningTicketMark::keyOf(const QString& ticketPath, const QByteArray& digest)
{
    // The NUL keeps path and digest apart in the hashed bytes; the key is 64 hex digits.
    const QByteArray fields = ticketPath.toUtf8() + '\0' + digest;
    return QString::fromLatin1(QCryptographicHash::hash(fields, QCryptographicHash::Sha256).toHex());
}

int KOVA_RunningTicketMark::fatalEndings(const QString& ticketPath, const QByteArray& digest)
{
    const QDir marks(folder());
    // Left by a process that ended otherwise than by a fault, or by an end that failed.
    for (const QString& name : marks.entryList({QLatin1Char('*') + EndedExtension}, QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(marks.filePath(name));
    int ended = 0;
    // Every mark is read, so marks of other tickets are cleaned up here too; only the one named
    // for this ticket's key is counted.
    for (const QString& name : marks.entryList({QLatin1Char('*') + MarkExtension}, QDir::Files | QDir::Hidden | QDir::System)) {
        const int endings = readFatalEndings(marks.filePath(name), ticketPath, digest);
        // Discarded marks give -1, and a zero count changes nothing.
        if (endings > 0 && name == markName(keyOf(ticketPath, digest)))
            ended = endings;
    }
    return ended;
}

int KOVA_RunningTicketMark::readFatalEndings(const QString& path, const QString& ticketPath, const QByteArray& digest)
{
    platform::Error error;
    const std::optional<QByteArray> data = platform::BoundedFileRead::contents(path, MaximumMarkSize, &error);
    if (!data) {
        discard(path, error.description());
        return -1;
    }
    const QVariantMap contents = platform::PropertyList::fromData(*data, &error).toMap();
    const QString markedTicket = contents.value(TicketKey).toString();
    const QByteArray markedDigest = contents.value(DigestKey).toString().toLatin1();
    const qint64 endings = contents.value(FatalEndingsKey).toLongLong();
    // A mark must hold the three typed fields and a count not below zero, and it must be named for
    // the key of its own contents, so a mark renamed or copied under another key is discarded.
    if (contents.value(TicketKey).typeId() != QMetaType::QString || contents.value(DigestKey).typeId() != QMetaType::QString
        || contents.value(FatalEndingsKey).typeId() != QMetaType::LongLong || endings < 0
        || QFileInfo(path).fileName() != markName(keyOf(markedTicket, markedDigest))) {
        discard(path, error.isNull() ? QStringLiteral("it is not a mark of a ticket") : error.description());
        return -1;
    }
    // The ticket about to run is there as marked.
    if (markedTicket == ticketPath && markedDigest == digest)
        return int(std::min<qint64>(endings, FatalEndingsToFail));
    if (isGone(markedTicket, markedDigest)) {
        discard(path, QStringLiteral("its ticket %1 is gone or was written anew").arg(markedTicket));
        return -1;
    }
    // A mark of another ticket that is still there is kept, with its count, for that ticket's next
    // run.
    return int(std::min<qint64>(endings, FatalEndingsToFail));
}

bool KOVA_RunningTicketMark::begin(const QString& ticketPath, const QByteArray& digest, int fatalEndings)
{
    if (digest.isEmpty())
        return false;
    const QString key = keyOf(ticketPath, digest);
    const QDir marks(folder());
    platform::Error error;
    // The '.ended' file is written before the mark, so by the time of arming the rename has its
    // source. Example: after one fault, fatalEndings is 1, so the '.ended' file holds 2 and the
    // mark holds 1; a further fault renames 2 into place, which reaches FatalEndingsToFail.
    const bool marked = platform::FileOperations::makeDirectory(folder(), true, &error)
                        && writeMark(marks.filePath(endedName(key)), ticketPath, digest, fatalEndings + 1, &error)
                        && writeMark(marks.filePath(markName(key)), ticketPath, digest, fatalEndings, &error);
    if (!marked || !platform::FatalSignalRename::arm(folder(), endedName(key), markName(key))) {
        platform::Log::error(QStringLiteral("cannot mark the ticket %1 as running: %2; should it end KOVA, it runs again at "
                                            "every start")
                                 .arg(ticketPath, marked ? QStringLiteral("the mark cannot be armed") : error.description()));
        return false;
    }
    return true;
}

void KOVA_RunningTicketMark::end(const QString& ticketPath, const QByteArray& digest)
{
    // Disarmed first, so that a fault during the removals below cannot rename the '.ended' file
    // over a removed mark and bring the mark back.
    platform::FatalSignalRename::disarm();
    const QString key = keyOf(ticketPath, digest);
    const QDir marks(folder());
    QFile::remove(marks.filePath(endedName(key)));
    const QString mark = marks.filePath(markName(key));
    // A mark that is already missing is not an error.
    if (!QFile::remove(mark) && QFile::exists(mark))
        platform::Log::error(QStringLiteral("cannot remove the mark %1 of the ticket %2 that ran").arg(mark, ticketPath));
}

void KOVA_RunningTicketMark::discard(const QString& path, const QString& why)
{
    platform::Log::log(QStringLiteral("removed the mark %1 of a ticket that ran: %2").arg(path, why));
    platform::FileOperations::removeItem(path);
}
