#include "platform/PropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimeZone>

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace tw {

namespace {

// libplist reports no reason for a failed parse, so every failure gets one of
// these fixed texts.
const char kNotAPropertyList[] = "The data couldn't be read because it isn't in the correct format.";
const char kNestedTooDeeply[] = "The data couldn't be read because it is nested too deeply.";
const char kTooLarge[] = "The data couldn't be read because it is too large.";
const char kUnsupportedType[] = "A value of type %1 can't be stored in a property list.";
const char kWriteTooDeep[] = "The value can't be stored in a property list because it is nested too deeply.";

// Inputs beyond this are refused before any parsing (a service answer is at
// most 16 MiB; a preferences file is a few kilobytes).
constexpr qint64 kMaxInputBytes = 32 * 1024 * 1024;
// A binary property list may reference one object many times; libplist copies
// each reference, so the expanded tree is bounded, not only the input.
constexpr quint64 kMaxExpandedBytes = 256ull * 1024 * 1024;
constexpr quint64 kNodeCost = 64;

const QDateTime& referenceDate()
{
    // Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}

struct PlistFree
{
    void operator()(void* node) const
    {
        if (node)
            plist_free(static_cast<plist_t>(node));
    }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

enum class Scan { Ok, Malformed, TooDeep, TooLarge };

// ---------------------------------------------------------------------------
// XML pre-scan. libplist nests without a bound (a few hundred thousand
// <array> tags overflow its stack), so element nesting is measured here first,
// in one linear pass that tokenises as libplist does: <? ?> and <!DOCTYPE>
// declarations, comments and CDATA sections nest nothing; a tag ends at '>'
// outside double quotes; a tag is empty when '/' comes right before its '>';
// a closing tag must match the open element. Every element counts, so the
// limit allows for the <plist> wrapper and a leaf element inside the deepest
// container.

class XmlScanner
{
public:
    explicit XmlScanner(const QByteArray& bytes)
        : m_p(bytes.constData()), m_end(bytes.constData() + bytes.size())
    {
    }

    Scan run()
    {
        // XML has no NUL character; libplist would cut text at one and then
        // abort on the length it recorded.
        if (std::memchr(m_p, 0, size_t(m_end - m_p)))
            return Scan::Malformed;
        constexpr size_t kMaxElements = kMaxPropertyListDepth + 2;
        while (m_p < m_end) {
            if (*m_p != '<') {
                ++m_p;
                continue;
            }
            ++m_p;
            if (m_p >= m_end)
                return Scan::Ok;
            if (*m_p == '?') {
                if (!skipPast("?>", true))
                    return Scan::Ok;
            } else if (*m_p == '!') {
                if (startsWith("!--")) {
                    m_p += 3;
                    if (!skipPast("-->", false))
                        return Scan::Ok;
                } else if (startsWith("![CDATA[")) {
                    m_p += 8;
                    if (!skipPast("]]>", false))
                        return Scan::Ok;
                } else if (startsWith("!DOCTYPE")) {
                    if (!skipDoctype())
                        return Scan::Ok;
                } else {
                    return Scan::Malformed;
                }
            } else if (*m_p == '/') {
                ++m_p;
                const char* name = m_p;
                skipName();
                const size_t length = size_t(m_p - name);
                if (m_open.empty() || m_open.back().second != length ||
                    std::memcmp(m_open.back().first, name, length) != 0)
                    return Scan::Malformed;
                m_open.pop_back();
                if (!skipToTagEnd())
                    return Scan::Ok;
            } else {
                const char* name = m_p;
                skipName();
                const size_t length = size_t(m_p - name);
                if (!skipToTagEnd())
                    return Scan::Ok;
                const bool empty = m_p[-2] == '/';
                if (!empty) {
                    // An empty-element tag read as "<array/" keeps its slash in the name.
                    m_open.emplace_back(name, length);
                    if (m_open.size() > kMaxElements)
                        return Scan::TooDeep;
                }
            }
        }
        return Scan::Ok;
    }

private:
    bool startsWith(const char* text) const
    {
        const size_t length = std::strlen(text);
        return size_t(m_end - m_p) >= length && std::memcmp(m_p, text, length) == 0;
    }

    // Moves past the next `marker`; false when the input ends first.
    bool skipPast(const char* marker, bool skipQuotes)
    {
        const size_t length = std::strlen(marker);
        while (m_p < m_end) {
            if (skipQuotes && *m_p == '"') {
                ++m_p;
                while (m_p < m_end && *m_p != '"')
                    ++m_p;
                if (m_p >= m_end)
                    return false;
                ++m_p;
                continue;
            }
            if (size_t(m_end - m_p) >= length && std::memcmp(m_p, marker, length) == 0) {
                m_p += length;
                return true;
            }
            ++m_p;
        }
        return false;
    }

    bool skipDoctype()
    {
        while (m_p < m_end) {
            if (*m_p == '"') {
                ++m_p;
                while (m_p < m_end && *m_p != '"')
                    ++m_p;
                if (m_p >= m_end)
                    return false;
            } else if (*m_p == '[') {
                return skipPast("]>", true);
            } else if (*m_p == '>') {
                ++m_p;
                return true;
            }
            ++m_p;
        }
        return false;
    }

    void skipName()
    {
        while (m_p < m_end && *m_p != ' ' && *m_p != '\t' && *m_p != '\r' && *m_p != '\n' && *m_p != '<' &&
               *m_p != '>')
            ++m_p;
    }

    // Moves past the '>' that ends the current tag, skipping double-quoted
    // attribute values; false when the input ends or a '<' comes first.
    bool skipToTagEnd()
    {
        while (m_p < m_end) {
            if (*m_p == '"') {
                ++m_p;
                while (m_p < m_end && *m_p != '"')
                    ++m_p;
                if (m_p >= m_end)
                    return false;
                ++m_p;
                continue;
            }
            if (*m_p == '<')
                return false;
            if (*m_p == '>') {
                ++m_p;
                return true;
            }
            ++m_p;
        }
        return false;
    }

    const char* m_p;
    const char* m_end;
    std::vector<std::pair<const char*, size_t>> m_open;
};

// ---------------------------------------------------------------------------
// Binary pre-scan. Walks the object graph from the top object without
// recursion and refuses cycles, nesting deeper than kMaxPropertyListDepth,
// references outside the file and trees that would expand (through shared
// references) beyond kMaxExpandedBytes, before libplist sees the data.

class BinaryScanner
{
public:
    explicit BinaryScanner(const QByteArray& bytes)
        : m_d(reinterpret_cast<const uchar*>(bytes.constData())), m_size(quint64(bytes.size()))
    {
    }

    Scan run()
    {
        if (m_size < 8 + 32)
            return Scan::Malformed;
        const uchar* trailer = m_d + m_size - 32;
        m_offsetSize = trailer[6];
        m_refSize = trailer[7];
        const quint64 objectCount = readUnsigned(trailer + 8, 8);
        const quint64 topObject = readUnsigned(trailer + 16, 8);
        m_tableOffset = readUnsigned(trailer + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
            return Scan::Malformed;
        if (m_tableOffset < 9 || m_tableOffset >= m_size - 32)
            return Scan::Malformed;
        // Every object takes at least one byte of its own before the table.
        if (objectCount == 0 || objectCount > (m_size - 32 - m_tableOffset) / m_offsetSize ||
            objectCount > m_tableOffset - 8 || topObject >= objectCount)
            return Scan::Malformed;
        m_objectCount = objectCount;
        m_weight.assign(objectCount, 0);
        m_depth.assign(objectCount, 0);

        Object top;
        if (!describe(topObject, top))
            return Scan::Malformed;
        if (!top.container)
            return top.weight > kMaxExpandedBytes ? Scan::TooLarge : Scan::Ok;
        return walk(topObject, top);
    }

private:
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

    struct Frame
    {
        quint64 object;
        quint64 refPos;
        quint64 remaining;
        quint64 weight;
        int depthBelow;   // container levels below this one
        quint64 keysLeft; // references still to come that are dictionary keys
    };

    static constexpr quint32 kInProgress = std::numeric_limits<quint32>::max();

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
        const quint64 offset = readUnsigned(m_d + m_tableOffset + index * m_offsetSize, m_offsetSize);
        if (offset < 8 || offset >= m_tableOffset)
            return false;
        const uchar marker = m_d[offset];
        const int type = marker >> 4;
        quint64 length = marker & 0x0f;
        quint64 pos = offset + 1;
        const bool counted = type == 0x4 || type == 0x5 || type == 0x6 || type == 0x7 || type >= 0xa;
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
            const quint64 available = (m_tableOffset - pos) / m_refSize;
            const quint64 perEntry = type == 0xd ? 2 : 1;
            if (length > available / perEntry)
                return false;
            object.container = true;
            object.refPos = pos;
            object.refCount = length * perEntry;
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
        return true;
    }

    // libplist aborts (an assertion) on a dictionary key that holds a zero
    // character, so keys must be text without one.
    bool validKey(const Object& key) const
    {
        if (key.type != 0x5 && key.type != 0x6 && key.type != 0x7)
            return false;
        const uchar* p = m_d + key.payloadPos;
        if (key.type == 0x6) {
            for (quint64 i = 0; i + 1 < key.payloadBytes; i += 2) {
                if (p[i] == 0 && p[i + 1] == 0)
                    return false;
            }
            return true;
        }
        return std::memchr(p, 0, size_t(key.payloadBytes)) == nullptr;
    }

    quint64 refAt(quint64 pos) const { return readUnsigned(m_d + pos, m_refSize); }

    static quint64 add(quint64 a, quint64 b) { return std::min(a + b, kMaxExpandedBytes + 1); }

    Scan walk(quint64 topIndex, const Object& top)
    {
        std::vector<Frame> stack;
        m_weight[topIndex] = kInProgress;
        stack.push_back({topIndex, top.refPos, top.refCount, top.weight, 0, top.keyCount});
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.remaining == 0) {
                const Frame done = frame;
                stack.pop_back();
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
            frame.refPos += m_refSize;
            --frame.remaining;
            if (child >= m_objectCount)
                return Scan::Malformed;
            if (frame.keysLeft > 0) {
                --frame.keysLeft;
                Object key;
                if (!describe(child, key) || !validKey(key))
                    return Scan::Malformed;
                frame.weight = add(frame.weight, key.weight);
                continue;
            }
            if (m_weight[child] == kInProgress)
                return Scan::Malformed; // a cycle
            if (m_weight[child] != 0) {
                // A container already measured through another reference.
                frame.weight = add(frame.weight, m_weight[child]);
                frame.depthBelow = std::max<int>(frame.depthBelow, m_depth[child] + 1);
                if (stack.size() + m_depth[child] + 1 > size_t(kMaxPropertyListDepth))
                    return Scan::TooDeep;
                if (frame.weight > kMaxExpandedBytes)
                    return Scan::TooLarge;
                continue;
            }
            Object object;
            if (!describe(child, object))
                return Scan::Malformed;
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
    std::vector<quint32> m_weight; // 0 unseen, kInProgress on the path, else weight
    std::vector<quint16> m_depth;
};

QString scanFailure(Scan scan)
{
    switch (scan) {
    case Scan::Ok:
        break;
    case Scan::Malformed:
        return QString::fromLatin1(kNotAPropertyList);
    case Scan::TooDeep:
        return QString::fromLatin1(kNestedTooDeeply);
    case Scan::TooLarge:
        return QString::fromLatin1(kTooLarge);
    }
    return {};
}

// ---------------------------------------------------------------------------
// libplist tree -> Qt values.

Scan toVariant(plist_t node, int depth, QVariant* out)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        *out = QVariant(value != 0);
        return Scan::Ok;
    }
    case PLIST_UINT: {
        // libplist keeps every integer as unsigned 64 bits; negative values
        // are their two's complement.
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        *out = QVariant(qint64(value));
        return Scan::Ok;
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        *out = QVariant(value);
        return Scan::Ok;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        *out = QVariant(text ? QString::fromUtf8(text, qsizetype(length)) : QString(""));
        return Scan::Ok;
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        *out = QVariant(bytes ? QByteArray(bytes, qsizetype(length)) : QByteArray(""));
        return Scan::Ok;
    }
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        *out = QVariant(referenceDate().addMSecs(qint64(seconds) * 1000 + microseconds / 1000));
        return Scan::Ok;
    }
    case PLIST_UID: {
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        *out = QVariant(QVariantMap{{QStringLiteral("CF$UID"), QVariant(qint64(value))}});
        return Scan::Ok;
    }
    case PLIST_ARRAY: {
        if (depth >= kMaxPropertyListDepth)
            return Scan::TooDeep;
        QVariantList list;
        const uint32_t count = plist_array_get_size(node);
        list.reserve(qsizetype(count));
        for (uint32_t i = 0; i < count; ++i) {
            QVariant item;
            const Scan scan = toVariant(plist_array_get_item(node, i), depth + 1, &item);
            if (scan != Scan::Ok)
                return scan;
            list.append(item);
        }
        *out = QVariant(list);
        return Scan::Ok;
    }
    case PLIST_DICT: {
        if (depth >= kMaxPropertyListDepth)
            return Scan::TooDeep;
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        Scan scan = Scan::Ok;
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!value) {
                std::free(key);
                break;
            }
            QVariant item;
            scan = toVariant(value, depth + 1, &item);
            if (scan == Scan::Ok)
                map.insert(QString::fromUtf8(key ? key : ""), item);
            std::free(key);
            if (scan != Scan::Ok)
                break;
        }
        std::free(it);
        if (scan != Scan::Ok)
            return scan;
        *out = QVariant(map);
        return Scan::Ok;
    }
    case PLIST_NONE:
    default:
        return Scan::Malformed;
    }
}

