/*
 * Turns a binary property list held in memory into a QVariant tree of maps, lists and scalar
 * values. The 32-byte trailer at the end gives the sizes and the place of the offset table; the
 * table maps an object's index to its position, and containers name their members by index.
 * Reading takes two passes over the same bytes: a measuring pass that fills the size fields,
 * weights and depths, then a decoding pass that relies on them and must not run unless the first
 * returned Scan::Ok. Failures travel up as Scan values, and the caller's output is written only on
 * success.
 */
#include "platform/BinaryPropertyListReader.h"

#include "platform/LogCategories.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

namespace tw::plist {

namespace {

// ---------------------------------------------------------------------------
// Binary form. run() walks the object graph from the top object without
// recursion and refuses cycles, nesting deeper than kMaxPropertyListDepth,
// references outside the file and trees that would expand (through shared
// references) beyond kMaxExpandedBytes; only then does decode() build the
// values, which can recurse safely.

class BinaryReader
{
public:
    // Keeps a pointer into `bytes` rather than a copy, so the array must outlive the reader and
    // stay unchanged meanwhile.
    explicit BinaryReader(const QByteArray& bytes)
        : m_d(reinterpret_cast<const uchar*>(bytes.constData())), m_size(quint64(bytes.size()))
    {
    }

    Scan run()
    {
        // Eight bytes of header and 32 of trailer are the least a file can hold; without this test
        // the trailer pointer could fall before the buffer.
        if (m_size < 8 + 32)
            return Scan::Malformed;
        const uchar* trailer = m_d + m_size - 32;
        m_offsetSize = trailer[6];
        m_refSize = trailer[7];
        const quint64 objectCount = readUnsigned(trailer + 8, 8);
        const quint64 topObject = readUnsigned(trailer + 16, 8);
        m_tableOffset = readUnsigned(trailer + 24, 8);
        // Widths above 8 would not fit the quint64 that readUnsigned builds, and a zero offset
        // width would divide by zero in the object count check below.
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
            return Scan::Malformed;
        // The first object starts at byte 8, so a table at 9 leaves room for one single-byte
        // object. The upper bound keeps the subtraction in the next check from wrapping.
        if (m_tableOffset < 9 || m_tableOffset >= m_size - 32)
            return Scan::Malformed;
        // Every object takes at least one byte of its own before the table.
        if (objectCount == 0 || objectCount > (m_size - 32 - m_tableOffset) / m_offsetSize ||
            objectCount > m_tableOffset - 8 || topObject >= objectCount)
            return Scan::Malformed;
        m_objectCount = objectCount;
        m_topObject = topObject;
        // The count was bounded by the file's size above, so a forged trailer cannot make these
        // two tables larger than the input justifies.
        m_weight.assign(objectCount, 0);
        m_depth.assign(objectCount, 0);

        Object top;
        if (!describe(topObject, top))
            return Scan::Malformed;
        // A lone scalar has no references to follow, so its own weight is the whole cost.
        if (!top.container)
            return top.weight > kMaxExpandedBytes ? Scan::TooLarge : Scan::Ok;
        return walk(topObject, top);
    }

    // Builds the values of a graph that run() accepted. Scalars are checked
    // against the object area here.
    Scan decode(QVariant* out) const { return decodeObject(m_topObject, 0, out); }

private:
    // What an object's marker and length say, without its value; both passes get it from
    // describe().
    struct Object
    {
        int type = 0;
        bool container = false;
        quint64 refPos = 0;     // first reference, for containers
        quint64 refCount = 0;   // references that follow
        quint64 keyCount = 0;   // of which keys, for dictionaries
        quint64 payloadPos = 0; // text and data
        quint64 payloadBytes = 0;
        quint64 weight = 0; // own cost (node plus payload)
    };

    // One open container during walk(): refPos moves through its references as remaining counts
    // down, and weight grows as members are measured.
    struct Frame
    {
        quint64 object;
        quint64 refPos;
        quint64 remaining;
        quint64 weight;
        int depthBelow;   // container levels below this one
        quint64 keysLeft; // references still to come that are dictionary keys
    };

