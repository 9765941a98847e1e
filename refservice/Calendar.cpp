#include "refservice/Calendar.h"

#include <libical/ical.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

namespace tw::refservice {

namespace {

constexpr std::int64_t kDay = 86400;
// A rule that would produce more instances than this (FREQ=SECONDLY over years)
// is cut off rather than allowed to stall the service.
constexpr int kMaxInstancesPerEvent = 200000;

/// Wall-clock seconds of a date-time's own fields.
LocalSeconds wallOf(const icaltimetype& t)
{
    std::int64_t days = daysFromCivil(t.year, t.month, t.day);
    if (t.is_date)
        return days * kDay;
    return days * kDay + t.hour * 3600 + t.minute * 60 + t.second;
}

/// A date-time from the calendar in the page's local time: dates and floating
/// times keep their wall clock; zoned and UTC times are converted.
LocalSeconds toPageLocal(const icaltimetype& t, const PageZone& zone)
{
    if (t.is_date || (!t.zone && !icaltime_is_utc(t)))
        return wallOf(t);
    const icaltimezone* source = icaltime_is_utc(t) ? icaltimezone_get_utc_timezone() : t.zone;
    std::time_t utc = icaltime_as_timet_with_zone(t, source);
    return zone.toLocal(utc);
}

std::string propertyText(icalcomponent* event, icalproperty_kind kind)
{
    icalproperty* property = icalcomponent_get_first_property(event, kind);
    if (!property)
        return {};
    const char* text = nullptr;
    if (kind == ICAL_URL_PROPERTY)
        text = icalproperty_get_url(property);
    else
        text = icalvalue_get_text(icalproperty_get_value(property));
    return text ? std::string(text) : std::string();
}

} // namespace

std::int64_t daysFromCivil(int year, int month, int day)
{
    // Howard Hinnant's days_from_civil.
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int* year, int* month, int* day)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int>(y + (m <= 2));
    *month = static_cast<int>(m);
    *day = static_cast<int>(d);
}

int weekdayOfDays(std::int64_t days)
{
    // 1970-01-01 was a Thursday.
    return static_cast<int>(((days % 7) + 11) % 7);
}

int isoWeekNumber(std::int64_t days)
{
    int weekday = (weekdayOfDays(days) + 6) % 7; // 0 Monday
    std::int64_t thursday = days - weekday + 3;
    int year, month, day;
    civilFromDays(thursday, &year, &month, &day);
    std::int64_t firstOfYear = daysFromCivil(year, 1, 1);
    return static_cast<int>((thursday - firstOfYear) / 7 + 1);
}

PageZone::PageZone(const std::string& name, int secondsFromGmt) : m_offset(secondsFromGmt)
{
    if (!name.empty()) {
        std::lock_guard lock(Calendar::libraryMutex());
        m_zone = icaltimezone_get_builtin_timezone(name.c_str());
    }
}

LocalSeconds PageZone::toLocal(std::time_t utc) const
{
    if (!m_zone)
        return static_cast<LocalSeconds>(utc) + m_offset;
    icaltimetype t = icaltime_from_timet_with_zone(utc, 0, m_zone);
    t.is_date = 0;
    return wallOf(t);
}

struct Calendar::Event
{
    EventInfo info;
    icalcomponent* component = nullptr; // owned by the root
    bool isOverride = false;
};

std::recursive_mutex& Calendar::libraryMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

Calendar::~Calendar()
{
    if (m_root) {
        std::lock_guard lock(libraryMutex());
        icalcomponent_free(m_root);
    }
}

