#include "refservice/Calendar.h"

#include "refservice/AnswerBudget.h"
#include "refservice/ComponentNesting.h"
#include "refservice/IcalRule.h"
#include "refservice/Text.h"
#include "refservice/ZoneNames.h"
#include "refservice/ZoneOffsets.h"

#include <libical/ical.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>

namespace tw::refservice {

namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::size_t kKeptExpansions = 48;
constexpr std::size_t kKeptOccurrences = 300000;
// What a calendar's own time-zone definitions may hold.
constexpr int kMaxZones = 100;
constexpr int kMaxObservances = 1000;
constexpr int kMaxZoneDates = 5000;
// The changes of offset a zone's definitions make up to the last year any
// conversion looks at (later years repeat 2000-2399): each observance's
// start, each date and each instance of its rules. They are all worked out
// when the calendar is read, so they are counted there.
constexpr std::int64_t kMaxZoneChanges = 20000;
constexpr std::int64_t kMaxCalendarZoneChanges = 100000;
constexpr int kLastZoneYear = 2400;
constexpr int kMaxRulesPerEvent = 16;
// A calendar read from this much text holds megabytes parsed (see parsedSize).
constexpr std::size_t kTrimFromTextBytes = 256 * 1024;

/// How a date-time of the calendar is anchored.
struct Moment
{
    enum class Kind { Date, Floating, Utc, Zoned };
    Kind kind = Kind::Floating;
    LocalSeconds wall = 0; // the value's own fields (UTC fields for Utc)
    const ZoneOffsets* zone = nullptr;
    bool timed() const { return kind == Kind::Utc || kind == Kind::Zoned; }
};

std::int64_t utcOf(const Moment& m, LocalSeconds wall)
{
    return m.kind == Moment::Kind::Zoned ? m.zone->utcOfWall(wall) : wall;
}

/// Identity of an instance for exceptions and overrides: the UTC instant of a
/// timed value, the wall clock of a floating one or a date.
std::int64_t identityOf(const Moment& m, LocalSeconds wall)
{
    return m.timed() ? utcOf(m, wall) : wall;
}

// The library's reader drops the spaces at the end of every line, and with
// them those that end a text value. A mark (a noncharacter, never in
// interchanged text) after such a value keeps them; it is taken off again
// wherever the text is read.
constexpr std::string_view kKeepSpaces = "\xEF\xB7\x90"; // U+FDD0

bool isTextPropertyName(std::string_view name)
{
    static const std::string_view names[] = {"SUMMARY", "DESCRIPTION", "LOCATION", "COMMENT", "CONTACT"};
    for (std::string_view known : names)
        if (name.size() == known.size() &&
            std::equal(name.begin(), name.end(), known.begin(),
                       [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; }))
            return true;
    return false;
}

/// The text with the mark after each text value that ends in a space or tab.
std::string markTrailingSpaces(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 64);
    std::string_view name;
    bool inText = false;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string_view line(text.data() + at, end - at);
        std::string_view body = line;
        while (!body.empty() && (body.back() == '\n' || body.back() == '\r'))
            body.remove_suffix(1);
        const bool continued = !body.empty() && (body.front() == ' ' || body.front() == '\t');
        if (!continued) {
            name = body.substr(0, std::min(body.find(':'), body.find(';')));
            inText = isTextPropertyName(name);
        }
        // The content line ends here when the next one is no continuation.
        const bool last = end >= text.size() || (text[end] != ' ' && text[end] != '\t');
        if (inText && last && !body.empty() && (body.back() == ' ' || body.back() == '\t') &&
            (continued || body.find(':') != std::string_view::npos)) {
            out.append(body);
            out.append(kKeepSpaces);
            out.append(line.substr(body.size()));
        } else {
            out.append(line);
        }
        at = end;
    }
    return out;
}

std::string withoutMark(std::string text)
{
    if (text.ends_with(kKeepSpaces))
        text.resize(text.size() - kKeepSpaces.size());
    return text;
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
    return text ? withoutMark(text) : std::string();
}

