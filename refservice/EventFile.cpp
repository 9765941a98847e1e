// One event of a published calendar as a file of its own: what a visitor
// downloads to put that event, or that one date of it, into their calendar.

#include "refservice/Calendar.h"
#include "refservice/IcalRule.h"
#include "refservice/ZoneNames.h"
#include "refservice/ZoneOffsets.h"

#include <libical/ical.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string_view>
#include <vector>

namespace tw::refservice {

namespace {

constexpr std::int64_t kDay = 86400;

/// A date or date-time property's value with its zone looked up the way the
/// service reads the calendar: the calendar's own VTIMEZONE, else the system's.
struct ZonedTime
{
    icaltimetype time{};
    const ZoneOffsets* zone = nullptr; // null: floating or a date
    bool utc = false;
};

ZonedTime zonedTimeOf(const ZonesByName& zones, icalproperty* property)
{
    ZonedTime out;
    icalvalue* value = icalproperty_get_value(property);
    if (!value)
        return out;
    out.time = icalvalue_get_datetime(value);
    out.time.zone = nullptr;
    out.utc = icaltime_is_utc(out.time);
    if (out.utc || out.time.is_date)
        return out;
    if (icalparameter* tz = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER)) {
        if (const char* name = icalparameter_get_tzid(tz)) {
            const auto known = zones.find(std::string_view(name));
            out.zone = known != zones.end() ? known->second : builtinZoneOffsets(builtinZoneNamed(name));
        }
    }
    return out;
}

/// The instant of a zoned or UTC time; the wall time read as UTC for floating
/// times and dates, so that differences between two of them are wall-clock ones.
std::int64_t secondsOf(const ZonedTime& t)
{
    return t.zone ? t.zone->utcOfWall(wallOf(t.time)) : wallOf(t.time);
}

/// The time `seconds` later than `t`, on the same clock as `t`: exact time
/// through the zone's rules for zoned times, field arithmetic otherwise (UTC,
/// floating times, dates); a null time when the library cannot write it.
icaltimetype shifted(const ZonedTime& t, std::int64_t seconds)
{
    icaltimetype out = t.time;
    if (t.zone) {
        // Written as a wall time; the property keeps its TZID.
        const std::int64_t utc = secondsOf(t) + seconds;
        out = timeOfWall(utc + t.zone->offsetAtUtc(utc), false);
    } else {
        const std::int64_t days = seconds / kDay;
        if (days > 4'000'000 || days < -4'000'000)
            return icaltime_null_time();
        icaltime_adjust(&out, static_cast<int>(days), 0, 0, static_cast<int>(seconds - days * kDay));
        out.zone = t.utc ? icaltimezone_get_utc_timezone() : nullptr;
    }
    out.is_date = t.time.is_date;
    if (out.is_date)
        out.hour = out.minute = out.second = 0;
    if (icaltime_is_null_time(out) || out.year < 1 || out.year > kLastWritableYear)
        return icaltime_null_time();
    return out;
}

/// The instance a RECURRENCE-ID property names, in the form recurrenceIdText writes.
std::string instanceTextOf(const ZonesByName& zones, icalproperty* property)
{
    const ZonedTime t = zonedTimeOf(zones, property);
    char buffer[32];
    if (t.time.is_date) {
        std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", t.time.year, t.time.month, t.time.day);
        return buffer;
    }
    icaltimetype shown = t.time;
    if (t.zone)
        shown = timeOfWall(secondsOf(t), false);
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02dT%02d%02d%02d%s", shown.year, shown.month, shown.day,
                  shown.hour, shown.minute, shown.second, t.utc || t.zone ? "Z" : "");
    return buffer;
}

/// Reads "20241103T053000Z", "20241103T013000" or "20241103": the seconds
/// since the epoch of that wall time read as UTC, and its clock.
bool parseInstance(const std::string& text, std::int64_t* seconds, Occurrence::Clock* clock)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    int used = 0;
    if (text.size() == 8 && std::sscanf(text.c_str(), "%4d%2d%2d%n", &y, &mo, &d, &used) == 3 && used == 8)
        *clock = Occurrence::Clock::Date;
    else if ((text.size() == 15 || text.size() == 16) &&
             std::sscanf(text.c_str(), "%4d%2d%2dT%2d%2d%2d%n", &y, &mo, &d, &h, &mi, &s, &used) == 6 &&
             used == 15) {
        tail = text.size() == 16 ? text[15] : '\0';
        if (tail && tail != 'Z')
            return false;
        *clock = tail ? Occurrence::Clock::Utc : Occurrence::Clock::Floating;
    } else {
        return false;
    }
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == 'T' || c == 'Z'))
            return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60)
        return false;
    *seconds = daysFromCivil(y, mo, d) * kDay + h * 3600 + mi * 60 + s;
    return true;
}

