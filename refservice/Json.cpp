#include "refservice/Json.h"

#include <string_view>

namespace tw::refservice {

namespace {

/// Walks a dump and hands `sink` each run of bytes kept as they are, each
/// followed by what replaces the bytes after it (empty at the end): `<`,
/// `>`, `&`, U+2028, U+2029 and the escapes \b and \f become \u escapes.
/// Outside strings a dump holds none of these, and every backslash in it
/// starts an escape, so the walk never looks into one by mistake.
template <typename Sink> void rewriteDump(std::string_view dumped, Sink&& sink)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < dumped.size(); ++i) {
        std::string_view replacement;
        std::size_t length = 1;
        switch (dumped[i]) {
        case '\\':
            length = 2;
            if (dumped[i + 1] == 'b')
                replacement = "\\u0008";
            else if (dumped[i + 1] == 'f')
                replacement = "\\u000c";
            break;
        case '<':
            replacement = "\\u003c";
            break;
        case '>':
            replacement = "\\u003e";
            break;
        case '&':
            replacement = "\\u0026";
            break;
        case '\xe2':
            length = 3;
            if (dumped.substr(i, 3) == "\xe2\x80\xa8")
                replacement = "\\u2028";
            else if (dumped.substr(i, 3) == "\xe2\x80\xa9")
                replacement = "\\u2029";
            break;
        default:
            break;
        }
        if (!replacement.empty()) {
            sink(dumped.substr(kept, i - kept), replacement);
            kept = i + length;
        }
        i += length - 1;
    }
    sink(dumped.substr(kept), std::string_view());
}

std::string dump(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

std::string scriptJson(const Json& value)
{
    std::string dumped = dump(value);
    std::string out;
    rewriteDump(dumped, [&](std::string_view kept, std::string_view replacement) {
        if (out.empty() && kept.size() == dumped.size())
            return; // nothing to rewrite
        if (out.empty())
            out.reserve(dumped.size() + dumped.size() / 4);
        out.append(kept).append(replacement);
    });
    return out.empty() ? dumped : out;
}

std::string JsonListText::itemText(const Json& item, std::size_t place)
{
    return (place ? "," : "") + scriptJson(item);
}

void JsonListText::append(std::string_view itemText)
{
    m_items.append(itemText);
    ++m_count;
}

std::string scriptJsonObject(const Json& head,
                             std::initializer_list<std::pair<std::string_view, std::string_view>> written)
{
    std::string out = scriptJson(head);
    out.pop_back(); // the closing brace
    bool first = head.empty();
    for (const auto& [key, value] : written) {
        if (!first)
            out += ',';
        first = false;
        out.append(scriptJson(Json(key))).append(":").append(value);
    }
    out += '}';
    return out;
}

} // namespace tw::refservice
