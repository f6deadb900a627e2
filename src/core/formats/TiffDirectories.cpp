#include "core/formats/TiffDirectories.h"

#include <QHash>
#include <QList>
#include <QSet>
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
    bool startsWithJpeg(qint64 offset) const { return m_data.mid(offset, 2) == "\xFF\xD8"; }

private:
    const QByteArray& m_data;
    bool m_littleEndian;
};

// The most directories a file may have for its check to finish: real raw files have a
// handful. A file that has more is refused rather than read unchecked.
constexpr qint64 maxDirectories = 64;

// The walk over the directories: each one once, however often it is pointed at.
class DirectoryWalk {
public:
    explicit DirectoryWalk(const QByteArray& data) : m_bytes(data) { m_pending.append(m_bytes.at(4, 4)); }

    bool entriesLieInside()
    {
        while (!m_pending.isEmpty()) {
            const qint64 directory = m_pending.takeFirst();
            if (m_visited.contains(directory))
                continue;
            if (m_visited.size() == maxDirectories || !directoryLiesInside(directory))
                return false;
            m_visited.insert(directory);
        }
        return true;
    }

private:
    bool directoryLiesInside(qint64 directory)
    {
        const qint64 count = m_bytes.at(directory, 2);
        if (directory == 0 || directory + 2 + count * 12 + 4 > m_bytes.size())
            return false;
        QHash<quint32, qint64> entries; // by tag
        for (qint64 entry = directory + 2; entry < directory + 2 + count * 12; entry += 12) {
            if (!entryLiesInside(entry))
                return false;
            entries.insert(m_bytes.at(entry, 2), entry);
        }
        const qint64 compression = entries.value(0x103, -1);
        const bool jpeg = compression >= 0 && value(compression, 0) == 7;
        if (!piecesLieInside(entries.value(0x111, -1), entries.value(0x117, -1), jpeg) // strips
            || !piecesLieInside(entries.value(0x144, -1), entries.value(0x145, -1), jpeg)) // tiles
            return false;
        if (const qint64 next = m_bytes.at(directory + 2 + count * 12, 4))
            m_pending.append(next);
        return true;
    }

    // The value `index` of the SHORT or LONG values of the entry at `entry`.
    qint64 value(qint64 entry, qint64 index) const
    {
        const int size = m_bytes.at(entry + 2, 2) == 3 ? 2 : 4;
        const bool inline_ = m_bytes.at(entry + 4, 4) * size <= 4;
        return m_bytes.at((inline_ ? entry + 8 : m_bytes.at(entry + 8, 4)) + index * size, size);
    }

    // Whether the pieces of the picture (strips or tiles) whose offsets and byte counts the
    // entries at `offsets` and `counts` list lie inside the file (a file whose data was cut
    // away says where it was) and, being `jpeg`, each begin as JPEG data does (LibRaw takes
    // a lossless JPEG piece that does not for one it need not decode, and leaves its
    // pixels as it found the memory).
    bool piecesLieInside(qint64 offsets, qint64 counts, bool jpeg) const
    {
        if (offsets < 0 || counts < 0)
            return true;
        const qint64 pieces = std::min(m_bytes.at(offsets + 4, 4), m_bytes.at(counts + 4, 4));
        for (qint64 piece = 0; piece < pieces; ++piece) {
            const qint64 offset = value(offsets, piece), count = value(counts, piece);
            if (offset + count > m_bytes.size() || (jpeg && count > 0 && !m_bytes.startsWithJpeg(offset)))
                return false;
        }
        return true;
    }

    // Whether the entry's values lie inside the file; the directories it points at are
    // walked later. More of them than the walk may visit refuse the file at once.
    bool entryLiesInside(qint64 entry)
    {
        const quint32 type = m_bytes.at(entry + 2, 2);
        const qint64 count = m_bytes.at(entry + 4, 4);
        const qint64 length = count * ("11124811248484"[type < 14 ? type : 0] - '0');
        const qint64 offset = m_bytes.at(entry + 8, 4);
        if (length > 4 && offset + length > m_bytes.size())
            return false;
        const quint32 tag = m_bytes.at(entry, 2);
        if (tag != 0x14A && tag != 0x8769) // sub-directories, EXIF
            return true;
        if (count > maxDirectories)
            return false;
        for (qint64 each = 0; each < count; ++each)
            m_pending.append(length > 4 ? m_bytes.at(offset + 4 * each, 4) : offset);
        return true;
    }

    const TiffBytes m_bytes;
    QList<qint64> m_pending;
    QSet<qint64> m_visited;
};

} // namespace

bool TiffDirectories::isTiffBuilt(const QByteArray& data)
{
    return data.startsWith(QByteArrayLiteral("II*\0")) || data.startsWith(QByteArrayLiteral("MM\0*"));
}

QList<qint64> TiffDirectories::structuresIn(const QByteArray& data)
{
    const auto bigEndianAt = [&data](qint64 at) { return at + 4 <= data.size() ? qFromBigEndian<quint32>(data.constData() + at) : 0; };
    QList<qint64> starts;
    if (data.startsWith("FUJIFILM")) {
        starts = {bigEndianAt(100), bigEndianAt(84) + 12}; // the raw data's, the preview's EXIF
    } else if (data.startsWith(QByteArrayLiteral("\0MRM"))) {
        const qint64 end = std::min<qint64>(bigEndianAt(4) + 8, data.size());
        for (qint64 block = 8; block + 8 <= end; block += 8 + bigEndianAt(block + 4)) {
            if (data.mid(block, 4) == QByteArrayLiteral("\0TTW"))
                starts.append(block + 8);
        }
    } else if (data.mid(6, 8) != "HEAPCCDR") { // Canon's CRW is not TIFF-built
        starts = {0};
    }
    starts.removeIf([&data](qint64 start) {
        const QByteArray order = data.mid(start, 2);
        return order != "II" && order != "MM";
    });
    return starts;
}

bool TiffDirectories::entriesLieInside(const QByteArray& data, qint64 start)
{
    return DirectoryWalk(QByteArray::fromRawData(data.constData() + start, data.size() - start)).entriesLieInside();
}