std::unique_ptr<Calendar> Calendar::parse(const std::string& text, std::string* error)
{
    std::lock_guard lock(libraryMutex());
    if (text.find("BEGIN:VCALENDAR") == std::string::npos) {
        *error = "not an iCalendar file (no BEGIN:VCALENDAR)";
        return nullptr;
    }
    icalcomponent* root = icalparser_parse_string(text.c_str());
    if (!root) {
        *error = "the iCalendar text cannot be parsed (unbalanced BEGIN/END?)";
        return nullptr;
    }
    std::unique_ptr<Calendar> calendar(new Calendar);
    calendar->m_root = root;
    if (icalcomponent_isa(root) != ICAL_VCALENDAR_COMPONENT) {
        *error = "the iCalendar text does not begin with a VCALENDAR";
        return nullptr;
    }
    if (icalcomponent_count_errors(root) > 0) {
        // Report the first fault the parser noted.
        std::string reason = "malformed iCalendar content";
        for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_ANY_COMPONENT); c;
             c = icalcomponent_get_next_component(root, ICAL_ANY_COMPONENT)) {
            icalproperty* fault = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY);
            if (fault && icalproperty_get_xlicerror(fault)) {
                reason += ": ";
                reason += icalproperty_get_xlicerror(fault);
                break;
            }
        }
        *error = reason;
        return nullptr;
    }
    for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        icaltimetype start = icalcomponent_get_dtstart(c);
        if (icaltime_is_null_time(start) || !icaltime_is_valid_time(start)) {
            *error = "an event has no valid DTSTART";
            return nullptr;
        }
        auto event = std::make_unique<Event>();
        event->component = c;
        event->info.uid = propertyText(c, ICAL_UID_PROPERTY);
        event->info.summary = propertyText(c, ICAL_SUMMARY_PROPERTY);
        event->info.description = propertyText(c, ICAL_DESCRIPTION_PROPERTY);
        event->info.location = propertyText(c, ICAL_LOCATION_PROPERTY);
        event->info.url = propertyText(c, ICAL_URL_PROPERTY);
        event->info.recurring = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY) ||
                                icalcomponent_get_first_property(c, ICAL_RDATE_PROPERTY);
        event->isOverride = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY) != nullptr;
        calendar->m_events.push_back(std::move(event));
    }
    return calendar;
}

