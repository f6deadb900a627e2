#pragma once

#include <QtGlobal>

// A fresh process pays the kernel for every page the first time it touches it,
// several times what clearing the page costs later: a 12-megapixel raw photo
// touches some 200 MB while it decodes. So a decoder waiting for its question
// touches the heap its readers will take their memory from, and keeps it.
namespace HeapWarming {

// The most heap touched ahead.
constexpr qsizetype warmedBytes = qsizetype(256) << 20;

// Makes every allocation come from the one heap, which is never given back,
// and touches up to `warmedBytes` of it, stopping as soon as something comes
// to read on `socket`. Does nothing under a sanitizer, which brings its own
// allocator.
void warmWhileWaiting(int socket);

} // namespace HeapWarming
