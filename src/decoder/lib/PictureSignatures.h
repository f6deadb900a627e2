#pragma once

#include "core/image/ImageSignature.h"

#include <QList>

// The formats the decoder reads with a reader of its own, told by their bytes.
namespace PictureSignatures {

QList<ImageSignature::Signature> all();

} // namespace PictureSignatures
