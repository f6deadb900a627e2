/*
 * Keeps the records of one folder between calls to records(), under one mutex that stays held even
 * while files are read. The folder is listed again only when it is another folder, cannot be
 * looked at, has another signature, or was flagged as possibly changing unseen. listAgain then
 * keeps a file's earlier record when its signature matches and it was not flagged, and calls
 * `read` otherwise. Records come back in file-name order, which is the order of the QMap.
 */
#include "workflow/processing/KOVA_RecordFileCache.h"

#include "workflow/folders/KOVA_FileIdentity.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <algorithm>

namespace {

// The file's signature, and whether it may change unseen; none when it cannot be looked at.
std::optional<std::pair<QByteArray, bool>> lookAt(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return std::make_pair(KOVA_FileIdentity::signatureOf(status), KOVA_FileIdentity::mayChangeUnseen(status));
}

} // namespace

QList<KOVA_UnfiledTickets::Record> KOVA_RecordFileCache::records(const QString& folder, const QString& nameFilter, const Read& read)
{
    const std::lock_guard lock(m_mutex);
    const auto folderNow = lookAt(folder);
    // Example: the same folder with the same signature and no flag skips listing entirely, and the
    // cached records are returned as they are.
    if (!folderNow || folder != m_folder || folderNow->first != m_folderSignature || m_mayChangeUnseen) {
        m_folder = folder;
        m_folderSignature = folderNow ? folderNow->first : QByteArray();
        listAgain(folder, nameFilter, read);
        m_mayChangeUnseen = !folderNow || folderNow->second
                            || std::any_of(m_files.cbegin(), m_files.cend(), [](const File& file) { return file.mayChangeUnseen; });
    }
    QList<KOVA_UnfiledTickets::Record> records;
    for (const File& file : std::as_const(m_files)) {
        // A file whose read gave none stays cached, so it is not read again, but it yields no
        // record.
        if (file.record)
            records.append(*file.record);
    }
    return records;
}

void KOVA_RecordFileCache::listAgain(const QString& folder, const QString& nameFilter, const Read& read)
{
    QMap<QString, File> files;
    const QStringList names = QDir(folder).entryList({nameFilter}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        const auto now = lookAt(path);
        if (!now)
            continue;
        const auto before = m_files.constFind(name);
        if (before != m_files.cend() && before->signature == now->first && !before->mayChangeUnseen)
            files.insert(name, *before);
        else
            files.insert(name, {now->first, now->second, read(path)});
    }
    m_files = std::move(files);
}
