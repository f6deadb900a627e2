#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

// A reader of one file format that Qt's image readers lack. Both functions
// read the primary picture of the bytes they are given (never a file by its
// name) and set `reason` when they fail; input is untrusted, so a picture
// beyond PictureLimits is refused before any pixel memory is taken.
struct PictureReader {
    // The size of the picture as it is seen (turns stored in the file applied).
    std::optional<QSize> (*uprightSize)(const QByteArray& data, QString* reason);
    // The picture upright, at full size, tagged with the colour space of its
    // pixels (which the caller converts to sRGB); null when it cannot be
    // decoded whole.
    QImage (*decode)(const QByteArray& data, QString* reason);
    // Where the format can decode at a reduced size: the picture upright, at the
    // smallest size it can be decoded at that still covers `size` (whole for an
    // empty `size`), as `decode` tags it. None for readers that decode whole only.
    QImage (*decodeCovering)(const QByteArray& data, QSize size, QString* reason) = nullptr;
};
