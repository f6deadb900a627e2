/*
 * Holds an ICC profile's bytes along with its colour model, whether it supports perceptual output,
 * and whether it is the built-in sRGB space, and turns sRGB pictures into that profile's samples
 * with Little CMS. fromICCData reads the model and output support once; sRGB() builds one shared
 * instance from a generated sRGB profile. renderSamples writes three-channel samples into a
 * caller's buffer in the given SampleLayout, and convertedFromSRGB returns a QImage in a chosen
 * format. Both reopen the profile from the stored bytes on each call and first bring the picture
 * to premultiplied RGBA of 8 or 16 bits per channel.
 */
#include "printing/raster/ZORVAK_ColorSpace.h"

#include "core/formats/LcmsHandles.h"

#include <lcms2.h>

namespace {

using LcmsHandles::Profile;
using LcmsHandles::Transform;

Profile openProfile(const QByteArray& iccData)
{
    return Profile(cmsOpenProfileFromMem(iccData.constData(), cmsUInt32Number(iccData.size())));
}

QByteArray sRGBProfileData()
{
    const Profile profile(cmsCreate_sRGBProfile());
    // The first save, with a null buffer, only asks for the size; the second fills an array of
    // that size. A profile that cannot be made or measured gives empty data.
    cmsUInt32Number size = 0;
    if (!profile || !cmsSaveProfileToMem(profile.get(), nullptr, &size))
        return {};
    QByteArray data(qsizetype(size), '\0');
    cmsSaveProfileToMem(profile.get(), data.data(), &size);
    return data;
}

ZORVAK_ColorSpace::Model modelOf(cmsColorSpaceSignature signature)
{
    using Model = ZORVAK_ColorSpace::Model;
    switch (signature) {
    case cmsSigGrayData: return Model::Monochrome;
    case cmsSigRgbData: return Model::RGB;
    case cmsSigCmykData: return Model::CMYK;
    case cmsSigLabData: return Model::Lab;
    case cmsSigXYZData: return Model::XYZ;
    // A space of five or more channels, such as a six-ink one, counts as DeviceN.
    default: return cmsChannelsOf(signature) > 4 ? Model::DeviceN : Model::Unknown;
    }
}

bool isDeep(QImage::Format format)
{
    // A 64-bit RGBA64 picture counts as deep; a 32-bit RGBA8888 one does not.
    return QImage::toPixelFormat(format).bitsPerPixel() > 32;
}

// The working pixels of `picture` as premultiplied RGBA of its depth.
QImage workingPixels(const QImage& picture)
{
    // RGBA order in 8 or 16 bits matches the TYPE_RGBA_8 and TYPE_RGBA_16 inputs the transforms
    // are given.
    const QImage::Format format = isDeep(picture.format()) ? QImage::Format_RGBA64_Premultiplied : QImage::Format_RGBA8888_Premultiplied;
    return picture.format() == format ? picture : picture.convertToFormat(format);
}

// The premultiplied samples of `working` with the fourth made opaque, as `format`
// (of the same depth) takes them: what rendering over black gives.
QImage opaqueCopy(const QImage& working, QImage::Format format)
{
    // Reinterpreting relabels the copied bytes without converting them; only when the format is
    // refused is a real conversion made.
    QImage result = working.copy();
    if (!result.reinterpretAsFormat(format))
        return working.convertToFormat(format);
    for (int y = 0; y < result.height(); ++y) {
        // Sample 3 of each 4 is the alpha; making it full keeps the premultiplied colour, which
        // equals the colour drawn over black.
        if (isDeep(format)) {
            auto* pixel = reinterpret_cast<quint16*>(result.scanLine(y));
            for (int x = 0; x < result.width(); ++x)
                pixel[x * 4 + 3] = 0xFFFF;
        } else {
            uchar* pixel = result.scanLine(y);
            for (int x = 0; x < result.width(); ++x)
                pixel[x * 4 + 3] = 0xFF;
        }
    }
    return result;
}

} // namespace

ZORVAK_ColorSpace::ZORVAK_ColorSpace(QByteArray iccData, Model model, bool producesOutput, bool isSRGB)
    : m_iccData(std::move(iccData))
    , m_model(model)
    , m_producesOutput(producesOutput)
    , m_isSRGB(isSRGB)
{
}

std::shared_ptr<const ZORVAK_ColorSpace> ZORVAK_ColorSpace::sRGB()
{
    // Built on the first call and shared by every later one.
    static const std::shared_ptr<const ZORVAK_ColorSpace> space(new ZORVAK_ColorSpace(sRGBProfileData(), Model::RGB, true, true));
    return space;
}

