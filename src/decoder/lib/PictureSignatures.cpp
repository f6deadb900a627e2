#include "decoder/lib/PictureSignatures.h"

#include "core/formats/CameraRawReader.h"
#include "core/formats/HeifCodec.h"
#include "core/formats/Jpeg2000Reader.h"
#include "core/formats/PhotoshopReader.h"
#include "core/formats/TiffDirectories.h"
#include "core/formats/TiffReader.h"
#include "core/image/PhotoshopPicture.h"

#include <libheif/heif.h>

#include <algorithm>
#include <array>
#include <climits>

namespace PictureSignatures {
namespace {

// Whether the "ftyp" box of an ISO media file lists `brand` as compatible.
bool hasBrand(const QByteArray& data, const char* brand)
{
    return heif_has_compatible_brand(reinterpret_cast<const uint8_t*>(data.constData()), int(std::min<qsizetype>(data.size(), INT_MAX)), brand) == 1;
}

// libheif tells the files it reads by their major brand; a file of another major
// brand is HEIF (or AVIF) still when it lists a brand of theirs as compatible,
// unless it is a Canon raw file, which is built alike.
bool isHeif(const QByteArray& data)
{
    static const std::array<const char*, 10> brands{"heic", "heix", "heim", "heis", "hevc", "hevx", "avif", "avis", "mif1", "msf1"};
    const heif_filetype_result type = heif_check_filetype(reinterpret_cast<const uint8_t*>(data.constData()), int(std::min<qsizetype>(data.size(), INT_MAX)));
    if (type == heif_filetype_no || hasBrand(data, "crx "))
        return false;
    return type == heif_filetype_yes_supported || std::any_of(brands.begin(), brands.end(), [&](const char* brand) { return hasBrand(data, brand); });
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
    return hasBrand(data, "crx ") || data.mid(6, 8) == "HEAPCCDR"
        || std::any_of(starts.begin(), starts.end(), [&](const QByteArray& start) { return data.startsWith(start); });
}

// DNG and most makers' raw files are TIFF inside. A TIFF-built file whose directories
// point past its end goes to the raw reader too, which refuses it, naming why, before
// any library reads it.
bool isTiffRaw(const QByteArray& data)
{
    return TiffDirectories::isTiffBuilt(data) && (!TiffDirectories::entriesLieInside(data) || CameraRawReader::identifies(data));
}

// TIFF that is not camera raw (asked after the raw signatures), BigTIFF included.
bool isTiff(const QByteArray& data)
{
    return TiffDirectories::isTiffBuilt(data) || data.startsWith(QByteArrayLiteral("II+\0")) || data.startsWith(QByteArrayLiteral("MM\0+"));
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
        {&isTiff, &TiffReader::reader},
    };
}

} // namespace PictureSignatures
