#include "refservice/ComponentNesting.h"

namespace tw::refservice {

namespace {

bool startsWithNoCase(std::string_view line, std::string_view prefix)
{
    if (line.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = line[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

std::string checkComponentNesting(std::string_view text, int maxDepth)
{
    int depth = 0;
    // A logical line begins at a line break not followed by a space or tab
    // (a fold); only its first characters matter here, so a folded BEGIN is
    // read by gathering those few characters across folds.
    std::string head;
    auto endLine = [&]() -> std::string {
        if (startsWithNoCase(head, "BEGIN:")) {
            if (++depth > maxDepth)
                return "components are nested more than " + std::to_string(maxDepth) + " levels deep";
        } else if (startsWithNoCase(head, "END:")) {
            if (depth > 0)
                --depth;
        }
        head.clear();
        return {};
    };
    constexpr std::size_t kHeadLength = 6; // "BEGIN:"
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            const bool folded = i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t');
            if (folded) {
                ++i; // the fold's space is not part of the line
                continue;
            }
            if (std::string reason = endLine(); !reason.empty())
                return reason;
            continue;
        }
        if (head.size() < kHeadLength)
            head += c;
    }
    return endLine();
}

} // namespace tw::refservice
