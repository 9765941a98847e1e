#include "platform/PlainXmlPropertyListReader.h"

#include "platform/XmlPropertyListReader.h"

#include <QString>
#include <QStringDecoder>

#include <cstring>
#include <string_view>
#include <unordered_map>

namespace tw::plist {

namespace {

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

    // Whole or not at all: a "</" that does not close `name` stays to be read
    // (and refused) as what it is.
    bool closeTag(std::string_view name)
    {
        const char* start = m_at;
        if (take("</") && take(name) && take(">"))
            return true;
        m_at = start;
        return false;
    }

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
        return xmlLeafValue(leaf, content, out) == Scan::Ok;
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
                // U+FEFF at the start of a run is text like any other here:
                // QString::fromUtf8 would drop it as a byte-order mark.
                QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
                out->append(utf8(QByteArrayView(run, qsizetype(at - run))));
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

} // namespace

bool readPlainXmlPropertyList(const QByteArray& bytes, QVariant* out)
{
    return PlainXmlReader(bytes).run(out);
}

} // namespace tw::plist