// ---------------------------------------------------------------------------
// Qt values -> property list. Both writers accept the same types.

enum class Kind { Unsupported, Boolean, Integer, Real, String, Data, Date, Array, Dict };

Kind kindOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return Kind::Boolean;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return Kind::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return Kind::Real;
    case QMetaType::QString:
    case QMetaType::QChar:
        return Kind::String;
    case QMetaType::QByteArray:
        return Kind::Data;
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return Kind::Date;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return Kind::Array;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return Kind::Dict;
    default:
        return Kind::Unsupported;
    }
}

QString unsupported(const QVariant& value)
{
    const char* name = value.metaType().name();
    return QString::fromLatin1(kUnsupportedType).arg(QString::fromLatin1(name ? name : "invalid"));
}

// Integers are stored as signed 64 bits; an unsigned value above that range
// has no property-list form.
bool integerValue(const QVariant& value, qint64* out)
{
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong) {
        const qulonglong unsignedValue = value.toULongLong();
        if (unsignedValue > qulonglong(std::numeric_limits<qint64>::max()))
            return false;
        *out = qint64(unsignedValue);
        return true;
    }
    *out = value.toLongLong();
    return true;
}

QDateTime dateValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QDate)
        return QDateTime(value.toDate(), QTime(0, 0), QTimeZone::utc());
    return value.toDateTime().toUTC();
}

