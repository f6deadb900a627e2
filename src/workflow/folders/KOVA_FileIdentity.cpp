#include "workflow/folders/KOVA_FileIdentity.h"

#include <QFile>

#include <sys/stat.h>

QByteArray KOVA_FileIdentity::of(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? of(status) : QByteArray();
}

QByteArray KOVA_FileIdentity::of(const struct stat& status)
{
    return QByteArray::number(quint64(status.st_dev)) + ':' + QByteArray::number(quint64(status.st_ino));
}
