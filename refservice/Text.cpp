/*
 * Checks, decodes and escapes text byte by byte, without regard to the locale. Form bodies go
 * through parseForm, which splits them and passes each value through percent-decoding, a length
 * check and a UTF-8 and control character check before storing it. On the way out, text is escaped
 * for URLs, HTML or XML; the XML path first drops what XML cannot carry. Malformed input is
 * refused by the parsers, while carriableText repairs it by leaving bytes out.
 */
#include "refservice/Text.h"

#include <charconv>

namespace tw::refservice {

// The digit's value, 0 to 15, in either case ('b' and 'B' give 11), or -1 for any other character,
// which percentDecode takes as a broken escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

namespace {

bool isWord(std::string_view name)
{
    if (name.empty() || name.size() > 64)
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// Tab, line feed and carriage return are allowed. Testing single bytes works on UTF-8, whose
// multi-byte characters use only bytes from 0x80 up.
bool hasForbiddenControl(std::string_view text)
{
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f)
            return true;
    return false;
}

} // namespace

// Gives nothing when a "%" lacks two hex digits after it, as in "%4" or "%zz". The result is raw
// bytes: "%00" and broken UTF-8 decode without complaint, so the caller has to check the text
// afterwards, as parseForm does.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size())
                return std::nullopt;
            int high = hexValue(text[i + 1]);
            int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Works on bytes, so "é" becomes "%C3%A9". A "/" becomes "%2F", which keeps an event's UID within
// one path segment.
std::string percentEncode(std::string_view text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a negative char would make c >> 4 an index before the start of the digits.
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

bool isValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xe0) == 0xc0) {
            extra = 1;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte must lie within the text, or the loop below would read past
        // its end.
        if (i + extra >= text.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xc0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 2 to 130 to 8364, which is
            // U+20AC.
            cp = (cp << 6) | (d & 0x3f);
        }
        // Overlong forms, surrogates and values beyond Unicode.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
            cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

// On false, `out` may still hold the parameters read before the bad one, so it is of use only
// after true. An empty body is a valid form without parameters, and empty pairs, as in
// "a=1&&b=2&", are skipped.
bool parseForm(std::string_view body, bool plusIsSpace, const FormLimits& limits, Params* out,
               std::string* error)
{
    out->clear();
    if (body.size() > limits.maxBody) {
        *error = "form body too large";
        return false;
    }
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string_view::npos)
            end = body.size();
        std::string_view pair = body.substr(start, end - start);
        start = end + 1;
        if (pair.empty()) {
            if (end == body.size())
                break;
            continue;
        }
        std::size_t eq = pair.find('=');
        std::string_view name = pair.substr(0, eq);
        std::string_view raw = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
        // The name is checked as sent, without decoding, so an escape in it is refused. It is also
        // what lets the messages below quote the name: it holds only letters, digits and "_".
        if (!isWord(name)) {
            *error = "malformed parameter name";
            return false;
        }
        if (eq != std::string_view::npos && raw.find('=') != std::string_view::npos) {
            *error = "unescaped \"=\" in parameter " + std::string(name);
            return false;
        }
        auto value = percentDecode(raw, plusIsSpace);
        if (!value) {
            *error = "malformed escape in parameter " + std::string(name);
            return false;
        }
        auto limit = limits.valueLimits.find(name);
        std::size_t maxValue = limit != limits.valueLimits.end() ? limit->second : limits.maxValue;
        // The limit counts bytes after decoding: "%C3%A9" counts as 2, not 6.
        if (value->size() > maxValue) {
            *error = "parameter " + std::string(name) + " too long";
            return false;
        }
        if (!isValidUtf8(*value) || hasForbiddenControl(*value)) {
            *error = "parameter " + std::string(name) + " is not valid text";
            return false;
        }
        // Checked before the insertion, so exactly maxParams parameters are accepted. A repeated
        // name that comes once the form is full is reported as too many.
        if (out->size() >= limits.maxParams) {
            *error = "too many parameters";
            return false;
        }
        if (!out->emplace(std::string(name), std::move(*value)).second) {
            *error = "parameter " + std::string(name) + " given twice";
            return false;
        }
        if (end == body.size())
            break;
    }
    return true;
}

