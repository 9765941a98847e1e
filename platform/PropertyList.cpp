#include "platform/PropertyList.h"
#include "platform/SafeFile.h"

#include "platform/SystemLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tw {

namespace {

// Every failed parse gets one of these fixed texts.
const char kNotAPropertyList[] = "The data couldn't be read because it isn't in the correct format.";
const char kNestedTooDeeply[] = "The data couldn't be read because it is nested too deeply.";
const char kTooLarge[] = "The data couldn't be read because it is too large.";
const char kUnsupportedType[] = "A value of type %1 can't be stored in a property list.";
const char kWriteTooDeep[] = "The value can't be stored in a property list because it is nested too deeply.";
const char kDateOutOfRange[] = "The date %1 can't be stored in a property list: it lies outside the years "
                               "a property list can hold.";
const char kWriteTooLarge[] = "The value can't be stored as a property list of %1 bytes or more: a "
                              "property list is read back only up to %2 bytes.";
const char kWriteTooLargeExpanded[] = "The value can't be stored in a property list: read back, its shared "
                                      "values would expand beyond %1 bytes.";
const char kLoneSurrogate[] = "The text \"%1\" can't be stored in an XML property list: it holds a lone "
                              "UTF-16 surrogate, which XML cannot carry.";

// Inputs beyond this are refused before any parsing (a service answer is at
// most 16 MiB; a preferences file is a few kilobytes).
constexpr qint64 kMaxInputBytes = 32 * 1024 * 1024;
// A binary property list may reference one object many times; each reference
// becomes a copy, so the expanded tree is bounded, not only the input.
constexpr quint64 kMaxExpandedBytes = 256ull * 1024 * 1024;
constexpr quint64 kNodeCost = 64;
// Dates are seconds from the reference date as a double; this keeps them
// (and their milliseconds) inside what QDateTime holds, some 300,000 years.
constexpr double kMaxDateSeconds = 1.0e13;

const QDateTime& referenceDate()
{
    // Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}

bool dateFromSeconds(double seconds, QDateTime* out)
{
    if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxDateSeconds)
        return false;
    *out = referenceDate().addMSecs(qint64(std::llround(seconds * 1000.0)));
    return out->isValid();
}

// Whether a date lies within what both forms store and read back.
bool dateInRange(const QDateTime& date)
{
    return date.isValid() && std::fabs(double(referenceDate().msecsTo(date))) / 1000.0 <= kMaxDateSeconds;
}

enum class Scan { Ok, Malformed, TooDeep, TooLarge };

// ---------------------------------------------------------------------------
// Binary form. run() walks the object graph from the top object without
// recursion and refuses cycles, nesting deeper than kMaxPropertyListDepth,
// references outside the file and trees that would expand (through shared
// references) beyond kMaxExpandedBytes; only then does decode() build the
// values, which can recurse safely.

class BinaryReader
{
public:
    explicit BinaryReader(const QByteArray& bytes)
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
        m_topObject = topObject;
        m_weight.assign(objectCount, 0);
        m_depth.assign(objectCount, 0);

        Object top;
        if (!describe(topObject, top))
            return Scan::Malformed;
        if (!top.container)
            return top.weight > kMaxExpandedBytes ? Scan::TooLarge : Scan::Ok;
        return walk(topObject, top);
    }

    // Builds the values of a graph that run() accepted. Scalars are checked
    // against the object area here.
    Scan decode(QVariant* out) const { return decodeObject(m_topObject, 0, out); }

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

    // Keys are text. One that holds a zero character is refused later, for
    // its own entry only (decodeDictionary).
    static bool validKey(const Object& key) { return key.type == 0x5 || key.type == 0x6 || key.type == 0x7; }

    quint64 offsetOf(quint64 index) const
    {
        return readUnsigned(m_d + m_tableOffset + index * m_offsetSize, m_offsetSize);
    }

