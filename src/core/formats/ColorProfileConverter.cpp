/*
 * Converts grey, RGB, CMYK or CIELab samples to 4-byte sRGB pixels. The raw-sample toSRGB opens
 * the embedded profile only when it matches the layout's colours and builds an lcms2 transform
 * from it, or for Lab from lcms2's built-in Lab profile. It runs that transform over every row in
 * one call, and without one falls back to convertNaively. The QImage overload picks grey or RGB
 * and a matching sample format, then hands the converted bits to the raw overload.
 */
#include "core/formats/ColorProfileConverter.h"

#include "core/formats/LcmsHandles.h"

#include <QColorSpace>

#include <lcms2.h>

#include <cstring>

namespace {

using Colors = ColorProfileConverter::Colors;
using Depth = ColorProfileConverter::Depth;
using Layout = ColorProfileConverter::Layout;
using LcmsHandles::Profile;
using LcmsHandles::Transform;

// Both CMYK variants fall to the default here and in the next two switches, so InvertedCmyk is 4
// samples of CMYK data to lcms2.
int colorSamples(Colors colors)
{
    switch (colors) {
    case Colors::Gray: return 1;
    case Colors::Rgb:
    case Colors::Lab: return 3;
    default: return 4;
    }
}

cmsColorSpaceSignature signatureOf(Colors colors)
{
    switch (colors) {
    case Colors::Gray: return cmsSigGrayData;
    case Colors::Rgb: return cmsSigRgbData;
    case Colors::Lab: return cmsSigLabData;
    default: return cmsSigCmykData;
    }
}

int pixelTypeOf(Colors colors)
{
    switch (colors) {
    case Colors::Gray: return PT_GRAY;
    case Colors::Rgb: return PT_RGB;
    case Colors::Lab: return PT_Lab;
    default: return PT_CMYK;
    }
}

// lcms2's description of the samples.
cmsUInt32Number inputFormat(Layout layout)
{
    // One extra channel covers an alpha or a padding sample alike, since both follow the colours;
    // with alpha the transform's flags copy it across.
    cmsUInt32Number format = COLORSPACE_SH(pixelTypeOf(layout.colors)) | CHANNELS_SH(colorSamples(layout.colors))
        | EXTRA_SH(layout.alpha || layout.padded ? 1 : 0);
    // lcms2 reads a byte count of 0 together with the float flag as 8-byte doubles.
    if (layout.depth == Depth::LabDoubles)
        format |= FLOAT_SH(1) | BYTES_SH(0);
    else
        format |= BYTES_SH(layout.depth == Depth::Bits16 ? 2 : 1);
    // The flavour flag tells lcms2 that the maximum value means no ink, as InvertedCmyk stores it.
    if (layout.colors == Colors::InvertedCmyk)
        format |= FLAVOR_SH(1);
    return format;
}

// The profile the samples are converted from: the embedded one when lcms2 reads
// it and it describes the samples' colours; none otherwise.
Profile embeddedProfile(const QByteArray& profile, Colors colors)
{
    if (profile.isEmpty())
        return nullptr;
    Profile source(cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size())));
    // A profile for other colours than the samples' is refused, so an RGB profile on CMYK samples
    // falls back as if none were stored.
    if (!source || cmsGetColorSpace(source.get()) != signatureOf(colors))
        return nullptr;
    return source;
}

// A transform into sRGB in the intent `source` states; none when lcms2 cannot make one.
Transform transformToSRGB(const Profile& source, Layout layout)
{
    if (!source)
        return nullptr;
    const Profile sRGB(cmsCreate_sRGBProfile());
    cmsUInt32Number intent = cmsGetHeaderRenderingIntent(source.get());
    // Header intents above absolute colorimetric are not among the four lcms2 defines, so they are
    // treated as perceptual.
    if (intent > INTENT_ABSOLUTE_COLORIMETRIC)
        intent = INTENT_PERCEPTUAL;
    return Transform(cmsCreateTransform(source.get(), inputFormat(layout), sRGB.get(), TYPE_RGBA_8, intent,
                                        layout.alpha ? cmsFLAGS_COPY_ALPHA : 0));
}

// Sample `index` of the pixel at `pixel`, brought to 8 bits.
int byteAt(const uchar* pixel, int index, Depth depth)
{
    if (depth != Depth::Bits16)
        return pixel[index];
    quint16 value = 0;
    std::memcpy(&value, pixel + index * 2, 2);
    // Rounds to nearest: 65535 gives 255 and 32768 gives 128.
    return (value * 255 + 32767) / 65535;
}

