// Expansion of calendars over a month, in the page's time zone.

#include "refservice/Calendar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tw::refservice;

namespace {

constexpr std::int64_t kDay = 86400;

std::string calendarOf(const std::string& events)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tidewell//Tests//EN\r\n" + events +
           "END:VCALENDAR\r\n";
}

/// "D HH:MM" of each occurrence's start in March 2026, in order.
std::vector<std::string> marchStarts(const std::string& events, const PageZone& zone)
{
    std::string error;
    auto calendar = Calendar::parse(calendarOf(events), &error);
    EXPECT_TRUE(calendar) << error;
    std::vector<std::string> out;
    if (!calendar)
        return out;
    std::int64_t first = daysFromCivil(2026, 3, 1);
    for (const auto& o : calendar->occurrences(first * kDay, (first + 31) * kDay, zone, 1000)) {
        std::int64_t day = o.start / kDay;
        int year, month, dom;
        civilFromDays(day, &year, &month, &dom);
        char buffer[32];
        std::int64_t inDay = o.start - day * kDay;
        std::snprintf(buffer, sizeof buffer, "%d%s %02d:%02d%s", dom, month == 3 ? "" : "/other",
                      static_cast<int>(inDay / 3600), static_cast<int>(inDay / 60 % 60),
                      o.allDay ? " all" : "");
        out.push_back(buffer);
    }
    return out;
}

struct ExpansionCase
{
    const char* name;
    std::string events;
    std::vector<std::string> starts;
};

TEST(CalendarExpansion, Month)
{
    PageZone paris("Europe/Paris", 3600);
    const ExpansionCase cases[] = {
        {"single UTC event in the page's zone",
         "BEGIN:VEVENT\r\nUID:a\r\nDTSTART:20260315T100000Z\r\nSUMMARY:A\r\nEND:VEVENT\r\n",
         {"15 11:00"}},
        {"weekly on Mondays",
         "BEGIN:VEVENT\r\nUID:w\r\nDTSTART;TZID=Europe/Paris:20260105T183000\r\nDTEND;TZID=Europe/Paris:"
         "20260105T193000\r\nRRULE:FREQ=WEEKLY;BYDAY=MO\r\nSUMMARY:W\r\nEND:VEVENT\r\n",
         {"2 18:30", "9 18:30", "16 18:30", "23 18:30", "30 18:30"}},
        {"weekly, one date excluded and one moved",
         "BEGIN:VEVENT\r\nUID:x\r\nDTSTART;TZID=Europe/Paris:20260302T090000\r\nRRULE:FREQ=WEEKLY\r\n"
         "EXDATE;TZID=Europe/Paris:20260309T090000\r\nSUMMARY:X\r\nEND:VEVENT\r\n"
         "BEGIN:VEVENT\r\nUID:x\r\nRECURRENCE-ID;TZID=Europe/Paris:20260316T090000\r\n"
         "DTSTART;TZID=Europe/Paris:20260317T140000\r\nSUMMARY:X moved\r\nEND:VEVENT\r\n",
         {"2 09:00", "17 14:00", "23 09:00", "30 09:00"}},
        {"daily with a count",
         "BEGIN:VEVENT\r\nUID:c\r\nDTSTART:20260228T080000Z\r\nRRULE:FREQ=DAILY;COUNT=3\r\nSUMMARY:C\r\nEND:"
         "VEVENT\r\n",
         {"1 09:00", "2 09:00"}},
        {"monthly by day of month until",
         "BEGIN:VEVENT\r\nUID:m\r\nDTSTART;VALUE=DATE:20251231\r\nRRULE:FREQ=MONTHLY;BYMONTHDAY=31\r\n"
         "SUMMARY:M\r\nEND:VEVENT\r\n",
         {"31 00:00 all"}},
        {"all-day event over three days, starting in February",
         "BEGIN:VEVENT\r\nUID:d\r\nDTSTART;VALUE=DATE:20260227\r\nDTEND;VALUE=DATE:20260303\r\nSUMMARY:D\r\n"
         "END:VEVENT\r\n",
         {"27/other 00:00 all"}},
        {"floating time keeps its clock",
         "BEGIN:VEVENT\r\nUID:f\r\nDTSTART:20260320T073000\r\nSUMMARY:F\r\nEND:VEVENT\r\n",
         {"20 07:30"}},
        {"yearly rule started long ago",
         "BEGIN:VEVENT\r\nUID:y\r\nDTSTART;VALUE=DATE:19500321\r\nRRULE:FREQ=YEARLY\r\nSUMMARY:Y\r\nEND:"
         "VEVENT\r\n",
         {"21 00:00 all"}},
        {"cancelled event left out",
         "BEGIN:VEVENT\r\nUID:z\r\nDTSTART:20260310T100000Z\r\nSTATUS:CANCELLED\r\nSUMMARY:Z\r\nEND:"
         "VEVENT\r\n",
         {}},
        {"other month left out",
         "BEGIN:VEVENT\r\nUID:o\r\nDTSTART:20260410T100000Z\r\nSUMMARY:O\r\nEND:VEVENT\r\n",
         {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(marchStarts(c.events, paris), c.starts) << c.name;
}

TEST(CalendarExpansion, UnknownZoneNameUsesTheOffset)
{
    PageZone zone("Nowhere/Unknown", -5 * 3600);
    EXPECT_EQ(marchStarts("BEGIN:VEVENT\r\nUID:a\r\nDTSTART:20260315T100000Z\r\nEND:VEVENT\r\n", zone),
              std::vector<std::string>{"15 05:00"});
}

TEST(CalendarExpansion, DaylightSavingChangeFollowsThePageZone)
{
    // Paris moves to summer time on 29 March 2026.
    PageZone paris("Europe/Paris", 3600);
    EXPECT_EQ(marchStarts("BEGIN:VEVENT\r\nUID:a\r\nDTSTART:20260328T100000Z\r\nRRULE:FREQ=DAILY;COUNT=2\r\n"
                          "END:VEVENT\r\n",
                          paris),
              (std::vector<std::string>{"28 11:00", "29 12:00"}));
}

struct MalformedCase
{
    const char* name;
    std::string text;
};

TEST(CalendarParse, MalformedTextsAreRefusedWithAReason)
{
    const MalformedCase cases[] = {
        {"empty", ""},
        {"not iCalendar", "hello world"},
        {"unterminated", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:x\r\n"},
        {"bad date", calendarOf("BEGIN:VEVENT\r\nUID:a\r\nDTSTART:tomorrow\r\nEND:VEVENT\r\n")},
        {"no start", calendarOf("BEGIN:VEVENT\r\nUID:a\r\nSUMMARY:x\r\nEND:VEVENT\r\n")},
        {"event without calendar", "BEGIN:VEVENT\r\nUID:a\r\nDTSTART:20260315T100000Z\r\nEND:VEVENT\r\n"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(Calendar::parse(c.text, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST(CalendarDates, WeekNumbersAndWeekdays)
{
    struct
    {
        int y, m, d, week, weekday;
    } cases[] = {
        {2026, 1, 1, 1, 4},   {2027, 1, 1, 53, 5}, {2026, 3, 2, 10, 1},
        {2024, 12, 30, 1, 1}, {2021, 1, 3, 53, 0},
    };
    for (const auto& c : cases) {
        std::int64_t days = daysFromCivil(c.y, c.m, c.d);
        EXPECT_EQ(isoWeekNumber(days), c.week) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(weekdayOfDays(days), c.weekday) << c.y << "-" << c.m << "-" << c.d;
        int y, m, d;
        civilFromDays(days, &y, &m, &d);
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
    }
}

} // namespace
