/*
 * Splits a raw HTTP request head into lines, checks them strictly and builds a normalised copy in
 * the same walk. The request line is checked first, because its version later decides whether a
 * missing Host is accepted. Each header line is then checked before it is appended to the copy.
 * The first failed check ends the work and returns its reason as text, and an empty string means
 * success.
 */
#include "refservice/RequestHead.h"

#include <vector>

namespace tw::refservice {

namespace {

/// RFC 9110 tchar.
bool isTokenChar(unsigned char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
        return true;
    default:
        return false;
    }
}

// An empty text is not a token, so a header line such as ":x" or a request line that begins with a
// space is refused.
bool isToken(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (!isTokenChar(static_cast<unsigned char>(c)))
            return false;
    return true;
}

/// Field values hold visible characters, spaces, tabs and obs-text.
bool isFieldValue(std::string_view text)
{
    for (char ch : text) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative there,
        // compare below 0x20 and be refused.
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t') || c == 0x7f)
            return false;
    }
    return true;
}

// Folds ASCII letters only, by hand, so the result does not depend on the locale.
bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Compares whole list items, not substrings: "keep-alive, Close" yields "keep-alive" and "Close",
// and the second matches "close", while "closed" would not.
bool listHasToken(std::string_view list, std::string_view token)
{
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        if (equalsNoCase(trimmed(list.substr(0, comma)), token))
            return true;
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

std::string checkRequestLine(std::string_view line, RequestHeadFacts* facts)
{
    // Splitting at the outermost spaces leaves any extra space inside the target, where the loop
    // below refuses it: "GET /a b HTTP/1.1" gives the target "/a b".
    const std::size_t first = line.find(' ');
    const std::size_t last = line.rfind(' ');
    if (first == std::string_view::npos || first == last)
        return "The request line is malformed.";
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, last - first - 1);
    const std::string_view version = line.substr(last + 1);
    if (!isToken(method))
        return "The request method is malformed.";
    if (target.empty())
        return "The request target is missing.";
    for (char ch : target) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7f)
            return "The request target holds white space or a control character.";
    }
    // The version must match exactly, including case.
    if (version == "HTTP/1.0")
        facts->http10 = true;
    else if (version != "HTTP/1.1")
        return "Only HTTP/1.1 and HTTP/1.0 are understood.";
    return {};
}

} // namespace

// After a refusal, `forwarded` can hold the lines accepted so far and `facts` can be partly set,
// so use both only when the result is empty.
std::string checkRequestHead(std::string_view head, std::string* forwarded, RequestHeadFacts* facts)
{
    *facts = {};
    forwarded->clear();
    // Lines, each without its CRLF; any other CR or LF is a fault.
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < head.size();) {
        const std::size_t end = head.find_first_of("\r\n", at);
        if (end == std::string_view::npos)
            return "The request's head does not end with an empty line.";
        // The bounds test must come before head[end + 1] is read, since a CR may be the last byte.
        if (head[end] != '\r' || end + 1 >= head.size() || head[end + 1] != '\n')
            return "A line of the request ends without CR LF.";
        lines.push_back(head.substr(at, end - at));
        at = end + 2;
    }
    std::size_t index = 0;
    while (index < lines.size() && lines[index].empty())
        ++index;
    // The size test comes first because an empty head leaves no lines, and back() needs at least
    // one.
    if (index >= lines.size() || !lines.back().empty() || index + 1 > lines.size() - 1)
        return "The request line is missing.";
    if (std::string reason = checkRequestLine(lines[index], facts); !reason.empty())
        return reason;
    forwarded->append(lines[index]).append("\r\n");
    int hosts = 0;
    for (std::size_t i = index + 1; i + 1 < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.front() == ' ' || line.front() == '\t')
            return "A header line is folded onto the line before it.";
        // The first colon ends the name, so "Host: a:80" keeps "a:80" as its value.
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return "A header line has no colon.";
        const std::string_view name = line.substr(0, colon);
        if (!isToken(name))
            return name.find_first_of(" \t") != std::string_view::npos
                       ? "A header name is followed by white space before its colon."
                       : "A header name is malformed.";
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (!isFieldValue(value))
            return "A header value holds a control character.";
        if (equalsNoCase(name, "Host"))
            ++hosts;
        // Set but never reset here, so one "close" among several Connection lines is enough.
        if (equalsNoCase(name, "Connection") && listHasToken(value, "close"))
            facts->closeAsked = true;
        // Spacing is normalised: "Host:a" and "Host:  a " both become "Host: a".
        forwarded->append(name).append(": ");
        for (char c : value) {
            // "a%20b" goes out as "a%2520b", which one round of decoding turns back into "a%20b".
            if (c == '%')
                forwarded->append("%25");
            else
                forwarded->push_back(c);
        }
        forwarded->append("\r\n");
    }
    // Tested after the loop because a second Host may stand on any line; two are refused for
    // HTTP/1.0 as well.
    if (hosts > 1)
        return "The request names its host more than once.";
    if (hosts == 0 && !facts->http10)
        return "An HTTP/1.1 request must name its host.";
    forwarded->append("\r\n");
    return {};
}

} // namespace tw::refservice
