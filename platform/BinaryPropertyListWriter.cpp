/*
 * Encodes a property list value in two stages. write() walks the value recursively into a flat
 * object list, giving a container its index before its children and folding equal scalars into one
 * object; result() then lays the list out after the magic bytes, followed by the offset table and
 * the trailer. Layout has to wait for the walk, because the width of a reference depends on the
 * final object count. The walk also adds up the size the value would have with shared scalars
 * repeated.
 */
#include "platform/PropertyList.h"
#include "platform/PropertyListCommon.h"

#include <QHash>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tw {

namespace plist {
namespace {

double secondsFromReference(const QDateTime& date)
{
    return double(referenceDate().msecsTo(date)) / 1000.0;
}

// The binary form. Every value is one object, in the order of a depth-first
// walk; references and offsets take as few bytes as the file needs.
class BinaryWriter
{
public:
    bool write(const QVariant& value, QString* error)
    {
        quint64 top = 0;
        return add(value, 0, &top, error);
    }

    // Only meaningful after write() has returned true: a failed walk leaves reserved containers
    // with empty heads.
    QByteArray result() const
    {
        // The count itself is measured, not the highest index, so 256 objects already take
        // two-byte references although index 255 would fit in one.
        const int refSize = bytesFor(quint64(m_objects.size()));
        QByteArray out("bplist00");
        std::vector<quint64> offsets;
        offsets.reserve(m_objects.size());
        for (const Object& object : m_objects) {
            offsets.push_back(quint64(out.size()));
            out += object.head;
            for (quint64 ref : object.refs)
                appendBigEndian(&out, ref, refSize);
        }
        const quint64 tableOffset = quint64(out.size());
        // Every object starts before the table, so a width that holds the table's own offset holds
        // each entry too.
        const int offsetSize = bytesFor(tableOffset);
        for (quint64 offset : offsets)
            appendBigEndian(&out, offset, offsetSize);
        // The trailer is 32 bytes: six zeros, the two widths and three eight-byte numbers. Readers
        // locate it from the end, so it has to come last.
        out += QByteArray(6, '\0');
        out += char(offsetSize);
        out += char(refSize);
        appendBigEndian(&out, quint64(m_objects.size()), 8);
        appendBigEndian(&out, 0, 8); // the top object is the first
        appendBigEndian(&out, tableOffset, 8);
        return out;
    }

private:
    struct Object
    {
        QByteArray head;
        std::vector<quint64> refs;
    };

    static int bytesFor(quint64 value)
    {
        if (value <= 0xff)
            return 1;
        if (value <= 0xffff)
            return 2;
        if (value <= 0xffffffffull)
            return 4;
        return 8;
    }

    static void appendBigEndian(QByteArray* out, quint64 value, int size)
    {
        for (int i = size - 1; i >= 0; --i)
            *out += char((value >> (8 * i)) & 0xff);
    }

    // The marker's low half is the power of two of the byte count. The one, two and four byte
    // forms are read as unsigned, so negatives need eight bytes: 300 becomes 11 01 2c, -1 becomes
    // 13 and eight ff bytes.
    static QByteArray integerObject(const Integer& number)
    {
        QByteArray out;
        // In eight bytes these values would read back as negative, hence sixteen with a zero upper
        // half.
        if (number.aboveSigned) {
            out += char(0x14);
            appendBigEndian(&out, 0, 8);
            appendBigEndian(&out, number.unsignedValue(), 8);
        } else if (number.value < 0 || number.value > 0xffffffffll) {
            out += char(0x13);
            appendBigEndian(&out, quint64(number.value), 8);
        } else {
            const int size = bytesFor(quint64(number.value));
            out += char(0x10 | (size == 1 ? 0 : size == 2 ? 1 : 2));
            appendBigEndian(&out, quint64(number.value), size);
        }
        return out;
    }

    // A marker with its count: in the low half up to 14, else as an integer.
    static QByteArray marker(int type, quint64 count)
    {
        QByteArray out;
        // A low half of 15 means that an integer object follows, so a count of 15 cannot be stored
        // inline: an ASCII text of 20 characters starts 5f 10 14.
        if (count < 15) {
            out += char((type << 4) | int(count));
        } else {
            out += char((type << 4) | 0x0f);
            out += integerObject({qint64(count), false});
        }
        return out;
    }

    static void appendDouble(QByteArray* out, double value)
    {
        quint64 bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        appendBigEndian(out, bits, 8);
    }

    static QByteArray textObject(const QString& text)
    {
        // One character above 0x7f turns the whole text into UTF-16. The count is in UTF-16 units,
        // so a character stored as a surrogate pair counts as two.
        bool ascii = true;
        for (const QChar c : text) {
            if (c.unicode() > 0x7f) {
                ascii = false;
                break;
            }
        }
        if (ascii)
            return marker(0x5, quint64(text.size())) + text.toLatin1();
        QByteArray out = marker(0x6, quint64(text.size()));
        for (const QChar c : text)
            appendBigEndian(&out, c.unicode(), 2);
        return out;
    }

