// The service's recurrence expansion against python3-dateutil with the
// system's zone rules, month by month, in seven page zones: the examples of
// RFC 5545 section 3.8.5.3 and the cases that used to go wrong.

#include "refservice/Calendar.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <map>
#include <string>
#include <vector>

using namespace tw::refservice;

namespace {

// Turns one table of recurrence cases into iCalendar text for the service and JSON for a Python
// script, and demands the same start times from both. icsOf feeds Calendar::parse, and
// serviceStarts asks the parsed calendar for one month at a time, once per page zone. The results
// lie in a map under "case @ zone|month", and the script's answer lines carry the same key, which
// is how the two sides meet. The JSON of the whole table is collected first, so a single Python
// process answers it. Times count seconds on the page's local clock, where a day has 86400 even
// when clocks change.
constexpr std::int64_t kDay = 86400;

// A value for an RDATE or EXDATE line with a zone of its own, which may differ from the zone of
// the case. valueWithParams writes it out.
struct Dated
{
    std::string value; // "YYYYMMDDTHHMMSS", with "Z" for UTC, or a period "start/duration"
    std::string tzid;  // "" floating (or the value's "Z")
};

// One row of the table. The members from rdates on have defaults, so a row can stop after its
// months.
struct RecurrenceCase
{
    // Becomes part of the result key, so it has to differ between cases, or one case overwrites
    // the results of another. It must not hold a '|', because the test splits the answer lines
    // there.
    std::string name;
    // Eight characters make the case all-day; a longer value is a time. It has no "Z" even for
    // UTC, because icsOf adds that.
    std::string dtstart;
    std::string tzid; // "" floating, "UTC", or a zone name
    // The bare rule without "RRULE:" in front. When it is empty no rule line is written, which
    // leaves the start and the extra dates.
    std::string rrule;
    // The months to compare, counted in the page's zone and not in the case's own. A start late on
    // the last day of a month can therefore belong to the next month for a page further east.
    std::vector<std::string> months; // "YYYY-MM"
    std::vector<Dated> rdates = {};
    std::vector<Dated> exdates = {};
    // Both times are written by the same lambda as dtstart, so they take the zone and the date or
    // time form of the case. The first one is the start the instance had before the move.
    std::vector<std::pair<std::string, std::string>> moved = {}; // recurrence id, new start
    // The same for changes of that instance and all later ones (RANGE=THISANDFUTURE).
    std::vector<std::pair<std::string, std::string>> future = {};
};

// Lists count months in a row and then the extra ones as they are, neither sorted nor checked for
// repeats. monthsFrom(1997, 9, 28) runs from "1997-09" to "1999-12": for the last, i is 27, so 8 +
// 27 = 35 gives month 35 % 12 + 1 = 12 and year 1997 + 35 / 12 = 1999.
std::vector<std::string> monthsFrom(int year, int month, int count, std::vector<std::string> extra = {})
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        // Counting months from zero before the remainder keeps December at 12; with month + i
        // alone it would come out as 0.
        const int m = (month - 1 + i) % 12 + 1;
        const int y = year + (month - 1 + i) / 12;
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%04d-%02d", y, m);
        out.emplace_back(buffer);
    }
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

const std::string kNY = "America/New_York";
const std::string kBerlin = "Europe/Berlin";
const std::string kLondon = "Europe/London";
const std::string kLordHowe = "Australia/Lord_Howe"; // half-hour summer time
const std::string kKathmandu = "Asia/Kathmandu";     // +05:45
const std::string kApia = "Pacific/Apia";            // skipped 30 December 2011
// Copies the strings above, so it has to stay below them: globals of one source file are
// initialised in the order of their definitions. Adding a zone here runs the whole table once
// more.
const std::vector<std::string> kPageZones = {kNY, kBerlin, kLondon, kLordHowe, kKathmandu, kApia, "UTC"};