    // Whether `size` bytes from `pos` lie inside the object area.
    bool fits(quint64 pos, quint64 size) const { return pos <= m_tableOffset && size <= m_tableOffset - pos; }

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
        const quint64 high = readUnsigned(m_d + pos, 8);
        const quint64 low = readUnsigned(m_d + pos + 8, 8);
        if (high == 0) {
            *out = low <= quint64(std::numeric_limits<qint64>::max()) ? QVariant(qint64(low))
                                                                      : QVariant(qulonglong(low));
            return Scan::Ok;
        }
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
            text.resize(bytes / 2);
            for (qsizetype i = 0; i < bytes / 2; ++i)
                text[i] = QChar(char16_t((uchar(p[2 * i]) << 8) | uchar(p[2 * i + 1])));
        }
        if (text.isNull())
            text = QLatin1String("");
        return text;
    }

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
                const Scan scan =
                    decodeObject(refAt(object.refPos + (object.keyCount + i) * m_refSize), depth + 1, &item);
                if (scan != Scan::Ok)
                    return scan;
                // No reader of ours can look such a key up, and other readers
                // cut it short: the entry is left out, the rest kept.
                if (name.contains(QChar(0))) {
                    systemLog(QStringLiteral("Property list entry left out: its key holds a zero character"));
                    continue;
                }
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
    quint64 m_topObject = 0;
    std::vector<quint32> m_weight; // 0 unseen, kInProgress on the path, else weight
    std::vector<quint16> m_depth;
    static constexpr quint64 kSharedPayloadBytes = 256;
    mutable std::unordered_map<quint64, QVariant> m_decoded;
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
// XML form, read with a streaming reader (which keeps no recursion of its
// own) into values; nesting is counted here and refused beyond the limit.

// UTF-16 text, with a byte-order mark or without one (told then by its
// first character "<", in the order it shows), decoded for the streaming
// reader, which reads only the marked form by itself.
std::optional<QString> utf16Text(const QByteArray& bytes)
{
    if (bytes.size() < 4 || bytes.size() % 2 != 0)
        return std::nullopt;
    std::optional<QStringDecoder::Encoding> order;
    if (bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff"))
        order = QStringDecoder::Utf16;
    else if (bytes[0] == '<' && bytes[1] == '\0' && bytes[2] != '\0' && bytes[3] == '\0')
        order = QStringDecoder::Utf16LE;
    else if (bytes[0] == '\0' && bytes[1] == '<' && bytes[2] == '\0' && bytes[3] != '\0')
        order = QStringDecoder::Utf16BE;
    if (!order)
        return std::nullopt;
    QStringDecoder decode(*order, QStringDecoder::Flag::Stateless);
    QString text = decode(bytes);
    if (decode.hasError())
        return std::nullopt;
    return text;
}

// A property list has attributes on <plist version="..."> only. The
// streaming reader compares each attribute of a tag with all before it, so
// a tag with very many of them would cost time by their square: tags are
// counted here first, in one pass, and a tag with more than this is refused.
constexpr int kMaxAttributesPerTag = 8;

// `text` is UTF-16 code units or bytes of an ASCII-compatible encoding; the
// markup characters are the same in both.
template <typename Unit> bool attributesWithinBound(const Unit* text, qsizetype size)
{
    qsizetype i = 0;
    auto startsWith = [&](qsizetype at, const char* word) {
        for (qsizetype k = 0; word[k]; ++k) {
            if (at + k >= size || text[at + k] != Unit(word[k]))
                return false;
        }
        return true;
    };
    auto skipPast = [&](const char* end) {
        while (i < size && !startsWith(i, end))
            ++i;
        i = std::min(size, i + qsizetype(std::strlen(end)));
    };
    while (i < size) {
        if (text[i] != Unit('<')) {
            ++i;
            continue;
        }
        ++i;
        if (startsWith(i, "!--")) {
            skipPast("-->");
        } else if (startsWith(i, "![CDATA[")) {
            skipPast("]]>");
        } else if (startsWith(i, "?")) {
            skipPast("?>");
        } else if (startsWith(i, "!") || startsWith(i, "/")) {
            skipPast(">");
        } else {
            // A start tag: count the "=" outside quoted values up to its end.
            int attributes = 0;
            Unit quote = 0;
            for (; i < size; ++i) {
                const Unit c = text[i];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == Unit('"') || c == Unit('\'')) {
                    quote = c;
                } else if (c == Unit('=')) {
                    if (++attributes > kMaxAttributesPerTag)
                        return false;
                } else if (c == Unit('>')) {
                    ++i;
                    break;
                }
            }
        }
    }
    return true;
}

// What the XML writer puts before the value: its declaration, the document
// type and the opening tag.
const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const char kXmlDocumentType[] = "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">";
const char kXmlPlistTag[] = "<plist version=\"1.0\">";

// The elements that hold a value in their text.
enum class Leaf { None, String, Integer, Real, True, False, Date, Data };

