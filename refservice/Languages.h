#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tw::refservice {

/// The words a calendar draws in one language.
struct LanguageTexts
{
    const char* code;
    std::array<const char*, 12> months;
    std::array<const char*, 7> weekdays;      // Sunday first
    std::array<const char*, 7> shortWeekdays; // Sunday first
    const char* previous;
    const char* next;
    const char* calendarView;
    const char* listView;
    const char* allDay;
    const char* noEvents;
    const char* close;      // closes the day's events on a phone
    const char* oneEvent;   // a day's count, announced on compact day cells
    const char* manyEvents; // with "%d" for the count
    // A timed event's days when it runs past midnight, with "%s" for the time.
    const char* fromTime;
    const char* untilTime;
    const char* continued; // a day in between
    const char* timesIn;   // the zone the times are shown in, with "%s" for its name
    const char* toVisitorZone;
    const char* toCalendarZone;
    const char* notShown; // events left out of an answer past its size, with "%d"
};

/// The texts for a page's language value: a code ("fr", "fr_FR", "fr-CA") or a
/// language name in English or in the language itself ("French", "Français");
/// English when unknown.
const LanguageTexts& languageTexts(std::string_view value);

} // namespace tw::refservice