std::vector<RecurrenceCase> cases()
{
    // September 1997 to December 1999, for the many cases that start in autumn 1997. It goes on
    // long after most COUNT and UNTIL limits, so an occurrence past the end of a series shows up
    // as a difference.
    const auto fall97 = monthsFrom(1997, 9, 28);
    std::vector<RecurrenceCase> c = {
        // RFC 5545 section 3.8.5.3, in the zone of its examples.
        {"daily 10", "19970902T090000", kNY, "FREQ=DAILY;COUNT=10", fall97},
        {"daily until", "19970902T090000", kNY, "FREQ=DAILY;UNTIL=19971224T000000Z", fall97},
        {"every other day", "19970902T090000", kNY, "FREQ=DAILY;INTERVAL=2",
         monthsFrom(1997, 9, 6, {"2150-02"})},
        {"every 10 days 5", "19970902T090000", kNY, "FREQ=DAILY;INTERVAL=10;COUNT=5", fall97},
        {"January 3 years yearly", "19980101T090000", kNY,
         "FREQ=YEARLY;UNTIL=20000131T140000Z;BYMONTH=1;BYDAY=SU,MO,TU,WE,TH,FR,SA", monthsFrom(1997, 12, 28)},
        {"January 3 years daily", "19980101T090000", kNY, "FREQ=DAILY;UNTIL=20000131T140000Z;BYMONTH=1",
         monthsFrom(1997, 12, 28)},
        {"weekly 10", "19970902T090000", kNY, "FREQ=WEEKLY;COUNT=10", fall97},
        {"weekly until", "19970902T090000", kNY, "FREQ=WEEKLY;UNTIL=19971224T000000Z", fall97},
        {"every other week", "19970902T090000", kNY, "FREQ=WEEKLY;INTERVAL=2;WKST=SU",
         monthsFrom(1997, 9, 8, {"2201-06"})},
        {"Tuesday Thursday until", "19970902T090000", kNY,
         "FREQ=WEEKLY;UNTIL=19971007T000000Z;WKST=SU;BYDAY=TU,TH", fall97},
        {"Tuesday Thursday 10", "19970902T090000", kNY, "FREQ=WEEKLY;COUNT=10;WKST=SU;BYDAY=TU,TH", fall97},
        {"other week MO WE FR", "19970901T090000", kNY,
         "FREQ=WEEKLY;INTERVAL=2;UNTIL=19971224T000000Z;WKST=SU;BYDAY=MO,WE,FR", fall97},
        {"other week TU TH 8", "19970902T090000", kNY, "FREQ=WEEKLY;INTERVAL=2;COUNT=8;WKST=SU;BYDAY=TU,TH",
         fall97},
        {"first Friday 10", "19970905T090000", kNY, "FREQ=MONTHLY;COUNT=10;BYDAY=1FR", fall97},
        {"first Friday until", "19970905T090000", kNY, "FREQ=MONTHLY;UNTIL=19971224T000000Z;BYDAY=1FR",
         fall97},
        {"first and last Sunday", "19970907T090000", kNY, "FREQ=MONTHLY;INTERVAL=2;COUNT=10;BYDAY=1SU,-1SU",
         fall97},
        {"second to last Monday", "19970922T090000", kNY, "FREQ=MONTHLY;COUNT=6;BYDAY=-2MO", fall97},
        {"third to last day", "19970928T090000", kNY, "FREQ=MONTHLY;BYMONTHDAY=-3",
         monthsFrom(1997, 9, 8, {"2400-02"})},
        {"2nd and 15th", "19970902T090000", kNY, "FREQ=MONTHLY;COUNT=10;BYMONTHDAY=2,15", fall97},
        {"first and last day", "19970930T090000", kNY, "FREQ=MONTHLY;COUNT=10;BYMONTHDAY=1,-1", fall97},
        {"every 18 months 10th to 15th", "19970910T090000", kNY,
         "FREQ=MONTHLY;INTERVAL=18;COUNT=10;BYMONTHDAY=10,11,12,13,14,15", monthsFrom(1997, 9, 28)},
        {"Tuesdays every other month", "19970902T090000", kNY, "FREQ=MONTHLY;INTERVAL=2;BYDAY=TU", fall97},
        {"June and July 10", "19970610T090000", kNY, "FREQ=YEARLY;COUNT=10;BYMONTH=6,7",
         monthsFrom(1997, 6, 3, {"1998-06", "1999-07", "2001-06", "2001-07", "2002-06"})},
        {"January to March other year", "19970310T090000", kNY,
         "FREQ=YEARLY;INTERVAL=2;COUNT=10;BYMONTH=1,2,3",
         monthsFrom(1997, 3, 1, {"1999-01", "1999-02", "1999-03", "2001-02", "2003-03", "2005-01"})},
        {"year days 1 100 200",
         "19970101T090000",
         kNY,
         "FREQ=YEARLY;INTERVAL=3;COUNT=10;BYYEARDAY=1,100,200",
         {"1997-01", "1997-04", "1997-07", "2000-01", "2000-04", "2000-07", "2003-07", "2006-01", "2006-04"}},
        {"20th Monday",
         "19970519T090000",
         kNY,
         "FREQ=YEARLY;BYDAY=20MO",
         {"1997-05", "1998-05", "1999-05", "2026-05", "2301-05"}},
        {"week 20 Monday",
         "19970512T090000",
         kNY,
         "FREQ=YEARLY;BYWEEKNO=20;BYDAY=MO",
         {"1997-05", "1998-05", "1999-05", "2026-05"}},
        {"Thursdays in March",
         "19970313T090000",
         kNY,
         "FREQ=YEARLY;BYMONTH=3;BYDAY=TH",
         {"1997-03", "1998-03", "1999-03", "2027-03"}},
        {"Thursdays in summer", "19970605T090000", kNY, "FREQ=YEARLY;BYDAY=TH;BYMONTH=6,7,8",
         monthsFrom(1997, 6, 4, {"1998-07", "1999-08"})},
        {"Friday 13th",
         "19970902T090000",
         kNY,
         "FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13",
         fall97,
         {},
         {{"19970902T090000", kNY}}},
        {"Saturday after first Sunday", "19970913T090000", kNY,
         "FREQ=MONTHLY;BYDAY=SA;BYMONTHDAY=7,8,9,10,11,12,13", fall97},
        {"election day",
         "19961105T090000",
         kNY,
         "FREQ=YEARLY;INTERVAL=4;BYMONTH=11;BYDAY=TU;BYMONTHDAY=2,3,4,5,6,7,8",
         {"1996-11", "2000-11", "2004-11", "2028-11"}},
        {"third TU WE TH", "19970904T090000", kNY, "FREQ=MONTHLY;COUNT=3;BYDAY=TU,WE,TH;BYSETPOS=3", fall97},
        {"second to last weekday", "19970929T090000", kNY, "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-2",
         fall97},
        {"every 3 hours", "19970902T090000", kNY, "FREQ=HOURLY;INTERVAL=3;UNTIL=19970902T210000Z", fall97},
        {"every 15 minutes 6", "19970902T090000", kNY, "FREQ=MINUTELY;INTERVAL=15;COUNT=6", fall97},
        {"every 90 minutes 4", "19970902T090000", kNY, "FREQ=MINUTELY;INTERVAL=90;COUNT=4", fall97},
        {"every 20 minutes daily", "19970902T090000", kNY,
         "FREQ=DAILY;BYHOUR=9,10,11,12,13,14,15,16;BYMINUTE=0,20,40", monthsFrom(1997, 9, 1)},
        {"every 20 minutes minutely", "19970902T090000", kNY,
         "FREQ=MINUTELY;INTERVAL=20;BYHOUR=9,10,11,12,13,14,15,16", monthsFrom(1997, 9, 1)},
        {"week start Monday", "19970805T090000", kNY, "FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=MO",
         monthsFrom(1997, 8, 2)},
        {"week start Sunday", "19970805T090000", kNY, "FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=SU",
         monthsFrom(1997, 8, 2)},
        {"invalid dates skipped", "20070115T090000", kNY, "FREQ=MONTHLY;BYMONTHDAY=15,30;COUNT=5",
         monthsFrom(2007, 1, 6)},

        // What used to go wrong.
        {"several dates, zones and periods",
         "20240305T100000",
         kBerlin,
         "FREQ=WEEKLY;COUNT=3",
         monthsFrom(2024, 2, 3),
         {{"20240307T100000", kBerlin},
          {"20240308T100000", kBerlin},
          {"20240309T120000", kBerlin},
          {"20240310T090000Z/PT2H", ""},
          {"20240311T080000", ""}},
         {{"20240312T100000", kBerlin}}},
        {"a date in its own zone",
         "20240305T100000",
         kBerlin,
         "",
         monthsFrom(2024, 3, 1),
         {{"20240315T090000", kNY}, {"20240316T090000", "Asia/Tokyo"}}},
        {"moved instance with a zone",
         "20240305T100000",
         kBerlin,
         "FREQ=WEEKLY;COUNT=4",
         monthsFrom(2024, 3, 1),
         {},
         {},
         {{"20240319T100000", "20240320T150000"}}},
        {"after the spring gap", "20240329T023000", kBerlin, "FREQ=DAILY;COUNT=10", monthsFrom(2024, 3, 2)},
        {"in the spring gap, New York", "20240308T023000", kNY, "FREQ=DAILY;COUNT=5", monthsFrom(2024, 3, 1)},
        {"week 1 Monday, started mid-series", "20200106T090000", kBerlin, "FREQ=YEARLY;BYWEEKNO=1;BYDAY=MO",
         monthsFrom(2022, 12, 26, {"2199-12", "2200-01"})},
        {"ambiguous autumn time", "20241020T023000", kBerlin, "FREQ=WEEKLY;COUNT=3", monthsFrom(2024, 10, 2)},
        {"ambiguous autumn time, New York", "20241027T013000", kNY, "FREQ=WEEKLY;COUNT=3",
         monthsFrom(2024, 10, 2)},
        {"all-day last day of month", "20240131", "", "FREQ=MONTHLY;BYMONTHDAY=-1", monthsFrom(2024, 1, 14)},
        {"all-day yearly leap day",
         "20000229",
         "",
         "FREQ=YEARLY;COUNT=5",
         {"2000-02", "2004-02", "2008-02", "2016-02"}},
        {"floating daily", "20240330T083000", "", "FREQ=DAILY;COUNT=4", monthsFrom(2024, 3, 2)},
        {"UTC hourly count far later",
         "20240101T000000",
         "UTC",
         "FREQ=HOURLY;COUNT=100000",
         {"2024-01", "2035-05", "2035-06", "2035-07"}},
        // Timed values are instants: a UTC UNTIL, a date in the repeated hour.
        {"UTC until in the autumn repeat, New York", "20241025T013000", kNY,
         "FREQ=DAILY;UNTIL=20241103T061000Z", monthsFrom(2024, 10, 2)},
        {"UTC until in the half-hour fall-back, Lord Howe", "20250401T014500", kLordHowe,
         "FREQ=DAILY;UNTIL=20250405T151000Z", monthsFrom(2025, 3, 2)},
        {"UTC until in the spring gap, New York", "20250305T023000", kNY, "FREQ=DAILY;UNTIL=20250309T071000Z",
         monthsFrom(2025, 2, 3)},
        {"UTC until, Kathmandu", "20250101T234500", kKathmandu, "FREQ=WEEKLY;UNTIL=20250122T180000Z",
         monthsFrom(2025, 1, 2)},
        {"UTC until across the skipped day, Apia", "20111226T090000", kApia,
         "FREQ=DAILY;UNTIL=20111231T000000Z", monthsFrom(2011, 12, 2)},
        {"period date in the repeated hour, New York",
         "20241020T013000",
         kNY,
         "FREQ=WEEKLY;COUNT=4",
         monthsFrom(2024, 10, 2),
         {{"20241103T063000Z/PT15M", ""}}},
        {"UTC date in the repeated half hour, Lord Howe",
         "20250323T014500",
         kLordHowe,
         "FREQ=WEEKLY;COUNT=3",
         monthsFrom(2025, 3, 2),
         {{"20250405T151500Z", ""}}},
        {"moved from Mondays to Saturdays across a month, London",
         "20250106T100000",
         kLondon,
         "FREQ=WEEKLY;BYDAY=MO",
         monthsFrom(2025, 1, 3),
         {},
         {},
         {},
         {{"20250120T100000", "20250125T100000"}}},
        {"moved a day back across a month, Kathmandu",
         "20250101T003000",
         kKathmandu,
         "FREQ=WEEKLY;COUNT=12",
         monthsFrom(2025, 1, 3),
         {},
         {},
         {},
         {{"20250115T003000", "20250114T003000"}}},
        {"forever weekly in the far future",
         "20240102T180000",
         kBerlin,
         "FREQ=WEEKLY;BYDAY=TU",
         {"2024-01", "2100-07", "2500-07"}},
    };
    return c;
}

