#include "refservice/Protocol.h"

#include <initializer_list>

namespace tw::refservice {

namespace {

enum class Kind { Text, Name, Flag, Number, Choice, Colour, Interval, TargetName, ZoneName };

struct Spec
{
    const char* name;
    Kind kind;
    std::size_t maxLength = 1024;
    long long min = 0;
    long long max = 0;
    std::initializer_list<const char*> choices = {};
};

// Every parameter of a page upload, with what a well-formed value looks like.
const Spec kPageParameters[] = {
    {"pageTitle", Kind::Name, 4096},
    {"pageURL", Kind::Text, 8192},
    {"baseURL", Kind::Text, 8192},
    {"preview", Kind::Flag},
    {"calendarName", Kind::Name, 256},
    {"calendarLanguage", Kind::Text, 64},
    {"description", Kind::Text, 64 * 1024},
    {"descriptionIsHTML", Kind::Flag},
    {"spotColor", Kind::Colour},
    {"weekNumbersHeader", Kind::Text, 64},
    {"showWeekNumbers", Kind::Flag},
    {"weekStart", Kind::Choice, 1, 0, 0, {"1", "2"}},
    {"shortWeekdayNames", Kind::Flag},
    {"tooltipInfo", Kind::Number, 16, 0, 1000},
    {"showURL", Kind::Number, 16, 0, 1000},
    {"urlTarget", Kind::TargetName, 64},
    {"defaultURLParams", Kind::Text, 2048},
    {"hideEventTitle", Kind::Flag},
    {"defaultEventTitle", Kind::Text, 1024},
    {"authorizeMonthCalendarView", Kind::Flag},
    {"authorizeMonthListView", Kind::Flag},
    {"firstView", Kind::Choice, 32, 0, 0, {"monthCalendarView", "monthListView"}},
    {"rssActive", Kind::Flag},
    {"rssRepeat", Kind::Flag},
    {"rssPastNumber", Kind::Number, 16, 0, 1000},
    {"rssPastInterval", Kind::Interval, 32},
    {"rssNextNumber", Kind::Number, 16, 0, 1000},
    {"rssNextInterval", Kind::Interval, 32},
    {"rssIncludeInfo", Kind::Number, 16, 0, 1000},
    {"rssIncludeURL", Kind::Number, 16, 0, 1000},
    {"rssLabel", Kind::Text, 16 * 1024},
    {"rssLabelIsHTML", Kind::Flag},
    {"webcalActive", Kind::Flag},
    {"webcalLabel", Kind::Text, 16 * 1024},
    {"webcalLabelIsHTML", Kind::Flag},
    {"timeZoneName", Kind::ZoneName, 64},
    {"timeZoneAbbreviation", Kind::Text, 32},
    {"timeZoneSecondsFromGMT", Kind::Number, 16, -86400, 86400},
    {"timeZoneIsDaylightSavingTime", Kind::Flag},
};

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool wellFormed(const Spec& spec, const std::string& value)
{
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
        for (const char* choice : spec.choices)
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
    FormLimits limits;
    limits.valueLimits.emplace("description", 64 * 1024);
    return limits;
}

std::string intervalUnit(const std::string& value)
{
    std::string lower = lowerAscii(value);
    if (lower.ends_with("s"))
        lower.pop_back();
    for (const char* unit : {"event", "day", "week", "month"})
        if (lower == unit)
            return unit;
    return {};
}

bool validatePageSettings(const Params& params, Params* settings, std::string* error)
{
    settings->clear();
    for (const Spec& spec : kPageParameters) {
        auto it = params.find(spec.name);
        if (it == params.end()) {
            *error = std::string("missing parameter ") + spec.name;
            return false;
        }
        if (!wellFormed(spec, it->second)) {
            *error = std::string("malformed parameter ") + spec.name;
            return false;
        }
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
    return parseInteger(it->second, -1000000000, 1000000000).value_or(fallback);
}

} // namespace tw::refservice
