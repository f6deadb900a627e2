/*
 * Finds the ICC profile a PNG, WebP or TIFF file carries by walking the file's own chunk or
 * directory structure, checking each length against the data's end. PNG's iCCP profile is
 * zlib-compressed and inflated here; WebP's and TIFF's are returned as stored. Every path answers
 * an empty array for a missing, malformed or oversized profile.
 */
#include "core/formats/EmbeddedIccProfile.h"

#include <QtEndian>

#include <zlib.h>

#include <algorithm>

namespace {

const QByteArray pngSignature = QByteArrayLiteral("\x89PNG\r\n\x1a\n");

// The profile zlib-compressed in `compressed`, inflated to at most the bound.
QByteArray inflated(QByteArrayView compressed)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return {};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = uInt(compressed.size());
    QByteArray profile;
    int result = Z_OK;
    // The buffer starts at 64 KiB and doubles up to the bound; a stream unfinished at the bound,
    // or whose input runs out, never reaches Z_STREAM_END and yields nothing.
    while (result == Z_OK && profile.size() < EmbeddedIccProfile::maxProfileBytes) {
        const qsizetype filled = profile.size();
        profile.resize(std::min(EmbeddedIccProfile::maxProfileBytes, std::max<qsizetype>(filled * 2, 64 << 10)));
        stream.next_out = reinterpret_cast<Bytef*>(profile.data() + filled);
        stream.avail_out = uInt(profile.size() - filled);
        result = inflate(&stream, Z_NO_FLUSH);
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END)
        return {};
    profile.truncate(qsizetype(stream.total_out));
    return profile;
}

// The iCCP chunk's profile: a name ended by a zero byte, the compression method (0), the compressed profile.
QByteArray pngProfile(const QByteArray& data)
{
    // Each chunk is 4 length bytes, 4 type bytes, its content and a 4-byte CRC, hence 12 bytes
    // beyond the content.
    for (qsizetype at = pngSignature.size(); at + 12 <= data.size();) {
        const quint32 length = qFromBigEndian<quint32>(data.constData() + at);
        const QByteArrayView type(data.constData() + at + 4, 4);
        // The profile must precede the image data, so reaching IDAT or IEND ends the search.
        if (length > quint32(data.size() - at - 12) || type == "IDAT" || type == "IEND")
            return {};
        const QByteArrayView content(data.constData() + at + 8, qsizetype(length));
        if (type == "iCCP") {
            const qsizetype nameEnd = content.indexOf('\0');
            // The method byte after the name must be 0 (deflate); anything else answers no
            // profile.
            return nameEnd < 0 || nameEnd + 2 > content.size() || content[nameEnd + 1] != 0 ? QByteArray()
                                                                                            : inflated(content.sliced(nameEnd + 2));
        }
        at += 12 + qsizetype(length);
    }
    return {};
}

// The ICCP chunk of a WebP's RIFF container, as it is stored.
QByteArray webpProfile(const QByteArray& data)
{
    // Chunks start after the 12-byte RIFF header; each has a 4-byte FourCC and a little-endian
    // 4-byte size.
    for (qsizetype at = 12; at + 8 <= data.size();) {
        const quint32 length = qFromLittleEndian<quint32>(data.constData() + at + 4);
        if (length > quint32(data.size() - at - 8))
            return {};
        if (QByteArrayView(data.constData() + at, 4) == "ICCP")
            return length <= quint32(EmbeddedIccProfile::maxProfileBytes) ? data.mid(at + 8, qsizetype(length)) : QByteArray();
        // Odd-sized chunks carry one padding byte, so a 13-byte chunk advances 8 + 13 + 1 = 22.
        at += 8 + qsizetype(length) + (length & 1);
    }
    return {};
}

// The ICC profile tag of a TIFF's first directory, as it is stored.
QByteArray tiffProfile(const QByteArray& data)
{
    constexpr quint16 iccProfileTag = 34675;
    const bool little = data.startsWith("II");
    const auto number = [&data, little](qint64 at, int bytes) -> qint64 {
        // Out-of-range reads give -1, so a bad directory offset makes the entry count -1 and the
        // loop never runs.
        if (at < 0 || at + bytes > data.size())
            return -1;
        const char* where = data.constData() + at;
        return bytes == 2 ? (little ? qFromLittleEndian<quint16>(where) : qFromBigEndian<quint16>(where))
                          : qint64(little ? qFromLittleEndian<quint32>(where) : qFromBigEndian<quint32>(where));
    };
    const qint64 directory = number(4, 4);
    const qint64 entries = number(directory, 2);
    for (qint64 entry = 0; entry < entries; ++entry) {
        const qint64 at = directory + 2 + entry * 12;
        if (number(at, 2) != iccProfileTag)
            continue;
        const qint64 length = number(at + 4, 4);
        // A value of 4 bytes or fewer sits in the entry's own value field instead of at an offset.
        const qint64 offset = length > 4 ? number(at + 8, 4) : at + 8;
        const bool inside = length > 0 && length <= EmbeddedIccProfile::maxProfileBytes && offset >= 0 && offset + length <= data.size();
        return inside ? data.mid(offset, length) : QByteArray();
    }
    return {};
}

} // namespace

QByteArray EmbeddedIccProfile::in(const QByteArray& data)
{
    if (data.startsWith(pngSignature))
        return pngProfile(data);
    if (data.startsWith("RIFF") && data.mid(8, 4) == "WEBP")
        return webpProfile(data);
    if (data.startsWith(QByteArrayLiteral("II*\0")) || data.startsWith(QByteArrayLiteral("MM\0*")))
        return tiffProfile(data);
    return {};
}