// Quotes a text for JSON. Quotes and backslashes are the characters it escapes, which is enough
// for this table; a line break or another control character would pass through raw and make the
// JSON invalid.
std::string jsonText(const std::string& s)
{
    std::string out = "\"";
    for (char ch : s) {
        // The backslash goes out first and the character itself follows below, so a"b becomes
        // "a\"b".
        if (ch == '"' || ch == '\\')
            out += '\\';
        out += ch;
    }
    return out + "\"";
}

// Writes one property line for one value, since a TZID parameter applies to its whole line and the
// dates of a case can have different zones. {"20240310T090000Z/PT2H", ""} as an RDATE gives
// "RDATE;VALUE=PERIOD:20240310T090000Z/PT2H".
std::string valueWithParams(const char* name, const Dated& d)
{
    std::string params;
    if (d.value.find('/') != std::string::npos)
        params += ";VALUE=PERIOD";
    // A UTC value shows its zone by the "Z" it already ends in, and a floating one has no zone, so
    // neither gets a TZID.
    if (!d.tzid.empty() && d.tzid != "UTC")
        params += ";TZID=" + d.tzid;
    return std::string(name) + params + ":" + d.value + "\r\n";
}

// Builds a calendar with one master event and one further event for each moved instance. It writes
// no VTIMEZONE, so a zone is given by its name alone.
std::string icsOf(const RecurrenceCase& c)
{
    // "YYYYMMDD" has 8 characters and "YYYYMMDDTHHMMSS" has 15, so the length alone tells an
    // all-day case from a timed one.
    const bool date = c.dtstart.size() == 8;
    // Writes a time of the case in the form of its start. The date test has to come first: an
    // all-day case has an empty tzid too and would otherwise go out as a floating time without
    // VALUE=DATE. A Berlin case gives "DTSTART;TZID=Europe/Berlin:20240305T100000".
    auto start = [&](const char* name, const std::string& value) {
        if (date)
            return std::string(name) + ";VALUE=DATE:" + value + "\r\n";
        if (c.tzid == "UTC")
            return std::string(name) + ":" + value + "Z\r\n";
        if (c.tzid.empty())
            return std::string(name) + ":" + value + "\r\n";
        return std::string(name) + ";TZID=" + c.tzid + ":" + value + "\r\n";
    };
    std::string ics =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tidewell//Tests//EN\r\nBEGIN:VEVENT\r\nUID:case\r\n"
        "SUMMARY:Case\r\n" +
        start("DTSTART", c.dtstart);
    if (!c.rrule.empty())
        ics += "RRULE:" + c.rrule + "\r\n";
    for (const auto& d : c.rdates)
        ics += valueWithParams("RDATE", d);
    for (const auto& d : c.exdates)
        ics += valueWithParams("EXDATE", d);
    ics += "END:VEVENT\r\n";
    // A changed instance is an event with the same UID as the master and a RECURRENCE-ID. Under
    // another UID it would count as a separate event, and the original instance would stay.
    for (const auto& [rid, moved] : c.moved)
        ics += "BEGIN:VEVENT\r\nUID:case\r\nSUMMARY:Moved\r\n" + start("RECURRENCE-ID", rid) +
               start("DTSTART", moved) + "END:VEVENT\r\n";
    // The RANGE parameter travels as part of the name, so what the lambda appends still lands in
    // the right place: "RECURRENCE-ID;RANGE=THISANDFUTURE;TZID=Europe/London:20250120T100000".
    for (const auto& [rid, moved] : c.future)
        ics += "BEGIN:VEVENT\r\nUID:case\r\nSUMMARY:Moved on\r\n" +
               start("RECURRENCE-ID;RANGE=THISANDFUTURE", rid) + start("DTSTART", moved) + "END:VEVENT\r\n";
    return ics + "END:VCALENDAR\r\n";
}