/// Checks one time-zone definition of the calendar: its rules must change the
/// offset at most a few times a year, or every conversion through it would
/// have to walk an unbounded list of changes, and all its observances
/// together at most kMaxZoneChanges times; `changes` grows by that count.
std::string checkZone(icalcomponent* zone, std::int64_t* changes)
{
    const std::int64_t lastWall = daysFromCivil(kLastZoneYear, 1, 1) * kDay;
    std::int64_t zoneChanges = 0;
    auto tooMany = [&](const std::string& name) {
        return "time zone \"" + name + "\" changes its offset more than " + std::to_string(kMaxZoneChanges) +
               " times";
    };
    icalproperty* id = icalcomponent_get_first_property(zone, ICAL_TZID_PROPERTY);
    const char* tzid = id ? icalproperty_get_tzid(id) : nullptr;
    std::string name = tzid ? tzid : "";
    if (name.empty())
        return "a time zone has no TZID";
    if (name.size() > 80)
        name = name.substr(0, 80) + "...";
    int observances = 0, dates = 0;
    for (icalcomponent* o = icalcomponent_get_first_component(zone, ICAL_ANY_COMPONENT); o;
         o = icalcomponent_get_next_component(zone, ICAL_ANY_COMPONENT)) {
        const icalcomponent_kind kind = icalcomponent_isa(o);
        if (kind != ICAL_XSTANDARD_COMPONENT && kind != ICAL_XDAYLIGHT_COMPONENT)
            continue;
        if (++observances > kMaxObservances)
            return "time zone \"" + name + "\" has more than " + std::to_string(kMaxObservances) +
                   " observances";
        icalproperty* start = icalcomponent_get_first_property(o, ICAL_DTSTART_PROPERTY);
        icalproperty* to = icalcomponent_get_first_property(o, ICAL_TZOFFSETTO_PROPERTY);
        icalproperty* from = icalcomponent_get_first_property(o, ICAL_TZOFFSETFROM_PROPERTY);
        if (!start || !to || !from)
            return "time zone \"" + name + "\" has an observance without DTSTART, TZOFFSETFROM or TZOFFSETTO";
        const icaltimetype dtstart = icalproperty_get_dtstart(start);
        if (icaltime_is_null_time(dtstart) || !icaltime_is_valid_time(dtstart))
            return "time zone \"" + name + "\" has an observance without a valid DTSTART";
        if (++zoneChanges > kMaxZoneChanges)
            return tooMany(name);
        for (int offset : {icalproperty_get_tzoffsetto(to), icalproperty_get_tzoffsetfrom(from)})
            if (offset <= -kDay || offset >= kDay)
                return "time zone \"" + name + "\" has an offset of a day or more";
        for (icalproperty* p = icalcomponent_get_first_property(o, ICAL_RDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(o, ICAL_RDATE_PROPERTY))
            if (++dates > kMaxZoneDates)
                return "time zone \"" + name + "\" has more than " + std::to_string(kMaxZoneDates) + " dates";
            else if (++zoneChanges > kMaxZoneChanges)
                return tooMany(name);
        for (icalproperty* p = icalcomponent_get_first_property(o, ICAL_RRULE_PROPERTY); p;
             p = icalcomponent_get_next_property(o, ICAL_RRULE_PROPERTY)) {
            const icalrecurrencetype r = icalproperty_get_rrule(p);
            if (r.freq != ICAL_YEARLY_RECURRENCE)
                return "time zone \"" + name + "\" has a rule that repeats " +
                       (r.freq == ICAL_NO_RECURRENCE
                            ? std::string("without a frequency")
                            : "FREQ=" + std::string(icalrecur_freq_to_string(r.freq))) +
                       "; time-zone rules must repeat yearly";
            RecurrenceRule rule = ruleOf(r, false);
            if (!icaltime_is_null_time(r.until))
                rule.until = wallOf(r.until);
            if (std::string reason = checkRule(rule); !reason.empty())
                return "time zone \"" + name + "\": " + reason;
            // A sample of eight years: more than two changes a year is no zone.
            const LocalSeconds first = wallOf(dtstart);
            ExpansionBudget budget(20000, std::chrono::milliseconds(100));
            int changes = 0;
            expandRule(rule, first, first, first + 8 * 366 * kDay, budget,
                       [&](LocalSeconds) { return ++changes <= 16; });
            if (changes > 16 || budget.exhausted())
                return "time zone \"" + name + "\" changes its offset more than twice a year";
            // Every instance up to the last year looked at: counted for rules
            // that end, estimated from the sample for those that do not.
            if (rule.count > 0 || rule.until) {
                ExpansionBudget all(kMaxZoneChanges * 4, std::chrono::milliseconds(200));
                std::int64_t instances = 0;
                expandRule(rule, first, first,
                           std::min<LocalSeconds>(lastWall, rule.until.value_or(lastWall)), all,
                           [&](LocalSeconds) { return ++instances + zoneChanges <= kMaxZoneChanges; });
                zoneChanges += instances;
            } else if (first < lastWall) {
                const std::int64_t years = (lastWall - first) / (365 * kDay) + 1;
                zoneChanges += (changes * years + 7) / 8;
            }
            if (zoneChanges > kMaxZoneChanges)
                return tooMany(name);
        }
    }
    *changes += zoneChanges;
    return {};
}

/// Sizes measured on this service's own parses (resident memory per part of
/// the library's tree, and per event of ours besides its texts).
constexpr std::size_t kComponentBytes = 700;
constexpr std::size_t kPropertyBytes = 280;
constexpr std::size_t kRecurrenceBytes = 2700; // a rule's value holds every BY list at full size
constexpr std::size_t kParameterBytes = 100;
constexpr std::size_t kEventBytes = 400;

/// What a parsed calendar holds: its tree's parts and texts, walked with a
/// stack of our own, and our events with theirs.
template <typename Events> std::size_t parsedSize(icalcomponent* root, const Events& events)
{
    std::size_t bytes = 0;
    std::vector<icalcomponent*> pending{root};
    while (!pending.empty()) {
        icalcomponent* component = pending.back();
        pending.pop_back();
        bytes += kComponentBytes;
        for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY); p;
             p = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY)) {
            bytes +=
                kPropertyBytes + kParameterBytes * static_cast<std::size_t>(icalproperty_count_parameters(p));
            icalvalue* value = icalproperty_get_value(p);
            if (value && icalvalue_isa(value) == ICAL_RECUR_VALUE)
                bytes += kRecurrenceBytes;
            if (value && icalvalue_isa(value) == ICAL_TEXT_VALUE)
                if (const char* t = icalvalue_get_text(value))
                    bytes += std::strlen(t);
        }
        for (icalcomponent* c = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); c;
             c = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT))
            pending.push_back(c);
    }
    for (const auto& event : events) {
        const EventInfo& info = event->info;
        bytes += kEventBytes + info.uid.size() + info.summary.size() + info.description.size() +
                 info.location.size() + info.url.size() + event->rules.size() * sizeof(RecurrenceRule) +
                 event->exceptions.size() * 32 + event->dates.size() * 96;
    }
    return bytes;
}

} // namespace

PageZone::PageZone(const std::string& name, int secondsFromGmt) : m_offset(secondsFromGmt)
{
    m_zone = builtinZoneOffsets(builtinZoneNamed(name));
    m_key = m_zone ? name : "@" + std::to_string(m_offset);
    if (m_zone)
        m_name = name;
}

std::int64_t PageZone::toUtc(LocalSeconds local) const
{
    return m_zone ? m_zone->utcOfWall(local) : local - m_offset;
}

std::string recurrenceIdText(const Occurrence& occurrence)
{
    const std::int64_t t = occurrence.instance;
    const std::int64_t day = dayOfLocal(t);
    int year, month, date;
    civilFromDays(day, &year, &month, &date);
    const auto inDay = static_cast<int>(t - day * kDay);
    char buffer[32];
    if (occurrence.instanceClock == Occurrence::Clock::Date)
        std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", year, month, date);
    else
        std::snprintf(buffer, sizeof buffer, "%04d%02d%02dT%02d%02d%02d%s", year, month, date, inDay / 3600,
                      inDay / 60 % 60, inDay % 60,
                      occurrence.instanceClock == Occurrence::Clock::Utc ? "Z" : "");
    return buffer;
}

LocalSeconds PageZone::toLocal(std::time_t utc) const
{
    if (!m_zone)
        return static_cast<LocalSeconds>(utc) + m_offset;
    return static_cast<LocalSeconds>(utc) + m_zone->offsetAtUtc(utc);
}