void removeAll(icalcomponent* component, icalproperty_kind kind)
{
    while (icalproperty* p = icalcomponent_get_first_property(component, kind)) {
        icalcomponent_remove_property(component, p);
        icalproperty_free(p);
    }
}

bool isConfidential(icalcomponent* event)
{
    icalproperty* kind = icalcomponent_get_first_property(event, ICAL_CLASS_PROPERTY);
    if (!kind)
        return false;
    const icalproperty_class value = icalproperty_get_class(kind);
    return value != ICAL_CLASS_PUBLIC && value != ICAL_CLASS_NONE;
}

/// Turns one component of a series into the stand-alone event of one of its
/// instances, moved by `seconds` (zero for an instance that has its own component).
/// False when a time cannot be moved that far.
bool makeSingle(const ZonesByName& zones, icalcomponent* event, std::int64_t seconds, const std::string& uid)
{
    for (icalproperty_kind kind : {ICAL_DTSTART_PROPERTY, ICAL_DTEND_PROPERTY}) {
        icalproperty* p = icalcomponent_get_first_property(event, kind);
        if (!p || !seconds)
            continue;
        const icaltimetype moved = shifted(zonedTimeOf(zones, p), seconds);
        if (icaltime_is_null_time(moved))
            return false;
        icalproperty_set_value(p, moved.is_date ? icalvalue_new_date(moved) : icalvalue_new_datetime(moved));
    }
    for (icalproperty_kind kind : {ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY,
                                   ICAL_EXRULE_PROPERTY, ICAL_RECURRENCEID_PROPERTY})
        removeAll(event, kind);
    // A file per date: each keeps a UID of its own, so that adding two dates
    // of a series gives two events rather than one replacing the other.
    icalcomponent_set_uid(event, uid.c_str());
    return true;
}

/// Binds the floating times of an event to the page's zone, where the page
/// reads them: a visitor elsewhere then gets the time the page showed.
void pinFloatingTimes(icalcomponent* event, const std::string& zoneName)
{
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_ANY_PROPERTY)) {
        icalvalue* value = icalproperty_get_value(p);
        if (!value || icalvalue_isa(value) != ICAL_DATETIME_VALUE ||
            icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER))
            continue;
        const icaltimetype t = icalvalue_get_datetime(value);
        const icalproperty_kind kind = icalproperty_isa(p);
        const bool eventTime = kind == ICAL_DTSTART_PROPERTY || kind == ICAL_DTEND_PROPERTY ||
                               kind == ICAL_RDATE_PROPERTY || kind == ICAL_EXDATE_PROPERTY ||
                               kind == ICAL_RECURRENCEID_PROPERTY;
        if (eventTime && !t.is_date && !icaltime_is_utc(t))
            icalproperty_add_parameter(p, icalparameter_new_tzid(zoneName.c_str()));
    }
}

void addZoneNames(icalcomponent* component, std::set<std::string>* names)
{
    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY))
        if (icalparameter* tz = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER))
            if (const char* name = icalparameter_get_tzid(tz))
                names->insert(name);
}

/// Drops the zone definitions that no time of the remaining events names.
void keepUsedZones(icalcomponent* root)
{
    std::set<std::string> used;
    std::vector<icalcomponent*> zones;
    for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_ANY_COMPONENT)) {
        if (icalcomponent_isa(c) == ICAL_VTIMEZONE_COMPONENT)
            zones.push_back(c);
        else
            addZoneNames(c, &used);
    }
    for (icalcomponent* z : zones) {
        icalproperty* tzid = icalcomponent_get_first_property(z, ICAL_TZID_PROPERTY);
        const char* id = tzid ? icalproperty_get_tzid(tzid) : nullptr;
        if (id && used.contains(id))
            continue;
        icalcomponent_remove_component(root, z);
        icalcomponent_free(z);
    }
}

} // namespace