std::string xmlEscape(std::string_view raw)
{
    // Escaping alone is not enough, as XML 1.0 forbids most control characters even when written
    // as references.
    const std::string text = carriableText(raw);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

/// Drops from a UTF-8 text what iCalendar text and XML 1.0 cannot carry:
/// control characters but tab and line feed, U+FFFE and U+FFFF, and bytes
/// that are not UTF-8. A carriage return becomes a line feed.
std::string carriableText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c == '\r') {
                // In a CR LF pair the carriage return is dropped and the line feed follows in the
                // next round, so the pair gives one line feed. A lone one is replaced.
                if (i + 1 >= text.size() || text[i + 1] != '\n')
                    out.push_back('\n');
            } else if (c >= 0x20 ? c != 0x7f : (c == '\t' || c == '\n')) {
                out.push_back(static_cast<char>(c));
            }
            ++i;
            continue;
        }
        // F8 to FF never start a character; they are dropped like a stray continuation.
        const std::size_t length = c >= 0xf8 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
        if (length == 1 || i + length > text.size()) {
            ++i;
            continue;
        }
        // Keeps the lead byte's payload bits: the mask is 0x1f for length 2, 0x0f for 3 and 0x07
        // for 4.
        char32_t cp = c & (0x7f >> length);
        bool valid = true;
        for (std::size_t k = 1; k < length; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            valid = valid && (d & 0xc0) == 0x80;
            cp = (cp << 6) | (d & 0x3f);
        }
        // The smallest value for each length, indexed by it. The overlong C0 AF decodes to 0x2f,
        // below 0x80, and is dropped.
        const char32_t lowest[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && cp >= lowest[length] && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff) &&
                cp != 0xfffe && cp != 0xffff;
        if (valid)
            out.append(text.substr(i, length));
        // After a bad sequence only its first byte is skipped, so characters behind it survive: E2
        // followed by "AB" leaves "AB".
        i += valid ? length : 1;
    }
    return out;
}

// Both quotes are escaped too, so the result also fits inside a quoted attribute. Text already
// escaped is escaped again: "&amp;" becomes "&amp;amp;".
std::string htmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

std::optional<long long> parseInteger(std::string_view text, long long min, long long max)
{
    // Twenty characters hold the longest long long, "-9223372036854775808".
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    long long value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "12a" stops early and is refused, as are a leading "+" or
    // space, overflow, and values outside min to max, both of which are themselves allowed.
    if (ec != std::errc() || ptr != text.data() + text.size() || value < min || value > max)
        return std::nullopt;
    return value;
}

std::string lowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool hasSafeScheme(std::string_view url, bool allowMailto)
{
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f)
            return false;
    std::string lower = lowerAscii(url.substr(0, 8));
    if (lower.starts_with("http://") || lower.starts_with("https://"))
        return url.size() > (lower.starts_with("http://") ? 7u : 8u);
    return allowMailto && lower.starts_with("mailto:") && url.size() > 7;
}

// Stricter than hasForbiddenControl: tab and line breaks count as well. The override characters
// can make text display in another order than it is stored; U+202E, for one, is E2 80 AE.
bool holdsControlOrOverride(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f)
            return true;
        // C1 controls are U+0080-U+009F: C2 80 - C2 9F.
        if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0)
            return true;
        // U+202A-U+202E (E2 80 AA-AE) and U+2066-U+2069 (E2 81 A6-A9).
        if (c == 0xe2 && i + 2 < text.size()) {
            const auto b = static_cast<unsigned char>(text[i + 1]);
            const auto d = static_cast<unsigned char>(text[i + 2]);
            if ((b == 0x80 && d >= 0xaa && d <= 0xae) || (b == 0x81 && d >= 0xa6 && d <= 0xa9))
                return true;
        }
    }
    return false;
}

} // namespace tw::refservice
