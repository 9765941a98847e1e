#include "platform/StringsFile.h"

#include "platform/PropertyList.h"

#include <QStringDecoder>
#include <QVariantMap>

#include <algorithm>

namespace tw {

namespace {

// Decodes by byte-order mark: UTF-16 (either order) or UTF-8 with one,
// UTF-8 without. Invalid sequences make the whole file unreadable.
bool decode(const QByteArray& bytes, QString* text, QString* problem)
{
    QStringConverter::Encoding encoding = QStringConverter::Utf8;
    qsizetype skip = 0;
    if (bytes.startsWith("\xef\xbb\xbf")) {
        skip = 3;
    } else if (bytes.startsWith("\xff\xfe")) {
        encoding = QStringConverter::Utf16LE;
        skip = 2;
    } else if (bytes.startsWith("\xfe\xff")) {
        encoding = QStringConverter::Utf16BE;
        skip = 2;
    }
    const QByteArrayView body = QByteArrayView(bytes).sliced(skip);
    // Checked after the mark is removed, since a UTF-16 unit takes two bytes: FF FE 41 leaves one
    // byte and is refused here with its own message.
    if (encoding != QStringConverter::Utf8 && body.size() % 2 != 0) {
        *problem = QStringLiteral("the UTF-16 text has an odd number of bytes");
        return false;
    }
    // Stateless makes a sequence cut off at the end of the input count as an error instead of
    // being held back for a next call.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    *text = decoder.decode(body);
    // Has to follow the assignment above: decode() returns a lazy object, and the conversion to
    // QString is what runs the decoder.
    if (decoder.hasError()) {
        *problem = encoding == QStringConverter::Utf8 ? QStringLiteral("the text is not valid UTF-8")
                                                      : QStringLiteral("the text is not valid UTF-16");
        return false;
    }
    return true;
}

class Parser
{
public:
    explicit Parser(const QString& text) : m_text(text) {}

    bool parse(QHash<QString, QString>* table)
    {
        for (;;) {
            // Skipped before the end test, so blank lines or comments after the last entry still
            // end the parse normally.
            if (!skipSpace())
                return false;
            if (atEnd())
                return true;
            QString key;
            if (!readString(&key))
                return false;
            if (!skipSpace())
                return false;
            QString value;
            if (peek() == u'=') {
                ++m_pos;
                if (!skipSpace())
                    return false;
                if (!readString(&value))
                    return false;
                if (!skipSpace())
                    return false;
            } else {
                value = key; // "key"; stands for "key" = "key";
            }
            // peek() gives a zero character at the end of the text, so a last entry without its
            // semicolon fails here too.
            if (peek() != u';')
                return fail(QStringLiteral("expected ';'"));
            ++m_pos;
            // A key that occurs twice keeps its later value.
            table->insert(key, value);
        }
    }

    QString problem() const { return m_problem; }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    // Reading past the end yields a zero character, so callers can look ahead without a bounds
    // test. A real zero character looks the same, so loops that must tell them apart ask atEnd().
    char16_t peek(qsizetype ahead = 0) const
    {
        return m_pos + ahead < m_text.size() ? m_text.at(m_pos + ahead).unicode() : u'\0';
    }

    // Counts the line feeds before the cursor, so the cursor must stand at the place to be
    // reported. It returns false so that callers can return its result directly.
    bool fail(const QString& what)
    {
        int line = 1;
        for (qsizetype i = 0; i < m_pos && i < m_text.size(); ++i) {
            if (m_text.at(i) == u'\n')
                ++line;
        }
        m_problem = QStringLiteral("%1 at line %2").arg(what).arg(line);
        return false;
    }

    // Skips white space and comments; false on an unterminated comment.
    bool skipSpace()
    {
        while (!atEnd()) {
            const char16_t c = peek();
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v' ||
                c == 0xfeff || c == 0x2028 || c == 0x2029) {
                ++m_pos;
            } else if (c == u'/' && peek(1) == u'*') {
                const qsizetype start = m_pos;
                const qsizetype end = m_text.indexOf(QLatin1String("*/"), m_pos + 2);
                if (end < 0) {
                    m_pos = start;
                    return fail(QStringLiteral("unterminated comment"));
                }
                m_pos = end + 2;
            } else if (c == u'/' && peek(1) == u'/') {
                while (!atEnd() && peek() != u'\n' && peek() != u'\r')
                    ++m_pos;
            } else {
                break;
            }
        }
        return true;
    }

    // The slash counts as a bare character, so a comment needs white space between it and a bare
    // word before it: a//b is read as one word.
    static bool isBareChar(char16_t c)
    {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'_' || c == u'$' || c == u'+' || c == u'/' || c == u':' || c == u'.' || c == u'-';
    }

    static int hexValue(char16_t c)
    {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        // Also the answer for the zero character peek() gives at the end, so an escape cut short
        // there is caught without a separate test.
        return -1;
    }

