#include "core/image/ImageSignature.h"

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
    for (const Signature& signature : installed()) {
        if (signature.matches(data))
            return signature.reader;
    }
    return nullptr;
}

} // namespace ImageSignature