// A dictionary or list as ordered (key, value) pairs.
QVariantMap dictValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QVariantHash) {
        QVariantMap map;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    return value.toMap();
}

bool toPlist(const QVariant& value, int depth, PlistPtr* out, QString* error)
{
    switch (kindOf(value)) {
    case Kind::Boolean:
        out->reset(plist_new_bool(value.toBool() ? 1 : 0));
        return true;
    case Kind::Integer: {
        qint64 number = 0;
        if (!integerValue(value, &number)) {
            *error = unsupported(value);
            return false;
        }
        // libplist 2.2 takes the two's complement of negative values.
        out->reset(plist_new_uint(uint64_t(number)));
        return true;
    }
    case Kind::Real:
        out->reset(plist_new_real(value.toDouble()));
        return true;
    case Kind::String:
        out->reset(plist_new_string(value.toString().toUtf8().constData()));
        return true;
    case Kind::Data: {
        const QByteArray bytes = value.toByteArray();
        out->reset(plist_new_data(bytes.constData(), uint64_t(bytes.size())));
        return true;
    }
    case Kind::Date: {
        const qint64 ms = referenceDate().msecsTo(dateValue(value));
        const qint64 seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        if (seconds < std::numeric_limits<int32_t>::min() || seconds > std::numeric_limits<int32_t>::max()) {
            *error = unsupported(value);
            return false;
        }
        out->reset(plist_new_date(int32_t(seconds), int32_t((ms - seconds * 1000) * 1000)));
        return true;
    }
    case Kind::Array: {
        if (depth >= kMaxPropertyListDepth) {
            *error = QString::fromLatin1(kWriteTooDeep);
            return false;
        }
        PlistPtr array(plist_new_array());
        const QVariantList list = value.toList();
        for (const QVariant& item : list) {
            PlistPtr child;
            if (!toPlist(item, depth + 1, &child, error))
                return false;
            plist_array_append_item(array.get(), child.release());
        }
        *out = std::move(array);
        return true;
    }
    case Kind::Dict: {
        if (depth >= kMaxPropertyListDepth) {
            *error = QString::fromLatin1(kWriteTooDeep);
            return false;
        }
        PlistPtr dict(plist_new_dict());
        const QVariantMap map = dictValue(value);
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            PlistPtr child;
            if (!toPlist(it.value(), depth + 1, &child, error))
                return false;
            plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), child.release());
        }
        *out = std::move(dict);
        return true;
    }
    case Kind::Unsupported:
        break;
    }
    *error = unsupported(value);
    return false;
}