    // Expects the cursor on the first character, with white space already skipped, and leaves it
    // just past the string. The output is written only on success. A quoted string may be empty, a
    // bare one may not.
    bool readString(QString* out)
    {
        if (atEnd())
            return fail(QStringLiteral("unexpected end of file"));
        if (peek() != u'"') {
            const qsizetype start = m_pos;
            while (!atEnd() && isBareChar(peek()))
                ++m_pos;
            if (m_pos == start)
                return fail(QStringLiteral("expected a quoted string"));
            *out = m_text.mid(start, m_pos - start);
            return true;
        }
        const qsizetype opening = m_pos;
        ++m_pos;
        QString value;
        for (;;) {
            if (atEnd()) {
                // Goes back to the opening quote, so the message names the line where the string
                // began, not the last line of the file.
                m_pos = opening;
                return fail(QStringLiteral("unterminated string"));
            }
            const QChar c = m_text.at(m_pos++);
            if (c == u'"')
                break;
            if (c != u'\\') {
                value += c;
                continue;
            }
            if (atEnd()) {
                m_pos = opening;
                return fail(QStringLiteral("unterminated string"));
            }
            const char16_t e = m_text.at(m_pos++).unicode();
            switch (e) {
            case u'n':
                value += u'\n';
                break;
            case u't':
                value += u'\t';
                break;
            case u'r':
                value += u'\r';
                break;
            case u'a':
                value += u'\a';
                break;
            case u'b':
                value += u'\b';
                break;
            case u'f':
                value += u'\f';
                break;
            case u'v':
                value += u'\v';
                break;
            case u'U':
            case u'u': {
                char16_t unit = 0;
                for (int i = 0; i < 4; ++i) {
                    const int digit = hexValue(peek());
                    if (digit < 0)
                        return fail(QStringLiteral("\\U needs four hexadecimal digits"));
                    // For \U00e9 the unit goes 0, 0, 14, then 14 * 16 + 9 = 233. Each escape adds
                    // one UTF-16 unit, so a character beyond U+FFFF takes two escapes, one per
                    // surrogate.
                    unit = char16_t(unit * 16 + digit);
                    ++m_pos;
                }
                value += QChar(unit);
                break;
            }
            default:
                if (e >= u'0' && e <= u'7') {
                    // Up to three octal digits.
                    int code = e - u'0';
                    // \101 goes 1, 8, 65, giving "A". A character that is not octal ends the
                    // escape early, and the largest value, \777 = 511, fits in one unit.
                    for (int i = 0; i < 2 && peek() >= u'0' && peek() <= u'7'; ++i)
                        code = code * 8 + (m_text.at(m_pos++).unicode() - u'0');
                    value += QChar(char16_t(code));
                } else {
                    value += QChar(e); // \" \\ \' and any other character stand for themselves
                }
                break;
            }
        }
        *out = value;
        return true;
    }

    // Held by reference, so the text must outlive the parser.
    const QString& m_text;
    qsizetype m_pos = 0;
    QString m_problem;
};

} // namespace

// A string table stored as a property list, binary or XML: a dictionary of
// texts.
bool isPropertyList(const QByteArray& bytes)
{
    if (bytes.startsWith("bplist00"))
        return true;
    QByteArrayView head = QByteArrayView(bytes).first(std::min<qsizetype>(bytes.size(), 256));
    if (head.startsWith("\xef\xbb\xbf"))
        head = head.sliced(3);
    while (!head.isEmpty() &&
           (head.front() == ' ' || head.front() == '\n' || head.front() == '\r' || head.front() == '\t'))
        head = head.sliced(1);
    return head.startsWith("<?xml") || head.startsWith("<!DOCTYPE plist") || head.startsWith("<plist");
}

QHash<QString, QString> tableFromPropertyList(const QByteArray& bytes, QString* error)
{
    const PropertyListResult parsed = parsePropertyList(bytes);
    QString problem;
    QHash<QString, QString> table;
    if (!parsed) {
        problem = parsed.errorDescription;
    } else if (parsed.value.typeId() != QMetaType::QVariantMap) {
        problem = QStringLiteral("its property list is not a dictionary");
    } else {
        const QVariantMap map = parsed.value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (it.value().typeId() != QMetaType::QString) {
                problem = QStringLiteral("the value of \"%1\" is not text").arg(it.key());
                break;
            }
            table.insert(it.key(), it.value().toString());
        }
    }
    if (!problem.isEmpty()) {
        if (error)
            *error = QStringLiteral("The strings file couldn't be read: %1.").arg(problem);
        return {};
    }
    if (error)
        error->clear();
    return table;
}

QHash<QString, QString> parseStringsFile(const QByteArray& bytes, QString* error)
{
    if (isPropertyList(bytes))
        return tableFromPropertyList(bytes, error);
    QString text;
    QString problem;
    if (!decode(bytes, &text, &problem)) {
        if (error)
            *error = QStringLiteral("The strings file couldn't be read: %1.").arg(problem);
        return {};
    }
    QHash<QString, QString> table;
    Parser parser(text);
    if (!parser.parse(&table)) {
        if (error)
            *error = QStringLiteral("The strings file couldn't be read: %1.").arg(parser.problem());
        return {};
    }
    if (error)
        error->clear();
    return table;
}

} // namespace tw
