/*
 * Parses a JPEG 2000 CIELab colour box into per-component scales and offsets and an optional
 * illuminant white, then maps a pixel's stored samples to L*a*b* under D50. A Jpeg2000Lab comes
 * only from fromColourBox, and labOf then uses what it set.
 */
#include "core/formats/Jpeg2000Lab.h"

#include <QtEndian>

#include <algorithm>

namespace {

constexpr quint32 cielabSpace = 14;
constexpr quint32 d50 = 0x00443530;          // "D50"
constexpr quint32 colourTemperature = 0x4354; // "CT", the temperature in the low half
// The method (1: enumerated), precedence and approximation, then the space; the
// fields after it, when there (ranges, offsets, illuminant), make it 35 bytes.
constexpr qsizetype enumeratedBytes = 7;
constexpr qsizetype statedFieldsBytes = 35;

quint32 wordAt(const QByteArray& box, qsizetype at)
{
    return qFromBigEndian<quint32>(box.constData() + at);
}

// The colour temperature of the illuminants a colour box names; 0 for D50, none for others.
std::optional<double> temperatureOf(quint32 illuminant)
{
    switch (illuminant) {
    case d50: return 0.0;
    case 0x00443535: return 5503.0; // D55
    case 0x00443635: return 6504.0; // D65
    case 0x00443735: return 7504.0; // D75
    default: break;
    }
    // Any other word is accepted only with the temperature marker in its high half and a low half
    // of 4000 to 25000 kelvin.
    const double kelvin = illuminant & 0xFFFF;
    if (illuminant >> 16 == colourTemperature && kelvin >= 4000 && kelvin <= 25000)
        return kelvin;
    return std::nullopt;
}

} // namespace

bool Jpeg2000Lab::isLab(const QByteArray& colourBox)
{
    return colourBox.size() >= enumeratedBytes && colourBox[0] == 1 && wordAt(colourBox, 3) == cielabSpace;
}

std::optional<Jpeg2000Lab> Jpeg2000Lab::fromColourBox(const QByteArray& colourBox, const std::array<int, 3>& precisions, QString* reason)
{
    if (std::any_of(precisions.begin(), precisions.end(), [](int bits) { return bits < 3 || bits > 16; })) {
        *reason = QStringLiteral("CIELab samples of fewer than 3 bits are not converted");
        return std::nullopt;
    }
    // Only a box of exactly 35 bytes is read as stating its fields; any other size takes the
    // default ranges, offsets and D50.
    const bool stated = colourBox.size() == statedFieldsBytes;
    const std::optional<double> temperature = temperatureOf(stated ? wordAt(colourBox, 31) : d50);
    if (!temperature) {
        *reason = QStringLiteral("its CIELab colours are under an illuminant that is not converted");
        return std::nullopt;
    }
    Jpeg2000Lab lab;
    std::array<double, 3> ranges{100, 170, 200};
    // With 8-bit components the default offsets are 0, 128 and 64 + 32 = 96, and ranges 100, 170
    // and 200 give scales of 100/255, 170/255 and 200/255; the 3-bit minimum keeps the shift by
    // precision minus 3 non-negative.
    lab.m_offset = {0, double(1 << (precisions[1] - 1)), double((1 << (precisions[2] - 2)) + (1 << (precisions[2] - 3)))};
    if (stated) {
        ranges = {double(wordAt(colourBox, 7)), double(wordAt(colourBox, 15)), double(wordAt(colourBox, 23))};
        lab.m_offset = {double(wordAt(colourBox, 11)), double(wordAt(colourBox, 19)), double(wordAt(colourBox, 27))};
    }
    for (int c = 0; c < 3; ++c)
        lab.m_scale[c] = ranges[c] / double((qint64(1) << precisions[c]) - 1);
    // A temperature of 0 stands for D50, so m_white stays empty and labOf does no adaptation.
    if (*temperature > 0) {
        cmsCIExyY white;
        cmsWhitePointFromTemp(&white, *temperature);
        cmsCIEXYZ whiteXYZ;
        cmsxyY2XYZ(&whiteXYZ, &white);
        lab.m_white = whiteXYZ;
    }
    return lab;
}

std::array<double, 3> Jpeg2000Lab::labOf(const std::array<qint64, 3>& stored) const
{
    cmsCIELab lab{m_scale[0] * (stored[0] - m_offset[0]), m_scale[1] * (stored[1] - m_offset[1]), m_scale[2] * (stored[2] - m_offset[2])};
    // Under another illuminant, the L*a*b* goes to XYZ against that white, is adapted to D50, and
    // returns to L*a*b* relative to D50.
    if (m_white) {
        cmsCIEXYZ xyz;
        cmsLab2XYZ(&*m_white, &xyz, &lab);
        cmsCIEXYZ adapted;
        cmsAdaptToIlluminant(&adapted, &*m_white, cmsD50_XYZ(), &xyz);
        cmsXYZ2Lab(cmsD50_XYZ(), &lab, &adapted);
    }
    return {lab.L, lab.a, lab.b};
}