std::string Calendar::eventText(const std::string& uid, const std::string& recurrenceId, const PageZone& zone,
                                EventFile* result) const
{
    *result = EventFile::NotFound;
    std::int64_t instant = 0;
    Occurrence::Clock clock = Occurrence::Clock::Utc;
    if (uid.empty() || (!recurrenceId.empty() && !parseInstance(recurrenceId, &instant, &clock)))
        return {};

    icalcomponent* copy = copyTree();
    if (!copy)
        return {};
    // Everything but the event's own components (and the zones) goes.
    std::vector<icalcomponent*> others, mine;
    for (icalcomponent* c = icalcomponent_get_first_component(copy, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(copy, ICAL_ANY_COMPONENT)) {
        if (icalcomponent_isa(c) == ICAL_VTIMEZONE_COMPONENT)
            continue;
        const char* id = icalcomponent_isa(c) == ICAL_VEVENT_COMPONENT ? icalcomponent_get_uid(c) : nullptr;
        (id && uid == id ? mine : others).push_back(c);
    }
    auto finish = [&](EventFile outcome) {
        *result = outcome;
        icalcomponent_free(copy);
        return std::string();
    };
    if (mine.empty())
        return finish(EventFile::NotFound);
    for (icalcomponent* c : others) {
        icalcomponent_remove_component(copy, c);
        icalcomponent_free(c);
    }

    icalcomponent* master = nullptr;
    icalcomponent* own = nullptr; // the component of the asked-for instance, when it has one
    // The latest change of the series from an earlier date on, whose texts
    // and times the instance then takes (RANGE=THISANDFUTURE).
    icalcomponent* future = nullptr;
    std::string futureFrom;
    for (icalcomponent* c : mine) {
        icalproperty* rid = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY);
        if (!rid) {
            master = master ? master : c;
            continue;
        }
        if (recurrenceId.empty())
            continue;
        const std::string from = instanceTextOf(m_zonesByName, rid);
        if (from == recurrenceId)
            own = c;
        icalparameter* range = icalproperty_get_first_parameter(rid, ICAL_RANGE_PARAMETER);
        if (range && icalparameter_get_range(range) == ICAL_RANGE_THISANDFUTURE &&
            from.size() == recurrenceId.size() && from <= recurrenceId && from > futureFrom) {
            future = c;
            futureFrom = from;
        }
    }
    if (!own && future)
        own = future;

    if (recurrenceId.empty()) {
        for (icalcomponent* c : mine)
            if (isConfidential(c))
                return finish(EventFile::Private);
    } else {
        // The instance must be one the page shows: found by expanding the
        // days around it, where the page's own expansion places it.
        icalcomponent* source = own ? own : master;
        if (!source)
            return finish(EventFile::NotFound);
        if (isConfidential(source))
            return finish(EventFile::Private);
        LocalSeconds centre =
            clock == Occurrence::Clock::Utc ? zone.toLocal(static_cast<std::time_t>(instant)) : instant;
        if (own) {
            if (icalproperty* start = icalcomponent_get_first_property(own, ICAL_DTSTART_PROPERTY)) {
                const ZonedTime t = zonedTimeOf(m_zonesByName, start);
                centre =
                    t.utc || t.zone ? zone.toLocal(static_cast<std::time_t>(secondsOf(t))) : secondsOf(t);
            }
        }
        // A change of the series from a date on (RANGE=THISANDFUTURE) may
        // have moved it further: then a wider walk.
        std::vector<Occurrence> found;
        const Occurrence* shown = nullptr;
        for (std::int64_t reach : {3 * kDay, 62 * kDay}) {
            ExpansionBudget budget(kExpansionSteps, kExpansionTime);
            bool complete = true;
            // Within the years the calendar's times can name.
            static const LocalSeconds first = daysFromCivil(1, 1, 1) * kDay,
                                      last = daysFromCivil(10000, 1, 1) * kDay;
            found = expand(std::max(first, centre - reach), std::min(last, centre + reach), zone, 100000,
                           budget, &complete);
            for (const Occurrence& o : found)
                if (o.info->uid == uid && recurrenceIdText(o) == recurrenceId) {
                    shown = &o;
                    break;
                }
            if (shown || !complete)
                break;
        }
        if (!shown)
            return finish(EventFile::NotFound);
        // Where the page shows the instance: a later change of the series
        // (RANGE=THISANDFUTURE) may have moved it from where its rule puts it.
        std::int64_t moveBy = 0;
        if (icalproperty* start = icalcomponent_get_first_property(source, ICAL_DTSTART_PROPERTY)) {
            const ZonedTime t = zonedTimeOf(m_zonesByName, start);
            moveBy = (t.utc || t.zone) && !shown->allDay ? shown->utcStart - secondsOf(t)
                                                         : shown->start - secondsOf(t);
            if (t.time.is_date)
                moveBy = (moveBy / kDay) * kDay;
        }
        for (icalcomponent* c : mine)
            if (c != source) {
                icalcomponent_remove_component(copy, c);
                icalcomponent_free(c);
            }
        if (!makeSingle(m_zonesByName, source, moveBy, recurrenceId + "-" + uid))
            return finish(EventFile::NotFound);
    }
    if (!zone.name().empty())
        for (icalcomponent* c = icalcomponent_get_first_component(copy, ICAL_VEVENT_COMPONENT); c;
             c = icalcomponent_get_next_component(copy, ICAL_VEVENT_COMPONENT))
            pinFloatingTimes(c, zone.name());
    keepUsedZones(copy);
    *result = EventFile::Ok;
    std::string text = writePublic(copy, false, {});
    if (text.empty())
        *result = EventFile::NotFound;
    return text;
}

} // namespace tw::refservice
