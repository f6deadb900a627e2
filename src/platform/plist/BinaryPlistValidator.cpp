/*
 * Checks a binary property list before it is parsed: the trailer's sizes and counts, every object
 * reachable from the top one, and what the list would cost once expanded into nodes. Scanner reads
 * the 32-byte trailer first, then walks the reference graph depth-first with an explicit stack of
 * frames. Each object is read through its offset-table entry and must lie between the header and
 * the offset table. Its references are visited one per loop turn. A finished object keeps its cost
 * in a per-object Visit, so an object referenced many times is charged once per reference. The
 * first failure stops the walk and leaves its message in `problem`.
 */
#include "platform/plist/BinaryPlistValidator.h"

#include "platform/plist/PropertyList.h"
#include "platform/plist/SizeBudget.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// Objects start after these 8 header bytes, and fits() rejects any offset inside them.
constexpr qint64 HeaderSize = 8;
// In the trailer, byte 6 is the offset size and byte 7 the reference size, followed by three
// 8-byte big-endian fields: the object count, the top object's index and the offset table's
// position.
constexpr qint64 TrailerSize = 32;
// Caps the object count, and with it the size of the per-object visit table, at the number of
// nodes the size budget could pay for.
constexpr quint64 MaximumObjectCount = PropertyList::MaximumSize / SizeBudget::NodeCost;

// The high nibble of an object's marker byte; the low nibble holds a size or a count.
enum ObjectType : quint8 {
    Simple = 0x0, Integer = 0x1, Real = 0x2, Date = 0x3, Data = 0x4, AsciiString = 0x5,
    Utf16String = 0x6, Uid = 0x8, Array = 0xA, Set = 0xC, Dictionary = 0xD
};

// One object's header: its kind, its text or data bytes and where its references start.
struct Object {
    quint8 type = 0;
    qint64 payloadBytes = 0;
    qint64 payloadAt = 0;
    quint64 referenceCount = 0; // dictionaries: keys, then as many values
    qint64 referencesAt = 0;
};

// Per object while walking: not yet seen, open on the walk's stack, or done with its height
// (levels of nesting below and including it) and expanded cost known.
struct Visit {
    quint16 height = 0; // 0: not seen
    bool open = false;
    qint64 cost = 0;
};

// Keeps only a reference to the bytes, so `data` must outlive the scanner.
class Scanner {
public:
    explicit Scanner(const QByteArray& data) : m_data(data) {}

    bool run()
    {
        // The trailer must be read first, because walk() relies on the object count, sizes and
        // table offset that readTrailer() sets.
        return readTrailer() && walk();
    }

    QString problem;

private:
    // One open object on the walk's stack: `next` is the index of its next reference to visit, and
    // `cost` and `height` grow as its children close.
    struct Frame {
        quint64 index;
        Object object;
        quint64 next = 0;
        qint64 cost = 0;
        quint16 height = 1;
    };

    bool fail(const QString& message)
    {
        problem = message;
        return false;
    }

    // The big-endian number of `size` bytes (1 to 8) at `at`.
    quint64 readUnsigned(qint64 at, int size) const
    {
        char bytes[8] = {};
        // Right-aligns the bytes in an 8-byte buffer so that the big-endian read gives their
        // value: with size 3, the bytes 01 02 03 read as 0x010203. Callers check the range first.
        std::memcpy(bytes + 8 - size, m_data.constData() + at, size_t(size));
        return qFromBigEndian<quint64>(bytes);
    }

    // Whether `length` bytes at `at` lie inside the object area between header and offset table.
    bool fits(qint64 at, quint64 length) const
    {
        // Example: with the table at 100, 4 bytes at 96 fit and 5 do not. Comparing `length` with
        // the distance, rather than adding it to `at`, keeps huge lengths from wrapping.
        return at >= HeaderSize && at <= m_tableOffset && length <= quint64(m_tableOffset - at);
    }

    bool readTrailer()
    {
        const qint64 size = m_data.size();
        // The minimum is 41 bytes: the header, one object byte and the trailer.
        if (size < HeaderSize + 1 + TrailerSize)
            return fail(QStringLiteral("binary property list too short"));
        const qint64 trailer = size - TrailerSize;
        m_offsetSize = quint8(m_data[trailer + 6]);
        m_referenceSize = quint8(m_data[trailer + 7]);
        m_objectCount = readUnsigned(trailer + 8, 8);
        m_topObject = readUnsigned(trailer + 16, 8);
        const quint64 tableOffset = readUnsigned(trailer + 24, 8);
        if (!isIntegerSize(m_offsetSize) || !isIntegerSize(m_referenceSize))
            return fail(QStringLiteral("binary property list has invalid offset or reference sizes"));
        // Because the top object must lie inside the table, the walk's first index into m_visits
        // is in range.
        if (m_objectCount == 0 || m_objectCount > MaximumObjectCount || m_topObject >= m_objectCount)
            return fail(QStringLiteral("binary property list has an invalid object count or top object"));
        // The offset table must start at or after the header, and all its entries must end by the
        // trailer.
        if (tableOffset < quint64(HeaderSize) || tableOffset > quint64(trailer)
            || m_objectCount * m_offsetSize > quint64(trailer) - tableOffset)
            return fail(QStringLiteral("binary property list offset table out of range"));
        m_tableOffset = qint64(tableOffset);
        // One Visit per object, all starting unseen.
        m_visits.assign(m_objectCount, Visit{});
        return true;
    }

