#pragma once

#include "core/formats/PictureLimits.h"

#include <QString>
#include <QStringList>

// What the decoder runs under once it is ready to read a picture: caps on its
// memory and processor time, Landlock keeping it to reading files beneath the
// folders it is given, and a filter of the system calls it may make (reading
// and writing its socket, memory, threads, sealed memfds for the pixels,
// opening a file to read only while Landlock is in force, ending); any other
// opening is refused and any other call ends it.
namespace DecoderConfinement {

// Room for the largest picture the limits allow at 16 bytes a pixel (a raw
// developer's working copy), and a gigabyte for the libraries and their tables.
constexpr qint64 maxMemoryBytes = PictureLimits::maxPixels * 16 + (qint64(1) << 30);
// The largest picture decoded at a slow 2.5 megapixels a second.
constexpr int maxProcessorSeconds = int(PictureLimits::maxPixels / 2'500'000);

// Confines the calling process for good, able to read beneath
// `readableFolders`; what of it the system refused (empty when it has all),
// for the log.
QString confine(const QStringList& readableFolders);

} // namespace DecoderConfinement