    // The index is fixed before the content is known. Containers reserve theirs before walking
    // their children, which puts the top value at index 0, as the trailer states.
    quint64 reserve()
    {
        m_objects.emplace_back();
        return quint64(m_objects.size() - 1);
    }

    // One object for every distinct scalar: equal strings, data, numbers
    // and dates are written once and referenced wherever they occur, so a
    // value shared many times stays one object in the file.
    quint64 scalar(QByteArray head, quint64 expandedWeight)
    {
        // Added before the lookup, so repeats count each time though they are stored once. The
        // clamp stops one past the limit: the total cannot wrap, yet still differs from one
        // exactly at the limit.
        m_expanded = std::min(m_expanded + kNodeCost + expandedWeight, kMaxExpandedBytes + 1);
        // The encoded bytes are the key, marker included, so integer 1, real 1.0 and true stay
        // separate objects.
        const auto found = m_unique.constFind(head);
        if (found != m_unique.cend())
            return found.value();
        const quint64 index = reserve();
        m_unique.insert(head, index);
        m_objects[index].head = std::move(head);
        return index;
    }

    // What a reader counts for a text: its bytes, or three per UTF-16 unit.
    static quint64 textWeight(const QByteArray& head, const QString& text)
    {
        return quint64(text.size()) * ((uchar(head.at(0)) >> 4) == 0x6 ? 3 : 1);
    }

    quint64 textScalar(const QString& text)
    {
        QByteArray head = textObject(text);
        const quint64 weight = textWeight(head, text);
        return scalar(std::move(head), weight);
    }

    bool add(const QVariant& value, int depth, quint64* index, QString* error)
    {
        QByteArray head;
        switch (kindOf(value)) {
        case Kind::Boolean:
            head += char(value.toBool() ? 0x09 : 0x08);
            *index = scalar(std::move(head), 0);
            return true;
        case Kind::Integer:
            *index = scalar(integerObject(integerValue(value)), 0);
            return true;
        case Kind::Real:
            head += char(0x23);
            appendDouble(&head, value.toDouble());
            *index = scalar(std::move(head), 0);
            return true;
        case Kind::String:
            *index = textScalar(value.toString());
            return true;
        case Kind::Data: {
            const QByteArray bytes = value.toByteArray();
            *index = scalar(marker(0x4, quint64(bytes.size())) + bytes, quint64(bytes.size()));
            return true;
        }
        case Kind::Date: {
            const QDateTime date = dateValue(value);
            if (!date.isValid()) {
                *error = dateOutOfRange(value);
                return false;
            }
            head += char(0x33);
            appendDouble(&head, secondsFromReference(date));
            *index = scalar(std::move(head), 0);
            return true;
        }
        case Kind::Array: {
            // Only containers are limited. The top one is at depth 0, so exactly
            // kMaxPropertyListDepth of them may nest, and scalars may still sit in the innermost.
            if (depth >= kMaxPropertyListDepth) {
                *error = QString::fromLatin1(kWriteTooDeep);
                return false;
            }
            *index = reserve();
            m_expanded = std::min(m_expanded + kNodeCost, kMaxExpandedBytes + 1);
            const QVariantList list = value.toList();
            std::vector<quint64> refs;
            refs.reserve(size_t(list.size()));
            for (const QVariant& item : list) {
                quint64 child = 0;
                if (!add(item, depth + 1, &child, error))
                    return false;
                refs.push_back(child);
            }
            // Looked up by index only now: the children have appended to m_objects, which may have
            // moved its elements, so a reference taken before the loop could dangle.
            m_objects[*index].head = marker(0xa, quint64(list.size()));
            m_objects[*index].refs = std::move(refs);
            return true;
        }
        case Kind::Dict: {
            if (depth >= kMaxPropertyListDepth) {
                *error = QString::fromLatin1(kWriteTooDeep);
                return false;
            }
            *index = reserve();
            m_expanded = std::min(m_expanded + kNodeCost, kMaxExpandedBytes + 1);
            const QVariantMap map = dictValue(value);
            std::vector<quint64> keys;
            std::vector<quint64> values;
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                keys.push_back(textScalar(it.key()));
                quint64 child = 0;
                if (!add(it.value(), depth + 1, &child, error))
                    return false;
                values.push_back(child);
            }
            // The format wants all key references first, then the values in the same order, while
            // the marker counts pairs: two entries give d2, then key, key, value, value.
            keys.insert(keys.end(), values.begin(), values.end());
            m_objects[*index].head = marker(0xd, quint64(map.size()));
            m_objects[*index].refs = std::move(keys);
            return true;
        }
        case Kind::Unsupported:
            break;
        }
        *error = unsupported(value);
        return false;
    }

public:
    // What a reader would count when it expands every shared reference.
    quint64 expandedWeight() const { return m_expanded; }

private:
    std::vector<Object> m_objects;
    QHash<QByteArray, quint64> m_unique;
    quint64 m_expanded = 0;
};

} // namespace
} // namespace plist

using namespace plist;

QByteArray binaryPropertyList(const QVariant& value, QString* error)
{
    BinaryWriter writer;
    return checkedPropertyList(writer, value, error);
}

} // namespace tw