template <typename Name> Leaf leafOf(Name name)
{
    static constexpr std::pair<const char*, Leaf> kLeaves[] = {
        {"string", Leaf::String}, {"integer", Leaf::Integer}, {"real", Leaf::Real}, {"true", Leaf::True},
        {"false", Leaf::False},   {"date", Leaf::Date},       {"data", Leaf::Data}};
    for (const auto& [tag, leaf] : kLeaves) {
        if (name == QLatin1String(tag))
            return leaf;
    }
    return Leaf::None;
}

class XmlReader
{
public:
    explicit XmlReader(const QByteArray& bytes)
    {
        if (const std::optional<QString> text = utf16Text(bytes)) {
            m_boundOk = attributesWithinBound(text->utf16(), text->size());
            m_xml.addData(*text);
        } else {
            m_boundOk = attributesWithinBound(bytes.constData(), bytes.size());
            m_xml.addData(bytes);
        }
    }

    Scan run(QVariant* out)
    {
        if (!m_boundOk)
            return Scan::Malformed;
        if (!nextElement() || m_xml.tokenType() != QXmlStreamReader::StartElement)
            return Scan::Malformed;
        if (m_xml.name() == QLatin1String("plist")) {
            if (!nextElement() || m_xml.tokenType() != QXmlStreamReader::StartElement)
                return Scan::Malformed;
            const Scan scan = readValue(0, out);
            if (scan != Scan::Ok)
                return scan;
            if (!nextElement() || m_xml.tokenType() != QXmlStreamReader::EndElement)
                return Scan::Malformed;
        } else {
            const Scan scan = readValue(0, out);
            if (scan != Scan::Ok)
                return scan;
        }
        // Nothing but comments and white space may follow.
        while (!m_xml.atEnd()) {
            const auto token = m_xml.readNext();
            if (token == QXmlStreamReader::StartElement || token == QXmlStreamReader::EndElement ||
                (token == QXmlStreamReader::Characters && !m_xml.isWhitespace()))
                return Scan::Malformed;
        }
        return m_xml.hasError() && m_xml.error() != QXmlStreamReader::PrematureEndOfDocumentError
                   ? Scan::Malformed
                   : Scan::Ok;
    }

private:
    // Moves to the next start or end tag; false at the end, on an error or
    // on text outside a leaf element.
    bool nextElement()
    {
        while (!m_xml.atEnd()) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::StartElement:
            case QXmlStreamReader::EndElement:
                return true;
            case QXmlStreamReader::Characters:
                if (!m_xml.isWhitespace())
                    return false;
                break;
            case QXmlStreamReader::DTD:
                // Declared entities would be expanded into the values; a
                // property list has no use for them.
                if (!m_xml.entityDeclarations().isEmpty())
                    return false;
                break;
            case QXmlStreamReader::EntityReference:
            case QXmlStreamReader::Invalid:
                return false;
            default:
                break;
            }
        }
        return false;
    }

    // The text of the current leaf element, which must hold no element. An
    // entity that is not one of XML's own (nor a character reference) is
    // refused: the reader would otherwise drop it without a word.
    bool leafText(QString* text)
    {
        text->clear();
        for (;;) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::Characters:
                text->append(m_xml.text());
                break;
            case QXmlStreamReader::EndElement:
                return true;
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction:
                break;
            default:
                return false;
            }
        }
    }

    // The forms other readers take: decimal with an optional sign, or
    // hexadecimal after "0x" or "0X" (never signed); single underscores may
    // part the digits, as in "1_000".
    static bool parseInteger(const QString& text, QVariant* out)
    {
        QString digits = text;
        int base = 10;
        bool negative = false;
        if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
            base = 16;
            digits = digits.mid(2);
            if (digits.startsWith(u'_'))
                digits = digits.mid(1);
        } else if (digits.startsWith(u'+') || digits.startsWith(u'-')) {
            negative = digits.startsWith(u'-');
            digits = digits.mid(1);
        }
        if (digits.isEmpty() || digits.startsWith(u'_') || digits.endsWith(u'_') ||
            digits.contains(QLatin1String("__")))
            return false;
        digits.remove(u'_');
        for (const QChar c : digits) {
            const bool isDigit = base == 16 ? std::isxdigit(c.unicode()) && c.unicode() < 0x80
                                            : c.unicode() >= '0' && c.unicode() <= '9';
            if (!isDigit)
                return false;
        }
        bool ok = false;
        const qulonglong magnitude = digits.toULongLong(&ok, base);
        if (!ok)
            return false;
        if (negative) {
            if (magnitude > qulonglong(std::numeric_limits<qint64>::max()) + 1)
                return false;
            *out = QVariant(qint64(0ull - magnitude));
            return true;
        }
        if (magnitude <= qulonglong(std::numeric_limits<qint64>::max()))
            *out = QVariant(qint64(magnitude));
        else
            *out = QVariant(qulonglong(magnitude));
        return true;
    }

    static bool parseReal(const QString& text, QVariant* out)
    {
        const QString lower = text.toLower();
        if (lower == QLatin1String("nan")) {
            *out = QVariant(std::numeric_limits<double>::quiet_NaN());
            return true;
        }
        for (const char* word : {"inf", "+inf", "infinity", "+infinity", "-inf", "-infinity"}) {
            if (lower == QLatin1String(word)) {
                const double infinity = std::numeric_limits<double>::infinity();
                *out = QVariant(word[0] == '-' ? -infinity : infinity);
                return true;
            }
        }
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (!ok)
            return false;
        *out = QVariant(value);
        return true;
    }

    // ISO 8601 in UTC, as property lists write dates: 2008-03-05T09:07:03Z,
    // with an optional fraction of a second. Years have four digits, or more
    // with a sign, in astronomical numbering ("0000" is 1 BC, "-0005" 6 BC);
    // dates outside what the writers can store again are refused.
    static bool parseDate(const QString& text, QVariant* out)
    {
        static const QRegularExpression pattern(
            QStringLiteral("^([+-]?\\d{4,9})-(\\d\\d)-(\\d\\d)T(\\d\\d):(\\d\\d):(\\d\\d)(\\.\\d{1,9})?Z$"));
        const QRegularExpressionMatch match = pattern.match(text);
        if (!match.hasMatch())
            return false;
        const int isoYear = match.captured(1).toInt();
        // Qt counts years without a year 0: -1 is 1 BC.
        const int year = isoYear <= 0 ? isoYear - 1 : isoYear;
        const QDate day(year, match.captured(2).toInt(), match.captured(3).toInt());
        const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
        if (!day.isValid() || !time.isValid())
            return false;
        QDateTime date(day, time, QTimeZone::utc());
        if (match.hasCaptured(7))
            date = date.addMSecs(qint64(std::llround(match.captured(7).toDouble() * 1000.0)));
        if (!date.isValid() || !dateInRange(date))
            return false;
        *out = QVariant(date);
        return true;
    }

    Scan readValue(int depth, QVariant* out)
    {
        const QStringView name = m_xml.name();
        QString text;
        if (name == QLatin1String("dict")) {
            if (depth >= kMaxPropertyListDepth)
                return Scan::TooDeep;
            QVariantMap map;
            for (;;) {
                if (!nextElement())
                    return Scan::Malformed;
                if (m_xml.tokenType() == QXmlStreamReader::EndElement)
                    break;
                if (m_xml.name() != QLatin1String("key") || !leafText(&text))
                    return Scan::Malformed;
                if (!nextElement() || m_xml.tokenType() != QXmlStreamReader::StartElement)
                    return Scan::Malformed;
                QVariant item;
                const Scan scan = readValue(depth + 1, &item);
                if (scan != Scan::Ok)
                    return scan;
                map.insert(text, item);
            }
            *out = QVariant(map);
            return Scan::Ok;
        }
        if (name == QLatin1String("array")) {
            if (depth >= kMaxPropertyListDepth)
                return Scan::TooDeep;
            QVariantList list;
            for (;;) {
                if (!nextElement())
                    return Scan::Malformed;
                if (m_xml.tokenType() == QXmlStreamReader::EndElement)
                    break;
                QVariant item;
                const Scan scan = readValue(depth + 1, &item);
                if (scan != Scan::Ok)
                    return scan;
                list.append(item);
            }
            *out = QVariant(list);
            return Scan::Ok;
        }
        const Leaf leaf = leafOf(name);
        if (leaf == Leaf::None || !leafText(&text))
            return Scan::Malformed;
        return leafValue(leaf, text, out);
    }