struct Calendar::Event
{
    EventInfo info;
    Moment start;
    bool allDay = false;
    bool cancelled = false;
    // Length of each instance: whole days for all-day events; otherwise days
    // of the wall clock (DURATION's days and weeks) and then exact seconds.
    std::int64_t lengthDays = 0;
    std::int64_t lengthSeconds = 0;
    std::vector<RecurrenceRule> rules;
    // For each rule, its UNTIL as a UTC instant when it was given in UTC and
    // the series has a zone: compared as an instant, not on the wall clock.
    std::vector<std::optional<std::int64_t>> untilUtc;
    // One RDATE. Without an end of its own the instance has the event's length; with one, a
    // nonzero number of seconds takes precedence over the end.
    struct Extra
    {
        Moment at;
        bool hasEnd = false;
        Moment end;               // a period's end
        std::int64_t seconds = 0; // or its duration
    };
    std::vector<Extra> dates;
    std::vector<Moment> exceptions;
    // An override stands for one instance of the series with the same UID. The next two fields
    // have a meaning only when this is set.
    bool isOverride = false;
    Moment recurrenceId;
    bool thisAndFuture = false;
};

Calendar::~Calendar()
{
    if (m_root)
        icalcomponent_free(m_root);
    // A calendar is many small blocks, which the allocator keeps free in the
    // arena they came from, spread among blocks still in use, where its own
    // trimming never reaches them: their pages go back to the system now. At
    // once for a large one, before the next publication parses another copy;
    // for small ones, dropped by the hundred as visitors come to many pages,
    // at most once a second, so that what they leave is reused or given back.
    using Clock = std::chrono::steady_clock;
    static std::atomic<Clock::rep> lastTrim{0};
    const Clock::rep now = Clock::now().time_since_epoch().count();
    Clock::rep last = lastTrim.load();
    const bool due = now - last >= Clock::duration(std::chrono::seconds(1)).count() &&
                     lastTrim.compare_exchange_strong(last, now);
    if (m_textBytes < kTrimFromTextBytes && !due)
        return;
    m_events.clear();
    m_kept.clear();
    malloc_trim(0);
}