// Describes the case to the script by its parts and not as iCalendar text, so the script's result
// does not rest on icsOf. The name passed in already holds the page zone and comes back in the
// answer as part of the key.
std::string jsonOf(const RecurrenceCase& c, const std::string& name, const std::string& page)
{
    // Each value becomes a pair of value and zone. The text starts as "[", so a length above 1
    // means that an entry is already there and a comma is due.
    auto list = [](const std::vector<Dated>& ds) {
        std::string out = "[";
        for (const auto& d : ds)
            out += (out.size() > 1 ? "," : "") + std::string("[") + jsonText(d.value) + "," +
                   jsonText(d.tzid) + "]";
        return out + "]";
    };
    // Gives the original and the new start of each move, such as
    // [["20250120T100000","20250125T100000"]], and "[]" when there are none.
    auto pairs = [](const std::vector<std::pair<std::string, std::string>>& ps) {
        std::string out = "[";
        for (const auto& [rid, to] : ps)
            out += (out.size() > 1 ? "," : "") + std::string("[") + jsonText(rid) + "," + jsonText(to) + "]";
        return out + "]";
    };
    std::string months = "[";
    for (const auto& m : c.months)
        months += (months.size() > 1 ? "," : "") + jsonText(m);
    months += "]";
    return "{\"name\":" + jsonText(name) + ",\"dtstart\":" + jsonText(c.dtstart) +
           ",\"tzid\":" + jsonText(c.tzid) + ",\"rrule\":" + jsonText(c.rrule) +
           ",\"rdates\":" + list(c.rdates) + ",\"exdates\":" + list(c.exdates) +
           ",\"moved\":" + pairs(c.moved) + ",\"future\":" + pairs(c.future) + ",\"page\":" + jsonText(page) +
           ",\"months\":" + months + "}";
}

