#pragma once

#include "core/image/ImageSignature.h"

#include <QList>

// The decoder's life: it loads everything it reads with, confines itself,
// answers the one question that comes on its socket about the bytes that come
// with it, and ends.
namespace DecoderService {

// The descriptor the decoder's socket is on when it starts.
constexpr int socketDescriptor = 3;

// Runs the decoder with the readers of `signatures`; the exit status.
int run(const QList<ImageSignature::Signature>& signatures);

} // namespace DecoderService