std::unique_ptr<Calendar> Calendar::parse(const std::string& text, std::string* error)
{
    if (text.find("BEGIN:VCALENDAR") == std::string::npos) {
        *error = "not an iCalendar file (no BEGIN:VCALENDAR)";
        return nullptr;
    }
    if (std::string reason = checkComponentNesting(text); !reason.empty()) {
        *error = reason;
        return nullptr;
    }
    icalcomponent* root = icalparser_parse_string(markTrailingSpaces(text).c_str());
    if (!root) {
        *error = "the iCalendar text cannot be parsed (unbalanced BEGIN/END?)";
        return nullptr;
    }
    std::unique_ptr<Calendar> calendar(new Calendar);
    calendar->m_root = root;
    calendar->m_textBytes = text.size();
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
    int zones = 0;
    std::int64_t zoneChanges = 0;
    for (icalcomponent* z = icalcomponent_get_first_component(root, ICAL_VTIMEZONE_COMPONENT); z;
         z = icalcomponent_get_next_component(root, ICAL_VTIMEZONE_COMPONENT)) {
        if (++zones > kMaxZones) {
            *error = "more than " + std::to_string(kMaxZones) + " time zones";
            return nullptr;
        }
        if (std::string reason = checkZone(z, &zoneChanges); !reason.empty()) {
            *error = reason;
            return nullptr;
        }
        if (zoneChanges > kMaxCalendarZoneChanges) {
            *error = "the time zones change their offsets more than " +
                     std::to_string(kMaxCalendarZoneChanges) + " times in all";
            return nullptr;
        }
    }
    // Each zone's changes are worked out now, once for the calendar, rather
    // than by the first visitor's conversions.
    for (icalcomponent* z = icalcomponent_get_first_component(root, ICAL_VTIMEZONE_COMPONENT); z;
         z = icalcomponent_get_next_component(root, ICAL_VTIMEZONE_COMPONENT)) {
        icalproperty* id = icalcomponent_get_first_property(z, ICAL_TZID_PROPERTY);
        if (const char* tzid = id ? icalproperty_get_tzid(id) : nullptr)
            if (icaltimezone* zone = icalcomponent_get_timezone(root, tzid))
                coverZone(zone);
    }

    // The zone the calendar's author works in, when the system knows it.
    for (icalproperty* p = icalcomponent_get_first_property(root, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(root, ICAL_X_PROPERTY)) {
        const char* name = icalproperty_get_x_name(p);
        const char* value = icalproperty_get_x(p);
        if (name && value && std::string_view(name) == "X-WR-TIMEZONE" && builtinZoneNamed(value)) {
            calendar->m_zoneName = value;
            break;
        }
    }

    // Zones by TZID: the calendar's own definitions, then the system's, each
    // listed once here, so that no conversion later waits for the library.
    auto zoneNamed = [&](const char* tzid) -> const ZoneOffsets* {
        if (!tzid || !*tzid)
            return nullptr;
        auto [it, fresh] = calendar->m_zonesByName.emplace(tzid, nullptr);
        if (fresh) {
            if (icaltimezone* own = icalcomponent_get_timezone(root, tzid))
                it->second = calendar->m_zoneOffsets.emplace_back(std::make_unique<ZoneOffsets>(own)).get();
            else
                it->second = builtinZoneOffsets(builtinZoneNamed(tzid));
        }
        return it->second;
    };
    // A value without TZID and without "Z" follows the start's zone.
    auto momentOf = [&](icalproperty* p, icaltimetype t, const Moment* follow) {
        Moment m;
        m.wall = wallOf(t);
        if (t.is_date) {
            m.kind = Moment::Kind::Date;
        } else if (icaltime_is_utc(t)) {
            m.kind = Moment::Kind::Utc;
        } else {
            icalparameter* tz = p ? icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER) : nullptr;
            m.zone = tz ? zoneNamed(icalparameter_get_tzid(tz)) : nullptr;
            if (m.zone) {
                m.kind = Moment::Kind::Zoned;
            } else if (!tz && follow && follow->timed()) {
                m.kind = follow->kind;
                m.zone = follow->zone;
            }
        }
        return m;
    };

    for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        icalproperty* startProperty = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY);
        const icaltimetype start =
            startProperty ? icalproperty_get_dtstart(startProperty) : icaltime_null_time();
        if (icaltime_is_null_time(start) || !icaltime_is_valid_time(start)) {
            *error = "an event has no valid DTSTART";
            return nullptr;
        }
        auto event = std::make_unique<Event>();
        event->info.uid = propertyText(c, ICAL_UID_PROPERTY);
        event->info.summary = propertyText(c, ICAL_SUMMARY_PROPERTY);
        event->info.description = propertyText(c, ICAL_DESCRIPTION_PROPERTY);
        event->info.location = propertyText(c, ICAL_LOCATION_PROPERTY);
        event->info.url = propertyText(c, ICAL_URL_PROPERTY);
        event->cancelled = icalcomponent_get_status(c) == ICAL_STATUS_CANCELLED;
        calendar->m_hasCancelled = calendar->m_hasCancelled || event->cancelled;
        if (icalproperty* kind = icalcomponent_get_first_property(c, ICAL_CLASS_PROPERTY)) {
            const icalproperty_class value = icalproperty_get_class(kind);
            // A class the service does not know is private (RFC 5545 section 3.8.1.3).
            event->info.confidential = value != ICAL_CLASS_PUBLIC && value != ICAL_CLASS_NONE;
        }
        event->start = momentOf(startProperty, start, nullptr);
        event->allDay = start.is_date;

        if (icalproperty* endProperty = icalcomponent_get_first_property(c, ICAL_DTEND_PROPERTY)) {
            const icaltimetype end = icalproperty_get_dtend(endProperty);
            if (!icaltime_is_null_time(end) && icaltime_is_valid_time(end)) {
                const Moment e = momentOf(endProperty, end, &event->start);
                if (event->allDay)
                    event->lengthDays = (e.wall - event->start.wall) / kDay;
                else if (event->start.timed() && e.timed())
                    event->lengthSeconds = utcOf(e, e.wall) - utcOf(event->start, event->start.wall);
                else
                    event->lengthSeconds = e.wall - event->start.wall;
            }
        } else if (icalproperty* d = icalcomponent_get_first_property(c, ICAL_DURATION_PROPERTY)) {
            const icaldurationtype duration = icalproperty_get_duration(d);
            const std::int64_t sign = duration.is_neg ? -1 : 1;
            event->lengthDays = sign * (static_cast<std::int64_t>(duration.weeks) * 7 + duration.days);
            event->lengthSeconds = sign * (static_cast<std::int64_t>(duration.hours) * 3600 +
                                           duration.minutes * 60 + duration.seconds);
        } else if (event->allDay) {
            event->lengthDays = 1;
        }
        if (event->lengthDays < 0 || event->lengthSeconds < 0 || (event->lengthDays == 0 && event->allDay)) {
            event->lengthDays = event->allDay ? 1 : 0;
            event->lengthSeconds = 0;
        }

        for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY); p;
             p = icalcomponent_get_next_property(c, ICAL_RRULE_PROPERTY)) {
            const icalrecurrencetype r = icalproperty_get_rrule(p);
            if (r.freq == ICAL_NO_RECURRENCE) {
                *error = "an event's RRULE has no FREQ";
                return nullptr;
            }
            RecurrenceRule rule = ruleOf(r, event->allDay);
            rule.startIsFirst = true;
            std::optional<std::int64_t> untilUtc;
            if (!icaltime_is_null_time(r.until)) {
                Moment until = momentOf(nullptr, r.until, &event->start);
                if (until.kind == Moment::Kind::Utc && event->start.kind == Moment::Kind::Zoned) {
                    // A UTC UNTIL bounds a zoned series at that instant: the walk
                    // goes a day further on the wall clock, and each instance's
                    // instant is compared with it.
                    untilUtc = until.wall;
                    until.wall += kDay;
                } else if (until.kind == Moment::Kind::Date && !event->allDay) {
                    until.wall += kDay - 1;
                }
                rule.until = until.wall;
            }
            if (std::string reason = checkRule(rule); !reason.empty()) {
                *error = "an event's RRULE: " + reason;
                return nullptr;
            }
            if (event->rules.size() >= kMaxRulesPerEvent) {
                *error = "an event has more than " + std::to_string(kMaxRulesPerEvent) + " RRULEs";
                return nullptr;
            }
            event->rules.push_back(std::move(rule));
            event->untilUtc.push_back(untilUtc);
        }
        for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_RDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(c, ICAL_RDATE_PROPERTY)) {
            const icaldatetimeperiodtype value = icalproperty_get_rdate(p);
            Event::Extra extra;
            if (!icaltime_is_null_time(value.time)) {
                extra.at = momentOf(p, value.time, &event->start);
            } else if (!icaltime_is_null_time(value.period.start)) {
                extra.at = momentOf(p, value.period.start, &event->start);
                extra.hasEnd = true;
                if (!icaltime_is_null_time(value.period.end)) {
                    extra.end = momentOf(p, value.period.end, &event->start);
                } else {
                    extra.end = extra.at;
                    extra.seconds = icaldurationtype_as_int(value.period.duration);
                }
            } else {
                continue;
            }
            event->dates.push_back(extra);
        }
        for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_EXDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(c, ICAL_EXDATE_PROPERTY)) {
            const icaltimetype ex = icalproperty_get_exdate(p);
            if (!icaltime_is_null_time(ex))
                event->exceptions.push_back(momentOf(p, ex, &event->start));
        }
        if (icalproperty* rid = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY)) {
            const icaltimetype t = icalproperty_get_recurrenceid(rid);
            if (!icaltime_is_null_time(t)) {
                event->isOverride = true;
                event->recurrenceId = momentOf(rid, t, &event->start);
                icalparameter* range = icalproperty_get_first_parameter(rid, ICAL_RANGE_PARAMETER);
                event->thisAndFuture = range && icalparameter_get_range(range) == ICAL_RANGE_THISANDFUTURE;
            }
        }
        event->info.recurring = !event->isOverride && (!event->rules.empty() || !event->dates.empty());
        event->info.changedInstance = event->isOverride;
        calendar->m_events.push_back(std::move(event));
    }
    calendar->m_parsedBytes = parsedSize(root, calendar->m_events);
    return calendar;
}

