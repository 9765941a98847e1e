// Expansion of calendars over a month, in the page's time zone.

#include "refservice/Calendar.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace tw::refservice;

namespace {

// Puts small iCalendar texts through Calendar::parse and checks what comes out: occurrences in a
// page's time zone, refusals with a reason, and the subscription text written back. The expansion
// tests hand bare VEVENT blocks to inMarch, which wraps them with calendarOf, parses, expands
// March 2026 and turns each occurrence into a string, so a case is just a text and a list of
// strings. Local times are counted in seconds, and whole days times kDay give the bounds of a
// window. Two tests share one parsed calendar between eight threads and compare each answer with
// one worked out beforehand on a single thread.
constexpr std::int64_t kDay = 86400;

std::string calendarOf(const std::string& events)
{
    // The closing line follows the events directly, so each component passed in must end with its
    // own CRLF. An empty string gives a calendar without events.
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tidewell//Tests//EN\r\n" + events +
           "END:VCALENDAR\r\n";
}

/// Each occurrence meeting March 2026, described, in order.
template <class Describe>
std::vector<std::string> inMarch(const std::string& events, const PageZone& zone, Describe describe)
{
    std::string error;
    // The function returns a value, so ASSERT cannot be used here. A text that does not parse is
    // reported and gives an empty list, which keeps the null calendar from being dereferenced
    // below.
    auto calendar = Calendar::parse(calendarOf(events), &error);
    EXPECT_TRUE(calendar) << error;
    std::vector<std::string> out;
    if (!calendar)
        return out;
    // daysFromCivil counts days, the window is in seconds. Adding 31 days ends it at midnight on 1
    // April. An event that began in February and reaches into March is expected too, with its true
    // start.
    const std::int64_t first = daysFromCivil(2026, 3, 1);
    for (const auto& o : calendar->occurrences(first * kDay, (first + 31) * kDay, zone, 1000))
        out.push_back(describe(o));
    return out;
}

/// "D HH:MM" of each occurrence's start in March 2026, in order.
std::vector<std::string> marchStarts(const std::string& events, const PageZone& zone)
{
    return inMarch(events, zone, [](const Occurrence& o) {
        // Splits local seconds into a day number and the seconds within that day. For 11:00 the
        // rest is 39600: 39600 / 3600 is 11, and 39600 / 60 % 60 is 660 % 60, which is 0.
        std::int64_t day = o.start / kDay;
        int year, month, dom;
        civilFromDays(day, &year, &month, &dom);
        char buffer[32];
        std::int64_t inDay = o.start - day * kDay;
        // A start outside March is marked rather than dropped, so an event from 27 February reads
        // "27/other 00:00 all" and cannot pass for 27 March. The casts are needed because %02d
        // takes an int, not a 64-bit value.
        std::snprintf(buffer, sizeof buffer, "%d%s %02d:%02d%s", dom, month == 3 ? "" : "/other",
                      static_cast<int>(inDay / 3600), static_cast<int>(inDay / 60 % 60),
                      o.allDay ? " all" : "");
        return std::string(buffer);
    });
}

// One text and what it must expand to; the tests for starts and for whole spans both use it.
struct ExpansionCase
{
    const char* name;
    std::string events;
    // Written exactly as the describing helper prints them, in order: "15 11:00" for marchStarts,
    // "2/3 09:00-2/3 10:00 Old" for marchSpans. An empty list means nothing may appear in March.
    std::vector<std::string> starts;
};

TEST(CalendarExpansion, Month)
{
    PageZone paris("Europe/Paris", 3600);
    // Paris is at UTC+1 for most of March, so 10:00Z reads 11:00. In the weekly case with changes
    // the rule gives 2, 9, 16, 23 and 30; the 9th is excluded and the 16th moves to the 17th at
    // 14:00. The daily count of 3 starts on 28 February, and that day uses up one of the three
    // although it lies outside the window, leaving 1 and 2 March. BYMONTHDAY=31 skips months
    // without a 31st.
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
    // EXPECT lets the remaining cases run after a failure, and the name tells which one failed.
    for (const auto& c : cases)
        EXPECT_EQ(marchStarts(c.events, paris), c.starts) << c.name;
}

TEST(CalendarExpansion, UnknownZoneNameUsesTheOffset)
{
    // The name matches no known zone, so the offset in seconds decides: 10:00Z less five hours is
    // 05:00.
    PageZone zone("Nowhere/Unknown", -5 * 3600);
    EXPECT_EQ(marchStarts("BEGIN:VEVENT\r\nUID:a\r\nDTSTART:20260315T100000Z\r\nEND:VEVENT\r\n", zone),
              std::vector<std::string>{"15 05:00"});
}

TEST(CalendarExpansion, DaylightSavingChangeFollowsThePageZone)
{
    // Paris moves to summer time on 29 March 2026.
    PageZone paris("Europe/Paris", 3600);
    // The series is fixed in UTC at 10:00Z on both days. On the 28th Paris is at UTC+1 and shows
    // 11:00, on the 29th at UTC+2 and shows 12:00. Using the fixed 3600 for a known zone would
    // give 11:00 twice.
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
    // The cases that go through calendarOf have a sound wrapper, so only the event inside can be
    // the cause of the refusal. The others are complete texts whose outer structure is wrong.
    const MalformedCase cases[] = {
        {"empty", ""},
        {"not iCalendar", "hello world"},
        {"unterminated", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:x\r\n"},
        {"bad date", calendarOf("BEGIN:VEVENT\r\nUID:a\r\nDTSTART:tomorrow\r\nEND:VEVENT\r\n")},
        {"no start", calendarOf("BEGIN:VEVENT\r\nUID:a\r\nSUMMARY:x\r\nEND:VEVENT\r\n")},
        {"event without calendar", "BEGIN:VEVENT\r\nUID:a\r\nDTSTART:20260315T100000Z\r\nEND:VEVENT\r\n"},
    };
    for (const auto& c : cases) {
        // A new string for each case, so that a reason left by an earlier one cannot satisfy the
        // check below.
        std::string error;
        EXPECT_FALSE(Calendar::parse(c.text, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST(CalendarDates, WeekNumbersAndWeekdays)
{
    // Weekdays run from 0 for Sunday to 6 for Saturday. ISO week 1 is the one holding the year's
    // first Thursday, so dates near New Year can belong to the neighbouring year: Friday 1 January
    // 2027 is in week 53 of 2026, and Monday 30 December 2024 is in week 1 of 2025.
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
        // Packing the date into one number, 20260302 for 2 March 2026, checks with a single
        // comparison that the day count converts back to the same year, month and day.
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
    }
}

} // namespace

namespace {

/// "D/M HH:MM-D/M HH:MM title" of each occurrence meeting March 2026, in order.
std::vector<std::string> marchSpans(const std::string& events, const PageZone& zone)
{
    // Prints the month as well, since a span may start or end outside March. The seconds within
    // the day stay below 86400 and fit an int.
    auto when = [](LocalSeconds t) {
        const std::int64_t day = dayOfLocal(t);
        int year, month, dom;
        civilFromDays(day, &year, &month, &dom);
        char buffer[32];
        const auto inDay = static_cast<int>(t - day * kDay);
        std::snprintf(buffer, sizeof buffer, "%d/%d %02d:%02d", dom, month, inDay / 3600, inDay / 60 % 60);
        return std::string(buffer);
    };
    // Takes the title through the occurrence's info, so a changed instance shows its own. The
    // lambda holds `when` by reference, which is fine because inMarch calls it before returning.
    return inMarch(events, zone, [&](const Occurrence& o) {
        return when(o.start) + "-" + when(o.end) + " " + o.info->summary;
    });
}

TEST(CalendarExpansion, OverridesPeriodsAndLongEvents)
{
    const PageZone paris("Europe/Paris", 3600);
    // The override moves 09:00 to 11:00 and shortens the event to 30 minutes, and the 23rd and
    // 30th follow. For the New York event, 20:00 on the 28th is 00:00Z, or 01:00 in Paris; two
    // days later the same instant reads 02:00, as summer time has begun, and the length is still
    // 48 hours. 3 March 2026 is a Tuesday, so a Monday rule with COUNT=3 gives that start and then
    // only two Mondays. An event with neither end nor duration ends where it starts.
    const ExpansionCase cases[] = {
        {"this and future: later instances move and take the new title and length",
         "BEGIN:VEVENT\r\nUID:t\r\nDTSTART;TZID=Europe/Berlin:20260302T090000\r\nDTEND;TZID=Europe/Berlin:"
         "20260302T100000\r\nRRULE:FREQ=WEEKLY;COUNT=5\r\nSUMMARY:Old\r\nEND:VEVENT\r\n"
         "BEGIN:VEVENT\r\nUID:t\r\nRECURRENCE-ID;RANGE=THISANDFUTURE;TZID=Europe/Berlin:20260316T090000\r\n"
         "DTSTART;TZID=Europe/Berlin:20260316T110000\r\nDTEND;TZID=Europe/Berlin:20260316T113000\r\n"
         "SUMMARY:New\r\nEND:VEVENT\r\n",
         {"2/3 09:00-2/3 10:00 Old", "9/3 09:00-9/3 10:00 Old", "16/3 11:00-16/3 11:30 New",
          "23/3 11:00-23/3 11:30 New", "30/3 11:00-30/3 11:30 New"}},
        {"a period keeps its own length, a date the event's",
         "BEGIN:VEVENT\r\nUID:p\r\nDTSTART:20260302T090000Z\r\nDURATION:PT1H\r\n"
         "RDATE;VALUE=PERIOD:20260305T090000Z/PT3H,20260306T090000Z/20260306T091500Z\r\n"
         "RDATE:20260307T090000Z\r\nSUMMARY:P\r\nEND:VEVENT\r\n",
         {"2/3 10:00-2/3 11:00 P", "5/3 10:00-5/3 13:00 P", "6/3 10:00-6/3 10:15 P",
          "7/3 10:00-7/3 11:00 P"}},
        {"a zoned event over the spring change keeps its exact length",
         "BEGIN:VEVENT\r\nUID:l\r\nDTSTART;TZID=America/New_York:20260328T200000\r\n"
         "DTEND;TZID=America/New_York:20260330T200000\r\nSUMMARY:Long\r\nEND:VEVENT\r\n",
         {"29/3 01:00-31/3 02:00 Long"}},
        {"an all-day event over three days from February",
         "BEGIN:VEVENT\r\nUID:d\r\nDTSTART;VALUE=DATE:20260227\r\nDTEND;VALUE=DATE:20260303\r\nSUMMARY:D\r\n"
         "END:VEVENT\r\n",
         {"27/2 00:00-3/3 00:00 D"}},
        {"a start the rule does not produce is the first of its count",
         "BEGIN:VEVENT\r\nUID:u\r\nDTSTART:20260303T090000Z\r\nRRULE:FREQ=WEEKLY;BYDAY=MO;COUNT=3\r\n"
         "SUMMARY:U\r\nEND:VEVENT\r\n",
         {"3/3 10:00-3/3 10:00 U", "9/3 10:00-9/3 10:00 U", "16/3 10:00-16/3 10:00 U"}},
        {"an excluded date on a timed series",
         "BEGIN:VEVENT\r\nUID:x\r\nDTSTART:20260302T090000Z\r\nRRULE:FREQ=DAILY;COUNT=3\r\n"
         "EXDATE;VALUE=DATE:20260303\r\nSUMMARY:X\r\nEND:VEVENT\r\n",
         {"2/3 10:00-2/3 10:00 X", "4/3 10:00-4/3 10:00 X"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(marchSpans(c.events, paris), c.starts) << c.name;
}

TEST(CalendarParse, ZoneRulesThatCannotBeExpandedAreRefused)
{
    // Both offsets are +0100, so the cases differ only in the rule put into the observance. That
    // text needs its own CRLF, as the offset line follows straight after it.
    auto zone = [](const std::string& observance) {
        return calendarOf("BEGIN:VTIMEZONE\r\nTZID:Z\r\nBEGIN:STANDARD\r\nDTSTART:16010101T000000\r\n" +
                          observance +
                          "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
                          "BEGIN:VEVENT\r\nUID:a\r\nDTSTART;TZID=Z:20260315T100000\r\nEND:VEVENT\r\n");
    };
    // The accepted rule changes the zone once a year, on the last Sunday of October. The last one
    // is yearly too, but three months times five days makes 15 changes a year, so looking at FREQ
    // alone would not catch it.
    const struct
    {
        const char* name;
        std::string text;
        const char* reason; // empty: accepted
    } cases[] = {
        {"yearly rule", zone("RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"), ""},
        {"every second", zone("RRULE:FREQ=SECONDLY\r\n"), "repeats FREQ=SECONDLY"},
        {"daily", zone("RRULE:FREQ=DAILY\r\n"), "repeats FREQ=DAILY"},
        {"yearly on every day", zone("RRULE:FREQ=YEARLY;BYMONTH=1,2,3;BYMONTHDAY=1,2,3,4,5\r\n"),
         "more than twice a year"},
    };
    for (const auto& c : cases) {
        std::string error;
        auto calendar = Calendar::parse(c.text, &error);
        // Tests the first character: an empty reason marks the case that must parse. For the
        // others the reason need only be part of the error.
        if (!*c.reason) {
            EXPECT_TRUE(calendar) << c.name << ": " << error;
        } else {
            EXPECT_FALSE(calendar) << c.name;
            EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        }
    }
}

TEST(CalendarExpansion, ConcurrentRequestsSeeTheSameMonths)
{
    std::string events;
    // Start days go from 1 to 28 and then begin again, so each is a valid January date. The zero
    // is added for days 1 to 9: i = 8 gives "09", i = 9 gives "10".
    for (int i = 0; i < 40; ++i)
        events += "BEGIN:VEVENT\r\nUID:e" + std::to_string(i) + "\r\nDTSTART;TZID=Europe/Berlin:202401" +
                  (i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) +
                  "T093000\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR\r\nSUMMARY:E\r\nEND:VEVENT\r\n";
    std::string error;
    const PageZone zone("America/New_York", -18000);
    const std::int64_t first = daysFromCivil(2026, 1, 1);
    // Windows of 31 days counted from 1 January, not calendar months. What matters is that the
    // twelve are distinct; the last one runs into January 2027.
    auto month = [&](int m) {
        return std::make_pair((first + 31 * m) * kDay, (first + 31 * (m + 1)) * kDay);
    };
    // What one thread alone sees.
    auto reference = Calendar::parse(calendarOf(events), &error);
    ASSERT_TRUE(reference) << error;
    // Filled before any thread starts and only read afterwards, so the threads share it without a
    // lock.
    std::vector<std::size_t> expected;
    for (int m = 0; m < 12; ++m)
        expected.push_back(reference->occurrences(month(m).first, month(m).second, zone, 5000).size());

    for (int round = 0; round < 200; ++round) {
        // Parsed anew each round, so that no window has been expanded yet and the threads meet at
        // the first expansion again.
        auto calendar = Calendar::parse(calendarOf(events), &error);
        ASSERT_TRUE(calendar);
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                for (int k = 0; k < 12; ++k) {
                    // Each thread asks for all twelve windows but begins at a different one:
                    // thread 0 at window 0, thread 7 at window 7. This mixes first requests with
                    // requests for windows another thread is working on or has finished.
                    const int m = (k + t) % 12;
                    if (calendar->occurrences(month(m).first, month(m).second, zone, 5000).size() !=
                        expected[m])
                        ++wrong;
                }
            });
        for (auto& thread : threads)
            thread.join();
        // Checked after the joins, so the counters are final and leaving the test here abandons no
        // running thread. The round made 96 requests, which must have led to only twelve
        // expansions.
        ASSERT_EQ(wrong, 0) << "round " << round;
        // Each month is expanded once, whoever asks first.
        ASSERT_EQ(calendar->expansionsComputed(), 12u) << "round " << round;
    }
}

// Past its budget the subscription leaves out the events that do not fit,
// in their order, and a last event says how many; what is written still
// reads as a calendar.
TEST(CalendarTest, SubscriptionIsCutAtItsBudgetWithANote)
{
    std::string events;
    // The day is one digit, 2 to 8, which completes the "2026030" before it. With 400 characters
    // of title in each, 200 events take over 80000 bytes, well past 32 KiB, and no more than seven
    // fit in 3 KiB.
    for (int i = 0; i < 200; ++i)
        events += "BEGIN:VEVENT\r\nUID:e" + std::to_string(i) + "\r\nDTSTART:2026030" +
                  std::to_string(2 + i % 7) + "T090000Z\r\nSUMMARY:" + std::string(400, 'x') +
                  "\r\nEND:VEVENT\r\n";
    std::string error;
    auto calendar = Calendar::parse(calendarOf(events), &error);
    ASSERT_TRUE(calendar) << error;
    const struct
    {
        const char* name;
        std::size_t bytes;
        bool cut;
    } cases[] = {{"within the budget", kSubscriptionBytes, false},
                 {"past 32 KiB", 32 * 1024, true},
                 {"past 3 KiB", 3 * 1024, true}};
    for (const auto& c : cases) {
        // The budget comes with the wording of the note, in which %d becomes the number of events
        // left out.
        const std::string written = calendar->subscriptionText(false, "Busy", {c.bytes, "%d left out"});
        ASSERT_FALSE(written.empty()) << c.name;
        // The bound is on the whole text, so the note and the closing line have to fit as well.
        EXPECT_LE(written.size(), c.bytes) << c.name;
        int kept = 0;
        // Counts the events written by their UIDs, moving one character past each hit to find the
        // next.
        for (auto at = written.find("UID:e"); at != std::string::npos; at = written.find("UID:e", at + 1))
            ++kept;
        // With 7 events kept the note must read "193 left out". When all 200 are kept the string
        // becomes "0 left out", and it must not appear.
        const std::string note = "SUMMARY:" + std::to_string(200 - kept) + " left out\r\n";
        EXPECT_EQ(written.find(note) != std::string::npos, c.cut) << c.name << "\n"
                                                                  << written.substr(0, 2000);
        EXPECT_EQ(kept == 200, !c.cut) << c.name;
        // The events kept are the first ones.
        if (kept > 0) {
            // The CRLF closes the number, so that looking for UID:e1 does not find UID:e12.
            EXPECT_NE(written.find("UID:e" + std::to_string(kept - 1) + "\r\n"), std::string::npos) << c.name;
        }
        auto reread = Calendar::parse(written, &error);
        ASSERT_TRUE(reread) << c.name << ": " << error;
        // The note is an event itself, so a cut calendar reads back with one more than was kept.
        EXPECT_EQ(reread->eventCount(), static_cast<std::size_t>(kept + (c.cut ? 1 : 0))) << c.name;
        EXPECT_TRUE(written.ends_with("END:VCALENDAR\r\n")) << c.name;
    }
}

/// The subscription file is kept once written: asked for again, from many
/// threads, with and without a title in place of the events', each answer is
/// what a freshly read copy of the calendar writes.
TEST(CalendarTest, KeptSubscriptionTextMatchesAFreshWrite)
{
    const std::string text = calendarOf("BEGIN:VEVENT\r\nUID:a\r\nDTSTART:20260302T090000Z\r\n"
                                        "SUMMARY:Board\r\nDESCRIPTION:Agenda\r\nEND:VEVENT\r\n"
                                        "BEGIN:VEVENT\r\nUID:b\r\nDTSTART;VALUE=DATE:20260310\r\n"
                                        "SUMMARY:Open day\r\nEND:VEVENT\r\n");
    std::string error;
    auto kept = Calendar::parse(text, &error);
    ASSERT_TRUE(kept) << error;
    // Two titles, so that a text kept for one and handed out for the other would be noticed.
    const std::string busy = "Busy", away = "Away";
    // A null title asks for the events' own. Each call parses the text again, so its answer cannot
    // come from anything kept earlier.
    auto fresh = [&](const std::string* title) {
        return title ? Calendar::parse(text, &error)->subscriptionText(true, *title)
                     : Calendar::parse(text, &error)->subscriptionText();
    };
    const std::string plain = fresh(nullptr), asBusy = fresh(&busy), asAway = fresh(&away);
    // Establishes that the references differ as intended before anything is compared with them. A
    // title in place of the events' must hide the description too, hence no "Agenda".
    ASSERT_NE(plain.find("SUMMARY:Board"), std::string::npos);
    ASSERT_NE(asBusy.find("SUMMARY:Busy"), std::string::npos);
    ASSERT_EQ(asBusy.find("Agenda"), std::string::npos);

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // Picks the plain text, "Busy" or "Away". Threads 0, 1 and 2 start with a
                // different one each, and every thread changes form on each pass, so all three are
                // requested side by side.
                const int which = (t + i) % 3;
                const std::string got = which == 0 ? kept->subscriptionText()
                                                   : kept->subscriptionText(true, which == 1 ? busy : away);
                if (got != (which == 0 ? plain : which == 1 ? asBusy : asAway))
                    ++wrong;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
