#pragma once

#include "core/image/ImageSignature.h"

#include <QByteArray>
#include <QList>

// Readers that do, for data beginning with "KOVA-TEST <what>", what a codec a
// crafted file took over might: crash, loop, allocate without end, open a
// file to read or to write, open a socket, answer garbage or pixels that do not fit, or hand out
// memory it never set; and one that says hello on its standard error.
namespace HostileReaders {

QList<ImageSignature::Signature> all();

} // namespace HostileReaders
