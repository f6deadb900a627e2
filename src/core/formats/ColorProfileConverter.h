#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

// Brings decoded samples into sRGB through the ICC profile stored with them,
// with lcms2: whatever the profile's class (input, display, output, colour
// space) and version, in the rendering intent the profile states (perceptual
// when it states none), for grey, RGB, CMYK and CIELab samples. 16-bit samples
// are converted at 16 bits and only the result is cut to 8. Every reader of a
// picture file hands its samples and profile to this one converter.
class ColorProfileConverter {
public:
    enum class Colors {
        Gray,
        Rgb,
        Cmyk,         // 0 is no ink
        InvertedCmyk, // 255 (65535) is no ink, as Adobe applications store CMYK
        Lab,          // CIE L*a*b* under D50
    };
    enum class Depth {
        Bits8,
        Bits16,     // in the machine's byte order
        LabDoubles, // L* 0-100, a* and b* about -128-127, as doubles
    };
    struct Layout {
        Colors colors = Colors::Rgb;
        Depth depth = Depth::Bits8;
        bool alpha = false;  // one more sample, after the colour ones, that is kept as it is
        bool padded = false; // one more sample, after the colour ones, that means nothing (RGBX)
    };

    // The text key of a converted picture whose profile could not be used.
    static constexpr const char* unusableProfileKey = "kova-unusable-profile";

    // `samples` holds `size.height()` rows of `bytesPerLine` bytes. The result is
    // in 4-byte pixels (RGBX, or RGBA not premultiplied with alpha) tagged sRGB;
    // null when there is no memory for it. Without a usable `profile` (none, one
    // lcms2 cannot read, or one for other colours) grey is spread over the three
    // colours, RGB is taken as sRGB, CMYK is converted naively and CIELab as it
    // is; `usedProfile` then says false, and a profile that was there but could
    // not be used marks the picture with `unusableProfileKey`.
    static QImage toSRGB(const void* samples, qsizetype bytesPerLine, QSize size, Layout layout, const QByteArray& profile,
                         bool* usedProfile = nullptr);
    // A decoded picture (grey, RGB, 8 or 16 bits, with or without alpha) through
    // `profile`; grey pictures with an RGB profile are taken as RGB.
    static QImage toSRGB(const QImage& image, const QByteArray& profile, bool* usedProfile = nullptr);
    // The colours `profile` describes (grey, RGB, CMYK or CIELab); none when
    // lcms2 cannot read it or it describes others.
    static std::optional<Colors> colorsOf(const QByteArray& profile);
    // Whether `image` was converted without the profile it came with.
    static bool hasUnusableProfile(const QImage& image);
};