std::vector<Occurrence> Calendar::expand(LocalSeconds from, LocalSeconds to, const PageZone& zone,
                                         std::size_t limit, ExpansionBudget& budget, bool* complete,
                                         bool withCancelled) const
{
    std::vector<Occurrence> out;
    *complete = true;
    if (to <= from || limit == 0)
        return out;

    // Keeps the earliest `limit` occurrences without holding every candidate.
    auto order = [](const Occurrence& a, const Occurrence& b) {
        if (a.start != b.start)
            return a.start < b.start;
        if (a.allDay != b.allDay)
            return a.allDay;
        return a.info->summary < b.info->summary;
    };
    auto prune = [&] {
        std::sort(out.begin(), out.end(), order);
        if (out.size() > limit)
            out.resize(limit);
    };

    // Instances replaced by an override (same UID, RECURRENCE-ID) are left
    // out of their master's expansion; THISANDFUTURE ones also restyle and
    // move the instances after them.
    std::map<std::string, std::set<std::int64_t>> overridden;
    std::map<std::string, std::map<std::int64_t, const Event*>> futures;
    // How far a THISANDFUTURE change moves or lengthens a series' instances:
    // the series is walked that much wider, so that an instance moved into
    // the span from outside it is found.
    std::map<std::string, std::int64_t> futureReach;
    for (const auto& event : m_events) {
        if (!event->isOverride)
            continue;
        const Moment& rid = event->recurrenceId;
        const std::int64_t id = identityOf(rid, rid.wall);
        overridden[event->info.uid].insert(id);
        if (event->thisAndFuture) {
            futures[event->info.uid][id] = event.get();
            const std::int64_t shift = event->start.wall - rid.wall;
            const std::int64_t reach =
                (shift < 0 ? -shift : shift) + event->lengthDays * kDay + event->lengthSeconds;
            std::int64_t& widest = futureReach[event->info.uid];
            widest = std::max(widest, reach);
        }
    }

    // `instance` is the identity of the instance before any change moved it.
    auto add = [&](const Event& info, const Event& shape, const Moment& m, LocalSeconds wall,
                   const Moment& identity, std::int64_t instance) {
        Occurrence o;
        o.allDay = shape.allDay;
        o.info = &info.info;
        o.instance = instance;
        o.instanceClock = identity.kind == Moment::Kind::Date       ? Occurrence::Clock::Date
                          : identity.kind == Moment::Kind::Floating ? Occurrence::Clock::Floating
                                                                    : Occurrence::Clock::Utc;
        std::optional<std::int64_t> exactEnd;
        if (shape.allDay || m.kind == Moment::Kind::Date) {
            o.start = dayOfLocal(wall) * kDay;
            o.end = o.start + std::max<std::int64_t>(1, shape.lengthDays) * kDay;
            o.allDay = true;
        } else {
            // Days are days of the event's clock; the rest is exact time.
            const LocalSeconds endWall = wall + shape.lengthDays * kDay;
            if (m.timed()) {
                const std::int64_t utcStart = utcOf(m, wall);
                const std::int64_t utcEnd =
                    (shape.lengthDays ? utcOf(m, endWall) : utcStart) + shape.lengthSeconds;
                o.start = zone.toLocal(static_cast<std::time_t>(utcStart));
                o.end = zone.toLocal(static_cast<std::time_t>(utcEnd));
                exactEnd = utcEnd;
            } else {
                o.start = wall;
                o.end = endWall + shape.lengthSeconds;
            }
        }
        if (o.end < o.start)
            o.end = o.start;
        o.utcStart = m.timed() && !o.allDay ? utcOf(m, wall) : zone.toUtc(o.start);
        o.utcEnd = std::max(o.utcStart, exactEnd.value_or(zone.toUtc(o.end)));
        o.cancelled = info.cancelled || shape.cancelled;
        const bool meets = o.start < to && (o.end > from || (o.end == o.start && o.start >= from));
        if (meets) {
            out.push_back(o);
            if (out.size() >= 2 * limit + 1024)
                prune();
        }
        return meets;
    };

    for (const auto& event : m_events) {
        if (event->cancelled && !withCancelled)
            continue;
        if (event->isOverride || (event->rules.empty() && event->dates.empty())) {
            const Moment& id = event->isOverride ? event->recurrenceId : event->start;
            add(*event, *event, event->start, event->start.wall, id, identityOf(id, id.wall));
            continue;
        }
        if (!budget.spend())
            break;
        const Moment& start = event->start;
        std::set<std::int64_t> skip;
        for (const Moment& ex : event->exceptions) {
            if (ex.kind == Moment::Kind::Date && start.kind != Moment::Kind::Date) {
                // A date excludes the instance on that day.
                skip.insert(-dayOfLocal(ex.wall) - 1);
                continue;
            }
            skip.insert(identityOf(ex, ex.wall));
        }
        const auto overrides = overridden.find(event->info.uid);
        const auto future = futures.find(event->info.uid);

        std::set<std::int64_t> seen;
        std::size_t taken = 0;
        auto consider = [&](const Moment& moment, LocalSeconds wall, const Event::Extra* extra) {
            const std::int64_t id = identityOf(moment, wall);
            // A date exception names a day of the series' own clock.
            LocalSeconds ownWall = wall;
            if (moment.kind == Moment::Kind::Utc && start.kind == Moment::Kind::Zoned)
                ownWall = wall + start.zone->offsetAtUtc(wall);
            if (!seen.insert(id).second || skip.contains(id) ||
                (start.kind != Moment::Kind::Date && skip.contains(-(dayOfLocal(ownWall)) - 1)))
                return true;
            if (overrides != overridden.end() && overrides->second.contains(id))
                return true;
            if (!budget.spend())
                return false;
            const Event* shape = event.get();
            LocalSeconds at = wall;
            if (future != futures.end()) {
                auto after = future->second.upper_bound(id);
                if (after != future->second.begin()) {
                    const Event* change = std::prev(after)->second;
                    shape = change;
                    at = wall + (change->start.wall - change->recurrenceId.wall);
                }
            }
            if (extra && extra->hasEnd && shape == event.get()) {
                Event period = Event();
                period.allDay = event->allDay;
                if (extra->seconds)
                    period.lengthSeconds = extra->seconds;
                else if (extra->end.timed() && extra->at.timed())
                    period.lengthSeconds =
                        utcOf(extra->end, extra->end.wall) - utcOf(extra->at, extra->at.wall);
                else
                    period.lengthSeconds = extra->end.wall - extra->at.wall;
                if (add(*event, period, moment, wall, moment, id))
                    ++taken;
            } else if (add(*shape, *shape, moment, at, moment, id)) {
                ++taken;
            }
            return taken < limit;
        };

        // The event's clock differs from the page's by less than two days.
        const auto reach = futureReach.find(event->info.uid);
        const std::int64_t moved = reach == futureReach.end() ? 0 : reach->second;
        const std::int64_t longest = event->lengthDays * kDay + event->lengthSeconds + 2 * kDay;
        const LocalSeconds windowStart = from - longest - kDay - moved;
        const LocalSeconds windowEnd = to + 2 * kDay + moved;
        bool going = true;
        if (start.wall >= windowStart && start.wall <= windowEnd)
            going = consider(start, start.wall, nullptr);
        for (std::size_t r = 0; r < event->rules.size() && going; ++r) {
            const std::optional<std::int64_t>& untilUtc = event->untilUtc[r];
            expandRule(event->rules[r], start.wall, windowStart, windowEnd, budget, [&](LocalSeconds wall) {
                if (untilUtc && utcOf(start, wall) > *untilUtc)
                    return true;
                return going = consider(start, wall, nullptr);
            });
        }
        for (const Event::Extra& extra : event->dates) {
            if (!going)
                break;
            // A timed date is taken at its own instant, so that it meets its
            // duplicates there and stays apart from an instance at the same
            // wall time in the other pass of a repeated hour.
            Moment moment = extra.at;
            LocalSeconds wall = extra.at.wall;
            if (extra.at.timed() && start.kind == Moment::Kind::Zoned) {
                wall = utcOf(extra.at, wall);
                moment.kind = Moment::Kind::Utc;
                moment.zone = nullptr;
            }
            if (wall < windowStart - 366 * kDay || wall > windowEnd)
                continue;
            going = consider(moment, wall, &extra);
        }
        if (budget.exhausted())
            break;
    }
    if (budget.exhausted())
        *complete = false;
    prune();
    return out;
}