// The XML form is written here rather than by libplist: libplist passes
// control characters through (which no XML reader accepts) and writes a
// carriage return raw (which XML readers turn into a line feed).
class XmlWriter
{
public:
    bool write(const QVariant& value, QString* error)
    {
        m_out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                 "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                 "<plist version=\"1.0\">\n";
        if (!writeValue(value, 0, error))
            return false;
        m_out += "</plist>\n";
        return true;
    }

    QByteArray result() const { return m_out; }

private:
    void indent(int depth) { m_out.append(QByteArray(depth, '\t')); }

    // XML 1.0 cannot carry C0 controls other than tab and line feed, nor
    // U+FFFE/U+FFFF; those become U+FFFD. A carriage return is written as a
    // character reference so that readers keep it rather than turning it into
    // a line feed.
    void appendText(const QString& text)
    {
        QString escaped;
        escaped.reserve(text.size());
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (u == '&')
                escaped += QLatin1String("&amp;");
            else if (u == '<')
                escaped += QLatin1String("&lt;");
            else if (u == '>')
                escaped += QLatin1String("&gt;");
            else if (u == '\r')
                escaped += QLatin1String("&#13;");
            else if ((u < 0x20 && u != '\t' && u != '\n') || u == 0xfffe || u == 0xffff)
                escaped += QChar(0xfffd);
            else
                escaped += c;
        }
        m_out += escaped.toUtf8();
    }

    void element(int depth, const char* tag, const QString& text)
    {
        indent(depth);
        m_out += '<';
        m_out += tag;
        m_out += '>';
        appendText(text);
        m_out += "</";
        m_out += tag;
        m_out += ">\n";
    }

    void rawElement(int depth, const char* tag, const QByteArray& text)
    {
        indent(depth);
        m_out += '<';
        m_out += tag;
        m_out += '>';
        m_out += text;
        m_out += "</";
        m_out += tag;
        m_out += ">\n";
    }

    static QByteArray realText(double value)
    {
        if (std::isnan(value))
            return "nan";
        if (std::isinf(value))
            return value > 0 ? "+infinity" : "-infinity";
        QByteArray text = QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
        return text;
    }

    bool writeValue(const QVariant& value, int depth, QString* error)
    {
        switch (kindOf(value)) {
        case Kind::Boolean:
            indent(depth);
            m_out += value.toBool() ? "<true/>\n" : "<false/>\n";
            return true;
        case Kind::Integer: {
            qint64 number = 0;
            if (!integerValue(value, &number)) {
                *error = unsupported(value);
                return false;
            }
            rawElement(depth, "integer", QByteArray::number(number));
            return true;
        }
        case Kind::Real:
            rawElement(depth, "real", realText(value.toDouble()));
            return true;
        case Kind::String:
            element(depth, "string", value.toString());
            return true;
        case Kind::Data: {
            const QByteArray base64 = value.toByteArray().toBase64();
            indent(depth);
            m_out += "<data>\n";
            const qsizetype lineLength = 68;
            for (qsizetype i = 0; i < base64.size(); i += lineLength) {
                indent(depth);
                m_out += base64.mid(i, lineLength);
                m_out += '\n';
            }
            indent(depth);
            m_out += "</data>\n";
            return true;
        }
        case Kind::Date:
            rawElement(depth, "date", dateValue(value).toString(Qt::ISODate).toLatin1());
            return true;
        case Kind::Array: {
            if (depth >= kMaxPropertyListDepth) {
                *error = QString::fromLatin1(kWriteTooDeep);
                return false;
            }
            const QVariantList list = value.toList();
            indent(depth);
            if (list.isEmpty()) {
                m_out += "<array/>\n";
                return true;
            }
            m_out += "<array>\n";
            for (const QVariant& item : list) {
                if (!writeValue(item, depth + 1, error))
                    return false;
            }
            indent(depth);
            m_out += "</array>\n";
            return true;
        }
        case Kind::Dict: {
            if (depth >= kMaxPropertyListDepth) {
                *error = QString::fromLatin1(kWriteTooDeep);
                return false;
            }
            const QVariantMap map = dictValue(value);
            indent(depth);
            if (map.isEmpty()) {
                m_out += "<dict/>\n";
                return true;
            }
            m_out += "<dict>\n";
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                element(depth + 1, "key", it.key());
                if (!writeValue(it.value(), depth + 1, error))
                    return false;
            }
            indent(depth);
            m_out += "</dict>\n";
            return true;
        }
        case Kind::Unsupported:
            break;
        }
        *error = unsupported(value);
        return false;
    }

    QByteArray m_out;
};

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

