#pragma once

// The ways a job bundle's picture can be reached through a symbolic link: out of the
// bundle (the picture itself, or its images folder), or to another place inside it.

#include "platform/files/BeneathFolder.h"

#include "BeneathFolderStandIns.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <stdio.h>
#include <unistd.h>

namespace kova::test {

enum class BundleLink { PictureLinkedOut, ImagesFolderLinkedOut, PictureLinkedInside, ImagesFolderLinkedInside };

inline const char* nameOf(BundleLink link)
{
    switch (link) {
    case BundleLink::PictureLinkedOut: return "picture linked out";
    case BundleLink::ImagesFolderLinkedOut: return "images folder linked out";
    case BundleLink::PictureLinkedInside: return "picture linked inside";
    case BundleLink::ImagesFolderLinkedInside: return "images folder linked inside";
    }
    return "";
}

inline bool leadsOut(BundleLink link)
{
    return link == BundleLink::PictureLinkedOut || link == BundleLink::ImagesFolderLinkedOut;
}

// A link at `at` to `target`, with the folders `at` lies in.
inline bool linkMakingFolders(const QString& target, const QString& at)
{
    return QDir().mkpath(QFileInfo(at).path()) && QFile::link(target, at);
}

// Makes `bundle`/`images`/`name` reach a picture as `link` says: the file `outside` (or
// its folder, for the images folder), or a picture inside the bundle that `write` makes,
// with its folders, at the path it is given.
inline bool layBundleLink(BundleLink link, const QString& bundle, const QString& images, const QString& name,
                          const QString& outside, const std::function<bool(const QString& path)>& write)
{
    const QString folder = bundle + QLatin1Char('/') + images;
    switch (link) {
    case BundleLink::PictureLinkedOut:
        return linkMakingFolders(outside, folder + QLatin1Char('/') + name);
    case BundleLink::ImagesFolderLinkedOut:
        return linkMakingFolders(QFileInfo(outside).path(), folder);
    case BundleLink::PictureLinkedInside:
        return write(folder + QStringLiteral("/sub/") + name) && linkMakingFolders(QStringLiteral("sub/") + name, folder + QLatin1Char('/') + name);
    case BundleLink::ImagesFolderLinkedInside:
        return write(bundle + QStringLiteral("/pictures/") + name) && linkMakingFolders(QStringLiteral("pictures"), folder);
    }
    return false;
}

// While it lives, every open of the entry `entry` (a path below the folder it is opened
// beneath, as "Images/pic.jpg") finds a link to `outside` in the file's place, swapped in
// after every look at its path and swapped back as soon as the open has answered: what a
// race with a link swapped back and forth does at its worst, made certain. Opens beneath a
// folder take the walk.
class LinkSwappedInAtTheOpen {
public:
    LinkSwappedInAtTheOpen(const QString& entry, const QString& outside)
    {
        BeneathFolderStandIns::setOpenat2([this, entry = QFile::encodeName(entry), outside = QFile::encodeName(outside)](
                                                int root, const QByteArray& relative, int flags) {
            const QString folder = QStringLiteral("/proc/self/fd/%1").arg(root);
            const QString path = folder + QLatin1Char('/') + QFile::decodeName(relative);
            const QByteArray aside = entry + ".aside";
            if (relative != entry || ::renameat(root, entry.constData(), root, aside.constData()) != 0)
                return platform::BeneathFolder::openByEntries(folder, path, flags);
            ::symlinkat(outside.constData(), root, entry.constData());
            ++m_swaps;
            const int descriptor = platform::BeneathFolder::openByEntries(folder, path, flags);
            const int kept = errno;
            ::unlinkat(root, entry.constData(), 0);
            ::renameat(root, aside.constData(), root, entry.constData());
            errno = kept;
            return descriptor;
        });
    }
    ~LinkSwappedInAtTheOpen() { BeneathFolderStandIns::setOpenat2({}); }
    LinkSwappedInAtTheOpen(const LinkSwappedInAtTheOpen&) = delete;
    LinkSwappedInAtTheOpen& operator=(const LinkSwappedInAtTheOpen&) = delete;

    // How many opens of the entry met the link.
    int swaps() const { return m_swaps; }

private:
    std::atomic<int> m_swaps{0};
};

} // namespace kova::test