std::vector<Occurrence> Calendar::occurrences(LocalSeconds from, LocalSeconds to, const PageZone& zone,
                                              std::size_t limit) const
{
    const std::string key =
        zone.key() + "|" + std::to_string(from) + "|" + std::to_string(to) + "|" + std::to_string(limit);
    auto lookUp = [&]() -> std::shared_ptr<const std::vector<Occurrence>> {
        std::lock_guard lock(m_keptMutex);
        auto it = m_kept.find(key);
        return it == m_kept.end() ? nullptr : it->second;
    };
    if (auto kept = lookUp())
        return *kept;
    // Requests for a span being expanded wait for that expansion; other
    // spans expand at the same time, each within its own budget.
    std::shared_ptr<std::mutex> span;
    {
        std::lock_guard lock(m_keptMutex);
        auto& slot = m_expanding[key];
        if (!slot)
            slot = std::make_shared<std::mutex>();
        span = slot;
    }
    std::lock_guard expanding(*span);
    struct Done
    {
        const Calendar& calendar;
        const std::string& key;
        ~Done()
        {
            std::lock_guard lock(calendar.m_keptMutex);
            calendar.m_expanding.erase(key);
        }
    } done{*this, key};
    if (auto kept = lookUp())
        return *kept;
    ExpansionBudget budget(kExpansionSteps, kExpansionTime);
    bool complete = true;
    auto result =
        std::make_shared<const std::vector<Occurrence>>(expand(from, to, zone, limit, budget, &complete));
    if (!complete)
        std::fprintf(stderr,
                     "tidewell-service: a calendar of %zu events needed more than its expansion budget; "
                     "%zu occurrences shown\n",
                     m_events.size(), result->size());
    std::lock_guard lock(m_keptMutex);
    ++m_computed;
    // The oldest go first when too many spans or occurrences are kept.
    while (!m_keptOrder.empty() &&
           (m_kept.size() >= kKeptExpansions || m_keptOccurrences + result->size() > kKeptOccurrences)) {
        auto oldest = m_kept.find(m_keptOrder.front());
        m_keptOccurrences -= oldest->second->size();
        m_kept.erase(oldest);
        m_keptOrder.erase(m_keptOrder.begin());
    }
    // A visitor that waited for this span's expansion while it was let go
    // again may have expanded it beside a later one: the span is kept once.
    if (m_kept.emplace(key, result).second) {
        m_keptOrder.push_back(key);
        m_keptOccurrences += result->size();
    }
    return *result;
}

std::size_t Calendar::heldBytes() const
{
    std::size_t bytes = m_parsedBytes;
    {
        std::lock_guard lock(m_keptMutex);
        bytes += m_keptOccurrences * sizeof(Occurrence);
    }
    std::lock_guard lock(m_subscriptionMutex);
    for (const KeptSubscription& slot : m_subscriptions)
        bytes += slot.text ? slot.text->size() : 0;
    return bytes;
}

std::size_t Calendar::expansionsComputed() const
{
    std::lock_guard lock(m_keptMutex);
    return m_computed;
}

namespace {

void makeCarriable(icalcomponent* root)
{
    // Depth first with a stack of our own: the tree's depth costs no thread stack.
    std::vector<icalcomponent*> pending{root};
    while (!pending.empty()) {
        icalcomponent* component = pending.back();
        pending.pop_back();
        // A text that held nothing but what is taken out goes whole: the
        // library reads an empty text value back as a fault.
        std::vector<icalproperty*> emptied;
        for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY); p;
             p = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY)) {
            icalvalue* value = icalproperty_get_value(p);
            if (value && icalvalue_isa(value) == ICAL_TEXT_VALUE) {
                const char* t = icalvalue_get_text(value);
                const std::string clean = withoutMark(carriableText(t ? t : ""));
                if (clean.empty() && t && *t)
                    emptied.push_back(p);
                else if (!t || clean != t)
                    icalvalue_set_text(value, clean.c_str());
            }
        }
        for (icalproperty* p : emptied) {
            icalcomponent_remove_property(component, p);
            icalproperty_free(p);
        }
        for (icalcomponent* c = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); c;
             c = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT))
            pending.push_back(c);
    }
}

} // namespace

