#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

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
/// The length of scriptJson(value), for the budgets that count an answer's bytes.
std::size_t scriptJsonSize(const Json& value);

} // namespace tw::refservice