    // Offsets and references take as many bytes as their largest value needs: a list of
    // 64 KiB to 16 MiB has three-byte offsets.
    static bool isIntegerSize(int size)
    {
        return size >= 1 && size <= 8;
    }

    static bool isPowerOfTwoSize(int size)
    {
        return size == 1 || size == 2 || size == 4 || size == 8;
    }

    // Reads the count that follows a marker: the low nibble, or an integer object after it.
    bool readCount(qint64 at, quint8 nibble, quint64* count, qint64* next)
    {
        // Example: marker 0x53 is an ASCII string of 3 characters. The bytes 0x5F 0x10 0x14 give
        // one of 20, the count being a one-byte integer object.
        if (nibble != 0xF) {
            *count = nibble;
            *next = at + 1;
            return true;
        }
        if (!fits(at + 1, 1))
            return fail(QStringLiteral("binary property list count out of range"));
        const quint8 marker = quint8(m_data[at + 1]);
        // Nibble n means 2^n bytes. Only 1, 2, 4 or 8 bytes are accepted, so readUnsigned never
        // gets more than 8.
        const int size = 1 << (marker & 0xF);
        if ((marker >> 4) != Integer || (marker & 0xF) > 3 || !fits(at + 2, size))
            return fail(QStringLiteral("binary property list has an invalid count"));
        *count = readUnsigned(at + 2, size);
        *next = at + 2 + size;
        return true;
    }

    bool readObject(quint64 index, Object* object)
    {
        // The offset-table entry for `index`; readTrailer() has checked that every entry lies
        // inside the data.
        const qint64 at = qint64(readUnsigned(m_tableOffset + qint64(index) * m_offsetSize, m_offsetSize));
        if (!fits(at, 1))
            return fail(QStringLiteral("binary property list object offset out of range"));
        const quint8 marker = quint8(m_data[at]);
        const quint8 nibble = marker & 0xF;
        object->type = marker >> 4;
        // Scalars are only checked for a known size that fits. They have no payload and no
        // references, so each costs NodeCost alone.
        switch (object->type) {
        case Simple:
            return nibble == 0x8 || nibble == 0x9 ? true : fail(QStringLiteral("binary property list has an unsupported simple object"));
        case Integer:
            // Integers of 1, 2, 4, 8 or 16 bytes.
            return nibble <= 4 && fits(at + 1, 1u << nibble) ? true : fail(QStringLiteral("binary property list has an invalid integer"));
        case Real:
            return (nibble == 2 || nibble == 3) && fits(at + 1, 1u << nibble) ? true : fail(QStringLiteral("binary property list has an invalid real"));
        case Date:
            return nibble == 3 && fits(at + 1, 8) ? true : fail(QStringLiteral("binary property list has an invalid date"));
        case Uid:
            // A UID takes nibble + 1 bytes, which must be 1, 2, 4 or 8.
            return isPowerOfTwoSize(nibble + 1) && fits(at + 1, nibble + 1u) ? true : fail(QStringLiteral("binary property list has an invalid UID"));
        case Data:
        case AsciiString:
        case Utf16String:
            return readPayload(at, nibble, object);
        case Array:
        case Set:
        case Dictionary:
            return readReferences(at, nibble, object);
        default:
            return fail(QStringLiteral("binary property list has an unknown object type"));
        }
    }

    bool readPayload(qint64 at, quint8 nibble, Object* object)
    {
        quint64 count = 0;
        qint64 next = 0;
        if (!readCount(at, nibble, &count, &next))
            return false;
        const quint64 unit = object->type == Utf16String ? 2 : 1;
        // Checking the count against the table offset first keeps `count * unit` from overflowing.
        // UTF-16 text takes two bytes per character.
        if (count > quint64(m_tableOffset) || !fits(next, count * unit))
            return fail(QStringLiteral("binary property list text or data out of range"));
        object->payloadAt = next;
        object->payloadBytes = qint64(count * unit);
        return true;
    }

    bool readReferences(qint64 at, quint8 nibble, Object* object)
    {
        quint64 count = 0;
        qint64 next = 0;
        if (!readCount(at, nibble, &count, &next))
            return false;
        // A dictionary of n entries has 2n references, all keys first.
        const quint64 perEntry = object->type == Dictionary ? 2 : 1;
        if (count > quint64(m_tableOffset) || !fits(next, count * perEntry * m_referenceSize))
            return fail(QStringLiteral("binary property list collection out of range"));
        object->referenceCount = count * perEntry;
        object->referencesAt = next;
        return true;
    }

