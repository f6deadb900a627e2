#include "core/formats/PhotoshopReader.h"

#include "core/formats/PictureLimits.h"

#include <QtEndian>

#include <cstring>
#include <vector>

namespace {

constexpr qsizetype headerBytes = 26;
constexpr quint16 iccProfileResource = 0x040F;
// The limits' side, which is also the format's own for a document (version 1).
constexpr int maxSide = PictureLimits::maxSide;
constexpr int maxLargeSide = 300000; // the format's own for a large document
constexpr int maxChannels = 56;

enum Mode : quint16 { grayscaleMode = 1, rgbMode = 3, cmykMode = 4, duotoneMode = 8 };
enum Compression : quint16 { rawCompression = 0, packBitsCompression = 1 };

struct Malformed {
    QString reason;
};

// Reads big-endian values from a byte range, refusing to pass its end.
class Cursor {
public:
    Cursor(const char* begin, const char* end)
        : m_position(begin)
        , m_end(end)
    {
    }

    const char* take(qint64 count)
    {
        if (count < 0 || count > remaining())
            throw Malformed{QStringLiteral("the document is truncated")};
        const char* start = m_position;
        m_position += count;
        return start;
    }
    quint16 u16() { return qFromBigEndian<quint16>(take(2)); }
    quint32 u32() { return qFromBigEndian<quint32>(take(4)); }
    // The next `count` bytes, passed over.
    Cursor part(qint64 count)
    {
        const char* start = take(count);
        return Cursor(start, m_position);
    }
    quint64 u64() { return qFromBigEndian<quint64>(take(8)); }
    // A section that begins with its length (of 8 bytes when `wide`).
    Cursor section(bool wide = false)
    {
        const quint64 length = wide ? u64() : u32();
        if (length > quint64(remaining()))
            throw Malformed{QStringLiteral("the document is truncated")};
        return part(qint64(length));
    }
    qint64 remaining() const { return m_end - m_position; }
    bool atEnd() const { return m_position >= m_end; }

private:
    const char* m_position;
    const char* m_end;
};

struct Header {
    bool large = false; // a large document: wider lengths, larger sides
    int channels = 0;
    QSize size;
    int depth = 0;
    quint16 mode = 0;
};

Header headerOf(Cursor& cursor)
{
    if (std::memcmp(cursor.take(4), "8BPS", 4) != 0)
        throw Malformed{QStringLiteral("not a Photoshop document")};
    const quint16 version = cursor.u16();
    if (version != 1 && version != 2)
        throw Malformed{QStringLiteral("not a Photoshop document of version 1 or 2")};
    cursor.take(6);
    Header header;
    header.large = version == 2;
    header.channels = cursor.u16();
    const quint32 height = cursor.u32();
    const quint32 width = cursor.u32();
    header.depth = cursor.u16();
    header.mode = cursor.u16();
    const quint32 largest = header.large ? maxLargeSide : maxSide;
    if (width == 0 || height == 0 || width > largest || height > largest)
        throw Malformed{QStringLiteral("a size of %1 x %2 pixels is out of range").arg(width).arg(height)};
    header.size = QSize(int(width), int(height));
    return header;
}

int colorChannelsOf(quint16 mode)
{
    switch (mode) {
    case grayscaleMode:
    case duotoneMode: return 1;
    case rgbMode: return 3;
    case cmykMode: return 4;
    default: throw Malformed{QStringLiteral("colour mode %1 is not read").arg(mode)};
    }
}

PhotoshopReader::Colors colorsOf(quint16 mode)
{
    return mode == rgbMode ? PhotoshopReader::Colors::Rgb
        : mode == cmykMode ? PhotoshopReader::Colors::Cmyk
                           : PhotoshopReader::Colors::Gray;
}

// The ICC profile among the image resources, if any.
QByteArray iccProfileIn(Cursor resources)
{
    while (!resources.atEnd()) {
        if (std::memcmp(resources.take(4), "8BIM", 4) != 0)
            throw Malformed{QStringLiteral("an image resource lacks its signature")};
        const quint16 id = resources.u16();
        const quint8 nameLength = quint8(*resources.take(1));
        resources.take(nameLength + ((nameLength + 1) % 2)); // the name, padded to an even size
        const quint32 size = resources.u32();
        const char* content = resources.take(size);
        resources.take(size % 2);
        if (id == iccProfileResource)
            return QByteArray(content, size);
    }
    return {};
}

// Unpacks one PackBits row of `packed` into exactly `row.size()` bytes.
void unpackRow(Cursor packed, std::vector<char>& row)
{
    size_t filled = 0;
    while (filled < row.size()) {
        const qint8 control = qint8(*packed.take(1));
        const size_t count = control >= 0 ? size_t(control) + 1 : size_t(1 - control);
        if (control == -128)
            continue; // no operation
        if (count > row.size() - filled)
            throw Malformed{QStringLiteral("a compressed row runs past its width")};
        if (control >= 0)
            std::memcpy(row.data() + filled, packed.take(qint64(count)), count);
        else
            std::memset(row.data() + filled, *packed.take(1), count);
        filled += count;
    }
}

// Places one row of one channel into the interleaved samples (16-bit ones in
// the machine's byte order).
void scatterRow(const std::vector<char>& row, int bytesPerSample, int channel, int channels, char* target, int width)
{
    for (int x = 0; x < width; ++x) {
        const char* sample = row.data() + size_t(x) * bytesPerSample;
        char* to = target + (qsizetype(x) * channels + channel) * bytesPerSample;
        if (bytesPerSample == 2)
            qToUnaligned(qFromBigEndian<quint16>(sample), to);
        else
            *to = *sample;
    }
}

// The planes of the composite: how they are compressed and, for PackBits,
// the stored length of every row of every channel (the extra ones too), in
// 2 bytes each (4 in a large document).
struct Planes {
    quint16 compression = rawCompression;
    Cursor rowLengths{nullptr, nullptr};
    bool wideLengths = false;

