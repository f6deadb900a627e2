/*
 * Tells image formats apart from the first bytes of data. format() names JPEG and PNG so Qt's
 * reader can skip its search. reader() walks the process-wide list set by install(), in order, and
 * returns the reader of the first signature that matches.
 */
#include "core/image/ImageSignature.h"

#include <QImageReader>

#include <utility>

namespace ImageSignature {
namespace {

QList<Signature>& installed()
{
    static QList<Signature> signatures;
    return signatures;
}

} // namespace

QByteArray format(const QByteArray& data)
{
    // Only these two signatures are named; any other data is left to Qt's own detection.
    if (data.startsWith("\xFF\xD8\xFF"))
        return QByteArrayLiteral("jpeg");
    if (data.startsWith("\x89PNG\r\n\x1A\n"))
        return QByteArrayLiteral("png");
    return {};
}

void setFormat(QImageReader& reader, const QByteArray& data)
{
    const QByteArray named = format(data);
    reader.setFormat(named);
    reader.setAutoDetectImageFormat(named.isEmpty());
}

void install(const QList<Signature>& signatures)
{
    installed() = signatures;
}

const PictureReader* reader(const QByteArray& data)
{
    // Read without detaching: an empty list would make itself anew in every thread.
    for (const Signature& signature : std::as_const(installed())) {
        if (signature.matches(data))
            return signature.reader;
    }
    return nullptr;
}

} // namespace ImageSignature
