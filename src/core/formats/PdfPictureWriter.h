#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

// Writes a picture as a PDF document of one page the size of the picture at
// its resolution (72 pixels per inch when it states none), the picture filling
// the page. Through Qt's PDF writer.
class PdfPictureWriter {
public:
    // The document; none, with `reason` set, when the picture is null or the
    // page cannot be drawn.
    static std::optional<QByteArray> encode(const QImage& image, QString* reason);
};
