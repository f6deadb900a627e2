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
    // The identity with what changes whenever the file is written, replaced, renamed onto
    // or touched: its size, modification and change times.
    static QByteArray signatureOf(const struct stat& status);
    // Whether the file was modified so lately that a change made now may leave its
    // times as they are (file systems stamp changes with a coarse clock).
    static bool mayChangeUnseen(const struct stat& status);
};