public:
    // The value of a leaf element from its text, as both XML readers make it.
    static Scan leafValue(Leaf leaf, const QString& text, QVariant* out)
    {
        switch (leaf) {
        case Leaf::String:
            *out = QVariant(text.isNull() ? QString(QLatin1String("")) : text);
            return Scan::Ok;
        case Leaf::Integer:
            return parseInteger(text.trimmed(), out) ? Scan::Ok : Scan::Malformed;
        case Leaf::Real:
            return parseReal(text.trimmed(), out) ? Scan::Ok : Scan::Malformed;
        case Leaf::True:
        case Leaf::False:
            if (!text.trimmed().isEmpty())
                return Scan::Malformed;
            *out = QVariant(leaf == Leaf::True);
            return Scan::Ok;
        case Leaf::Date:
            return parseDate(text.trimmed(), out) ? Scan::Ok : Scan::Malformed;
        case Leaf::Data: {
            QByteArray base64 = text.toLatin1();
            base64.replace(' ', "").replace('\t', "").replace('\n', "").replace('\r', "");
            auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return Scan::Malformed;
            *out = QVariant(decoded.decoded.isNull() ? QByteArray("") : decoded.decoded);
            return Scan::Ok;
        }
        case Leaf::None:
            break;
        }
        return Scan::Malformed;
    }

