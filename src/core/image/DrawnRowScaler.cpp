/*
 * Collects a picture's rows as they arrive, converts them to sRGB in bands of up to 32, and feeds
 * them in the canvas's layout to m_scaler, whose result becomes the drawn picture. Only rows from
 * firstRow() to lastRow() are kept. Rows are numbered by the order they arrive, from firstRow()
 * on, so they must come in order, each once. A colour profile, when one is given, takes precedence
 * over the colour space, and an unusable profile marks the result.
 */
#include "core/image/DrawnRowScaler.h"

#include "core/formats/ColorProfileConverter.h"

#include <algorithm>
#include <cstring>

namespace {

// Rows converted at once: enough that the converter's set-up costs little, few
// enough that a band of the widest rows (30000 pixels of 8 bytes) stays small.
constexpr int bandRows = 32;

QImage::Format canvasFormat(QImage::Format rowFormat)
{
    // Rows with alpha go to premultiplied RGBA; all others go to RGBX, which keeps the same
    // four-byte layout.
    return QImage::toPixelFormat(rowFormat).alphaUsage() == QPixelFormat::UsesAlpha ? QImage::Format_RGBA8888_Premultiplied
                                                                                      : QImage::Format_RGBX8888;
}

} // namespace

DrawnRowScaler::DrawnRowScaler(QSize pictureSize, const QRectF& part, QSize drawnSize, QImage::Format rowFormat,
                               const QByteArray& profile, const QColorSpace& colorSpace)
    : m_profile(profile)
    , m_colorSpace(colorSpace)
    , m_scaler(pictureSize, part, drawnSize, canvasFormat(rowFormat))
{
    // For example, rows 10 to 74 make 65 rows, so the band holds 32. It is then scaled after rows
    // 41 and 73, and once more at row 74 with a single row.
    const int rows = std::clamp(lastRow() - firstRow() + 1, 0, bandRows);
    if (rows > 0)
        m_band = QImage(pictureSize.width(), rows, rowFormat);
    m_bandTop = firstRow();
}

void DrawnRowScaler::addRow(int y, const uchar* pixels)
{
    // A null band means no rows fall in range, so nothing is kept.
    if (y < firstRow() || y > lastRow() || m_band.isNull())
        return;
    std::memcpy(m_band.scanLine(m_bandRows++), pixels, size_t(m_band.bytesPerLine()));
    if (m_bandRows == m_band.height() || y == lastRow())
        scaleBand();
}

// The rows gathered so far in sRGB and the canvas's layout, into the scaling.
void DrawnRowScaler::scaleBand()
{
    // A band that is only partly filled is cut down to its filled rows, so no stale rows reach the
    // scaling.
    QImage rows = m_bandRows == m_band.height() ? m_band : m_band.copy(0, 0, m_band.width(), m_bandRows);
    // Chosen from the band's own format, rowFormat, before any conversion, so it matches the
    // format m_scaler was built with.
    const QImage::Format format = canvasFormat(rows.format());
    if (!m_profile.isEmpty()) {
        rows = ColorProfileConverter::toSRGB(rows, m_profile);
        m_unusableProfile = m_unusableProfile || ColorProfileConverter::hasUnusableProfile(rows);
    } else if (m_colorSpace.isValid() && m_colorSpace != QColorSpace(QColorSpace::SRgb)) {
        rows.setColorSpace(m_colorSpace);
        rows.convertToColorSpace(QColorSpace::SRgb);
    }
    rows.convertTo(format);
    for (int row = 0; row < rows.height(); ++row)
        m_scaler.addRow(m_bandTop + row, rows.constScanLine(row));
    // The next band's first row follows on directly from this one's last row.
    m_bandTop += m_bandRows;
    m_bandRows = 0;
}

QImage DrawnRowScaler::result()
{
    // The band is not needed after the last rows, so its memory is released before the result is
    // built.
    m_band = QImage();
    QImage drawn = m_scaler.result();
    // Every band was brought to sRGB, or was left as it came when untagged or already in sRGB, so
    // the result is tagged sRGB.
    drawn.setColorSpace(QColorSpace::SRgb);
    if (m_unusableProfile && !drawn.isNull())
        drawn.setText(QString::fromLatin1(ColorProfileConverter::unusableProfileKey), QStringLiteral("1"));
    return drawn;
}
