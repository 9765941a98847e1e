#include "platform/XmlPropertyListReader.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace tw::plist {

namespace {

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

} // namespace

Scan xmlLeafValue(Leaf leaf, const QString& text, QVariant* out)
{
    return XmlReader::leafValue(leaf, text, out);
}

Scan readXmlPropertyList(const QByteArray& bytes, QVariant* out)
{
    return XmlReader(bytes).run(out);
}

} // namespace tw::plist
