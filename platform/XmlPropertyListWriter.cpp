#include "platform/PropertyList.h"
#include "platform/PropertyListCommon.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tw {

namespace plist {
namespace {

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

} // namespace
} // namespace plist

using namespace plist;

QByteArray xmlPropertyList(const QVariant& value, QString* error)
{
    XmlWriter writer;
    return checkedPropertyList(writer, value, error);
}

} // namespace tw
