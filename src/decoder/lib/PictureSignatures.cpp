#include "decoder/lib/PictureSignatures.h"

#include "core/formats/CameraRawReader.h"
#include "core/formats/HeifCodec.h"
#include "core/formats/Jpeg2000Reader.h"
#include "core/formats/PhotoshopReader.h"
#include "core/formats/TiffDirectories.h"
#include "core/image/PhotoshopPicture.h"

#include <QList>

#include <algorithm>
#include <array>

namespace PictureSignatures {
namespace {

// The brand of an ISO media file ("ftyp" box): the major one at 8, the
// compatible ones after the minor version, within the box.
bool hasBrand(const QByteArray& data, const QList<QByteArray>& brands)
{
    if (data.size() < 16 || data.mid(4, 4) != "ftyp")
        return false;
    const qint64 boxSize = (quint8(data[0]) << 24) | (quint8(data[1]) << 16) | (quint8(data[2]) << 8) | quint8(data[3]);
    const qint64 end = std::min<qint64>({boxSize, data.size(), 4096});
    for (qint64 at = 8; at + 4 <= end; at += (at == 8 ? 8 : 4)) {
        if (brands.contains(data.mid(at, 4)))
            return true;
    }
    return false;
}

bool isHeif(const QByteArray& data)
{
    static const QList<QByteArray> brands{"heic", "heix", "heim", "heis", "hevc", "hevx", "avif", "avis", "mif1", "msf1"};
    return !hasBrand(data, {"crx "}) && hasBrand(data, brands);
}

bool isJpeg2000(const QByteArray& data)
{
    return data.startsWith(QByteArrayLiteral("\0\0\0\x0CjP  \r\n\x87\n")) || data.startsWith("\xFF\x4F\xFF\x51");
}

// Raw files whose signature is their own (Canon CR3 and CRW, Fuji, Olympus,
// Panasonic, Sigma, Minolta).
bool isOwnRaw(const QByteArray& data)
{
    static const std::array<QByteArray, 7> starts{"FUJIFILMCCD-RAW", "IIRO", "IIRS", "MMOR", QByteArrayLiteral("IIU\0"), "FOVb",
                                                  QByteArrayLiteral("\0MRM")};
    return hasBrand(data, {"crx "}) || data.mid(6, 8) == "HEAPCCDR"
        || std::any_of(starts.begin(), starts.end(), [&](const QByteArray& start) { return data.startsWith(start); });
}

// DNG and most makers' raw files are TIFF inside.
bool isTiffRaw(const QByteArray& data)
{
    return TiffDirectories::isTiffBuilt(data) && CameraRawReader::identifies(data);
}

} // namespace

// The cheap checks first: telling a raw TIFF from a plain one asks LibRaw.
QList<ImageSignature::Signature> all()
{
    return {
        {&isHeif, &HeifCodec::reader},
        {&PhotoshopReader::recognises, &PhotoshopPicture::reader},
        {&isJpeg2000, &Jpeg2000Reader::reader},
        {&isOwnRaw, &CameraRawReader::reader},
        {&isTiffRaw, &CameraRawReader::reader},
    };
}

} // namespace PictureSignatures
