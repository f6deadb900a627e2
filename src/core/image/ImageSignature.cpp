#include "core/image/ImageSignature.h"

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
    if (data.startsWith("\xFF\xD8\xFF"))
        return QByteArrayLiteral("jpeg");
    if (data.startsWith("\x89PNG\r\n\x1A\n"))
        return QByteArrayLiteral("png");
    return {};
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
