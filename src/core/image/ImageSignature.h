#pragma once

#include "core/formats/PictureReader.h"

#include <QByteArray>
#include <QList>

class QImageReader;

// What the first bytes of image data say about its format.
namespace ImageSignature {

// The image format for the formats a rendering meets most whose signature is
// certain (JPEG, PNG); empty for any other.
QByteArray format(const QByteArray& data);

// Has `reader` read `data` as the format its signature names, where it names
// one, with no search by content: Qt's reader, though told the format, would
// otherwise load the image format plugins one after another until one says it
// reads that format, and with each the libraries it needs.
void setFormat(QImageReader& reader, const QByteArray& data);

// A format Qt's readers lack, told by its bytes, and its reader.
struct Signature {
    bool (*matches)(const QByteArray& data);
    const PictureReader* reader;
};

// Makes `signatures` the formats reader() tells, asked in their order. The
// decoder installs its readers at its start, before any picture is read; a
// process that installs none has every such format read by the decoder.
void install(const QList<Signature>& signatures);

// The reader of the formats Qt's readers lack or read too loosely (HEIF,
// Photoshop, JPEG 2000, camera raw, TIFF), chosen by the data's signature and
// never by a file's extension; none for data that Qt's readers take, or where
// none are installed.
const PictureReader* reader(const QByteArray& data);

} // namespace ImageSignature
