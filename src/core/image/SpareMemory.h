#pragma once

#include <QtGlobal>

// Shared memory made ahead for the next picture handed to a decoder. The kernel
// allocates and clears fresh shared memory as it is first written, which costs
// several times the copy of the picture's bytes; so, while a decoder works on
// one picture, the thread waiting for its answer makes a memfd with its pages
// allocated for a picture as large, and the next picture is only copied in.
// A spare serves one picture only: no decoder ever sees memory another saw.
// Thread-safe.
namespace SpareMemory {

// A spare holds at most this much; a larger picture's rest is fresh memory.
constexpr qsizetype maxSpareBytes = qsizetype(64) << 20;

// An empty memfd, open to sealing, `size` bytes long: the spare when one is
// ready, else a new one; -1 (errno set) when none can be made.
int take(qsizetype size);

// Makes a spare ready for a picture of `size` bytes, unless one is.
void prepare(qsizetype size);

} // namespace SpareMemory