private:
    QXmlStreamReader m_xml;
    bool m_boundOk = true;
};

// The XML of the plain form that xmlPropertyList() writes, read without the
// streaming reader, which spends most of its time on generality a property
// list does not use: UTF-8 with the writer's declaration and document type
// (or without them), tags without spaces or attributes (but the writer's
// <plist version="1.0">), text with XML's five entities and character
// references, white space of spaces, tabs and line feeds. It makes the values
// XmlReader makes, several times faster. Anything else (a comment, a carriage
// return, another encoding, an unknown tag, any fault) makes it give up, and
// XmlReader then reads the document alone: whatever a document holds, the
// answer, a value or a refusal, is XmlReader's.
class PlainXmlReader
{
public:
    explicit PlainXmlReader(const QByteArray& bytes) : m_at(bytes.constData()), m_end(m_at + bytes.size()) {}

    // False when the document is not of the plain form.
    bool run(QVariant* out)
    {
        take(kXmlDeclaration);
        skipSpace();
        if (take(kXmlDocumentType))
            skipSpace();
        const bool wrapped = take(kXmlPlistTag) || take("<plist>");
        skipSpace();
        if (!value(0, out))
            return false;
        skipSpace();
        if (wrapped && !take("</plist>"))
            return false;
        skipSpace();
        return m_at == m_end;
    }

private:
    bool take(std::string_view text)
    {
        if (size_t(m_end - m_at) < text.size() || std::memcmp(m_at, text.data(), text.size()) != 0)
            return false;
        m_at += text.size();
        return true;
    }

