/*
 * Holds the table of page settings that are uploaded as parameters, and gives access to it as a
 * whole or by parameter name. Each row ties a parameter's name to its kind and, where they apply,
 * to its limits, its permitted choices, its name in the page script and its setting in the
 * plug-in's record. These names can differ within one row: "description" is "desc" in the script
 * and "calendarDescription" in the record. Both functions hand out views of the same constant
 * array, so callers share the rows and own nothing.
 */
#include "protocol/UploadParameters.h"

namespace tw::protocol {

namespace {

using K = ValueKind;
using S = ScriptValue;
using R = RecordSetting;
using E = Encoding;
using D = KeptDefault;

// The rows that the page script carries keep the order of its data. A row
// with a record setting is a setting of the plug-in's record, sent as kept:
// the plug-in's settings table takes its key, encoding and defaults from here.
const UploadParameter kPageSettings[] = {
    {.name = "pageTitle", .kind = K::Name, .maxLength = 4096},
    {.name = "pageURL", .kind = K::Text, .maxLength = 8192},
    {.name = "baseURL", .kind = K::Text, .maxLength = 8192},
    {.name = "preview", .kind = K::Flag},
    {.name = "calendarName",
     .kind = K::Name,
     .maxLength = 256,
     .record = R{.encoding = E::Text, .firstRun = D::localized("noCalendar")}},
    {.name = "calendarLanguage",
     .kind = K::Text,
     .maxLength = 64,
     .record = R{.encoding = E::Text, .firstRun = D::localized("defaultLanguage")}},
    {.name = "weekStart",
     .kind = K::Choice,
     .maxLength = 1,
     .choices = {"1", "2"},
     .scriptName = "weekStart",
     .scriptValue = S::ChoiceIndex},
    {.name = "showWeekNumbers",
     .kind = K::Flag,
     .scriptName = "weekNumbers",
     .scriptValue = S::Boolean,
     .record = R{.encoding = E::Boolean, .firstRun = D::of(false)}},
    {.name = "weekNumbersHeader", .kind = K::Text, .maxLength = 64, .scriptName = "weekHeader"},
    {.name = "spotColor", .kind = K::Colour, .scriptName = "spot"},
    {.name = "description",
     .kind = K::Text,
     .maxLength = 64 * 1024,
     .scriptName = "desc",
     .record = R{.key = "calendarDescription", .encoding = E::Text, .firstRun = D::of("")}},
    {.name = "descriptionIsHTML",
     .kind = K::Flag,
     .scriptName = "descHTML",
     .scriptValue = S::Boolean,
     .record = R{.encoding = E::Boolean, .missing = D::of(false)}},
    {.name = "shortWeekdayNames",
     .kind = K::Flag,
     .record = R{.encoding = E::Boolean, .firstRun = D::of(false)}},
    {.name = "tooltipInfo",
     .kind = K::Number,
     .maxLength = 16,
     .min = 0,
     .max = 1000,
     .record = R{.encoding = E::Integer, .firstRun = D::of(0)}},
    {.name = "showURL",
     .kind = K::Number,
     .maxLength = 16,
     .min = 0,
     .max = 1000,
     .record = R{.encoding = E::Integer, .firstRun = D::of(0)}},
    {.name = "urlTarget", .kind = K::TargetName, .maxLength = 64, .scriptName = "target"},
    {.name = "defaultURLParams",
     .kind = K::Text,
     .maxLength = 2048,
     .record = R{.encoding = E::Text, .missing = D::of("")}},
    {.name = "hideEventTitle", .kind = K::Flag, .record = R{.encoding = E::Boolean, .missing = D::of(false)}},
    {.name = "defaultEventTitle",
     .kind = K::Text,
     .maxLength = 1024,
     .record = R{.key = "hiddenEventTitle", .encoding = E::Text, .missing = D::of("")}},
    {.name = "authorizeMonthCalendarView",
     .kind = K::Flag,
     .scriptName = "calView",
     .scriptValue = S::Boolean,
     .record = R{.encoding = E::Boolean, .missing = D::of(true)}},
    {.name = "authorizeMonthListView",
     .kind = K::Flag,
     .scriptName = "listView",
     .scriptValue = S::Boolean,
     .record = R{.encoding = E::Boolean, .missing = D::of(true)}},
    {.name = "firstView",
     .kind = K::Choice,
     .maxLength = 32,
     .choices = {"monthCalendarView", "monthListView"},
     .scriptName = "first"},
    {.name = "rssActive", .kind = K::Flag, .record = R{.encoding = E::Boolean, .firstRun = D::of(false)}},
    {.name = "rssRepeat", .kind = K::Flag, .record = R{.encoding = E::Boolean, .firstRun = D::of(false)}},
    {.name = "rssPastNumber",
     .kind = K::Number,
     .maxLength = 16,
     .min = 0,
     .max = 1000,
     .record = R{.encoding = E::Integer, .firstRun = D::of(2)}},
    {.name = "rssPastInterval",
     .kind = K::Interval,
     .maxLength = 32,
     .record = R{.encoding = E::Text, .firstRun = D::of("event")}},
    {.name = "rssNextNumber",
     .kind = K::Number,
     .maxLength = 16,
     .min = 0,
     .max = 1000,
     .record = R{.encoding = E::Integer, .firstRun = D::of(10)}},
    {.name = "rssNextInterval",
     .kind = K::Interval,
     .maxLength = 32,
     .record = R{.encoding = E::Text, .firstRun = D::of("event")}},
    {.name = "rssIncludeInfo",
     .kind = K::Number,
     .maxLength = 16,
     .min = 0,
     .max = 1000,
     .record = R{.encoding = E::Integer, .firstRun = D::of(0)}},
    {.name = "rssIncludeURL",
     .kind = K::Number,
     .maxLength = 16,
     .min = 0,
     .max = 1000,
     .record = R{.encoding = E::Integer, .firstRun = D::of(0)}},
    {.name = "rssLabel",
     .kind = K::Text,
     .maxLength = 16 * 1024,
     .record = R{.encoding = E::Text, .firstRun = D::localized("rssDefaultLabel")}},
    {.name = "rssLabelIsHTML",
     .kind = K::Flag,
     .record = R{.encoding = E::Boolean, .firstRun = D::of(false), .missing = D::of(false)}},
    {.name = "webcalActive", .kind = K::Flag, .record = R{.encoding = E::Boolean, .firstRun = D::of(false)}},
    {.name = "webcalLabel",
     .kind = K::Text,
     .maxLength = 16 * 1024,
     .record = R{.encoding = E::Text, .firstRun = D::localized("webcalDefaultLabel")}},
    {.name = "webcalLabelIsHTML",
     .kind = K::Flag,
     .record = R{.encoding = E::Boolean, .firstRun = D::of(false), .missing = D::of(false)}},
    {.name = "timeZoneName", .kind = K::ZoneName, .maxLength = 64},
    {.name = "timeZoneAbbreviation", .kind = K::Text, .maxLength = 32},
    {.name = "timeZoneSecondsFromGMT", .kind = K::Number, .maxLength = 16, .min = -86400, .max = 86400},
    {.name = "timeZoneIsDaylightSavingTime", .kind = K::Flag},
};

} // namespace

// Gives the rows in table order, for callers that walk through the settings. Because that order
// follows the page script's data, a new row belongs at its place in the sequence and not simply at
// the end. Its designated initializers must also follow the declaration order of the
// UploadParameter members, or the row does not compile.
std::span<const UploadParameter> pageSettingParameters()
{
    // The span takes its length from the array, so an added row is included without a count to
    // maintain. The array has static storage, which keeps the span valid after the return.
    return kPageSettings;
}

// Finds a row by the parameter's own name, not by its script name or record key:
// "defaultEventTitle" finds its row, while "hiddenEventTitle", the record key in that same row,
// gives null. The pointer refers to the table itself, so it stays valid for later use and must not
// be freed.
const UploadParameter* pageSettingParameter(std::string_view name)
{
    // Compares whole names, case included, so "pagetitle" does not match "pageTitle". The first
    // match wins, and a second row with the same name would never be found here, so names have to
    // stay unique. The loop variable must remain a reference: with a copy, the returned address
    // would dangle.
    for (const UploadParameter& parameter : kPageSettings)
        if (parameter.name == name)
            return &parameter;
    // Reached for an unknown name and also for an empty one, since no row has an empty name.
    // Callers need to test for null before they read a limit or a kind.
    return nullptr;
}

} // namespace tw::protocol