    // Finished weights are stored capped at kMaxExpandedBytes + 1, so that limit must stay below
    // this value, or a finished container would look like a cycle.
    static constexpr quint32 kInProgress = std::numeric_limits<quint32>::max();

    // Big-endian: the bytes 01 02 give 258. It checks no bounds; callers make sure that `size`
    // bytes are there.
    static quint64 readUnsigned(const uchar* p, int size)
    {
        quint64 value = 0;
        for (int i = 0; i < size; ++i)
            value = (value << 8) | p[i];
        return value;
    }

    // Reads the object's marker and length; false for offsets or lengths
    // outside the object area.
    bool describe(quint64 index, Object& object) const
    {
        // `index` must already be known to be below m_objectCount, as nothing here keeps the table
        // lookup inside the table.
        const quint64 offset = readUnsigned(m_d + m_tableOffset + index * m_offsetSize, m_offsetSize);
        if (offset < 8 || offset >= m_tableOffset)
            return false;
        const uchar marker = m_d[offset];
        const int type = marker >> 4;
        quint64 length = marker & 0x0f;
        quint64 pos = offset + 1;
        const bool counted = type == 0x4 || type == 0x5 || type == 0x6 || type == 0x7 || type >= 0xa;
        // A low half of 15 means the length follows as an integer object of 1, 2, 4 or 8 bytes.
        // For 5F 10 14 the type is 5, 10 announces one byte, the length is 20 and the text starts
        // three bytes after the marker.
        if (counted && length == 0x0f) {
            if (pos >= m_tableOffset || (m_d[pos] >> 4) != 0x1 || (m_d[pos] & 0x0f) > 3)
                return false;
            const int size = 1 << (m_d[pos] & 0x0f);
            if (pos + 1 + quint64(size) > m_tableOffset)
                return false;
            length = readUnsigned(m_d + pos + 1, size);
            pos += 1 + quint64(size);
        }
        object.type = type;
        object.weight = kNodeCost;
        if (type == 0xa || type == 0xb || type == 0xc || type == 0xd) {
            // The length may be any 64-bit number, so the room is divided instead of the length
            // multiplied, which could wrap. With 40 bytes left and 2-byte references, 20
            // references fit: a list of 20 or a dictionary of 10 entries.
            const quint64 available = (m_tableOffset - pos) / m_refSize;
            const quint64 perEntry = type == 0xd ? 2 : 1;
            if (length > available / perEntry)
                return false;
            object.container = true;
            object.refPos = pos;
            object.refCount = length * perEntry;
            // A dictionary stores its keys' references first and then its values', so entry i has
            // its value keyCount references after its key.
            object.keyCount = type == 0xd ? length : 0;
        } else if (type == 0x4 || type == 0x5 || type == 0x6 || type == 0x7) {
            const quint64 unit = type == 0x6 ? 2 : 1;
            if (length > (m_tableOffset - pos) / unit)
                return false;
            object.payloadPos = pos;
            object.payloadBytes = length * unit;
            // UTF-16 text becomes up to three bytes of UTF-8 per unit.
            object.weight += type == 0x6 ? length * 3 : length;
        }
        // Other types pass with the node cost alone; their size and marker are checked when they
        // are decoded.
        return true;
    }

    // Keys are text. One that holds a zero character is refused later, for
    // its own entry only (decodeDictionary).
    static bool validKey(const Object& key) { return key.type == 0x5 || key.type == 0x6 || key.type == 0x7; }

    // Repeats describe()'s lookup without its checks, so describe() must have accepted the index
    // first.
    quint64 offsetOf(quint64 index) const
    {
        return readUnsigned(m_d + m_tableOffset + index * m_offsetSize, m_offsetSize);
    }

    // Whether `size` bytes from `pos` lie inside the object area.
    bool fits(quint64 pos, quint64 size) const { return pos <= m_tableOffset && size <= m_tableOffset - pos; }

