#pragma once

#include "core/image/PixelScaler.h"

#include <QColorSpace>
#include <QColorTransform>
#include <QImage>
#include <QRectF>
#include <QSize>

#include <optional>

// Draws a part of a picture whose decoder hands out rows, top to bottom, in
// the rows' own colours: each row is converted to sRGB and to the canvas's
// 4-byte layout (premultiplied when the rows have alpha) and fed to a
// PixelScaler, so that only the drawn picture and a few rows are held, never
// the whole source picture. The result matches the whole picture decoded,
// converted and scaled by PixelScaler.
class DrawnRowScaler {
public:
    // `part` of a picture of `pictureSize` at `drawnSize`, from rows of `rowFormat`
    // (RGBA8888, RGBX8888, RGBA64 or RGBX64, not premultiplied) in `colorSpace`
    // (sRGB when not valid).
    DrawnRowScaler(QSize pictureSize, const QRectF& part, QSize drawnSize, QImage::Format rowFormat, const QColorSpace& colorSpace);

    // The rows the drawing reads (none when first is above last).
    int firstRow() const { return m_scaler.firstRow(); }
    int lastRow() const { return m_scaler.lastRow(); }
    // Takes row `y` (the picture's width of `rowFormat`); rows not read are passed over.
    void addRow(int y, const uchar* pixels);
    // The drawn picture in sRGB once its rows are in; null when rows are missing or
    // there was no memory for it.
    QImage result();

private:
    QImage::Format m_rowFormat;
    QImage::Format m_canvasFormat;
    int m_width;
    std::optional<QColorTransform> m_toSRGB;
    PixelScaler m_scaler;
};
