#pragma once

#include <QByteArray>
#include <QString>

#include <lcms2.h>

#include <array>
#include <optional>

// The CIELab encoding of a JPEG 2000 file's enumerated colour space: each
// component's range and offset, and the illuminant, as its colour box states
// them (or their defaults, when it states none). Turns stored samples into
// L*a*b* under D50, adapting other illuminants.
class Jpeg2000Lab {
public:
    // Whether the content of a colour box names the CIELab colour space.
    static bool isLab(const QByteArray& colourBox);
    // The encoding a CIELab colour box states for components of `precisions`
    // bits; none, with `reason` set, for an illuminant this does not know or
    // samples of fewer than 3 bits.
    static std::optional<Jpeg2000Lab> fromColourBox(const QByteArray& colourBox, const std::array<int, 3>& precisions, QString* reason);

    // L*, a* and b* under D50 of the three stored (unsigned) samples of a pixel.
    std::array<double, 3> labOf(const std::array<qint64, 3>& stored) const;

private:
    std::array<double, 3> m_scale{};  // range over the largest stored value
    std::array<double, 3> m_offset{}; // in stored values
    std::optional<cmsCIEXYZ> m_white; // the illuminant's white, when it is not D50
};