    qint64 nextRowLength() { return wideLengths ? qint64(rowLengths.u32()) : qint64(rowLengths.u16()); }
};

// Reads the compression and the row lengths, and checks that the file holds
// the bytes they promise before anything of the picture's size is allocated:
// a PackBits run of two bytes makes at most 128.
Planes planesOf(Cursor& cursor, const Header& header, int channels)
{
    Planes planes;
    planes.compression = cursor.u16();
    if (planes.compression != rawCompression && planes.compression != packBitsCompression)
        throw Malformed{QStringLiteral("compression %1 is not read").arg(planes.compression)};
    const qint64 rows = qint64(channels) * header.size.height();
    const qint64 rowBytes = qint64(header.size.width()) * (header.depth / 8);
    qint64 stored = rows * rowBytes;
    if (planes.compression == packBitsCompression) {
        planes.wideLengths = header.large;
        planes.rowLengths = cursor.part(qint64(header.channels) * header.size.height() * (header.large ? 4 : 2));
        Planes lengths = planes;
        stored = 0;
        for (qint64 row = 0; row < rows; ++row)
            stored += lengths.nextRowLength();
        if (stored * 64 < rows * rowBytes)
            throw Malformed{QStringLiteral("the compressed rows are too short for the picture")};
    }
    if (stored > cursor.remaining())
        throw Malformed{QStringLiteral("the document is truncated")};
    return planes;
}

void readPlanes(Cursor& cursor, const Header& header, Planes planes, int channels, PhotoshopReader::Composite& composite)
{
    std::vector<char> row(size_t(header.size.width()) * (header.depth / 8));
    for (int channel = 0; channel < channels; ++channel) {
        for (int y = 0; y < header.size.height(); ++y) {
            if (planes.compression == packBitsCompression)
                unpackRow(cursor.part(planes.nextRowLength()), row);
            else
                std::memcpy(row.data(), cursor.take(qint64(row.size())), row.size());
            scatterRow(row, header.depth / 8, channel, channels, composite.samples.data() + composite.bytesPerLine * y,
                       header.size.width());
        }
    }
}

} // namespace

bool PhotoshopReader::recognises(const QByteArray& data)
{
    return data.startsWith(QByteArrayLiteral("8BPS\x00\x01")) || data.startsWith(QByteArrayLiteral("8BPS\x00\x02"));
}

QSize PhotoshopReader::size(const QByteArray& data)
{
    try {
        Cursor cursor(data.constData(), data.constData() + data.size());
        return headerOf(cursor).size;
    } catch (const Malformed&) {
        return {};
    }
}

std::optional<PhotoshopReader::Composite> PhotoshopReader::read(const QByteArray& data, qint64 maxPixels, QString* reason)
{
    try {
        Cursor cursor(data.constData(), data.constData() + data.size());
        const Header header = headerOf(cursor);
        const int channels = colorChannelsOf(header.mode);
        if (header.depth != 8 && header.depth != 16)
            throw Malformed{QStringLiteral("%1-bit samples are not read").arg(header.depth)};
        if (header.channels < channels || header.channels > maxChannels)
            throw Malformed{QStringLiteral("%1 channels do not fit colour mode %2").arg(header.channels).arg(header.mode)};
        if (qint64(header.size.width()) * header.size.height() > maxPixels)
            throw Malformed{QStringLiteral("a picture of %1 x %2 pixels is too large").arg(header.size.width()).arg(header.size.height())};
        cursor.section(); // colour mode data: the duotone or palette description
        Composite composite;
        composite.iccProfile = iccProfileIn(cursor.section());
        cursor.section(header.large); // layers and masks: the composite below has them merged
        composite.size = header.size;
        composite.colors = colorsOf(header.mode);
        composite.bytesPerSample = header.depth / 8;
        composite.bytesPerLine = (qsizetype(header.size.width()) * channels * composite.bytesPerSample + 3) & ~qsizetype(3);
        const Planes planes = planesOf(cursor, header, channels);
        composite.samples = QByteArray(composite.bytesPerLine * header.size.height(), Qt::Uninitialized);
        readPlanes(cursor, header, planes, channels, composite);
        return composite;
    } catch (const Malformed& malformed) {
        *reason = malformed.reason;
    } catch (const std::bad_alloc&) {
        *reason = QStringLiteral("no memory for the picture");
    }
    return std::nullopt;
}
