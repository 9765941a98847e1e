/*
 * Builds the compact lists from which a page's script offers a month's events for taking away,
 * along with the words and the file address its controls use. An accepted occurrence adds one row
 * to the dates, which points by index to an event row written once, at that event's first accepted
 * occurrence. Both rows are made as text and charged to the answer's budget before either is
 * appended, so a refusal leaves the lists as they were. text() wraps the two lists with the base
 * address and the month's start.
 */
#include "refservice/TakeAway.h"

#include "refservice/Paths.h"
#include "refservice/Text.h"

#include <utility>

namespace tw::refservice {

namespace {

constexpr std::int64_t kDay = 86400;

// Rounds down, where plain division would round towards zero: -1 gives (-1 - 86399) / 86400 = -1,
// the day before the epoch, instead of day 0.
std::int64_t dayOf(std::int64_t t)
{
    return (t >= 0 ? t : t - kDay + 1) / kDay;
}

struct TakeAwayTexts
{
    const char* code;
    const char* add;      // the control's visible text
    const char* addNamed; // its name for assistive tools, "%s" the event's title
    const char* thisDate; // the file of the one date of a series
    const char* series;   // the file of the whole series
    const char* file;     // the file of a single event
    const char* openIn;   // a web calendar's link, "%s" the calendar's name
};

// English has to stay the first row, because takeAwayWords falls back to it. Rows are filled by
// position, in the order of the struct's fields.
const TakeAwayTexts kTexts[] = {
    {"en", "Add to my calendar", "Add to my calendar: %s", "This date (.ics file)",
     "Whole series (.ics file)", "Calendar file (.ics)", "Open in %s"},
    {"fr", "Ajouter à mon agenda", "Ajouter à mon agenda\u00a0: %s", "Cette date (fichier .ics)",
     "Toute la série (fichier .ics)", "Fichier d'agenda (.ics)", "Ouvrir dans %s"},
    {"de", "Zu meinem Kalender hinzufügen", "Zu meinem Kalender hinzufügen: %s", "Dieser Termin (.ics-Datei)",
     "Ganze Serie (.ics-Datei)", "Kalenderdatei (.ics)", "In %s öffnen"},
    {"es", "Añadir a mi calendario", "Añadir a mi calendario: %s", "Esta fecha (archivo .ics)",
     "Toda la serie (archivo .ics)", "Archivo de calendario (.ics)", "Abrir en %s"},
    {"it", "Aggiungi al mio calendario", "Aggiungi al mio calendario: %s", "Questa data (file .ics)",
     "Tutta la serie (file .ics)", "File di calendario (.ics)", "Apri in %s"},
    {"nl", "Aan mijn agenda toevoegen", "Aan mijn agenda toevoegen: %s", "Deze datum (.ics-bestand)",
     "Hele reeks (.ics-bestand)", "Agendabestand (.ics)", "Openen in %s"},
};

} // namespace

// The code must match a row exactly: "fr-CA" finds none and gets English. A "%s" is passed on
// unfilled.
Json takeAwayWords(const std::string& languageCode)
{
    const TakeAwayTexts* t = &kTexts[0];
    for (const TakeAwayTexts& each : kTexts)
        if (languageCode == each.code)
            t = &each;
    Json words;
    words["add"] = t->add;
    words["addNamed"] = t->addNamed;
    words["thisDate"] = t->thisDate;
    words["series"] = t->series;
    words["file"] = t->file;
    words["openIn"] = t->openIn;
    return words;
}

std::string eventFileBase(const std::string& serviceBase, const std::string& pageId)
{
    return serviceBase + path::eventFiles + pageId + "/";
}

namespace {

/// True for null, "" and 0: the reader's defaults.
bool isDefault(const Json& item)
{
    return item.is_null() || (item.is_string() && item.get_ref<const std::string&>().empty()) ||
           (item.is_number() && item == 0);
}

/// The list `items` without its trailing defaults.
Json trimmedList(Json items)
{
    // Only the tail is cut, since a row's entries are known by their position: [2, 0, 3600, 0, 0,
    // 0, ""] becomes [2, 0, 3600], with the inner 0 kept.
    while (!items.empty() && isDefault(items.back()))
        items.erase(items.size() - 1);
    return items;
}

} // namespace

long TakeAwayList::add(const Occurrence& o, const PublicEvent& shown, const std::string& link,
                       bool titleShown, AnswerBudget& budget)
{
    int year, month, day;
    civilFromDays(dayOf(o.start), &year, &month, &day);
    if (!shown.detailed || o.info->uid.empty() || year > kLastWritableYear)
        return -1;
    const bool series = o.info->recurring || o.info->changedInstance;
    // The index is the place the event's row will take, so it holds only if the append below
    // follows. The key is the address of the EventInfo: occurrences that share one share a row.
    auto [known, added] = m_eventIndex.try_emplace(o.info, m_events.count());
    std::string event;
    if (added)
        event = m_events.itemText(
            trimmedList(Json::array({percentEncode(o.info->uid), titleShown ? Json() : Json(shown.title),
                                     shown.description, shown.location, link, series ? 1 : 0})));
    LocalSeconds start = o.start, end = o.end;
    std::int64_t startOffset = 0, endOffset = 0;
    if (o.allDay) {
        start = dayOf(o.start) * kDay;
        // An all-day event lasts at least one day here, even when its end falls on its start day.
        end = std::max(dayOf(o.end), dayOf(o.start) + 1) * kDay;
    } else {
        start = m_zone.toLocal(static_cast<std::time_t>(o.utcStart));
        end = m_zone.toLocal(static_cast<std::time_t>(o.utcEnd));
        // Clock time minus UTC is the zone's offset. Over a spring change from +1 to +2 hours,
        // 01:00 to 04:00 gives length 10800, offset 3600 and change 3600, so the time elapsed is
        // 10800 - 3600 = 7200 seconds.
        startOffset = start - o.utcStart;
        endOffset = end - o.utcEnd;
    }
    const int flags = (o.allDay ? 1 : 0) | (o.cancelled ? 2 : 0);
    const std::string date = m_dates.itemText(trimmedList(
        Json::array({known->second, start - m_from, end - start, startOffset, endOffset - startOffset, flags,
                     series ? recurrenceIdText(o) : std::string()})));
    if (!budget.take(event.size() + date.size())) {
        // The entry made above would otherwise point to a row that was never appended, and a later
        // occurrence would take the event as listed.
        if (added)
            m_eventIndex.erase(known);
        return -1;
    }
    if (added)
        m_events.append(event);
    m_dates.append(date);
    return static_cast<long>(m_dates.count() - 1);
}

std::string TakeAwayList::text() const
{
    return scriptJsonObject(Json{{"base", m_base}, {"from", m_from}},
                            {{"events", m_events.text()}, {"dates", m_dates.text()}});
}

} // namespace tw::refservice
