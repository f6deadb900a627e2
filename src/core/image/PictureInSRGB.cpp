/*
 * Brings a picture Qt decoded into sRGB, preferring the ICC profile read from the file's bytes
 * over the colour space Qt attached, and logs when a profile proved unusable.
 */
#include "core/image/PictureInSRGB.h"

#include "core/formats/ColorProfileConverter.h"
#include "core/formats/EmbeddedIccProfile.h"
#include "platform/Log.h"

#include <QColorSpace>
#include <QFileInfo>

QImage PictureInSRGB::of(QImage decoded, const QByteArray& data)
{
    const QByteArray profile = EmbeddedIccProfile::in(data);
    if (!profile.isEmpty())
        return ColorProfileConverter::toSRGB(decoded, profile);
    const QColorSpace sRGB(QColorSpace::SRgb);
    // Without a valid colour space, or already in sRGB, the pixels stay as they are and are only
    // labelled sRGB.
    if (decoded.colorSpace().isValid() && decoded.colorSpace() != sRGB)
        decoded.convertToColorSpace(sRGB);
    decoded.setColorSpace(sRGB);
    return decoded;
}

void PictureInSRGB::logUnusableProfile(const QImage& image, const QString& origin)
{
    if (ColorProfileConverter::hasUnusableProfile(image))
        platform::Log::log(QStringLiteral("the profile of %1 cannot be used: printed as sRGB").arg(QFileInfo(origin).fileName()));
}
