#include "core/formats/TiffDirectories.h"

#include <QList>
#include <QtEndian>

#include <algorithm>

namespace {

// Reads the unsigned integers of a TIFF-built file in its byte order; 0 past the end.
class TiffBytes {
public:
    explicit TiffBytes(const QByteArray& data) : m_data(data), m_littleEndian(data.startsWith("II")) {}
    quint32 at(qint64 offset, int bytes) const
    {
        if (offset < 0 || offset + bytes > m_data.size())
            return 0;
        const auto* from = reinterpret_cast<const uchar*>(m_data.constData()) + offset;
        if (bytes == 2)
            return m_littleEndian ? qFromLittleEndian<quint16>(from) : qFromBigEndian<quint16>(from);
        return m_littleEndian ? qFromLittleEndian<quint32>(from) : qFromBigEndian<quint32>(from);
    }
    qint64 size() const { return m_data.size(); }

private:
    const QByteArray& m_data;
    bool m_littleEndian;
};

} // namespace

bool TiffDirectories::isTiffBuilt(const QByteArray& data)
{
    return data.startsWith(QByteArrayLiteral("II*\0")) || data.startsWith(QByteArrayLiteral("MM\0*"));
}

bool TiffDirectories::entriesLieInside(const QByteArray& data)
{
    const TiffBytes bytes(data);
    constexpr qint64 maxDirectories = 64;
    QList<qint64> pending{bytes.at(4, 4)};
    for (qint64 visited = 0; !pending.isEmpty() && visited < maxDirectories; ++visited) {
        const qint64 directory = pending.takeFirst();
        const qint64 count = bytes.at(directory, 2);
        if (directory == 0 || directory + 2 + count * 12 + 4 > bytes.size())
            return false;
        for (qint64 entry = directory + 2; entry < directory + 2 + count * 12; entry += 12) {
            const quint32 type = bytes.at(entry + 2, 2);
            const qint64 length = qint64(bytes.at(entry + 4, 4)) * ("11124811248484"[type < 14 ? type : 0] - '0');
            const qint64 offset = bytes.at(entry + 8, 4);
            if (length > 4 && offset + length > bytes.size())
                return false;
            const quint32 tag = bytes.at(entry, 2);
            if (tag != 0x14A && tag != 0x8769) // sub-directories, EXIF
                continue;
            const qint64 directories = std::min<qint64>(bytes.at(entry + 4, 4), maxDirectories - pending.size());
            for (qint64 each = 0; each < directories; ++each)
                pending.append(length > 4 ? bytes.at(offset + 4 * each, 4) : offset);
        }
        if (const qint64 next = bytes.at(directory + 2 + count * 12, 4))
            pending.append(next);
    }
    return true;
}
