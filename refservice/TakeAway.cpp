#include "refservice/TakeAway.h"

#include "refservice/Paths.h"
#include "refservice/Text.h"

#include <cstdio>
#include <vector>

namespace tw::refservice {

namespace {

constexpr std::int64_t kDay = 86400;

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

std::string takeAwayWords(const std::string& languageCode)
{
    const TakeAwayTexts* t = &kTexts[0];
    for (const TakeAwayTexts& each : kTexts)
        if (languageCode == each.code)
            t = &each;
    return std::string("{\"add\":") + jsonString(t->add) + ",\"addNamed\":" + jsonString(t->addNamed) +
           ",\"thisDate\":" + jsonString(t->thisDate) + ",\"series\":" + jsonString(t->series) +
           ",\"file\":" + jsonString(t->file) + ",\"openIn\":" + jsonString(t->openIn) + "}";
}

std::string eventFileBase(const std::string& serviceBase, const std::string& pageId)
{
    return serviceBase + path::eventFiles + pageId + "/";
}

namespace {

/// A JSON list of the given items, without the trailing ones that are
/// null, "" or 0 (the reader's defaults).
std::string trimmedList(std::vector<std::string> items)
{
    while (!items.empty() && (items.back() == "null" || items.back() == "\"\"" || items.back() == "0"))
        items.pop_back();
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? "," : "") + items[i];
    return out + "]";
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
    auto [known, added] = m_eventIndex.try_emplace(o.info, m_eventCount);
    std::string event;
    if (added)
        event = std::string(m_eventCount ? "," : "") +
                trimmedList({jsonString(percentEncode(o.info->uid)),
                             titleShown ? std::string("null") : jsonString(shown.title),
                             jsonString(shown.description), jsonString(shown.location), jsonString(link),
                             series ? "1" : "0"});
    LocalSeconds start = o.start, end = o.end;
    std::int64_t startOffset = 0, endOffset = 0;
    if (o.allDay) {
        start = dayOf(o.start) * kDay;
        end = std::max(dayOf(o.end), dayOf(o.start) + 1) * kDay;
    } else {
        start = m_zone.toLocal(static_cast<std::time_t>(o.utcStart));
        end = m_zone.toLocal(static_cast<std::time_t>(o.utcEnd));
        startOffset = start - o.utcStart;
        endOffset = end - o.utcEnd;
    }
    const int flags = (o.allDay ? 1 : 0) | (o.cancelled ? 2 : 0);
    const std::string date = std::string(m_dateCount ? "," : "") +
                             trimmedList({std::to_string(known->second), std::to_string(start - m_from),
                                          std::to_string(end - start), std::to_string(startOffset),
                                          std::to_string(endOffset - startOffset), std::to_string(flags),
                                          jsonString(series ? recurrenceIdText(o) : std::string())});
    if (!budget.take(event.size() + date.size())) {
        if (added)
            m_eventIndex.erase(known);
        return -1;
    }
    if (added) {
        m_events += event;
        ++m_eventCount;
    }
    m_dates += date;
    return static_cast<long>(m_dateCount++);
}

std::string TakeAwayList::json() const
{
    return "{\"base\":" + jsonString(m_base) + ",\"from\":" + std::to_string(m_from) + ",\"events\":[" +
           m_events + "],\"dates\":[" + m_dates + "]}";
}

} // namespace tw::refservice