// Without a profile: grey spread over the colours, RGB as it is, and for CMYK
// each ink takes its share of what the black leaves.
void convertNaively(const uchar* samples, qsizetype bytesPerLine, Layout layout, QImage& rgb)
{
    const int colors = colorSamples(layout.colors);
    const int bytes = layout.depth == Depth::Bits16 ? 2 : 1;
    const int pixelBytes = (colors + (layout.alpha || layout.padded ? 1 : 0)) * bytes;
    const bool inverted = layout.colors == Colors::InvertedCmyk;
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* in = samples + y * bytesPerLine;
        uchar* out = rgb.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x, in += pixelBytes, out += 4) {
            for (int c = 0; c < 3; ++c)
                out[c] = uchar(byteAt(in, colors == 1 ? 0 : c, layout.depth));
            if (colors == 4) {
                const int black = byteAt(in, 3, layout.depth);
                const int white = inverted ? black : 255 - black;
                for (int c = 0; c < 3; ++c)
                    out[c] = uchar((inverted ? out[c] : 255 - out[c]) * white / 255);
            }
            out[3] = layout.alpha ? uchar(byteAt(in, colors, layout.depth)) : 255;
        }
    }
}

} // namespace

QImage ColorProfileConverter::toSRGB(const void* samples, qsizetype bytesPerLine, QSize size, Layout layout, const QByteArray& profile,
                                     bool* usedProfile)
{
    // Allocated first, so lack of memory returns a null picture before any profile is opened.
    QImage rgb(size, layout.alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    if (rgb.isNull())
        return rgb;
    Transform transform = transformToSRGB(embeddedProfile(profile, layout.colors), layout);
    // Only the embedded profile counts as used; the Lab fallback below still reports false.
    const bool used = bool(transform);
    if (!transform && layout.colors == Colors::Lab)
        transform = transformToSRGB(Profile(cmsCreateLab4Profile(nullptr)), layout);
    if (transform) {
        if (!layout.alpha)
            rgb.fill(Qt::white); // the transform leaves the padding byte as it finds it
        cmsDoTransformLineStride(transform.get(), samples, rgb.bits(), cmsUInt32Number(size.width()), cmsUInt32Number(size.height()),
                                 cmsUInt32Number(bytesPerLine), cmsUInt32Number(rgb.bytesPerLine()), 0, 0);
    } else {
        convertNaively(static_cast<const uchar*>(samples), bytesPerLine, layout, rgb);
    }
    if (usedProfile)
        *usedProfile = used;
    // An empty profile is no failure, so only a stored profile that went unused marks the picture.
    if (!used && !profile.isEmpty())
        rgb.setText(QString::fromLatin1(unusableProfileKey), QStringLiteral("1"));
    rgb.setColorSpace(QColorSpace::SRgb);
    return rgb;
}

QImage ColorProfileConverter::toSRGB(const QImage& image, const QByteArray& profile, bool* usedProfile)
{
    const bool deep = image.format() == QImage::Format_Grayscale16 || image.depth() > 32;
    const std::optional<Colors> described = colorsOf(profile);
    // Grey stays grey where the profile is for grey, and is taken as RGB otherwise;
    // RGB without alpha under a grey profile is grey decoded as RGB.
    const bool grey = image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Grayscale16
        ? described != Colors::Rgb
        : described == Colors::Gray && !image.hasAlphaChannel();
    // RGB without alpha is padded, so every non-grey layout has 4 samples per pixel, matching the
    // RGBX formats chosen below.
    Layout layout{grey ? Colors::Gray : Colors::Rgb, deep ? Depth::Bits16 : Depth::Bits8, !grey && image.hasAlphaChannel(),
                  !grey && !image.hasAlphaChannel()};
    const QImage::Format format = grey ? (deep ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8)
        : layout.alpha                 ? (deep ? QImage::Format_RGBA64 : QImage::Format_RGBA8888)
                                       : (deep ? QImage::Format_RGBX64 : QImage::Format_RGBX8888);
    const QImage samples = image.convertToFormat(format);
    if (samples.isNull())
        return samples;
    return toSRGB(samples.constBits(), samples.bytesPerLine(), samples.size(), layout, profile, usedProfile);
}

bool ColorProfileConverter::hasUnusableProfile(const QImage& image)
{
    return !image.text(QString::fromLatin1(unusableProfileKey)).isEmpty();
}

std::optional<ColorProfileConverter::Colors> ColorProfileConverter::colorsOf(const QByteArray& profile)
{
    const Profile opened(profile.isEmpty() ? nullptr : cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size())));
    if (!opened)
        return std::nullopt;
    // InvertedCmyk is never returned, since it shares the CMYK signature.
    for (const Colors colors : {Colors::Gray, Colors::Rgb, Colors::Cmyk, Colors::Lab}) {
        if (cmsGetColorSpace(opened.get()) == signatureOf(colors))
            return colors;
    }
    return std::nullopt;
}
