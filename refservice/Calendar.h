#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct icalcomponent_impl;
struct _icaltimezone;

namespace tw::refservice {

/// Local wall-clock time as seconds since 1970-01-01 00:00 of the same clock:
/// day arithmetic without time-zone rules.
using LocalSeconds = std::int64_t;

/// Days since 1970-01-01 of a civil date, and back.
std::int64_t daysFromCivil(int year, int month, int day);
void civilFromDays(std::int64_t days, int* year, int* month, int* day);
/// Day of week of a day count: 0 Sunday ... 6 Saturday.
int weekdayOfDays(std::int64_t days);
/// ISO 8601 week number of the week that holds the given day.
int isoWeekNumber(std::int64_t days);

/// The page's time zone: the author's zone by name when the system knows it,
/// otherwise the fixed offset the plug-in reported.
class PageZone
{
public:
    PageZone(const std::string& name, int secondsFromGmt);
    LocalSeconds toLocal(std::time_t utc) const;

private:
    _icaltimezone* m_zone = nullptr; // built-in zone, owned by the library
    int m_offset = 0;
};

/// One event's texts, as taken from the calendar (never interpreted as HTML).
struct EventInfo
{
    std::string uid;
    std::string summary;
    std::string description;
    std::string location;
    std::string url;
    bool recurring = false;
};

/// One occurrence of an event, in the page's local time. All-day occurrences
/// start at midnight and end at the midnight after their last day.
struct Occurrence
{
    LocalSeconds start = 0;
    LocalSeconds end = 0;
    bool allDay = false;
    const EventInfo* info = nullptr;
};

/// A parsed, validated iCalendar text. Expands its events, with their
/// recurrence rules, dates and exceptions, over a span of local time.
class Calendar
{
public:
    /// Parses and checks an iCalendar text; null with a reason when it is malformed.
    static std::unique_ptr<Calendar> parse(const std::string& text, std::string* error);
    ~Calendar();
    Calendar(const Calendar&) = delete;
    Calendar& operator=(const Calendar&) = delete;

    /// The occurrences that meet [from, to), sorted by start, at most `limit`.
    std::vector<Occurrence> occurrences(LocalSeconds from, LocalSeconds to, const PageZone& zone,
                                        std::size_t limit) const;

    /// The calendar text with every event's title replaced (for a page that
    /// hides titles); empty on failure.
    std::string textWithTitles(const std::string& title) const;

    std::size_t eventCount() const { return m_events.size(); }

    /// The iCalendar library is not safe to use from several threads at once;
    /// every caller holds this lock around parse, expansion and conversion.
    static std::recursive_mutex& libraryMutex();

private:
    Calendar() = default;
    struct Event;
    icalcomponent_impl* m_root = nullptr;
    std::vector<std::unique_ptr<Event>> m_events;
};

} // namespace tw::refservice