std::vector<Occurrence> Calendar::occurrences(LocalSeconds from, LocalSeconds to, const PageZone& zone,
                                              std::size_t limit) const
{
    std::lock_guard lock(libraryMutex());
    std::vector<Occurrence> out;
    if (to <= from)
        return out;

    // Instances replaced by an override (same UID, RECURRENCE-ID) are left out
    // of their master's expansion.
    std::map<std::string, std::set<LocalSeconds>> overridden;
    for (const auto& event : m_events) {
        if (!event->isOverride)
            continue;
        icaltimetype rid = icalcomponent_get_recurrenceid(event->component);
        if (!icaltime_is_null_time(rid))
            overridden[event->info.uid].insert(toPageLocal(rid, zone));
    }

    auto add = [&](const Event& event, LocalSeconds start, LocalSeconds end, bool allDay) {
        if (end < start)
            end = start;
        bool meets = start < to && (end > from || (end == start && start >= from));
        if (meets && out.size() < limit)
            out.push_back({start, end, allDay, &event.info});
    };

    for (const auto& event : m_events) {
        icalcomponent* c = event->component;
        if (icalcomponent_get_status(c) == ICAL_STATUS_CANCELLED)
            continue;
        icaltimetype dtstart = icalcomponent_get_dtstart(c);
        icaltimetype dtend = icalcomponent_get_dtend(c);
        bool allDay = dtstart.is_date;
        icaldurationtype length = icaldurationtype_null_duration();
        if (!icaltime_is_null_time(dtend))
            length = icaltime_subtract(dtend, dtstart);
        else if (allDay)
            length = icaldurationtype_from_int(static_cast<int>(kDay));
        if (icaldurationtype_as_int(length) < 0)
            length = icaldurationtype_null_duration();

        auto emit = [&](icaltimetype instanceStart) {
            LocalSeconds s = toPageLocal(instanceStart, zone);
            LocalSeconds e = toPageLocal(icaltime_add(instanceStart, length), zone);
            add(*event, s, e, allDay);
        };

        icalproperty* rrule = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY);
        icalproperty* rdate = icalcomponent_get_first_property(c, ICAL_RDATE_PROPERTY);
        if (event->isOverride || (!rrule && !rdate)) {
            emit(dtstart);
            continue;
        }

        std::set<LocalSeconds> skip;
        for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_EXDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(c, ICAL_EXDATE_PROPERTY)) {
            icaltimetype ex = icalproperty_get_exdate(p);
            if (!ex.zone && !icaltime_is_utc(ex) && dtstart.zone) {
                // An EXDATE given without TZID follows DTSTART's zone.
                ex.zone = dtstart.zone;
            }
            skip.insert(toPageLocal(ex, zone));
        }
        if (auto it = overridden.find(event->info.uid); it != overridden.end())
            skip.insert(it->second.begin(), it->second.end());

        // A margin of two days covers the difference between the event's zone and the page's.
        const LocalSeconds windowStart = from - 2 * kDay - icaldurationtype_as_int(length);
        const LocalSeconds windowEnd = to + 2 * kDay;
        std::set<LocalSeconds> seen;
        auto consider = [&](icaltimetype instance) {
            LocalSeconds s = toPageLocal(instance, zone);
            if (skip.count(s) || !seen.insert(s).second)
                return;
            emit(instance);
        };

        if (rrule) {
            icalrecurrencetype rule = icalproperty_get_rrule(rrule);
            icalrecur_iterator* it = icalrecur_iterator_new(rule, dtstart);
            if (it) {
                if (rule.count == 0 && wallOf(dtstart) < windowStart) {
                    // Jump close to the window instead of walking from DTSTART.
                    icaltimetype jump = dtstart;
                    std::int64_t jumpDays = (windowStart - wallOf(dtstart)) / kDay - 1;
                    if (jumpDays > 0) {
                        icaltime_adjust(&jump, static_cast<int>(std::min<std::int64_t>(jumpDays, 1 << 30)), 0,
                                        0, 0);
                        icalrecur_iterator_set_start(it, jump);
                    }
                }
                for (int n = 0; n < kMaxInstancesPerEvent && out.size() < limit; ++n) {
                    icaltimetype next = icalrecur_iterator_next(it);
                    if (icaltime_is_null_time(next))
                        break;
                    next.zone = dtstart.zone;
                    LocalSeconds wall = wallOf(next);
                    if (wall > windowEnd)
                        break;
                    if (wall + icaldurationtype_as_int(length) < windowStart)
                        continue;
                    consider(next);
                }
                icalrecur_iterator_free(it);
            }
        } else {
            consider(dtstart);
        }
        for (icalproperty* p = rdate; p; p = icalcomponent_get_next_property(c, ICAL_RDATE_PROPERTY)) {
            icaldatetimeperiodtype value = icalproperty_get_rdate(p);
            icaltimetype instance = icaltime_is_null_time(value.time) ? value.period.start : value.time;
            if (icaltime_is_null_time(instance))
                continue;
            if (!instance.zone && !icaltime_is_utc(instance) && dtstart.zone)
                instance.zone = dtstart.zone;
            consider(instance);
        }
    }

    std::sort(out.begin(), out.end(), [](const Occurrence& a, const Occurrence& b) {
        if (a.start != b.start)
            return a.start < b.start;
        if (a.allDay != b.allDay)
            return a.allDay;
        return a.info->summary < b.info->summary;
    });
    return out;
}

std::string Calendar::textWithTitles(const std::string& title) const
{
    std::lock_guard lock(libraryMutex());
    icalcomponent* copy = icalcomponent_new_clone(m_root);
    if (!copy)
        return {};
    for (icalcomponent* c = icalcomponent_get_first_component(copy, ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(copy, ICAL_VEVENT_COMPONENT)) {
        icalcomponent_set_summary(c, title.c_str());
        while (icalproperty* p = icalcomponent_get_first_property(c, ICAL_DESCRIPTION_PROPERTY)) {
            icalcomponent_remove_property(c, p);
            icalproperty_free(p);
        }
    }
    char* text = icalcomponent_as_ical_string_r(copy);
    std::string out = text ? text : "";
    std::free(text);
    icalcomponent_free(copy);
    return out;
}

} // namespace tw::refservice
