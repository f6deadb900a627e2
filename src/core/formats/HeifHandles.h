#pragma once

#include "core/formats/ReleasedBy.h"

#include <QString>

#include <libheif/heif.h>

#include <memory>

// libheif's objects, each released by its own function, for the reader and the encoder.
namespace HeifHandles {

using Context = std::unique_ptr<heif_context, ReleasedBy<&heif_context_free>>;
using Handle = std::unique_ptr<heif_image_handle, ReleasedBy<&heif_image_handle_release>>;
using Image = std::unique_ptr<heif_image, ReleasedBy<&heif_image_release>>;
using Nclx = std::unique_ptr<heif_color_profile_nclx, ReleasedBy<&heif_nclx_color_profile_free>>;

// Whether `error` is none; else its message is the `reason`.
inline bool succeeded(const heif_error& error, QString* reason)
{
    if (error.code == heif_error_Ok)
        return true;
    *reason = QString::fromUtf8(error.message);
    return false;
}

} // namespace HeifHandles
