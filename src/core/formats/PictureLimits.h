#pragma once

#include <QSize>
#include <QString>

// The largest picture any decoder hands out: a side and an area. The canvas
// takes its limits from here, so a picture that decodes always fits a canvas.
namespace PictureLimits {

constexpr int maxSide = 30000;
constexpr qint64 maxPixels = 250'000'000;

// True when a picture of `size` has sides above 0 and stays within the limits.
constexpr bool isAcceptable(QSize size)
{
    return size.width() > 0 && size.height() > 0 && size.width() <= maxSide && size.height() <= maxSide
        && qint64(size.width()) * size.height() <= maxPixels;
}

// isAcceptable(), with `reason` set when not.
inline bool isAcceptable(QSize size, QString* reason)
{
    if (isAcceptable(size))
        return true;
    *reason = QStringLiteral("picture too large (%1 x %2 pixels)").arg(size.width()).arg(size.height());
    return false;
}

} // namespace PictureLimits
