#pragma once

#include "refservice/AnswerBudget.h"
#include "refservice/Recurrence.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct icalcomponent_impl;
struct _icaltimezone; // NOLINT(bugprone-reserved-identifier): libical's own name for its zone type

namespace tw::refservice {
class ZoneOffsets;
}

namespace tw::refservice {

/// The page's time zone: the author's zone by name when the system knows it,
/// otherwise the fixed offset the plug-in reported.
class PageZone
{
public:
    PageZone(const std::string& name, int secondsFromGmt);
    LocalSeconds toLocal(std::time_t utc) const;
    /// The instant of a wall-clock time of the zone (a repeated time: its
    /// first occurrence; a skipped one: read with the offset before the gap).
    std::int64_t toUtc(LocalSeconds local) const;
    /// The zone's name as the system knows it; empty for a fixed offset.
    const std::string& name() const { return m_name; }
    /// Names the zone for caches: equal keys convert alike.
    const std::string& key() const { return m_key; }

private:
    const ZoneOffsets* m_zone = nullptr; // built-in zone, kept for good
    int m_offset = 0;
    std::string m_key;
    std::string m_name;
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
    /// One instance of a series, changed by a component of its own (RECURRENCE-ID).
    bool changedInstance = false;
    /// CLASS:PRIVATE or CLASS:CONFIDENTIAL: shown as a busy time only.
    bool confidential = false;
};

/// One occurrence of an event, in the page's local time. All-day occurrences
/// start at midnight and end at the midnight after their last day.
struct Occurrence
{
    LocalSeconds start = 0;
    LocalSeconds end = 0;
    bool allDay = false;
    const EventInfo* info = nullptr;
    /// The start as a UTC instant (a floating or all-day start read in the page's zone).
    std::int64_t utcStart = 0;
    /// Which instance of its event this is, as its RECURRENCE-ID names it:
    /// a UTC instant for timed events, the wall time of floating ones, the
    /// day (midnight) of all-day ones.
    enum class Clock : unsigned char { Utc, Floating, Date };
    Clock instanceClock = Clock::Utc;
    std::int64_t instance = 0;
    /// The end as a UTC instant (floating and all-day ends read in the page's zone).
    std::int64_t utcEnd = 0;
    /// STATUS:CANCELLED; only expansions asked to keep such instances hold them.
    bool cancelled = false;
};

/// The last year whose times the iCalendar library writes: a date after it
/// cannot be given as a file of its own.
inline constexpr int kLastWritableYear = 3000;

/// The instance's RECURRENCE-ID value: "20241103T053000Z", "20241103T013000" or "20241103".
std::string recurrenceIdText(const Occurrence& occurrence);

/// What one request may spend on expanding one calendar.
inline constexpr std::int64_t kExpansionSteps = 3'000'000;
inline constexpr std::chrono::milliseconds kExpansionTime{700};

/// A parsed, validated iCalendar text: immutable once parsed, so that any
/// number of requests may expand it at once. Expands its events, with their
/// recurrence rules, dates and exceptions, over a span of local time, within a
/// budget, and keeps the last expansions it made.
/// What a subscription file may hold, and the note that says how many
/// events were left out past it ("%d").
struct SubscriptionBudget
{
    std::size_t bytes = kSubscriptionBytes;
    std::string notShown = "%d events not shown";
};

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
    /// whether the budget sufficed. With `withCancelled`, cancelled events and
    /// instances are kept too, marked as such.
    std::vector<Occurrence> expand(LocalSeconds from, LocalSeconds to, const PageZone& zone,
                                   std::size_t limit, ExpansionBudget& budget, bool* complete,
                                   bool withCancelled = false) const;

    /// True when some event or instance of the calendar is cancelled.
    bool hasCancelled() const { return m_hasCancelled; }

    /// What eventText found.
    enum class EventFile { Ok, NotFound, Private };
    /// One event as a file of its own, for a visitor to add to their own
    /// calendar: the whole series (`recurrenceId` empty) or the one instance
    /// the page shows under that RECURRENCE-ID ("20241103T053000Z",
    /// "20241103T013000" or "20241103"), as a single event at the time the
    /// page shows it, with a UID of its own. Carries a VTIMEZONE for every
    /// zone its times name and no attendee list. A private or confidential
    /// event gives nothing (`Private`).
    std::string eventText(const std::string& uid, const std::string& recurrenceId, const PageZone& zone,
                          EventFile* result) const;

    /// The calendar as a subscription file: every text reduced to characters
    /// iCalendar and XML can carry, escaped and folded by the writer; a
    /// VTIMEZONE for every zone its times name; no attendee lists. A private
    /// or confidential event, and every event when `hideTitles`, keeps only
    /// its times, under `hiddenTitle`. Written a component at a time within
    /// the budget: past it, the events that do not fit are left out and a
    /// last event says how many.
    std::string subscriptionText(bool hideTitles = false, const std::string& hiddenTitle = "Busy",
                                 const SubscriptionBudget& budget = {}) const;

    std::size_t eventCount() const { return m_events.size(); }

    /// The calendar's own zone (X-WR-TIMEZONE) when the system knows it; empty otherwise.
    const std::string& zoneName() const { return m_zoneName; }

    /// What the parsed calendar holds in memory, in bytes, as counted when it
    /// was read (its parts times their measured sizes, plus its texts): what
    /// a cache of parsed calendars is sized by.
    std::size_t parsedBytes() const { return m_parsedBytes; }

    /// What it holds now: parsedBytes and the expansions and subscription
    /// files kept since, which grow as visitors ask for them.
    std::size_t heldBytes() const;

    /// How many expansions were computed rather than taken from the kept ones.
    std::size_t expansionsComputed() const;

private:
    Calendar() = default;
    struct Event;
    icalcomponent_impl* m_root = nullptr;
    std::vector<std::unique_ptr<Event>> m_events;
    // The calendar's own zones, listed when it was read (see ZoneOffsets),
    // and every zone its times name, by TZID.
    std::vector<std::unique_ptr<ZoneOffsets>> m_zoneOffsets;
    std::map<std::string, const ZoneOffsets*, std::less<>> m_zonesByName;
    std::string m_zoneName;
    bool m_hasCancelled = false;
    std::size_t m_parsedBytes = 0;
    std::size_t m_textBytes = 0; // of the text it was read from

    /// A copy of the calendar's component tree, owned by the caller.
    icalcomponent_impl* copyTree() const;
    /// Writes a copy of the tree as visitors may see it (see
    /// subscriptionText) and frees it; empty when it could not be written.
    static std::string writePublic(icalcomponent_impl* copy, bool hideTitles, const std::string& hiddenTitle);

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

    // The subscription file, written once per calendar revision: with titles
    // and with them hidden, each for the last hidden-title text asked for.
    std::string writeSubscriptionText(bool hideTitles, const std::string& hiddenTitle,
                                      const SubscriptionBudget& limit) const;
    struct KeptSubscription
    {
        std::string hiddenTitle;
        SubscriptionBudget budget;
        std::shared_ptr<const std::string> text;
    };
    mutable std::mutex m_subscriptionMutex;
    mutable KeptSubscription m_subscriptions[2];
};

} // namespace tw::refservice