std::string Calendar::subscriptionText(bool hideTitles, const std::string& hiddenTitle,
                                       const SubscriptionBudget& budget) const
{
    KeptSubscription& slot = m_subscriptions[hideTitles ? 1 : 0];
    {
        std::lock_guard lock(m_subscriptionMutex);
        if (slot.text && slot.hiddenTitle == hiddenTitle && slot.budget.bytes == budget.bytes &&
            slot.budget.notShown == budget.notShown)
            return *slot.text;
    }
    auto written =
        std::make_shared<const std::string>(writeSubscriptionText(hideTitles, hiddenTitle, budget));
    if (written->empty())
        return {};
    std::lock_guard lock(m_subscriptionMutex);
    slot.hiddenTitle = hiddenTitle;
    slot.budget = budget;
    slot.text = written;
    return *written;
}

namespace {

/// What a busy-time event keeps: when it is and which instance it is.
bool isTimeProperty(icalproperty_kind kind)
{
    switch (kind) {
    case ICAL_UID_PROPERTY:
    case ICAL_DTSTAMP_PROPERTY:
    case ICAL_DTSTART_PROPERTY:
    case ICAL_DTEND_PROPERTY:
    case ICAL_DURATION_PROPERTY:
    case ICAL_RRULE_PROPERTY:
    case ICAL_RDATE_PROPERTY:
    case ICAL_EXDATE_PROPERTY:
    case ICAL_RECURRENCEID_PROPERTY:
    case ICAL_SEQUENCE_PROPERTY:
    case ICAL_STATUS_PROPERTY:
    case ICAL_TRANSP_PROPERTY:
    case ICAL_CLASS_PROPERTY:
        return true;
    default:
        return false;
    }
}

void removeProperties(icalcomponent* event, bool (*drop)(icalproperty*))
{
    std::vector<icalproperty*> gone;
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_ANY_PROPERTY))
        if (drop(p))
            gone.push_back(p);
    for (icalproperty* p : gone) {
        icalcomponent_remove_property(event, p);
        icalproperty_free(p);
    }
}

/// Applies the page's privacy to one event of the subscription.
void makePublic(icalcomponent* event, bool hideTitles, const std::string& hiddenTitle)
{
    // Attendee lists are the attendees' business, never the page's.
    removeProperties(event, [](icalproperty* p) { return icalproperty_isa(p) == ICAL_ATTENDEE_PROPERTY; });
    bool confidential = false;
    if (icalproperty* kind = icalcomponent_get_first_property(event, ICAL_CLASS_PROPERTY)) {
        const icalproperty_class value = icalproperty_get_class(kind);
        confidential = value != ICAL_CLASS_PUBLIC && value != ICAL_CLASS_NONE;
    }
    if (!hideTitles && !confidential)
        return;
    removeProperties(event, [](icalproperty* p) { return !isTimeProperty(icalproperty_isa(p)); });
    std::vector<icalcomponent*> inner;
    for (icalcomponent* c = icalcomponent_get_first_component(event, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(event, ICAL_ANY_COMPONENT))
        inner.push_back(c);
    for (icalcomponent* c : inner) {
        icalcomponent_remove_component(event, c);
        icalcomponent_free(c);
    }
    icalcomponent_set_summary(event, hiddenTitle.c_str());
}

/// A copy of the system's definition of the zone `name`, named `name` (the
/// system's may carry a prefix of its own); null when there is none.
icalcomponent* builtinZoneDefinition(const std::string& name)
{
    icaltimezone* zone = builtinZoneNamed(name);
    icalcomponent* definition = zone ? icaltimezone_get_component(zone) : nullptr;
    if (!definition)
        return nullptr;
    icalcomponent* copy = icalcomponent_new_clone(definition);
    if (icalproperty* id = icalcomponent_get_first_property(copy, ICAL_TZID_PROPERTY))
        icalproperty_set_tzid(id, name.c_str());
    return copy;
}

void collectZoneNames(icalcomponent* component, std::set<std::string>* names)
{
    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY))
        if (icalparameter* tz = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER))
            if (const char* name = icalparameter_get_tzid(tz))
                names->insert(name);
    for (icalcomponent* c = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT))
        if (icalcomponent_isa(c) != ICAL_VTIMEZONE_COMPONENT)
            collectZoneNames(c, names);
}

/// Adds a definition, from the system's zone data, of every zone the
/// calendar's times name without defining it, so that readers that take a
/// TZID only from the file read those times in their zone and not as
/// floating times. The definitions go before the other components.
void addMissingZones(icalcomponent* root)
{
    std::set<std::string> used;
    collectZoneNames(root, &used);
    for (icalcomponent* z = icalcomponent_get_first_component(root, ICAL_VTIMEZONE_COMPONENT); z;
         z = icalcomponent_get_next_component(root, ICAL_VTIMEZONE_COMPONENT))
        if (icalproperty* id = icalcomponent_get_first_property(z, ICAL_TZID_PROPERTY))
            if (const char* name = icalproperty_get_tzid(id))
                used.erase(name);
    std::vector<icalcomponent*> added;
    for (const std::string& name : used)
        if (icalcomponent* copy = builtinZoneDefinition(name))
            added.push_back(copy);
    if (added.empty())
        return;
    std::vector<icalcomponent*> rest;
    for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_ANY_COMPONENT))
        if (icalcomponent_isa(c) != ICAL_VTIMEZONE_COMPONENT)
            rest.push_back(c);
    for (icalcomponent* c : rest)
        icalcomponent_remove_component(root, c);
    for (icalcomponent* z : added)
        icalcomponent_add_component(root, z);
    for (icalcomponent* c : rest)
        icalcomponent_add_component(root, c);
}

} // namespace

icalcomponent* Calendar::copyTree() const
{
    std::lock_guard lock(m_rootMutex);
    return icalcomponent_new_clone(m_root);
}

