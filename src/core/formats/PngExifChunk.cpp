#include "core/formats/PngExifChunk.h"

#include <QtEndian>

#include <array>

namespace {

const QByteArray signature("\x89PNG\r\n\x1A\n", 8);
constexpr qsizetype chunkOverhead = 12; // length, type and CRC

// CRC-32 of ISO 3309, over a chunk's type and data.
quint32 crc32(const QByteArray& bytes)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> entries{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes)
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

QByteArray chunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray out(4, '\0');
    qToBigEndian(quint32(data.size()), out.data());
    const QByteArray typed = type + data;
    out.append(typed);
    char crc[4];
    qToBigEndian(crc32(typed), crc);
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
    while (position + chunkOverhead <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + position);
        if (length > quint32(png.size() - position - chunkOverhead))
            return std::nullopt;
        const qsizetype size = chunkOverhead + qsizetype(length);
        const QByteArray type = png.mid(position + 4, 4);
        if (type != "eXIf")
            out.append(png.constData() + position, size);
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
