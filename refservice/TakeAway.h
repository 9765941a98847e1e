#pragma once

#include "refservice/AnswerBudget.h"

#include "refservice/Calendar.h"
#include "refservice/Json.h"
#include "refservice/Privacy.h"

#include <map>
#include <string>

namespace tw::refservice {

/// What a page's visitors may take away of a month's occurrences (each one's
/// file on the service, web-calendar links) and what search engines are told
/// of them, for the page's script, as a compact JSON object (a month may hold
/// thousands of events, and this goes with every page):
///   base    the address the events' files are under: base + UID + ".ics" is
///           the whole event, base + UID + "/" + RECURRENCE-ID + ".ics" one date
///   from    the start of the month, in seconds since the epoch on the shown
///           zone's clock
///   events  [UID percent-encoded, title (null: the one the day entries show),
///            details, location, link, 1 for a series], once per event
///   dates   [event index, start (seconds after "from"), length (seconds), the
///            zone's offset at start (seconds), its change by the end, flags
///            (1 all day: start and end are midnights; 2 cancelled),
///            RECURRENCE-ID of a date of a series]
/// Trailing entries that are null, "" or 0 are left out of both lists.
/// Private and confidential events, and every event of a page hiding its
/// titles, are left out (see PublicEvent).
class TakeAwayList
{
public:
    TakeAwayList(std::string fileBase, const PageZone& zone, LocalSeconds monthStart)
        : m_base(std::move(fileBase)), m_zone(zone), m_from(monthStart)
    {
    }

    /// Adds one occurrence; its index in "dates", or -1 when it may not be
    /// taken away. With `titleShown`, the page shows the title beside it.
    /// What it adds is taken from `budget`; nothing is added when it does not
    /// fit (and -1 returned).
    long add(const Occurrence& occurrence, const PublicEvent& shown, const std::string& link, bool titleShown,
             AnswerBudget& budget);

    /// The list as JSON text, in scriptJson's form.
    std::string text() const;

private:
    std::string m_base;
    const PageZone& m_zone;
    LocalSeconds m_from;
    std::map<const EventInfo*, std::size_t> m_eventIndex;
    JsonListText m_events;
    JsonListText m_dates;
};

/// The address the files of a page's events are under.
std::string eventFileBase(const std::string& serviceBase, const std::string& pageId);

/// The texts of the "add to my calendar" controls in a language (its code, as
/// LanguageTexts has it; English when unknown), as a JSON object.
Json takeAwayWords(const std::string& languageCode);

} // namespace tw::refservice