    void skipSpace()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n'))
            ++m_at;
    }

    // <name> or, with `empty`, <name/>.
    bool openTag(std::string_view* name, bool* empty)
    {
        if (m_at == m_end || *m_at != '<')
            return false;
        const char* start = ++m_at;
        while (m_at < m_end && *m_at >= 'a' && *m_at <= 'z')
            ++m_at;
        *name = std::string_view(start, size_t(m_at - start));
        *empty = take("/>");
        return !name->empty() && (*empty || take(">"));
    }

    bool closeTag(std::string_view name) { return take("</") && take(name) && take(">"); }

    bool value(int depth, QVariant* out)
    {
        std::string_view name;
        bool empty = false;
        if (!openTag(&name, &empty))
            return false;
        if (name == "dict" || name == "array") {
            // Deeper nesting is refused by XmlReader, with its own reason.
            if (depth >= kMaxPropertyListDepth)
                return false;
            return name == "dict" ? dictionary(depth, empty, out) : array(depth, empty, out);
        }
        const Leaf leaf = leafOf(QLatin1StringView(name.data(), qsizetype(name.size())));
        QString content;
        if (leaf == Leaf::None || (!empty && !text(name, &content)))
            return false;
        return XmlReader::leafValue(leaf, content, out) == Scan::Ok;
    }

    bool dictionary(int depth, bool empty, QVariant* out)
    {
        QVariantMap map;
        while (!empty) {
            skipSpace();
            if (closeTag("dict"))
                break;
            std::string_view name;
            bool emptyKey = false;
            QString key;
            if (!openTag(&name, &emptyKey) || name != "key" || (!emptyKey && !text(name, &key)))
                return false;
            skipSpace();
            QVariant item;
            if (!value(depth + 1, &item))
                return false;
            map.insert(key, item);
        }
        *out = QVariant(map);
        return true;
    }

    bool array(int depth, bool empty, QVariant* out)
    {
        QVariantList list;
        while (!empty) {
            skipSpace();
            if (closeTag("array"))
                break;
            QVariant item;
            if (!value(depth + 1, &item))
                return false;
            list.append(item);
        }
        *out = QVariant(list);
        return true;
    }

    // The text up to </name>: ASCII text is taken as it is; UTF-8 and
    // references are decoded in a second pass.
    bool text(std::string_view name, QString* out)
    {
        const char* start = m_at;
        bool plain = true;
        for (; m_at < m_end && *m_at != '<'; ++m_at) {
            const uchar c = uchar(*m_at);
            if (c < 0x20 && c != '\t' && c != '\n')
                return false;
            if (c >= 0x80 || c == '&')
                plain = false;
            else if (c == '>' && m_at - start >= 2 && m_at[-1] == ']' && m_at[-2] == ']')
                return false;
        }
        const char* stop = m_at;
        if (!closeTag(name))
            return false;
        if (plain) {
            *out = interned(std::string_view(start, size_t(stop - start)));
            return true;
        }
        return decoded(start, stop, out);
    }

    // A site document repeats the same keys and short texts on every page:
    // each distinct one is made once and shared by all that hold it.
    QString interned(std::string_view text)
    {
        if (text.size() > kMaxInternedBytes)
            return QString::fromLatin1(text.data(), qsizetype(text.size()));
        auto [it, added] = m_interned.try_emplace(text);
        if (added)
            it->second = QString::fromLatin1(text.data(), qsizetype(text.size()));
        return it->second;
    }

    static bool decoded(const char* at, const char* end, QString* out)
    {
        out->reserve(qsizetype(end - at));
        while (at < end) {
            const char* run = at;
            while (at < end && *at != '&')
                ++at;
            if (at > run) {
                if (!isXmlUtf8(run, at))
                    return false;
                out->append(QString::fromUtf8(run, qsizetype(at - run)));
            }
            if (at == end)
                break;
            const char* semicolon = static_cast<const char*>(std::memchr(at, ';', size_t(end - at)));
            if (!semicolon)
                return false;
            if (!appendReference(std::string_view(at + 1, size_t(semicolon - at - 1)), out))
                return false;
            at = semicolon + 1;
        }
        return true;
    }

    // One of XML's own entities or a character reference, without its & and ;.
    static bool appendReference(std::string_view reference, QString* out)
    {
        static constexpr std::pair<std::string_view, char> kEntities[] = {
            {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
        for (const auto& [entity, c] : kEntities) {
            if (reference == entity) {
                out->append(QLatin1Char(c));
                return true;
            }
        }
        if (reference.size() < 2 || reference.size() > 8 || reference[0] != '#')
            return false;
        const bool hex = reference[1] == 'x';
        const std::string_view digits = reference.substr(hex ? 2 : 1);
        char32_t code = 0;
        for (const char c : digits) {
            const int digit = c >= '0' && c <= '9'          ? c - '0'
                              : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                            : -1;
            if (digit < 0)
                return false;
            code = code * (hex ? 16 : 10) + char32_t(digit);
        }
        if (digits.empty() || !isXmlCharacter(code))
            return false;
        out->append(QStringView(QChar::fromUcs4(code)));
        return true;
    }

    // The characters XML 1.0 allows in a document.
    static bool isXmlCharacter(char32_t code)
    {
        return code == '\t' || code == '\n' || code == '\r' || (code >= 0x20 && code <= 0xd7ff) ||
               (code >= 0xe000 && code <= 0xfffd) || (code >= 0x10000 && code <= 0x10ffff);
    }

    // Well-formed UTF-8 of XML characters (which excludes U+FFFE and U+FFFF).
    static bool isXmlUtf8(const char* at, const char* end)
    {
        const auto* p = reinterpret_cast<const uchar*>(at);
        const auto* stop = reinterpret_cast<const uchar*>(end);
        while (p < stop) {
            if (*p < 0x80) {
                ++p;
                continue;
            }
            int length = 0;
            char32_t code = 0;
            if (*p >= 0xc2 && *p <= 0xdf) {
                length = 2;
                code = *p & 0x1f;
            } else if (*p >= 0xe0 && *p <= 0xef) {
                length = 3;
                code = *p & 0x0f;
            } else if (*p >= 0xf0 && *p <= 0xf4) {
                length = 4;
                code = *p & 0x07;
            } else {
                return false;
            }
            if (stop - p < length)
                return false;
            for (int i = 1; i < length; ++i) {
                if ((p[i] & 0xc0) != 0x80)
                    return false;
                code = (code << 6) | (p[i] & 0x3f);
            }
            const char32_t shortest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
            if (code < shortest || !isXmlCharacter(code))
                return false;
            p += length;
        }
        return true;
    }

    static constexpr size_t kMaxInternedBytes = 64;
    const char* m_at;
    const char* m_end;
    std::unordered_map<std::string_view, QString> m_interned; // views into the document
};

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

QString dateOutOfRange(const QVariant& value)
{
    const QDateTime date = value.typeId() == QMetaType::QDate
                               ? QDateTime(value.toDate(), QTime(0, 0), QTimeZone::utc())
                               : value.toDateTime();
    if (!date.isValid())
        return unsupported(value);
    return QString::fromLatin1(kDateOutOfRange).arg(date.toUTC().toString(Qt::ISODate));
}

// The first lone UTF-16 surrogate in `text`, or -1.
qsizetype loneSurrogateAt(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return i;
    }
    return -1;
}

