#pragma once

#include "refservice/Recurrence.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct icalcomponent_impl;
struct _icaltimezone;

namespace tw::refservice {

/// The page's time zone: the author's zone by name when the system knows it,
/// otherwise the fixed offset the plug-in reported.
class PageZone
{
public:
    PageZone(const std::string& name, int secondsFromGmt);
    LocalSeconds toLocal(std::time_t utc) const;
    /// Names the zone for caches: equal keys convert alike.
    const std::string& key() const { return m_key; }

private:
    _icaltimezone* m_zone = nullptr; // built-in zone, owned by the library
    int m_offset = 0;
    std::string m_key;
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

/// What one request may spend on expanding one calendar.
inline constexpr std::int64_t kExpansionSteps = 3'000'000;
inline constexpr std::chrono::milliseconds kExpansionTime{700};

/// A parsed, validated iCalendar text: immutable once parsed, so that any
/// number of requests may expand it at once. Expands its events, with their
/// recurrence rules, dates and exceptions, over a span of local time, within a
/// budget, and keeps the last expansions it made.
class Calendar
{
public:
    /// Parses and checks an iCalendar text; null with a reason when it is
    /// malformed or holds time-zone rules that cannot be expanded.
    static std::unique_ptr<Calendar> parse(const std::string& text, std::string* error);
    ~Calendar();
    Calendar(const Calendar&) = delete;
    Calendar& operator=(const Calendar&) = delete;

    /// The occurrences that meet [from, to), sorted by start, at most `limit`,
    /// within the request budget; kept for later requests with the same span.
    std::vector<Occurrence> occurrences(LocalSeconds from, LocalSeconds to, const PageZone& zone,
                                        std::size_t limit) const;

    /// The same without the kept results, within `budget`; `complete` tells
    /// whether the budget sufficed.
    std::vector<Occurrence> expand(LocalSeconds from, LocalSeconds to, const PageZone& zone,
                                   std::size_t limit, ExpansionBudget& budget, bool* complete) const;

    /// The calendar as a subscription file: every text reduced to characters
    /// iCalendar and XML can carry, escaped and folded by the writer; with
    /// every event's title replaced and notes removed when `title` is given.
    std::string subscriptionText(const std::string* title = nullptr) const;

    std::size_t eventCount() const { return m_events.size(); }

    /// How many expansions were computed rather than taken from the kept ones.
    std::size_t expansionsComputed() const;

private:
    Calendar() = default;
    struct Event;
    icalcomponent_impl* m_root = nullptr;
    std::vector<std::unique_ptr<Event>> m_events;

    // The library's component tree is walked with cursors kept in the tree,
    // so only one thread at a time may write it out.
    mutable std::mutex m_rootMutex;
    // Kept expansions by span and page zone, the oldest first out; spans
    // being expanded, so that a second request for one waits for the first.
    mutable std::mutex m_keptMutex;
    mutable std::map<std::string, std::shared_ptr<std::mutex>> m_expanding;
    mutable std::map<std::string, std::shared_ptr<const std::vector<Occurrence>>> m_kept;
    mutable std::vector<std::string> m_keptOrder;
    mutable std::size_t m_keptOccurrences = 0;
    mutable std::size_t m_computed = 0;

    // The subscription file, written once per calendar revision: as stored,
    // and with the last title it was asked for in place of every event's.
    std::string writeSubscriptionText(const std::string* title) const;
    mutable std::mutex m_subscriptionMutex;
    mutable std::shared_ptr<const std::string> m_plainSubscription;
    mutable std::shared_ptr<const std::string> m_titledSubscription;
    mutable std::string m_subscriptionTitle;
};

} // namespace tw::refservice
