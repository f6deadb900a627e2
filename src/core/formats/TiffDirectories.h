#pragma once

#include <QByteArray>
#include <QList>

// The directories of a TIFF-built file (TIFF, DNG and most makers' raw files), looked at
// before a library that trusts them reads the file.
class TiffDirectories {
public:
    TiffDirectories() = delete;

    // Whether `data` begins with a TIFF header, in either byte order.
    static bool isTiffBuilt(const QByteArray& data);
    // Where the TIFF structures that LibRaw reads in `data` begin: at 0 when `data` begins
    // with a byte order mark, whatever magic follows it (the makers' own, such as Olympus'
    // and Panasonic's, included; Canon's CRW aside), and those that Fuji's RAF and
    // Minolta's MRW files embed.
    static QList<qint64> structuresIn(const QByteArray& data);
    // Whether every entry of the directories (the chain from the header, their
    // sub-directories and EXIF directories) keeps its values inside the file. LibRaw 0.20
    // trusts these offsets, and a crafted one sends its parser astray (a crash, not an
    // error); a real raw file never points past its end, nor do its strips and tiles lie
    // past it (as they do in a file whose data was cut away), and its JPEG-compressed
    // strips and tiles hold JPEG data. Each directory is looked at once;
    // a file with more directories than the check looks at is refused.
    // The offsets of a structure that begins at `start` count from there.
    static bool entriesLieInside(const QByteArray& data, qint64 start = 0);
};