/// The occurrences that start in each month, in the page's zone, as the service expands them.
std::map<std::string, std::string> serviceStarts(const RecurrenceCase& c, const std::string& name,
                                                 const std::string& page)
{
    std::map<std::string, std::string> out;
    std::string error;
    auto calendar = Calendar::parse(icsOf(c), &error);
    // An ASSERT cannot stand in a function that returns a value, so the failure is recorded here
    // and the return below ends the work. The map then has no keys for this case, and an answer
    // line for it stops the test at its key check.
    EXPECT_TRUE(calendar) << name << ": " << error;
    if (!calendar)
        return out;
    PageZone zone(page, 0);
    for (const auto& month : c.months) {
        // Cuts "YYYY-MM" at fixed places. std::stoi reads decimal by default, so "09" is 9 and the
        // leading zero does no harm.
        const int y = std::stoi(month.substr(0, 4)), m = std::stoi(month.substr(5, 2));
        const std::int64_t first = daysFromCivil(y, m, 1);
        // The first day of the following month, which closes the range. After December comes
        // January of the next year: "1997-12" leads to 1 January 1998, where month 13 would be no
        // valid date.
        const std::int64_t next = m == 12 ? daysFromCivil(y + 1, 1, 1) : daysFromCivil(y, m + 1, 1);
        std::vector<std::string> starts;
        for (const auto& o : calendar->occurrences(first * kDay, next * kDay, zone, 100000)) {
            // The comparison is about starts. An occurrence that began earlier, such as one
            // running past the first midnight of the month, is therefore left to the month in
            // which it began.
            if (o.start < first * kDay)
                continue;
            const std::int64_t day = dayOfLocal(o.start);
            int oy, om, od;
            civilFromDays(day, &oy, &om, &od);
            char buffer[32];
            // Seconds since local midnight, from which hour and minute are taken. 37800 gives
            // 37800 / 3600 = 10 and 37800 / 60 % 60 = 30, printed as "10:30"; seconds are dropped.
            const auto inDay = static_cast<int>(o.start - day * kDay);
            // All-day occurrences are printed as a bare date, so one that turned into a timed
            // event at 00:00 would not match.
            if (o.allDay)
                std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", oy, om, od);
            else
                std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d", oy, om, od, inDay / 3600,
                              inDay / 60 % 60);
            starts.emplace_back(buffer);
        }
        // Whole joined strings are compared, so the order has to be fixed. The fields run from
        // year to minute with leading zeros, which makes text order the order of the clock. Equal
        // texts both stay, so two starts in a repeated autumn hour count twice.
        std::sort(starts.begin(), starts.end());
        std::string joined;
        for (const auto& s : starts)
            joined += (joined.empty() ? "" : ",") + s;
        // A month without occurrences is stored as an empty text, so that emptiness is compared
        // too.
        out[name + "|" + month] = joined;
    }
    return out;
}

