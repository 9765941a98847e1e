#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace tw::refservice {

/// JSON as the service writes it: an object keeps its members in the order
/// they were set, the order its readers have always seen.
using Json = nlohmann::ordered_json;

/// `value` as compact JSON text that may stand inside an HTML script element
/// or a page's script: `<`, `>` and `&` are written as \u escapes, so that no
/// text can close the element or open a comment there, and so are U+2028 and
/// U+2029 (line ends to older JavaScript) and every control character but
/// \n, \r and \t. Bytes that are not UTF-8 become U+FFFD.
std::string scriptJson(const Json& value);

/// A list written as its items come, in scriptJson's form. Each item is
/// written once: a budget counts its bytes (with the comma before it) and
/// the same bytes are kept, rather than writing the whole tree again at the
/// end, which in a month of many events cost as much as building it.
class JsonListText
{
public:
    /// What `item` would add to the list as its next item: its text and,
    /// after the first item, the comma before it.
    std::string itemText(const Json& item) const { return itemText(item, m_count); }
    /// The same for the item at `place`, for items written ahead of being
    /// appended together.
    static std::string itemText(const Json& item, std::size_t place);
    /// Adds the texts itemText gave, in order.
    void append(std::string_view itemText);

    std::size_t count() const { return m_count; }
    /// The list, brackets and all.
    std::string text() const { return "[" + m_items + "]"; }

private:
    std::string m_items;
    std::size_t m_count = 0;
};

/// scriptJson(head) with the members `written` after its own, each value
/// being JSON text written already (a JsonListText, a scriptJson). `head`
/// is an object.
std::string scriptJsonObject(const Json& head,
                             std::initializer_list<std::pair<std::string_view, std::string_view>> written);

} // namespace tw::refservice