    // Dictionary keys must be text without NUL characters (libplist aborts on such keys).
    bool isKey(quint64 index)
    {
        Object key;
        if (!readObject(index, &key) || (key.type != AsciiString && key.type != Utf16String))
            return false;
        const QByteArray text = m_data.mid(key.payloadAt, key.payloadBytes);
        if (key.type == AsciiString)
            return !text.contains('\0');
        // Looks at whole UTF-16 code units: a NUL is two zero bytes at an even position, so the
        // zero byte in a character such as U+0100 does not count.
        for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
            if (text[i] == 0 && text[i + 1] == 0)
                return false;
        }
        return true;
    }

    bool open(quint64 index)
    {
        // Fails once the stack already holds more than MaximumDepth frames, before the new one is
        // pushed.
        if (m_stack.size() > size_t(PropertyList::MaximumDepth))
            return fail(QStringLiteral("binary property list nested too deeply"));
        Frame frame{index, {}};
        if (!readObject(index, &frame.object))
            return false;
        // An object's own cost is one node plus its text or data bytes. Its children's costs are
        // added as they close.
        frame.cost = SizeBudget::NodeCost + frame.object.payloadBytes;
        // The object stays marked open until it closes, so step() can tell a reference back to an
        // ancestor from a reference to a finished object.
        m_visits[index].open = true;
        m_stack.push_back(frame);
        return true;
    }

    void close()
    {
        const Frame frame = m_stack.back();
        m_stack.pop_back();
        // A nonzero height now marks the object as done, and its cost is reused for every later
        // reference to it.
        m_visits[frame.index] = Visit{frame.height, false, frame.cost};
        if (!m_stack.empty())
            addChild(m_stack.back(), m_visits[frame.index]);
    }

    void addChild(Frame& parent, const Visit& child)
    {
        // Clamped just past the limit so that repeated sharing cannot overflow the sum before
        // walk() sees it exceed the limit. Example: a parent of cost 10 with a child costing
        // MaximumSize becomes MaximumSize + 1, and the next loop turn fails.
        parent.cost = std::min(parent.cost + child.cost, PropertyList::MaximumSize + 1);
        parent.height = std::max<quint16>(parent.height, child.height + 1);
    }

    // Visits the next reference of the innermost open collection.
    bool step()
    {
        Frame& frame = m_stack.back();
        const quint64 position = frame.next++;
        // In a dictionary of 3 entries, references 0 to 2 are keys and 3 to 5 are values.
        const bool isKeyPosition = frame.object.type == Dictionary && position < frame.object.referenceCount / 2;
        const quint64 child = readUnsigned(frame.object.referencesAt + qint64(position) * m_referenceSize, m_referenceSize);
        if (child >= m_objectCount)
            return fail(QStringLiteral("binary property list reference out of range"));
        if (m_visits[child].open)
            return fail(QStringLiteral("binary property list refers to itself"));
        // A finished child is charged again in full, without being walked again.
        if (m_visits[child].height != 0)
            addChild(frame, m_visits[child]);
        else if (!open(child)) // invalidates `frame`
            return false;
        // The key is checked after the child is pushed, so `frame` is not used past open(). A key
        // that is a number or a collection fails here.
        if (isKeyPosition && !isKey(child))
            return fail(QStringLiteral("binary property list has a dictionary key that is not text or holds NUL"));
        return true;
    }

    // Walks every object reachable from the top one without recursion.
    bool walk()
    {
        if (!open(m_topObject))
            return false;
        while (!m_stack.empty()) {
            // Each turn either follows one reference of the innermost object or closes it.
            // Checking only the innermost frame's cost is enough, because a parent receives costs
            // only in step() or close(), and in both cases it is innermost on the next turn.
            const Frame& frame = m_stack.back();
            if (frame.cost > PropertyList::MaximumSize)
                return fail(QStringLiteral("binary property list expands beyond the size limit"));
            if (frame.next < frame.object.referenceCount) {
                if (!step())
                    return false;
            } else {
                close();
            }
        }
        return true;
    }

    const QByteArray& m_data;
    int m_offsetSize = 0;
    int m_referenceSize = 0;
    quint64 m_objectCount = 0;
    quint64 m_topObject = 0;
    qint64 m_tableOffset = 0;
    std::vector<Visit> m_visits;
    std::vector<Frame> m_stack;
};

} // namespace

// `problem` may be null, and it is written only on failure.
bool BinaryPlistValidator::validate(const QByteArray& data, QString* problem)
{
    Scanner scanner(data);
    if (scanner.run())
        return true;
    if (problem)
        *problem = scanner.problem;
    return false;
}

} // namespace platform