PropertyListResult parsePropertyList(const QByteArray& bytes)
{
    PropertyListResult result;
    if (bytes.isEmpty())
        return {QVariant(), QString::fromLatin1(kNotAPropertyList)};
    if (bytes.size() > kMaxInputBytes)
        return {QVariant(), QString::fromLatin1(kTooLarge)};

    const bool binary = bytes.startsWith("bplist00");
    const Scan scan = binary ? BinaryScanner(bytes).run() : XmlScanner(bytes).run();
    if (scan != Scan::Ok)
        return {QVariant(), scanFailure(scan)};

    plist_t root = nullptr;
    if (binary)
        plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &root);
    else
        plist_from_xml(bytes.constData(), uint32_t(bytes.size()), &root);
    PlistPtr owner(root);
    if (!root)
        return {QVariant(), QString::fromLatin1(kNotAPropertyList)};

    QVariant value;
    const Scan converted = toVariant(root, 0, &value);
    if (converted != Scan::Ok)
        return {QVariant(), scanFailure(converted)};
    if (!value.isValid())
        return {QVariant(), QString::fromLatin1(kNotAPropertyList)};
    result.value = value;
    return result;
}

PropertyListResult readPropertyListFile(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return {QVariant(), QStringLiteral("The file couldn't be opened because there is no such file.")};
    if (!file.open(QIODevice::ReadOnly))
        return {QVariant(), QStringLiteral("The file couldn't be opened because you don't have permission to "
                                           "view it.")};
    if (file.size() > kMaxInputBytes)
        return {QVariant(), QString::fromLatin1(kTooLarge)};
    const QByteArray bytes = file.read(kMaxInputBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return {QVariant(), QStringLiteral("The file couldn't be read.")};
    return parsePropertyList(bytes);
}

QVariantMap readPropertyListDictionary(const QString& path)
{
    const PropertyListResult result = readPropertyListFile(path);
    if (result.value.typeId() != QMetaType::QVariantMap)
        return {};
    return result.value.toMap();
}

QByteArray xmlPropertyList(const QVariant& value, QString* error)
{
    XmlWriter writer;
    QString failure;
    if (!writer.write(value, &failure)) {
        setError(error, failure);
        return {};
    }
    return writer.result();
}

QByteArray binaryPropertyList(const QVariant& value, QString* error)
{
    PlistPtr root;
    QString failure;
    if (!toPlist(value, 0, &root, &failure)) {
        setError(error, failure);
        return {};
    }
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.get(), &bytes, &length);
    if (!bytes) {
        setError(error, QStringLiteral("The value couldn't be written as a binary property list."));
        return {};
    }
    QByteArray out(bytes, qsizetype(length));
    plist_to_bin_free(bytes);
    return out;
}

bool writePropertyListFileAtomically(const QString& path, const QVariant& value, QString* error)
{
    QString failure;
    const QByteArray bytes = xmlPropertyList(value, &failure);
    if (bytes.isEmpty()) {
        setError(error, failure);
        return false;
    }
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!QDir().mkpath(info.absolutePath())) {
        setError(error,
                 QStringLiteral("The file “%1” couldn't be saved because its folder couldn't be created.")
                     .arg(name));
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, QStringLiteral("The file “%1” couldn't be saved: %2").arg(name, file.errorString()));
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        setError(error, QStringLiteral("The file “%1” couldn't be saved: %2").arg(name, file.errorString()));
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        setError(error, QStringLiteral("The file “%1” couldn't be saved: %2").arg(name, file.errorString()));
        return false;
    }
    return true;
}

} // namespace tw
