#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tw::refservice {

/// An answer of the service: an XML property list whose top level is a
/// dictionary of texts, optionally with one array of dictionaries.
class PlistAnswer
{
public:
    explicit PlistAnswer(std::string result);

    /// Adds a text entry (kept in insertion order).
    PlistAnswer& set(std::string key, std::string value);
    /// Adds an array entry whose items are dictionaries of texts.
    PlistAnswer& setArray(std::string key,
                          std::vector<std::vector<std::pair<std::string, std::string>>> items);

    const std::string& result() const { return m_result; }
    std::string toXml() const;

private:
    std::string m_result;
    std::vector<std::pair<std::string, std::string>> m_texts;
    std::string m_arrayKey;
    std::vector<std::vector<std::pair<std::string, std::string>>> m_items;
};

} // namespace tw::refservice
