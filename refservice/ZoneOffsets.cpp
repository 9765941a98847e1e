/*
 * Gives a zone's offset at an instant from a sorted table of changes instead of asking libical
 * each time. Building the table gathers the instants at which the zone's observances begin, asks
 * libical for the offset at each and keeps those where it changes. If libical disagrees with the
 * table at a sampled point, the table is dropped and lookups go to libical. Wall times are turned
 * to UTC through the same lookup, and tables are shared by zone pointer for the rest of the
 * program's run.
 */
#include "refservice/ZoneOffsets.h"

#include "refservice/IcalRule.h"

#include <libical/ical.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace tw::refservice {

namespace {

constexpr std::int64_t kDay = 86400;
// Zones are checked to change at most this often when a calendar is read;
// a list longer than that is left to the library.
constexpr std::size_t kMaxListed = 100000;
constexpr int kLastYear = 2400;

// Maps instants from 2400 on to an earlier year with the same calendar. Whole 400-year cycles
// (146097 days, also whole weeks) come off first, then 28-year steps, which repeat weekdays and
// leap years, go on until 2072 or later: 2400-01-01 becomes 2000-01-01, then 2028, 2056 and 2084.
std::int64_t folded(std::int64_t utc)
{
    static const std::int64_t cycle = 146097 * kDay;
    static const std::int64_t horizon = daysFromCivil(kLastYear, 1, 1) * kDay;
    static const std::int64_t current = daysFromCivil(2072, 1, 1) * kDay;
    static const std::int64_t solarCycle = (28 * 365 + 7) * kDay;
    if (utc >= horizon) {
        utc -= ((utc - horizon) / cycle + 1) * cycle;
        while (utc < current)
            utc += solarCycle;
    }
    return utc;
}

/// Every instant at which one of the zone's observances begins (the
/// library's changes are among them), unsorted; false when there are too
/// many or a rule cannot be expanded.
bool observanceStarts(icalcomponent* zone, std::vector<std::int64_t>* starts)
{
    const LocalSeconds lastWall = daysFromCivil(kLastYear, 1, 1) * kDay;
    for (icalcomponent* o = icalcomponent_get_first_component(zone, ICAL_ANY_COMPONENT); o;
         o = icalcomponent_get_next_component(zone, ICAL_ANY_COMPONENT)) {
        const icalcomponent_kind kind = icalcomponent_isa(o);
        if (kind != ICAL_XSTANDARD_COMPONENT && kind != ICAL_XDAYLIGHT_COMPONENT)
            continue;
        icalproperty* start = icalcomponent_get_first_property(o, ICAL_DTSTART_PROPERTY);
        icalproperty* from = icalcomponent_get_first_property(o, ICAL_TZOFFSETFROM_PROPERTY);
        if (!start || !from)
            continue;
        const int before = icalproperty_get_tzoffsetfrom(from);
        const LocalSeconds first = wallOf(icalproperty_get_dtstart(start));
        // An observance's start is given in the wall time before the change: 02:00 with a previous
        // offset of 3600 seconds is 01:00 UTC.
        starts->push_back(first - before);
        for (icalproperty* p = icalcomponent_get_first_property(o, ICAL_RDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(o, ICAL_RDATE_PROPERTY)) {
            const icaldatetimeperiodtype date = icalproperty_get_rdate(p);
            const icaltimetype t = icaltime_is_null_time(date.time) ? date.period.start : date.time;
            if (!icaltime_is_null_time(t))
                starts->push_back(wallOf(t) - (icaltime_is_utc(t) ? 0 : before));
        }
        for (icalproperty* p = icalcomponent_get_first_property(o, ICAL_RRULE_PROPERTY); p;
             p = icalcomponent_get_next_property(o, ICAL_RRULE_PROPERTY)) {
            const icalrecurrencetype r = icalproperty_get_rrule(p);
            RecurrenceRule rule = ruleOf(r, false);
            // A day's margin on UNTIL: a change too many is harmless, one
            // too few is not (the list is checked against the library).
            LocalSeconds until = lastWall;
            if (!icaltime_is_null_time(r.until))
                until = std::min(until, wallOf(r.until) + kDay);
            ExpansionBudget budget(kMaxListed * 4, std::chrono::milliseconds(500));
            bool tooMany = false;
            expandRule(rule, first, first, until, budget, [&](LocalSeconds wall) {
                starts->push_back(wall - before);
                tooMany = starts->size() > kMaxListed;
                return !tooMany;
            });
            if (tooMany || budget.exhausted())
                return false;
        }
        if (starts->size() > kMaxListed)
            return false;
    }
    return true;
}

} // namespace

ZoneOffsets::ZoneOffsets(icaltimezone* zone) : m_zone(zone)
{
    m_listed = zone && list();
    // `list` can give up with the table half filled, so what it left is cleared.
    if (!m_listed) {
        m_at.clear();
        m_offset.clear();
    }
}

int ZoneOffsets::libraryOffset(std::int64_t utc) const
{
    icaltimetype t =
        icaltime_from_timet_with_zone(static_cast<time_t>(utc), 0, icaltimezone_get_utc_timezone());
    int daylight = 0;
    return icaltimezone_get_utc_offset_of_utc_time(m_zone, &t, &daylight);
}

bool ZoneOffsets::list()
{
    icalcomponent* definition = icaltimezone_get_component(m_zone);
    std::vector<std::int64_t> starts;
    if (!definition || !observanceStarts(definition, &starts) || starts.empty())
        return false;
    const std::int64_t horizon = daysFromCivil(kLastYear, 1, 1) * kDay;
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    std::erase_if(starts, [&](std::int64_t t) { return t >= horizon; });
    if (starts.empty())
        return false;
    // Each instant's offset as the library gives it; the library must give
    // the offset before it a second earlier and halfway back to the one
    // before, or it changes somewhere the observances do not say.
    m_before = libraryOffset(starts.front() - 1);
    int current = m_before;
    std::int64_t previous = starts.front();
    for (const std::int64_t at : starts) {
        // With starts at 100 and 200, the offset is asked at 199 and at 150, and both must still
        // be the one found at 100.
        if (libraryOffset(at - 1) != current ||
            (at > previous + 2 && libraryOffset(previous + (at - previous) / 2) != current))
            return false;
        const int offset = libraryOffset(at);
        // A start that leaves the offset as it was adds no row.
        if (offset != current) {
            m_at.push_back(at);
            m_offset.push_back(offset);
            current = offset;
        }
        previous = at;
    }
    // The stretch from the last start to 2400 gets the same two checks.
    return libraryOffset(horizon - 1) == current &&
           libraryOffset(previous + (horizon - previous) / 2) == current;
}

int ZoneOffsets::offsetAtUtc(std::int64_t utc) const
{
    utc = folded(utc);
    if (!m_listed)
        return libraryOffset(utc);
    // Finds the first change after `utc`, so the row before it applies; at the very second of a
    // change that is the new offset. Ahead of the first change `m_before` holds.
    const auto next = std::upper_bound(m_at.begin(), m_at.end(), utc);
    return next == m_at.begin() ? m_before : m_offset[static_cast<std::size_t>(next - m_at.begin()) - 1];
}

// Tries the offsets a day before and a day after. A repeated wall time has two valid answers and
// the earlier wins. A skipped one has none and takes the offset before: going from +1 to +2 hours
// at 01:00 UTC, wall 02:30 gives 01:30 UTC, which reads 03:30.
std::int64_t ZoneOffsets::utcOfWall(LocalSeconds wall) const
{
    const int before = offsetAtUtc(wall - kDay);
    const int after = offsetAtUtc(wall + kDay);
    const std::int64_t early = wall - before;
    const std::int64_t late = wall - after;
    const bool earlyValid = offsetAtUtc(early) == before;
    const bool lateValid = offsetAtUtc(late) == after;
    if (earlyValid && lateValid)
        return std::min(early, late);
    if (earlyValid)
        return early;
    if (lateValid)
        return late;
    return early;
}

// The map never drops an entry, so the pointer stays good while the program runs. The table is
// built under the lock, once per zone.
const ZoneOffsets* builtinZoneOffsets(icaltimezone* zone)
{
    if (!zone)
        return nullptr;
    static std::mutex mutex;
    static std::map<icaltimezone*, std::unique_ptr<const ZoneOffsets>> lists;
    std::lock_guard lock(mutex);
    auto& list = lists[zone];
    if (!list)
        list = std::make_unique<const ZoneOffsets>(zone);
    return list.get();
}

} // namespace tw::refservice