namespace {

/// Appends the writer's text line by line, cleaned of what the writer copies
/// without checking (parameter values, other value kinds); dropping
/// characters only shortens the folded lines, and a fold is a line break
/// followed by a space.
void appendCarriable(std::string_view written, std::string* out)
{
    for (std::size_t at = 0; at < written.size();) {
        std::size_t end = written.find("\r\n", at);
        if (end == std::string_view::npos)
            end = written.size();
        std::string line = carriableText(written.substr(at, end - at));
        line.erase(std::remove(line.begin(), line.end(), '\n'), line.end());
        at = end + 2;
        if (line.empty() || line == " ")
            continue;
        *out += line;
        *out += "\r\n";
    }
}

/// One component as the writer writes it, made carriable; frees it.
std::string writtenComponent(icalcomponent* component)
{
    makeCarriable(component);
    char* written = icalcomponent_as_ical_string_r(component);
    icalcomponent_free(component);
    std::string out;
    if (written)
        appendCarriable(written, &out);
    std::free(written);
    return out;
}

/// The last event of a cut subscription: on the day of the first event left
/// out, it says how many were.
std::string notShownEvent(const SubscriptionBudget& budget, std::size_t leftOut,
                          const icaltimetype& firstLeftOut)
{
    char count[160];
    std::snprintf(count, sizeof count, budget.notShown.c_str(), static_cast<int>(leftOut));
    icalcomponent* note = icalcomponent_new(ICAL_VEVENT_COMPONENT);
    icalcomponent_add_property(note, icalproperty_new_uid(("not-shown-" + std::to_string(leftOut)).c_str()));
    icalcomponent_add_property(note, icalproperty_new_dtstamp(icaltime_from_timet_with_zone(
                                         std::time(nullptr), 0, icaltimezone_get_utc_timezone())));
    icaltimetype day = icaltime_null_date();
    if (!icaltime_is_null_time(firstLeftOut)) {
        day.year = firstLeftOut.year;
        day.month = firstLeftOut.month;
        day.day = firstLeftOut.day;
    } else {
        day = icaltime_today();
    }
    icalcomponent_add_property(note, icalproperty_new_dtstart(day));
    icalcomponent_add_property(note, icalproperty_new_summary(count));
    icalcomponent_add_property(note, icalproperty_new_description(count));
    return writtenComponent(note);
}

} // namespace

std::string Calendar::writeSubscriptionText(bool hideTitles, const std::string& hiddenTitle,
                                            const SubscriptionBudget& limit) const
{
    // Written a component at a time into the budget: the calendar is never
    // copied or written whole, and past the budget events are left out, with
    // a last event that says how many.
    constexpr std::size_t kEndBytes = 1024; // the note and the calendar's end
    AnswerBudget budget(limit.bytes > kEndBytes ? limit.bytes - kEndBytes : 0);
    std::vector<icalcomponent*> parts;
    icalcomponent* header = icalcomponent_new(ICAL_VCALENDAR_COMPONENT);
    std::vector<icalcomponent*> zones;
    {
        std::lock_guard lock(m_rootMutex);
        for (icalproperty* p = icalcomponent_get_first_property(m_root, ICAL_ANY_PROPERTY); p;
             p = icalcomponent_get_next_property(m_root, ICAL_ANY_PROPERTY))
            icalcomponent_add_property(header, icalproperty_new_clone(p));
        std::set<std::string> used;
        collectZoneNames(m_root, &used);
        for (icalcomponent* c = icalcomponent_get_first_component(m_root, ICAL_ANY_COMPONENT); c;
             c = icalcomponent_get_next_component(m_root, ICAL_ANY_COMPONENT)) {
            if (icalcomponent_isa(c) != ICAL_VTIMEZONE_COMPONENT) {
                parts.push_back(c);
                continue;
            }
            if (icalproperty* id = icalcomponent_get_first_property(c, ICAL_TZID_PROPERTY))
                if (const char* name = icalproperty_get_tzid(id))
                    used.erase(name);
            zones.push_back(icalcomponent_new_clone(c));
        }
        // A definition, from the system's zone data, of every zone the
        // calendar's times name without defining it (see addMissingZones).
        for (const std::string& name : used)
            if (icalcomponent* copy = builtinZoneDefinition(name))
                zones.push_back(copy);
    }
    std::string out = writtenComponent(header);
    // The header component's own end goes last.
    if (out.ends_with("END:VCALENDAR\r\n"))
        out.resize(out.size() - 15);
    if (out.empty() || !budget.take(out.size()))
        return {};
    for (icalcomponent* zone : zones) {
        const std::string text = writtenComponent(zone);
        if (budget.take(text.size()))
            out += text;
    }
    icaltimetype firstLeftOut = icaltime_null_time();
    for (icalcomponent* part : parts) {
        if (budget.full()) {
            // Left out: only its day is read, for the note.
            if (budget.leftOut() == 0) {
                std::lock_guard lock(m_rootMutex);
                firstLeftOut = icalcomponent_get_dtstart(part);
            }
            budget.leaveOut();
            continue;
        }
        icalcomponent* copy = nullptr;
        {
            std::lock_guard lock(m_rootMutex);
            copy = icalcomponent_new_clone(part);
        }
        if (icalcomponent_isa(copy) == ICAL_VEVENT_COMPONENT)
            makePublic(copy, hideTitles, hiddenTitle);
        const std::string text = writtenComponent(copy);
        if (!budget.take(text.size())) {
            std::lock_guard lock(m_rootMutex);
            firstLeftOut = icalcomponent_get_dtstart(part);
            budget.leaveOut();
            continue;
        }
        out += text;
    }
    if (budget.leftOut())
        out += notShownEvent(limit, budget.leftOut(), firstLeftOut);
    out += "END:VCALENDAR\r\n";
    return out;
}

std::string Calendar::writePublic(icalcomponent* copy, bool hideTitles, const std::string& hiddenTitle)
{
    if (!copy)
        return {};
    std::vector<icalcomponent*> events;
    for (icalcomponent* c = icalcomponent_get_first_component(copy, ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(copy, ICAL_VEVENT_COMPONENT))
        events.push_back(c);
    for (icalcomponent* c : events)
        makePublic(c, hideTitles, hiddenTitle);
    addMissingZones(copy);
    return writtenComponent(copy);
}

} // namespace tw::refservice
