#include "core/image/DrawnRowScaler.h"

namespace {

bool hasAlpha(QImage::Format format)
{
    return QImage::toPixelFormat(format).alphaUsage() == QPixelFormat::UsesAlpha;
}

QImage::Format canvasFormat(QImage::Format rowFormat)
{
    return hasAlpha(rowFormat) ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBX8888;
}

std::optional<QColorTransform> transformToSRGB(const QColorSpace& colorSpace)
{
    const QColorSpace sRGB(QColorSpace::SRgb);
    if (!colorSpace.isValid() || colorSpace == sRGB)
        return std::nullopt;
    return colorSpace.transformationToColorSpace(sRGB);
}

} // namespace

DrawnRowScaler::DrawnRowScaler(QSize pictureSize, const QRectF& part, QSize drawnSize, QImage::Format rowFormat,
                               const QColorSpace& colorSpace)
    : m_rowFormat(rowFormat)
    , m_canvasFormat(canvasFormat(rowFormat))
    , m_width(pictureSize.width())
    , m_toSRGB(transformToSRGB(colorSpace))
    , m_scaler(pictureSize, part, drawnSize, m_canvasFormat)
{
}

void DrawnRowScaler::addRow(int y, const uchar* pixels)
{
    if (y < firstRow() || y > lastRow())
        return;
    const qsizetype rowBytes = qsizetype(m_width) * QImage::toPixelFormat(m_rowFormat).bitsPerPixel() / 8;
    QImage row(pixels, m_width, 1, rowBytes, m_rowFormat); // shares the pixels until changed
    if (m_toSRGB)
        row.applyColorTransform(*m_toSRGB);
    row.convertTo(m_canvasFormat);
    m_scaler.addRow(y, row.constBits());
}

QImage DrawnRowScaler::result()
{
    QImage drawn = m_scaler.result();
    drawn.setColorSpace(QColorSpace::SRgb);
    return drawn;
}
