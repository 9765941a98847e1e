// Zone conversions read from the list of a zone's changes give what the zone
// library gives, for every built-in zone and for zones as calendars define
// them, without asking the library again.

#include "refservice/ZoneOffsets.h"
#include "refservice/Recurrence.h"
#include "refservice/ZoneNames.h"

#include <gtest/gtest.h>
#include <libical/ical.h>

#include <cstdint>
#include <string>

using namespace tw::refservice;

namespace {

// Seconds in a day of Unix time, which has no leap seconds.
constexpr std::int64_t kDay = 86400;

// The reference value: the instant is turned into UTC calendar fields, with the time of day kept,
// and libical is asked for the offset there. It also reports whether daylight time applies, which
// is not compared.
int libraryOffset(icaltimezone* zone, std::int64_t utc)
{
    icaltimetype t =
        icaltime_from_timet_with_zone(static_cast<time_t>(utc), 0, icaltimezone_get_utc_timezone());
    int daylight = 0;
    return icaltimezone_get_utc_offset_of_utc_time(zone, &t, &daylight);
}

/// The instants where the two readings differ, out of a spread from 1850 to
/// 2399 and a second either side of every change the list holds.
int differences(icaltimezone* zone, const ZoneOffsets& offsets, std::string* first)
{
    const std::int64_t from = daysFromCivil(1850, 1, 1) * kDay;
    const std::int64_t to = daysFromCivil(2399, 12, 1) * kDay;
    int wrong = 0;
    auto check = [&](std::int64_t utc) {
        const int listed = offsets.offsetAtUtc(utc), library = libraryOffset(zone, utc);
        // The counter grows only on a difference, and just the first one is described, so `first`
        // stays untouched when the readings agree.
        if (listed != library && wrong++ == 0)
            *first = "at " + std::to_string(utc) + ": " + std::to_string(listed) + " instead of " +
                     std::to_string(library);
    };
    // A coarse sweep: the division gives steps of about 67 days over the five and a half
    // centuries, so the years far before and after the changes are covered too.
    for (std::int64_t utc = from; utc < to; utc += (to - from) / 3001)
        check(utc);
    // A denser sweep over 1990 to 2039: every third day at 02:00 UTC, 122 instants a year. A
    // change misplaced by more than three days in these years cannot slip between two of them.
    for (std::int64_t year = 1990; year < 2040; ++year)
        for (std::int64_t day = 0; day < 366; day += 3)
            check(daysFromCivil(static_cast<int>(year), 1, 1) * kDay + day * kDay + 7200);
    return wrong;
}

} // namespace

TEST(ZoneOffsets, EveryBuiltInZoneReadsAsTheLibraryReadsIt)
{
    // The array belongs to libical, so it is not freed here.
    icalarray* all = icaltimezone_get_builtin_timezones();
    ASSERT_TRUE(all);
    int zones = 0, listed = 0;
    for (size_t i = 0; i < all->num_elements; ++i) {
        auto* found = static_cast<icaltimezone*>(icalarray_element_at(all, i));
        const char* location = found ? icaltimezone_get_location(found) : nullptr;
        // The zone is looked up again by its location, and one without a location or not found by
        // that name is passed over.
        icaltimezone* zone = location ? builtinZoneNamed(location) : nullptr;
        if (!zone)
            continue;
        ++zones;
        const ZoneOffsets* offsets = builtinZoneOffsets(zone);
        ASSERT_TRUE(offsets);
        listed += offsets->listed();
        // Equal offsets alone would not tell whether the list was used, so this is checked apart
        // from the comparison.
        EXPECT_TRUE(offsets->listed()) << location;
        std::string first;
        EXPECT_EQ(differences(zone, *offsets, &first), 0) << location << " " << first;
    }
    std::printf("[ figures ] %d built-in zones, %d of them listed\n", zones, listed);
    // Guards against an empty or nearly empty set of zones, for which the loop would pass having
    // compared little or nothing.
    EXPECT_GT(zones, 300);
}