    // Assembling the bits as an integer first makes the result independent of the machine's byte
    // order. The caller checks that eight bytes are there.
    double readDouble(quint64 pos) const
    {
        const quint64 bits = readUnsigned(m_d + pos, 8);
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // Integers of 1, 2 and 4 bytes are unsigned, of 8 bytes signed; 16-byte
    // integers carry the unsigned values above the signed 64-bit range.
    Scan decodeInteger(quint64 pos, int sizeLog, QVariant* out) const
    {
        if (sizeLog > 4 || !fits(pos, quint64(1) << sizeLog))
            return Scan::Malformed;
        if (sizeLog < 3) {
            *out = QVariant(qint64(readUnsigned(m_d + pos, 1 << sizeLog)));
            return Scan::Ok;
        }
        if (sizeLog == 3) {
            *out = QVariant(qint64(readUnsigned(m_d + pos, 8)));
            return Scan::Ok;
        }
        // The upper half must only extend the lower one. Zero above 2^63 gives the unsigned value
        // 9223372036854775808; all ones above all ones gives -1.
        const quint64 high = readUnsigned(m_d + pos, 8);
        const quint64 low = readUnsigned(m_d + pos + 8, 8);
        if (high == 0) {
            *out = low <= quint64(std::numeric_limits<qint64>::max()) ? QVariant(qint64(low))
                                                                      : QVariant(qulonglong(low));
            return Scan::Ok;
        }
        // The top bit of the lower half must be set too, otherwise the number lies below the
        // signed 64-bit range and the cast would turn it positive.
        if (high == ~quint64(0) && (low >> 63) == 1) {
            *out = QVariant(qint64(low));
            return Scan::Ok;
        }
        return Scan::Malformed; // beyond 64 bits
    }

    QString decodeText(const Object& object) const
    {
        const char* p = reinterpret_cast<const char*>(m_d + object.payloadPos);
        const auto bytes = qsizetype(object.payloadBytes);
        QString text;
        if (object.type == 0x5) {
            text = QString::fromLatin1(p, bytes);
        } else if (object.type == 0x7) {
            text = QString::fromUtf8(p, bytes);
        } else {
            // Units are stored high byte first and copied one by one, so surrogate pairs stay as
            // the file has them. The byte count is even, since describe() made it from whole
            // units.
            text.resize(bytes / 2);
            for (qsizetype i = 0; i < bytes / 2; ++i)
                text[i] = QChar(char16_t((uchar(p[2 * i]) << 8) | uchar(p[2 * i + 1])));
        }
        if (text.isNull())
            text = QLatin1String("");
        return text;
    }

    // Recursion goes one level deeper per container, which the earlier walk has bounded. `depth`
    // is 0 for the top object, so containers may sit at depths 0 to kMaxPropertyListDepth - 1, the
    // same limit walk() applies to its stack.
    Scan decodeObject(quint64 index, int depth, QVariant* out) const
    {
        Object object;
        if (index >= m_objectCount || !describe(index, object))
            return Scan::Malformed;
        const quint64 offset = offsetOf(index);
        const uchar marker = m_d[offset];
        const int low = marker & 0x0f;
        const quint64 pos = offset + 1;
        switch (object.type) {
        case 0x0:
            if (marker != 0x08 && marker != 0x09)
                return Scan::Malformed;
            *out = QVariant(marker == 0x09);
            return Scan::Ok;
        case 0x1:
            return decodeInteger(pos, low, out);
        case 0x2:
            // The low half is the power of two of the size: 2 for a 4-byte float, widened to
            // double, and 3 for an 8-byte double.
            if (low == 2 && fits(pos, 4)) {
                const auto bits = quint32(readUnsigned(m_d + pos, 4));
                float value = 0;
                std::memcpy(&value, &bits, sizeof value);
                *out = QVariant(double(value));
                return Scan::Ok;
            }
            if (low == 3 && fits(pos, 8)) {
                *out = QVariant(readDouble(pos));
                return Scan::Ok;
            }
            return Scan::Malformed;
        case 0x3: {
            if (marker != 0x33 || !fits(pos, 8))
                return Scan::Malformed;
            QDateTime date;
            if (!dateFromSeconds(readDouble(pos), &date))
                return Scan::Malformed;
            *out = QVariant(date);
            return Scan::Ok;
        }
        case 0x4:
        case 0x5:
        case 0x6:
        case 0x7: {
            // A long text or data referenced many times is decoded once and
            // shared by every place that holds it.
            const bool kept = object.payloadBytes >= kSharedPayloadBytes;
            if (kept) {
                const auto found = m_decoded.find(index);
                if (found != m_decoded.end()) {
                    *out = found->second;
                    return Scan::Ok;
                }
            }
            *out = object.type == 0x4
                       ? QVariant(QByteArray(reinterpret_cast<const char*>(m_d + object.payloadPos),
                                             qsizetype(object.payloadBytes)))
                       : QVariant(decodeText(object));
            if (kept)
                m_decoded.emplace(index, *out);
            return Scan::Ok;
        }
        // A UID has one byte more than its low half says and becomes a one-entry map, so 80 05
        // gives CF$UID with 5.
        case 0x8:
            if (low > 7 || !fits(pos, quint64(low) + 1))
                return Scan::Malformed;
            *out = QVariant(
                QVariantMap{{QStringLiteral("CF$UID"), QVariant(qint64(readUnsigned(m_d + pos, low + 1)))}});
            return Scan::Ok;
        case 0xa:
        case 0xb:
        case 0xc: {
            if (depth >= kMaxPropertyListDepth)
                return Scan::TooDeep;
            QVariantList list;
            list.reserve(qsizetype(object.refCount));
            for (quint64 i = 0; i < object.refCount; ++i) {
                QVariant item;
                const Scan scan = decodeObject(refAt(object.refPos + i * m_refSize), depth + 1, &item);
                if (scan != Scan::Ok)
                    return scan;
                list.append(item);
            }
            *out = QVariant(list);
            return Scan::Ok;
        }
        case 0xd: {
            if (depth >= kMaxPropertyListDepth)
                return Scan::TooDeep;
            QVariantMap map;
            for (quint64 i = 0; i < object.keyCount; ++i) {
                Object key;
                const quint64 keyIndex = refAt(object.refPos + i * m_refSize);
                if (keyIndex >= m_objectCount || !describe(keyIndex, key) || !validKey(key))
                    return Scan::Malformed;
                const QString name = decodeText(key);
                QVariant item;
                // The value is decoded before its key is looked at for a zero character, so a
                // malformed value refuses the document even where the entry would be left out.
                const Scan scan =
                    decodeObject(refAt(object.refPos + (object.keyCount + i) * m_refSize), depth + 1, &item);
                if (scan != Scan::Ok)
                    return scan;
                // No reader of ours can look such a key up, and other readers
                // cut it short: the entry is left out, the rest kept.
                if (name.contains(QChar(0))) {
                    qCWarning(lcPlatform, "Property list entry left out: its key holds a zero character");
                    continue;
                }
                // When a key occurs twice, the later entry replaces the earlier one.
                map.insert(name, item);
            }
            *out = QVariant(map);
            return Scan::Ok;
        }
        default:
            return Scan::Malformed;
        }
    }

    quint64 refAt(quint64 pos) const { return readUnsigned(m_d + pos, m_refSize); }

    // Stops one above the limit, so a total that is too large stays recognisable and repeated
    // additions cannot wrap.
    static quint64 add(quint64 a, quint64 b) { return std::min(a + b, kMaxExpandedBytes + 1); }

    // Measures children before their parents and opens each container once, however often it is
    // referenced. If arrays each hold the next one twice, the innermost costs one node, the next 1
    // + 2 = 3, then 7: the expanded size doubles per level while the work grows only by two
    // references.
    Scan walk(quint64 topIndex, const Object& top)
    {
        std::vector<Frame> stack;
        m_weight[topIndex] = kInProgress;
        stack.push_back({topIndex, top.refPos, top.refCount, top.weight, 0, top.keyCount});
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.remaining == 0) {
                // Copied because pop_back() ends the life of what `frame` refers to.
                const Frame done = frame;
                stack.pop_back();
                // Replacing kInProgress takes the container off the current path, so later
                // references to it count as sharing and not as a cycle.
                m_weight[done.object] = quint32(std::min<quint64>(done.weight, kMaxExpandedBytes + 1));
                m_depth[done.object] = quint16(done.depthBelow);
                if (stack.empty())
                    break;
                Frame& parent = stack.back();
                parent.weight = add(parent.weight, done.weight);
                parent.depthBelow = std::max(parent.depthBelow, done.depthBelow + 1);
                if (parent.weight > kMaxExpandedBytes)
                    return Scan::TooLarge;
                continue;
            }
            const quint64 child = refAt(frame.refPos);
            // The cursor moves on before a child may be pushed, so the frame resumes at its next
            // reference once that child is done. After the push `frame` may dangle and must not be
            // used.
            frame.refPos += m_refSize;
            --frame.remaining;
            if (child >= m_objectCount)
                return Scan::Malformed;
            if (frame.keysLeft > 0) {
                --frame.keysLeft;
                Object key;
                if (!describe(child, key) || !validKey(key))
                    return Scan::Malformed;
                // The limit is not tested here: each key has a value still to come, and adding
                // that value's weight tests the total.
                frame.weight = add(frame.weight, key.weight);
                continue;
            }
            if (m_weight[child] == kInProgress)
                return Scan::Malformed; // a cycle
            if (m_weight[child] != 0) {
                // A container already measured through another reference.
                frame.weight = add(frame.weight, m_weight[child]);
                frame.depthBelow = std::max<int>(frame.depthBelow, m_depth[child] + 1);
                // A shared container may be reached again at a deeper place than where it was
                // measured. With three containers open and a child that has two levels below it,
                // the path is 3 + 2 + 1 = 6 levels long.
                if (stack.size() + m_depth[child] + 1 > size_t(kMaxPropertyListDepth))
                    return Scan::TooDeep;
                if (frame.weight > kMaxExpandedBytes)
                    return Scan::TooLarge;
                continue;
            }
            Object object;
            if (!describe(child, object))
                return Scan::Malformed;
            // Scalars are not remembered, so each reference to one adds its full weight again, as
            // if it were expanded there.
            if (!object.container) {
                frame.weight = add(frame.weight, object.weight);
                if (frame.weight > kMaxExpandedBytes)
                    return Scan::TooLarge;
                continue;
            }
            if (stack.size() + 1 > size_t(kMaxPropertyListDepth))
                return Scan::TooDeep;
            m_weight[child] = kInProgress;
            stack.push_back({child, object.refPos, object.refCount, object.weight, 0, object.keyCount});
        }
        return Scan::Ok;
    }

    const uchar* m_d;
    quint64 m_size;
    int m_offsetSize = 0;
    int m_refSize = 0;
    quint64 m_tableOffset = 0;
    quint64 m_objectCount = 0;
    quint64 m_topObject = 0;
    std::vector<quint32> m_weight; // 0 unseen, kInProgress on the path, else weight
    std::vector<quint16> m_depth;
    // Shorter texts and data are decoded afresh at each reference, which keeps the map to payloads
    // where sharing saves memory.
    static constexpr quint64 kSharedPayloadBytes = 256;
    // Filled by decoding although those methods are const, so one reader must not decode on two
    // threads at once.
    mutable std::unordered_map<quint64, QVariant> m_decoded;
};

} // namespace

// `out` keeps its earlier value unless the result is Scan::Ok.
Scan readBinaryPropertyList(const QByteArray& bytes, QVariant* out)
{
    BinaryReader reader(bytes);
    Scan scan = reader.run();
    if (scan == Scan::Ok)
        scan = reader.decode(out);
    return scan;
}

} // namespace tw::plist