// Runs the service over the whole table first, then the script, and then goes through the script's
// lines. Differences in start times are reported with EXPECT, so one run shows all of them; a
// failed process or a malformed line ends the test at once.
TEST(RecurrenceAgainstDateutil, MonthByMonthInSevenPageZones)
{
    std::string json = "[";
    std::map<std::string, std::string> ours;
    for (const auto& c : cases()) {
        for (const std::string& page : kPageZones) {
            const std::string name = c.name + " @ " + page;
            json += (json.size() > 1 ? "," : "") + jsonOf(c, name, page);
            // The keys already hold case, zone and month, so the results of all runs fit into one
            // map.
            for (auto& [key, value] : serviceStarts(c, name, page))
                ours[key] = value;
        }
    }
    json += "]";

    QProcess python;
    // The system interpreter, where the Debian packages of the readers live.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(TW_SOURCE_DIR "/tests/refservice/recurrence_reference.py")});
    ASSERT_TRUE(python.waitForStarted(10000));
    python.write(QByteArray::fromStdString(json));
    // Sends end of file once the JSON has been written. A script that reads its input to the end
    // would otherwise wait until the time limit below.
    python.closeWriteChannel();
    // Four minutes for the whole table, as the limit is in milliseconds.
    ASSERT_TRUE(python.waitForFinished(240000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // The text after the last line feed is empty and is skipped, as it would fail the check for
    // three parts.
    const QStringList lines =
        QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);

    std::size_t compared = 0, occurrences = 0;
    for (const QString& line : lines) {
        // The parts are case with zone, month, and starts joined by commas. QString::split keeps
        // empty parts here, so a line ending in '|' for a month without occurrences still has
        // three.
        const QStringList parts = line.split('|');
        ASSERT_EQ(parts.size(), 3) << line.toStdString();
        const std::string key = (parts[0] + "|" + parts[1]).toStdString();
        const std::string expected = parts[2].toStdString();
        // Has to come before the lookup below, because ours[key] would add an empty entry for an
        // unknown key. That entry could equal an empty answer and would also change the size
        // checked at the end.
        ASSERT_TRUE(ours.count(key)) << key;
        EXPECT_EQ(ours[key], expected) << key;
        ++compared;
        // Starts are separated by commas, so two commas mean three occurrences. An empty text has
        // to be taken apart, or it would count as one.
        occurrences += expected.empty() ? 0 : parts[2].count(',') + 1;
    }
    // Finds the months the script left out, which no line of the loop above could show.
    EXPECT_EQ(compared, ours.size());
    // The table must exercise something: every case has occurrences somewhere.
    EXPECT_GT(occurrences, 1000u);
    std::printf("compared %zu months, %zu occurrences\n", compared, occurrences);
}

} // namespace