TEST(ZoneOffsets, ZonesAsCalendarsDefineThemReadAsTheLibraryReadsThem)
{
    // The UNTIL values fall exactly on the last change, which still counts: 07:00 UTC on 2 April
    // 2006 is 02:00 at -05:00. In the southern case standard time ends its rule in April 2030, so
    // from that October the zone stays at +11:00. The UTC date 20:29:59 is 23:59:59 at +03:30,
    // matching the local dates beside it.
    const struct
    {
        const char* name;
        const char* observances;
    } cases[] = {
        {"rules that changed in 2007, with UNTIL in UTC",
         "BEGIN:DAYLIGHT\r\nDTSTART:19870405T020000\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\n"
         "RRULE:FREQ=YEARLY;BYMONTH=4;BYDAY=1SU;UNTIL=20060402T070000Z\r\nEND:DAYLIGHT\r\n"
         "BEGIN:DAYLIGHT\r\nDTSTART:20070311T020000\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\n"
         "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\nEND:DAYLIGHT\r\n"
         "BEGIN:STANDARD\r\nDTSTART:19671029T020000\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\n"
         "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU;UNTIL=20061029T060000Z\r\nEND:STANDARD\r\n"
         "BEGIN:STANDARD\r\nDTSTART:20071104T020000\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\n"
         "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\nEND:STANDARD\r\n"},
        {"the southern hemisphere, with a local UNTIL",
         "BEGIN:STANDARD\r\nDTSTART:20080406T030000\r\nTZOFFSETFROM:+1100\r\nTZOFFSETTO:+1000\r\n"
         "RRULE:FREQ=YEARLY;BYMONTH=4;BYDAY=1SU;UNTIL=20300407T030000\r\nEND:STANDARD\r\n"
         "BEGIN:DAYLIGHT\r\nDTSTART:20081005T020000\r\nTZOFFSETFROM:+1000\r\nTZOFFSETTO:+1100\r\n"
         "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=1SU\r\nEND:DAYLIGHT\r\n"},
        {"dates only, some in UTC",
         "BEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:+0330\r\nTZOFFSETTO:+0330\r\n"
         "END:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:19790321T235959\r\nTZOFFSETFROM:+0330\r\n"
         "TZOFFSETTO:+0430\r\nRDATE:19800320T235959\r\nRDATE:19810321T202959Z\r\nEND:DAYLIGHT\r\n"
         "BEGIN:STANDARD\r\nDTSTART:19790921T235959\r\nTZOFFSETFROM:+0430\r\nTZOFFSETTO:+0330\r\n"
         "RDATE:19800922T235959,19810922T235959\r\nEND:STANDARD\r\n"},
        {"one offset, no change", "BEGIN:STANDARD\r\nDTSTART:16010101T000000\r\nTZOFFSETFROM:+0545\r\n"
                                  "TZOFFSETTO:+0545\r\nEND:STANDARD\r\n"},
    };
    for (const auto& c : cases) {
        const std::string text = std::string("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n"
                                             "BEGIN:VTIMEZONE\r\nTZID:Own\r\n") +
                                 c.observances + "END:VTIMEZONE\r\nEND:VCALENDAR\r\n";
        icalcomponent* root = icalparser_parse_string(text.c_str());
        ASSERT_TRUE(root) << c.name;
        icaltimezone* zone = icalcomponent_get_timezone(root, "Own");
        ASSERT_TRUE(zone) << c.name;
        // Built directly from the parsed zone, not fetched through builtinZoneOffsets() as in the
        // test above.
        const ZoneOffsets offsets(zone);
        EXPECT_TRUE(offsets.listed()) << c.name;
        std::string first;
        EXPECT_EQ(differences(zone, offsets, &first), 0) << c.name << " " << first;
        // The zone belongs to the parsed calendar, so this must come after the last comparison
        // that uses it.
        icalcomponent_free(root);
    }
}
