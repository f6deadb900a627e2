#pragma once

#include <QByteArray>
#include <QString>

struct stat;

// What tells a file or folder from any other: its device and inode. A folder made anew,
// or a file system mounted at its path, is another folder (every new tmpfs root has the
// same inode, on another device).
class KOVA_FileIdentity {
public:
    // Empty when the path cannot be looked at.
    static QByteArray of(const QString& path);
    static QByteArray of(const struct stat& status);
};
