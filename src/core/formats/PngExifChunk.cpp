/*
 * Rebuilds a PNG with the given Exif placed in an eXIf chunk right after IHDR, copying every other
 * chunk unchanged and dropping any eXIf already present. Chunks are walked by their stated
 * lengths. Input that does not start with the PNG signature, has a chunk running past the end,
 * lacks IHDR or leaves trailing bytes gives none.
 */
#include "core/formats/PngExifChunk.h"

#include <QtEndian>

#include <zlib.h>

namespace {

const QByteArray signature("\x89PNG\r\n\x1A\n", 8);
constexpr qsizetype chunkOverhead = 12; // length, type and CRC

// The CRC of a chunk: zlib's CRC-32, over its type and data.
quint32 checksum(const QByteArray& bytes)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}

QByteArray chunk(const QByteArray& type, const QByteArray& data)
{
    // The 4-byte length comes first; the CRC covers the type and data only, not the length.
    QByteArray out(4, '\0');
    qToBigEndian(quint32(data.size()), out.data());
    const QByteArray typed = type + data;
    out.append(typed);
    char crc[4];
    qToBigEndian(checksum(typed), crc);
    return out.append(crc, 4);
}

} // namespace

std::optional<QByteArray> PngExifChunk::withExif(const QByteArray& png, const QByteArray& exif)
{
    if (!png.startsWith(signature))
        return std::nullopt;
    QByteArray out = signature;
    qsizetype position = signature.size();
    bool placed = false;
    // The loop stops once fewer than 12 bytes are left, which the end check below then refuses.
    while (position + chunkOverhead <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + position);
        // The loop guarantees at least 12 bytes from `position`, so this subtraction is never
        // negative; with 100 bytes at position 8, at most 80 data bytes fit.
        if (length > quint32(png.size() - position - chunkOverhead))
            return std::nullopt;
        const qsizetype size = chunkOverhead + qsizetype(length);
        const QByteArray type = png.mid(position + 4, 4);
        if (type != "eXIf")
            out.append(png.constData() + position, size);
        // `placed` keeps a second IHDR from adding a second eXIf chunk.
        if (type == "IHDR" && !placed) {
            out.append(chunk("eXIf", exif));
            placed = true;
        }
        position += size;
    }
    if (!placed || position != png.size())
        return std::nullopt;
    return out;
}
