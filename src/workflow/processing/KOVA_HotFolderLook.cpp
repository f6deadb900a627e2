#include "workflow/processing/KOVA_HotFolderLook.h"

#include "workflow/folders/KOVA_JobFolders.h"
#include "workflow/processing/KOVA_UnfiledTickets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/vfs.h>

#include <algorithm>
#include <array>

namespace {

// File systems whose changes made by other machines reach no watcher: network file
// systems, and FUSE (sshfs, and the user-space clients of SMB and cluster file systems).
constexpr std::array<unsigned long, 13> remoteTypes = {
    0x6969, // NFS
    0x517B, // SMB
    0xFF534D42, // CIFS
    0xFE534D42, // SMB2
    0x65735546, // FUSE
    0x564C, // NCP
    0x73757245, // Coda
    0x5346414F, // AFS
    0x6B414653, // kAFS
    0x00C36400, // Ceph
    0x01021997, // 9P
    0x0BD00BD0, // Lustre
    0x01161970, // GFS2
};

} // namespace

KOVA_HotFolderLook::Findings KOVA_HotFolderLook::look(const QList<std::shared_ptr<KOVA_JobFolders>>& enabled)
{
    Findings findings;
    QMap<QString, QByteArray> identities;
    for (const std::shared_ptr<KOVA_JobFolders>& folder : enabled) {
        const QString path = QDir::cleanPath(folder->jobsFolderURL().toLocalFile());
        const QByteArray identity = KOVA_UnfiledTickets::identityOf(path);
        identities.insert(path, identity);
        const auto before = m_identities.constFind(path);
        // A folder gone is watched again when it is back, not made anew in its place; and
        // one mounted over between its watcher's start and the first look is another one.
        const std::optional<QByteArray> watched = folder->configuredIdentity();
        const bool changed = (before != m_identities.cend() && *before != identity) || (watched && *watched != identity);
        if (changed && !identity.isEmpty())
            findings.appeared.append(folder);
        else if (!identity.isEmpty() && QFileInfo(path).isReadable() && (isRemote(path) || !folder->isWatching()))
            findings.unheard.append(folder);
    }
    m_identities = std::move(identities);
    return findings;
}

bool KOVA_HotFolderLook::isRemote(const QString& folder)
{
    struct statfs status {};
    if (::statfs(QFile::encodeName(folder).constData(), &status) != 0)
        return false;
    const auto type = static_cast<unsigned long>(status.f_type) & 0xFFFFFFFFUL;
    return std::find(remoteTypes.cbegin(), remoteTypes.cend(), type) != remoteTypes.cend();
}
