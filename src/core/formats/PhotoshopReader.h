#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <optional>

// The flattened composite of a Photoshop document (the published format,
// version 1, and version 2, the large document, whose lengths are wider): the
// picture an editor shows with every layer merged. Grey (and duotone, whose
// composite is grey), RGB and CMYK documents of 8 or 16 bits a sample, stored
// raw or PackBits-compressed.
// Every length in the file is checked against the bytes that are there, and a
// document larger than `maxPixels` is refused before anything is allocated,
// so no file makes the reader crash, hang or allocate without bound.
class PhotoshopReader {
public:
    enum class Colors { Gray, Rgb, Cmyk };

    struct Composite {
        QSize size;
        Colors colors = Colors::Rgb;
        // Interleaved samples of 1 or 2 bytes (16-bit ones in the machine's
        // byte order), rows of `bytesPerLine` bytes (4-byte aligned). CMYK as
        // Photoshop stores it: the largest value is no ink.
        QByteArray samples;
        int bytesPerSample = 1;
        qsizetype bytesPerLine = 0;
        QByteArray iccProfile; // empty when the document embeds none
    };

    // Whether `data` begins as a Photoshop document of a version read here.
    static bool recognises(const QByteArray& data);
    // The pixel size the header states; invalid when the header is not one
    // this reader takes.
    static QSize size(const QByteArray& data);
    // The composite; none, with `reason` set, for a document that is
    // truncated, malformed, too large or of a kind not read.
    static std::optional<Composite> read(const QByteArray& data, qint64 maxPixels, QString* reason);
};
