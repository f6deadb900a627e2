/*
 * Looks up the module's encoding function on every call and hands it the image, quality and EXIF,
 * returning none when the lookup or the encoding fails.
 */
#include "core/formats/HeifEncoder.h"

#include "platform/process/LoadableModule.h"

std::optional<QByteArray> HeifEncoder::encode(const QImage& image, int quality, const QByteArray& exif, QString* reason)
{
    const auto encodeInModule = platform::LoadableModule::functionOf<ModuleEncode>(QLatin1String(moduleFile), moduleFunction, reason);
    QByteArray file;
    if (!encodeInModule || !encodeInModule(image, quality, exif, &file, reason))
        return std::nullopt;
    return file;
}
