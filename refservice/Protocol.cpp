/*
 * Checks the page settings of an upload against a shared parameter table and reads the kept values
 * back. The same table supplies the size limits for form parsing and the rule for each value, so
 * both steps agree on how long a value may be. Accepted values stay strings in a map, and the
 * small readers at the end turn them into flags, texts and numbers when they are needed, falling
 * back quietly if a key is absent.
 */
#include "refservice/Protocol.h"

#include "protocol/UploadParameters.h"

namespace tw::refservice {

namespace {

using protocol::UploadParameter;
using Kind = protocol::ValueKind;

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool wellFormed(const UploadParameter& spec, const std::string& value)
{
    // The length is counted in bytes, so a text with multi-byte characters reaches its limit with
    // fewer characters.
    if (value.size() > spec.maxLength)
        return false;
    switch (spec.kind) {
    case Kind::Text:
        return true;
    case Kind::Name:
        // Printed on the account page and in the feed: one line, read as written.
        return !holdsControlOrOverride(value);
    case Kind::Flag:
        return value == "0" || value == "1";
    case Kind::Number:
        return parseInteger(value, spec.min, spec.max).has_value();
    case Kind::Choice:
        for (std::string_view choice : spec.choices)
            if (value == choice)
                return true;
        return false;
    case Kind::Colour:
        if (value.size() != 7 || value[0] != '#')
            return false;
        for (std::size_t i = 1; i < 7; ++i)
            if (!isHex(value[i]))
                return false;
        return true;
    case Kind::Interval:
        return !intervalUnit(value).empty();
    case Kind::TargetName:
        // An empty value passes, since the loop finds no character to refuse.
        for (char c : value)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-'))
                return false;
        return true;
    case Kind::ZoneName:
        for (char c : value)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-' || c == '+' || c == '/'))
                return false;
        return true;
    }
    return false;
}

} // namespace

FormLimits protocolFormLimits()
{
    // The settings longer than any other value get a limit of their own.
    FormLimits limits;
    for (const UploadParameter& parameter : protocol::pageSettingParameters())
        if (parameter.maxLength > limits.maxValue)
            limits.valueLimits.emplace(parameter.name, parameter.maxLength);
    return limits;
}

std::string intervalUnit(const std::string& value)
{
    std::string lower = lowerAscii(value);
    // One trailing "s" is dropped, so "Weeks" becomes "week", while "weekss" stays unknown.
    if (lower.ends_with("s"))
        lower.pop_back();
    for (const char* unit : {"event", "day", "week", "month"})
        if (lower == unit)
            return unit;
    return {};
}

bool validatePageSettings(const Params& params, Params* settings, std::string* error)
{
    // After a failure the map still holds the values accepted before the bad one, so callers must
    // use it only when the result is true.
    settings->clear();
    for (const UploadParameter& spec : protocol::pageSettingParameters()) {
        auto it = params.find(std::string(spec.name));
        if (it == params.end()) {
            *error = "missing parameter " + std::string(spec.name);
            return false;
        }
        if (!wellFormed(spec, it->second)) {
            *error = "malformed parameter " + std::string(spec.name);
            return false;
        }
        // The value is kept as sent: "Weeks" is not rewritten to "week" here.
        settings->emplace(spec.name, it->second);
    }
    return true;
}

bool isOn(const Params& settings, const std::string& name)
{
    auto it = settings.find(name);
    if (it == settings.end())
        return false;
    auto value = parseInteger(it->second, -1000000, 1000000);
    return value && *value != 0;
}

std::string text(const Params& settings, const std::string& name)
{
    auto it = settings.find(name);
    return it == settings.end() ? std::string() : it->second;
}

long long number(const Params& settings, const std::string& name, long long fallback)
{
    auto it = settings.find(name);
    if (it == settings.end())
        return fallback;
    // A number outside the bounds yields the fallback; it is not clamped to the nearest bound.
    return parseInteger(it->second, -1000000000, 1000000000).value_or(fallback);
}

} // namespace tw::refservice
