/*
 * Builds byte strings that identify a file by its device and inode, and a longer signature that
 * adds its size and its modification and change times. Every field is written as a decimal number,
 * and the fields are joined by colons. It also tells whether a file was modified too recently for
 * a later change to be sure to alter its times.
 */
#include "workflow/folders/KOVA_FileIdentity.h"

#include <QFile>

#include <sys/stat.h>

#include <chrono>
#include <ctime>

namespace {

// Longer than the clock tick of any local file system's time stamps.
constexpr std::chrono::seconds coarseStampTick{2};

std::chrono::nanoseconds sinceEpoch(const struct timespec& time)
{
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

} // namespace

QByteArray KOVA_FileIdentity::of(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? of(status) : QByteArray();
}

QByteArray KOVA_FileIdentity::of(const struct stat& status)
{
    return QByteArray::number(quint64(status.st_dev)) + ':' + QByteArray::number(quint64(status.st_ino));
}

QByteArray KOVA_FileIdentity::signatureOf(const struct stat& status)
{
    return of(status) + ':' + QByteArray::number(qint64(status.st_size)) + ':'
           + QByteArray::number(qint64(status.st_mtim.tv_sec)) + '.' + QByteArray::number(qint64(status.st_mtim.tv_nsec))
           + ':' + QByteArray::number(qint64(status.st_ctim.tv_sec)) + '.' + QByteArray::number(qint64(status.st_ctim.tv_nsec));
}

bool KOVA_FileIdentity::mayChangeUnseen(const struct stat& status)
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // For example, a file modified 1.5 s ago gives true and one modified 2 s ago gives false. A
    // modification time ahead of the clock gives a negative difference and so also true.
    return sinceEpoch(now) - sinceEpoch(status.st_mtim) < coarseStampTick;
}
