/*
 * Collects the entries of an answer in memory and writes them as an XML property list. set and
 * setArray return the object itself so that calls can be chained, and toXml changes nothing, so it
 * can be called again.
 */
#include "refservice/Plist.h"

#include "refservice/Text.h"

namespace tw::refservice {

PlistAnswer::PlistAnswer(std::string result) : m_result(std::move(result)) {}

PlistAnswer& PlistAnswer::set(std::string key, std::string value)
{
    // Appends without looking for the key, so a key set twice is written twice.
    m_texts.emplace_back(std::move(key), std::move(value));
    return *this;
}

PlistAnswer& PlistAnswer::setArray(std::string key,
                                   std::vector<std::vector<std::pair<std::string, std::string>>> items)
{
    // There is room for one array: a second call replaces the first.
    m_arrayKey = std::move(key);
    m_items = std::move(items);
    return *this;
}

std::string PlistAnswer::toXml() const
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<plist version=\"1.0\">\n<dict>\n";
    auto entry = [&out](const std::string& indent, const std::string& key, const std::string& value) {
        out += indent + "<key>" + xmlEscape(key) + "</key>\n" + indent + "<string>" + xmlEscape(value) +
               "</string>\n";
    };
    entry("\t", "result", m_result);
    for (const auto& [key, value] : m_texts)
        entry("\t", key, value);
    // An empty key means no array, while a key without items still writes an empty array element.
    if (!m_arrayKey.empty()) {
        out += "\t<key>" + xmlEscape(m_arrayKey) + "</key>\n\t<array>\n";
        for (const auto& item : m_items) {
            out += "\t\t<dict>\n";
            for (const auto& [key, value] : item)
                entry("\t\t\t", key, value);
            out += "\t\t</dict>\n";
        }
        out += "\t</array>\n";
    }
    out += "</dict>\n</plist>\n";
    return out;
}

} // namespace tw::refservice
