/*
 * Builds a property-list answer from fuzzed fields and reads the XML it produces with a small
 * strict scanner. The entry point counts the entries while it adds them, and checkXml compares
 * that count with the key tags it finds, so text that breaks out of its element or gets lost shows
 * up as a mismatch or as unknown markup.
 */
#include "refservice/Plist.h"
#include "refservice/Text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fault(const char* what, const std::string& xml)
{
    // Prints at most the first 2000 bytes of the answer; a zero byte among them ends the output
    // earlier.
    std::fprintf(stderr, "%s\n%s\n", what, xml.substr(0, 2000).c_str());
    std::abort();
}

/// Checks that the answer is what a strict XML reader takes: only characters
/// XML 1.0 allows, in UTF-8, markup only where the builder put it, and the
/// entities it writes.
void checkXml(const std::string& xml, std::size_t entries)
{
    if (!tw::refservice::isValidUtf8(xml))
        fault("an answer that is not UTF-8", xml);
    std::size_t keys = 0;
    for (std::size_t i = 0; i < xml.size();) {
        const auto c = static_cast<unsigned char>(xml[i]);
        // Bytes from 0x80 up pass here because they belong to multi-byte characters, whose form
        // was checked above.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            fault("a control character in an answer", xml);
        // U+FFFE and U+FFFF are the bytes EF BF BE and EF BF BF: valid UTF-8, but outside the
        // characters XML 1.0 allows.
        if (c == 0xef && i + 2 < xml.size() && static_cast<unsigned char>(xml[i + 1]) == 0xbf &&
            (static_cast<unsigned char>(xml[i + 2]) == 0xbe ||
             static_cast<unsigned char>(xml[i + 2]) == 0xbf))
            fault("U+FFFE or U+FFFF in an answer", xml);
        if (c == '&') {
            bool known = false;
            // Near the end of the text compare sees fewer characters and simply does not match, so
            // a cut-off entity is reported too. Numeric references are not in the list and fail.
            for (const char* entity : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
                known = known || xml.compare(i, std::char_traits<char>::length(entity), entity) == 0;
            if (!known)
                fault("an unknown entity in an answer", xml);
        }
        if (c == '<') {
            const std::size_t end = xml.find('>', i);
            if (end == std::string::npos)
                fault("an open tag in an answer", xml);
            // The tag is compared whole, brackets included, so an added attribute or a
            // self-closing form is refused.
            const std::string tag = xml.substr(i, end - i + 1);
            static const char* const tags[] = {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                                               "<plist version=\"1.0\">",
                                               "</plist>",
                                               "<dict>",
                                               "</dict>",
                                               "<array>",
                                               "</array>",
                                               "<key>",
                                               "</key>",
                                               "<string>",
                                               "</string>"};
            bool known = false;
            for (const char* t : tags)
                known = known || tag == t;
            if (!known)
                fault("markup the builder did not write", xml);
            keys += tag == "<key>";
            // Continues after the closing bracket, so the inside of a tag is not checked as text.
            i = end + 1;
            continue;
        }
        ++i;
    }
    if (keys != entries)
        fault("entries lost or made up", xml);
}

} // namespace

// Fields separated by zero bytes become the answer's result, texts and one
// array of dictionaries: whatever they hold, the answer is well-formed XML
// with exactly those entries.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> fields(1);
    // There is one field more than there are zero bytes; empty input gives a single empty field,
    // which makes fields[0] valid below.
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            fields.emplace_back();
        else
            fields.back().push_back(static_cast<char>(data[i]));
    }
    tw::refservice::PlistAnswer answer(fields[0]);
    // The result given to the constructor counts as the first entry. The fields ok, a, 1, array,
    // list, x, 2 make four: the result, a, list and x.
    std::size_t entries = 1;
    std::size_t i = 1;
    // Takes name and value in pairs; a last name without a value is left out and not counted.
    for (; i + 1 < fields.size() && fields[i] != "array"; i += 2, ++entries)
        answer.set(fields[i], fields[i + 1]);
    if (i + 1 < fields.size() && !fields[i + 1].empty()) {
        // "array", its key, then key/value pairs; an empty key starts the next item.
        std::vector<std::vector<std::pair<std::string, std::string>>> items(1);
        for (std::size_t k = i + 2; k < fields.size();) {
            // Two empty keys in a row leave an item without pairs, which adds nothing to the
            // count.
            if (fields[k].empty()) {
                items.emplace_back();
                ++k;
            } else if (k + 1 < fields.size()) {
                items.back().emplace_back(fields[k], fields[k + 1]);
                k += 2;
            } else {
                break;
            }
        }
        entries += 1;
        // Counted before the items are moved into the answer, since they cannot be relied on
        // afterwards.
        for (const auto& item : items)
            entries += item.size();
        answer.setArray(fields[i + 1], std::move(items));
    }
    checkXml(answer.toXml(), entries);
    return 0;
}
