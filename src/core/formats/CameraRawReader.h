#pragma once

#include "core/formats/PictureReader.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

// Camera raw files (DNG and the makers' own) through LibRaw, developed at full
// size with the camera's white balance into sRGB and turned as the camera
// held it; never the small preview the file embeds. The sensor's dimensions
// are checked before the raw data is unpacked. Thread-safe: every call has a
// processor of its own.
class CameraRawReader {
public:
    CameraRawReader() = delete;

    // Whether LibRaw takes `data` for a raw file it can develop (TIFF-built
    // files are raw or plain TIFF; only this tells them apart).
    static bool identifies(const QByteArray& data);

    static std::optional<QSize> uprightSize(const QByteArray& data, QString* reason);
    static QImage decode(const QByteArray& data, QString* reason);
    static constexpr PictureReader reader{&uprightSize, &decode};
};
