#pragma once

#include "core/image/PixelScaler.h"

#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QRectF>
#include <QSize>

// Draws a part of a picture whose decoder hands out rows, top to bottom, in
// the rows' own colours: the rows are gathered in bands, each band is brought
// into sRGB as the whole picture would be (through the file's ICC profile with
// ColorProfileConverter, else through the colour space its reader states) and
// into the canvas's 4-byte layout (premultiplied when the rows have alpha), and
// its rows are fed to a PixelScaler. So only the drawn picture and a band of
// rows are held, never the whole source picture, and the result matches the
// whole picture decoded, converted and scaled by PixelScaler.
class DrawnRowScaler {
public:
    // `part` of a picture of `pictureSize` at `drawnSize`, from rows of `rowFormat`
    // (RGBA8888, RGBX8888, RGBA64 or RGBX64, not premultiplied) whose colours the
    // ICC `profile` describes or, without one, `colorSpace` (sRGB when not valid).
    DrawnRowScaler(QSize pictureSize, const QRectF& part, QSize drawnSize, QImage::Format rowFormat, const QByteArray& profile,
                   const QColorSpace& colorSpace);

    // The rows the drawing reads (none when first is above last).
    int firstRow() const { return m_scaler.firstRow(); }
    int lastRow() const { return m_scaler.lastRow(); }
    // Takes row `y` (the picture's width of `rowFormat`); rows not read are passed over.
    void addRow(int y, const uchar* pixels);
    // The drawn picture in sRGB once its rows are in, marked as ColorProfileConverter
    // marks a picture whose profile could not be used; null when rows are missing
    // or there was no memory for it.
    QImage result();

private:
    void scaleBand();

    QByteArray m_profile;
    QColorSpace m_colorSpace;
    QImage m_band; // rows gathered for converting, from m_bandTop
    int m_bandTop = 0;
    int m_bandRows = 0;
    bool m_unusableProfile = false;
    PixelScaler m_scaler;
};