std::shared_ptr<const ZORVAK_ColorSpace> ZORVAK_ColorSpace::fromICCData(const QByteArray& iccData)
{
    const Profile profile = openProfile(iccData);
    if (!profile)
        return nullptr;
    const Model model = modelOf(cmsGetColorSpace(profile.get()));
    // Output support is judged for the perceptual intent, the one both conversions use.
    const bool producesOutput = cmsIsIntentSupported(profile.get(), INTENT_PERCEPTUAL, LCMS_USED_AS_OUTPUT);
    // A space read from ICC data is never marked sRGB, so its conversions always run through a
    // transform.
    return std::shared_ptr<const ZORVAK_ColorSpace>(new ZORVAK_ColorSpace(iccData, model, producesOutput, false));
}

bool ZORVAK_ColorSpace::renderSamples(const QImage& picture, const SampleLayout& layout, char* samples) const
{
    const QImage working = workingPixels(picture);
    const Profile source(cmsCreate_sRGBProfile());
    const Profile destination = openProfile(m_iccData);
    if (!source || !destination)
        return false;
    // Any depth other than 16 is written one byte per sample.
    const size_t bytes = layout.bitsPerComponent == 16 ? 2 : 1;
    // Yellow, magenta, cyan are the inverted samples in the reverse order.
    const cmsUInt32Number output = COLORSPACE_SH(PT_RGB) | CHANNELS_SH(3) | BYTES_SH(bytes) | PLANAR_SH(layout.planar ? 1 : 0)
                                   | DOSWAP_SH(layout.cmy ? 1 : 0) | FLAVOR_SH(layout.cmy ? 1 : 0);
    // The alpha is an extra channel the transform skips, so the premultiplied colour is converted
    // as it stands.
    const cmsUInt32Number input = isDeep(working.format()) ? TYPE_RGBA_16 : TYPE_RGBA_8;
    const Transform transform(cmsCreateTransform(source.get(), input, destination.get(), output, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE));
    if (!transform)
        return false;
    const size_t width = size_t(working.width());
    // For 1000 pixels at 16 bits, interleaved rows take 1000 x 2 x 3 = 6000 bytes; planar rows
    // take 2000, with each plane rowBytes x height apart. The caller's buffer must hold three
    // times rowBytes x height.
    const size_t rowBytes = width * bytes * (layout.planar ? 1 : 3);
    cmsDoTransformLineStride(transform.get(), working.constBits(), samples, cmsUInt32Number(width), cmsUInt32Number(working.height()),
                             cmsUInt32Number(working.bytesPerLine()), cmsUInt32Number(rowBytes), 0,
                             cmsUInt32Number(rowBytes * size_t(working.height())));
    return true;
}

QImage ZORVAK_ColorSpace::convertedFromSRGB(const QImage& picture, QImage::Format format) const
{
    const QImage working = workingPixels(picture);
    const bool deep = isDeep(working.format());
    const bool grey = m_model == Model::Monochrome;
    // sRGB to sRGB needs no transform, only an opaque alpha.
    if (m_isSRGB && !grey)
        return opaqueCopy(working, format);
    QImage result(working.size(), format);
    if (result.isNull())
        return {};
    result.fill(Qt::white); // the skipped fourth sample stays opaque
    const Profile source(cmsCreate_sRGBProfile());
    const Profile destination = openProfile(m_iccData);
    if (!source || !destination)
        return {};
    const cmsUInt32Number input = deep ? TYPE_RGBA_16 : TYPE_RGBA_8;
    // Grey output writes one channel per pixel, so the result reads right only when format is a
    // greyscale format of the picture's depth.
    const cmsUInt32Number output = grey ? (deep ? TYPE_GRAY_16 : TYPE_GRAY_8) : (deep ? TYPE_RGBA_16 : TYPE_RGBA_8);
    const Transform transform(cmsCreateTransform(source.get(), input, destination.get(), output, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE));
    if (!transform)
        return {};
    // Both images are interleaved, so the plane strides are zero.
    cmsDoTransformLineStride(transform.get(), working.constBits(), result.bits(), cmsUInt32Number(working.width()),
                             cmsUInt32Number(working.height()), cmsUInt32Number(working.bytesPerLine()),
                             cmsUInt32Number(result.bytesPerLine()), 0, 0);
    return result;
}
