#include "core/formats/PhotoshopWriter.h"

#include "core/formats/PictureLimits.h"

#include <QColorSpace>
#include <QtEndian>

#include <cmath>

namespace {

// The limits' side, which is also the format's own for version 1.
constexpr int maxSide = PictureLimits::maxSide;
constexpr int channels = 3;
constexpr quint16 resolutionResource = 0x03ED;
constexpr quint16 iccProfileResource = 0x040F;
constexpr quint16 rgbMode = 3;
constexpr quint16 packBitsCompression = 1;

void appendU16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToBigEndian(value, bytes);
    out.append(bytes, 2);
}

void appendU32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

// One image resource: signature, id, an empty name padded to two bytes, and
// the content padded to an even size.
void appendResource(QByteArray& out, quint16 id, const QByteArray& content)
{
    out.append("8BIM", 4);
    appendU16(out, id);
    appendU16(out, 0);
    appendU32(out, quint32(content.size()));
    out.append(content);
    if (content.size() % 2)
        out.append('\0');
}

// Horizontal and vertical resolution in pixels per inch (16.16 fixed point),
// each shown in inches.
QByteArray resolutionInfo(const QImage& image)
{
    QByteArray info;
    for (const int dotsPerMeter : {image.dotsPerMeterX(), image.dotsPerMeterY()}) {
        const double perInch = dotsPerMeter > 0 ? dotsPerMeter * 0.0254 : 72.0;
        appendU32(info, quint32(std::lround(perInch * 65536.0)));
        appendU16(info, 1); // pixels per inch
        appendU16(info, 1); // sizes in inches
    }
    return info;
}

QByteArray imageResources(const QImage& image)
{
    QByteArray resources;
    appendResource(resources, resolutionResource, resolutionInfo(image));
    appendResource(resources, iccProfileResource, QColorSpace(QColorSpace::SRgb).iccProfile());
    return resources;
}

// PackBits: runs of two or more equal bytes as one repeated byte, the rest as literals.
QByteArray packed(const uchar* row, int length)
{
    QByteArray out;
    int start = 0;
    while (start < length) {
        int run = 1;
        while (start + run < length && run < 128 && row[start + run] == row[start])
            ++run;
        if (run >= 2) {
            out.append(char(1 - run));
            out.append(char(row[start]));
            start += run;
            continue;
        }
        int literal = 1;
        while (start + literal < length && literal < 128
               && !(start + literal + 1 < length && row[start + literal] == row[start + literal + 1]))
            ++literal;
        out.append(char(literal - 1));
        out.append(reinterpret_cast<const char*>(row + start), literal);
        start += literal;
    }
    return out;
}

// The planes one after the other, each row compressed, after the table of
// every row's compressed length.
QByteArray imageData(const QImage& rgb)
{
    QByteArray lengths;
    QByteArray rows;
    std::vector<uchar> plane(size_t(rgb.width()));
    for (int channel = 0; channel < channels; ++channel) {
        for (int y = 0; y < rgb.height(); ++y) {
            const uchar* line = rgb.constScanLine(y);
            for (int x = 0; x < rgb.width(); ++x)
                plane[size_t(x)] = line[x * channels + channel];
            const QByteArray row = packed(plane.data(), rgb.width());
            appendU16(lengths, quint16(row.size()));
            rows.append(row);
        }
    }
    QByteArray data;
    appendU16(data, packBitsCompression);
    return data + lengths + rows;
}

} // namespace

std::optional<QByteArray> PhotoshopWriter::encode(const QImage& image, QString* reason)
{
    if (image.isNull() || image.width() > maxSide || image.height() > maxSide) {
        *reason = QStringLiteral("a picture of %1 x %2 pixels does not fit a Photoshop document (at most %3 a side)")
                      .arg(image.width()).arg(image.height()).arg(maxSide);
        return std::nullopt;
    }
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    QByteArray document("8BPS", 4);
    appendU16(document, 1);
    document.append(6, '\0');
    appendU16(document, channels);
    appendU32(document, quint32(rgb.height()));
    appendU32(document, quint32(rgb.width()));
    appendU16(document, 8);
    appendU16(document, rgbMode);
    appendU32(document, 0); // no colour mode data
    const QByteArray resources = imageResources(image);
    appendU32(document, quint32(resources.size()));
    document.append(resources);
    appendU32(document, 0); // no layers
    document.append(imageData(rgb));
    return document;
}