// An integer is signed 64 bits, or unsigned 64 bits above the signed range.
struct Integer
{
    qint64 value = 0;
    bool aboveSigned = false; // then `value` holds the unsigned bits
    quint64 unsignedValue() const { return quint64(value); }
};

Integer integerValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong ||
        value.typeId() == QMetaType::UInt) {
        const qulonglong unsignedValue = value.toULongLong();
        return {qint64(unsignedValue), unsignedValue > qulonglong(std::numeric_limits<qint64>::max())};
    }
    return {value.toLongLong(), false};
}

// Invalid when the value is no usable date.
QDateTime dateValue(const QVariant& value)
{
    QDateTime date;
    if (value.typeId() == QMetaType::QDate)
        date = QDateTime(value.toDate(), QTime(0, 0), QTimeZone::utc());
    else
        date = value.toDateTime().toUTC();
    if (!dateInRange(date))
        return {};
    return date;
}

double secondsFromReference(const QDateTime& date)
{
    return double(referenceDate().msecsTo(date)) / 1000.0;
}

// The XML text of a date, whole seconds in UTC. Years 1 to 9999 have the
// four digits every reader takes; others the ISO 8601 expanded form, a sign
// and at least four digits in astronomical numbering (1 BC is "0000", 6 BC
// "-0005"), which the reader takes back.
QByteArray dateText(const QDateTime& date)
{
    const QDate day = date.date();
    const QTime time = date.time();
    const int isoYear = day.year() < 0 ? day.year() + 1 : day.year();
    char text[64];
    if (isoYear < 0)
        std::snprintf(text, sizeof text, "-%04d", -isoYear);
    else if (isoYear > 9999)
        std::snprintf(text, sizeof text, "+%d", isoYear);
    else
        std::snprintf(text, sizeof text, "%04d", isoYear);
    char rest[48];
    std::snprintf(rest, sizeof rest, "-%02d-%02dT%02d:%02d:%02dZ", day.month(), day.day(), time.hour(),
                  time.minute(), time.second());
    return QByteArray(text) + rest;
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

    QByteArray result() const
    {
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
        const int offsetSize = bytesFor(tableOffset);
        for (quint64 offset : offsets)
            appendBigEndian(&out, offset, offsetSize);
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

    static QByteArray integerObject(const Integer& number)
    {
        QByteArray out;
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
        m_expanded = std::min(m_expanded + kNodeCost + expandedWeight, kMaxExpandedBytes + 1);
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

// The XML form. Control characters have no XML form, and a raw carriage
// return would come back as a line feed.
class XmlWriter
{
public:
    bool write(const QVariant& value, QString* error)
    {
        m_out += kXmlDeclaration;
        m_out += '\n';
        m_out += kXmlDocumentType;
        m_out += '\n';
        m_out += kXmlPlistTag;
        m_out += '\n';
        if (!writeValue(value, 0, error))
            return false;
        m_out += "</plist>\n";
        return true;
    }

    QByteArray result() const { return m_out; }

private:
    void indent(int depth) { m_out.append(QByteArray(depth, '\t')); }

    // A lone surrogate has no XML form; rather than let it change into a
    // replacement character, the text is refused (the binary form keeps it).
    static bool carried(const QString& text, QString* error)
    {
        const qsizetype at = loneSurrogateAt(text);
        if (at < 0)
            return true;
        QString shown = text.left(std::min<qsizetype>(at, 40));
        *error = QString::fromLatin1(kLoneSurrogate).arg(shown + QStringLiteral("…"));
        return false;
    }

    // Stops writing once the text has outgrown what a reader takes.
    bool tooLarge() const { return m_out.size() > kMaxInputBytes; }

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
        // The shortest form drops the sign of zero.
        if (value == 0.0 && std::signbit(value))
            return "-0.0";
        return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
    }

    bool writeValue(const QVariant& value, int depth, QString* error)
    {
        if (tooLarge()) {
            *error = QString::fromLatin1(kWriteTooLarge).arg(m_out.size()).arg(kMaxInputBytes);
            return false;
        }
        switch (kindOf(value)) {
        case Kind::Boolean:
            indent(depth);
            m_out += value.toBool() ? "<true/>\n" : "<false/>\n";
            return true;
        case Kind::Integer: {
            const Integer number = integerValue(value);
            rawElement(depth, "integer",
                       number.aboveSigned ? QByteArray::number(number.unsignedValue())
                                          : QByteArray::number(number.value));
            return true;
        }
        case Kind::Real:
            rawElement(depth, "real", realText(value.toDouble()));
            return true;
        case Kind::String:
            if (!carried(value.toString(), error))
                return false;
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
        case Kind::Date: {
            const QDateTime date = dateValue(value);
            if (!date.isValid()) {
                *error = dateOutOfRange(value);
                return false;
            }
            rawElement(depth, "date", dateText(date));
            return true;
        }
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
                if (!carried(it.key(), error))
                    return false;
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

    QVariant value;
    Scan scan = Scan::Malformed;
    if (bytes.startsWith("bplist00")) {
        BinaryReader reader(bytes);
        scan = reader.run();
        if (scan == Scan::Ok)
            scan = reader.decode(&value);
    } else if (!PlainXmlReader(bytes).run(&value)) {
        value = QVariant();
        scan = XmlReader(bytes).run(&value);
    } else {
        scan = Scan::Ok;
    }
    if (scan != Scan::Ok)
        return {QVariant(), scanFailure(scan)};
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
    QByteArray bytes = writer.result();
    if (bytes.size() > kMaxInputBytes) {
        setError(error, QString::fromLatin1(kWriteTooLarge).arg(bytes.size()).arg(kMaxInputBytes));
        return {};
    }
    return bytes;
}

QByteArray binaryPropertyList(const QVariant& value, QString* error)
{
    BinaryWriter writer;
    QString failure;
    if (!writer.write(value, &failure)) {
        setError(error, failure);
        return {};
    }
    if (writer.expandedWeight() > kMaxExpandedBytes) {
        setError(error, QString::fromLatin1(kWriteTooLargeExpanded).arg(kMaxExpandedBytes));
        return {};
    }
    QByteArray bytes = writer.result();
    if (bytes.size() > kMaxInputBytes) {
        setError(error, QString::fromLatin1(kWriteTooLarge).arg(bytes.size()).arg(kMaxInputBytes));
        return {};
    }
    return bytes;
}

QByteArray storedPropertyList(const QVariant& value, QString* error)
{
    QString xmlFailure;
    QByteArray xml = xmlPropertyList(value, &xmlFailure);
    if (!xml.isEmpty())
        return xml;
    // Text XML cannot carry, or shared values it would copy past what a
    // reader takes: the binary form keeps both. Anything else fails there
    // too, with its own reason.
    QString binaryFailure;
    QByteArray binary = binaryPropertyList(value, &binaryFailure);
    if (binary.isEmpty())
        setError(error, binaryFailure.isEmpty() ? xmlFailure : binaryFailure);
    return binary;
}

bool writePropertyListFileAtomically(const QString& path, const QVariant& value, QString* error)
{
    QString failure;
    const QByteArray bytes = storedPropertyList(value, &failure);
    if (bytes.isEmpty()) {
        setError(error, failure);
        return false;
    }
    QString reason;
    if (!writeFileSafely(path, bytes, &reason)) {
        setError(
            error,
            QStringLiteral("The file “%1” couldn't be saved: %2.").arg(QFileInfo(path).fileName(), reason));
        return false;
    }
    return true;
}

} // namespace tw
