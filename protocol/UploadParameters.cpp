#include "protocol/UploadParameters.h"

namespace tw::protocol {

namespace {

using K = ValueKind;
using S = ScriptValue;

// The rows that the page script carries keep the order of its data.
const UploadParameter kPageSettings[] = {
    {.name = "pageTitle", .kind = K::Name, .maxLength = 4096},
    {.name = "pageURL", .kind = K::Text, .maxLength = 8192},
    {.name = "baseURL", .kind = K::Text, .maxLength = 8192},
    {.name = "preview", .kind = K::Flag},
    {.name = "calendarName", .kind = K::Name, .maxLength = 256},
    {.name = "calendarLanguage", .kind = K::Text, .maxLength = 64},
    {.name = "weekStart",
     .kind = K::Choice,
     .maxLength = 1,
     .choices = {"1", "2"},
     .scriptName = "weekStart",
     .scriptValue = S::ChoiceIndex},
    {.name = "showWeekNumbers", .kind = K::Flag, .scriptName = "weekNumbers", .scriptValue = S::Boolean},
    {.name = "weekNumbersHeader", .kind = K::Text, .maxLength = 64, .scriptName = "weekHeader"},
    {.name = "spotColor", .kind = K::Colour, .scriptName = "spot"},
    {.name = "description", .kind = K::Text, .maxLength = 64 * 1024, .scriptName = "desc"},
    {.name = "descriptionIsHTML", .kind = K::Flag, .scriptName = "descHTML", .scriptValue = S::Boolean},
    {.name = "shortWeekdayNames", .kind = K::Flag},
    {.name = "tooltipInfo", .kind = K::Number, .maxLength = 16, .min = 0, .max = 1000},
    {.name = "showURL", .kind = K::Number, .maxLength = 16, .min = 0, .max = 1000},
    {.name = "urlTarget", .kind = K::TargetName, .maxLength = 64, .scriptName = "target"},
    {.name = "defaultURLParams", .kind = K::Text, .maxLength = 2048},
    {.name = "hideEventTitle", .kind = K::Flag},
    {.name = "defaultEventTitle", .kind = K::Text, .maxLength = 1024},
    {.name = "authorizeMonthCalendarView",
     .kind = K::Flag,
     .scriptName = "calView",
     .scriptValue = S::Boolean},
    {.name = "authorizeMonthListView", .kind = K::Flag, .scriptName = "listView", .scriptValue = S::Boolean},
    {.name = "firstView",
     .kind = K::Choice,
     .maxLength = 32,
     .choices = {"monthCalendarView", "monthListView"},
     .scriptName = "first"},
    {.name = "rssActive", .kind = K::Flag},
    {.name = "rssRepeat", .kind = K::Flag},
    {.name = "rssPastNumber", .kind = K::Number, .maxLength = 16, .min = 0, .max = 1000},
    {.name = "rssPastInterval", .kind = K::Interval, .maxLength = 32},
    {.name = "rssNextNumber", .kind = K::Number, .maxLength = 16, .min = 0, .max = 1000},
    {.name = "rssNextInterval", .kind = K::Interval, .maxLength = 32},
    {.name = "rssIncludeInfo", .kind = K::Number, .maxLength = 16, .min = 0, .max = 1000},
    {.name = "rssIncludeURL", .kind = K::Number, .maxLength = 16, .min = 0, .max = 1000},
    {.name = "rssLabel", .kind = K::Text, .maxLength = 16 * 1024},
    {.name = "rssLabelIsHTML", .kind = K::Flag},
    {.name = "webcalActive", .kind = K::Flag},
    {.name = "webcalLabel", .kind = K::Text, .maxLength = 16 * 1024},
    {.name = "webcalLabelIsHTML", .kind = K::Flag},
    {.name = "timeZoneName", .kind = K::ZoneName, .maxLength = 64},
    {.name = "timeZoneAbbreviation", .kind = K::Text, .maxLength = 32},
    {.name = "timeZoneSecondsFromGMT", .kind = K::Number, .maxLength = 16, .min = -86400, .max = 86400},
    {.name = "timeZoneIsDaylightSavingTime", .kind = K::Flag},
};

} // namespace

std::span<const UploadParameter> pageSettingParameters()
{
    return kPageSettings;
}

const UploadParameter* pageSettingParameter(std::string_view name)
{
    for (const UploadParameter& parameter : kPageSettings)
        if (parameter.name == name)
            return &parameter;
    return nullptr;
}

} // namespace tw::protocol
