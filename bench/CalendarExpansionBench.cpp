// Expanding a month of a published calendar: what every script, feed or
// subscription request paid before calendars were kept (parse the text, then
// expand), against a kept calendar's fresh expansion and its kept month; and
// the two hostile calendars within their budget.

#include "refservice/Calendar.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

using namespace tw::refservice;

namespace {

// Builds calendar texts in memory and times the refservice Calendar on them. The two text builders
// feed parsed(), and the benchmark bodies then ask the resulting calendar for one month in a fixed
// page zone. Each timed call to expand gets a budget of its own, while occurrences takes none. The
// registrations at the end pass the number of events, or for the flood the choice of window,
// through state.range(0).
constexpr std::int64_t kDay = 86400;

/// A club's calendar of `events` events: weekly and monthly series in a
/// zone, daily ones, all-day and single events, some exceptions.
std::string clubCalendar(int events)
{
    std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tidewell//Bench//EN\r\n";
    for (int i = 0; i < events; ++i) {
        char buffer[512];
        // Days stop at 28, so the date exists in every month, and hours run from 8 to 19. For
        // example, i = 30 gives a weekly event on 3 July 2024 from 14:00 to 14:30.
        const int day = 1 + i % 28, hour = 8 + i % 12;
        switch (i % 5) {
        case 0:
            // The EXDATE removes an occurrence only where its 2026 date is a Monday or Thursday: i
            // = 0 drops Thursday 1 January, while i = 30 names a Friday and drops nothing.
            std::snprintf(
                buffer, sizeof buffer,
                "BEGIN:VEVENT\r\nUID:w%d\r\nDTSTART;TZID=Europe/Berlin:2024%02d%02dT%02d0000\r\n"
                "DTEND;TZID=Europe/Berlin:2024%02d%02dT%02d3000\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,TH\r\n"
                "EXDATE;TZID=Europe/Berlin:2026%02d%02dT%02d0000\r\nSUMMARY:Training %d\r\nEND:VEVENT\r\n",
                i, 1 + i % 12, day, hour, 1 + i % 12, day, hour, 1 + i % 12, day, hour, i);
            break;
        case 1:
            // With no COUNT or UNTIL the series reaches the measured month, where it falls on 10
            // and 27 March 2026.
            std::snprintf(buffer, sizeof buffer,
                          "BEGIN:VEVENT\r\nUID:m%d\r\nDTSTART;TZID=America/New_York:2023%02d%02dT%02d0000\r\n"
                          "RRULE:FREQ=MONTHLY;BYDAY=2TU,-1FR\r\nSUMMARY:Board %d\r\nEND:VEVENT\r\n",
                          i, 1 + i % 12, day, hour, i);
            break;
        case 2:
            // 900 days from any start in 2025 run past March 2026, so each of these series adds 31
            // occurrences to that month.
            std::snprintf(
                buffer, sizeof buffer,
                "BEGIN:VEVENT\r\nUID:d%d\r\nDTSTART:2025%02d%02dT%02d1500Z\r\nRRULE:FREQ=DAILY;COUNT=900\r\n"
                "SUMMARY:Daily %d\r\nEND:VEVENT\r\n",
                i, 1 + i % 12, day, hour, i);
            break;
        case 3:
            // DTEND is exclusive, so day + 1 makes a one-day event. 29 February 2026 cannot arise:
            // day 28 needs i % 4 == 3, February needs i % 4 == 1.
            std::snprintf(buffer, sizeof buffer,
                          "BEGIN:VEVENT\r\nUID:a%d\r\nDTSTART;VALUE=DATE:2026%02d%02d\r\nDTEND;VALUE=DATE:"
                          "2026%02d%02d\r\n"
                          "SUMMARY:Camp %d\r\nDESCRIPTION:Bring a tent & boots\r\nEND:VEVENT\r\n",
                          i, 1 + i % 12, day, 1 + i % 12, day + 1, i);
            break;
        default:
            // A start with neither Z nor TZID is a floating time, which has no zone of its own.
            std::snprintf(buffer, sizeof buffer,
                          "BEGIN:VEVENT\r\nUID:s%d\r\nDTSTART:2026%02d%02dT%02d0000\r\nSUMMARY:Match %d\r\n"
                          "LOCATION:Hall %d\r\nEND:VEVENT\r\n",
                          i, 1 + i % 12, day, hour, i, i % 4);
        }
        ics += buffer;
    }
    return ics + "END:VCALENDAR\r\n";
}

// Sixty series start one second apart and repeat every second, 200000 times each: 12 million
// occurrences, all between 1 and 3 March 2026. The added zero keeps the seconds two digits wide,
// as in T000007Z.
std::string floodCalendar()
{
    std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n";
    for (int i = 0; i < 60; ++i)
        ics += "BEGIN:VEVENT\r\nUID:f" + std::to_string(i) + "\r\nDTSTART:20260301T0000" +
               (i < 10 ? "0" : "") + std::to_string(i) +
               "Z\r\nRRULE:FREQ=SECONDLY;COUNT=200000\r\nEND:VEVENT\r\n";
    return ics + "END:VCALENDAR\r\n";
}

const PageZone& pageZone()
{
    static const PageZone zone("Europe/Paris", 3600);
    return zone;
}

const std::int64_t kMarch = daysFromCivil(2026, 3, 1) * kDay;
const std::int64_t kApril = daysFromCivil(2026, 4, 1) * kDay;

// On failure the parser's message goes to stderr and the caller receives null.
std::unique_ptr<Calendar> parsed(const std::string& text)
{
    std::string error;
    auto calendar = Calendar::parse(text, &error);
    if (!calendar)
        std::fprintf(stderr, "bench: %s\n", error.c_str());
    return calendar;
}

void parseAndExpandEachRequest(benchmark::State& state)
{
    // Built outside the loop, so that only parsing and expanding are timed.
    const std::string text = clubCalendar(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto calendar = parsed(text);
        ExpansionBudget budget(kExpansionSteps, kExpansionTime);
        bool complete = true;
        benchmark::DoNotOptimize(calendar->expand(kMarch, kApril, pageZone(), 20000, budget, &complete));
    }
}

void keptCalendarFreshMonth(benchmark::State& state)
{
    auto calendar = parsed(clubCalendar(static_cast<int>(state.range(0))));
    std::size_t found = 0;
    for (auto _ : state) {
        ExpansionBudget budget(kExpansionSteps, kExpansionTime);
        bool complete = true;
        // Overwritten on each pass, so the counter shows one month's occurrences and not a sum.
        found = calendar->expand(kMarch, kApril, pageZone(), 20000, budget, &complete).size();
    }
    state.counters["occurrences"] = static_cast<double>(found);
}

void keptCalendarKeptMonth(benchmark::State& state)
{
    auto calendar = parsed(clubCalendar(static_cast<int>(state.range(0))));
    // The window stays the same on every pass, so later passes can be answered from the kept
    // month.
    for (auto _ : state)
        benchmark::DoNotOptimize(calendar->occurrences(kMarch, kApril, pageZone(), 20000));
}

void countFlood(benchmark::State& state)
{
    auto calendar = parsed(floodCalendar());
    // 0: the month of the series (the budget stops it); 1: five years later.
    const std::int64_t from = state.range(0) ? daysFromCivil(2031, 3, 1) * kDay : kMarch;
    // Declared outside the loop because the counter reads it afterwards; it reflects the last
    // pass.
    bool complete = true;
    for (auto _ : state) {
        ExpansionBudget budget(kExpansionSteps, kExpansionTime);
        // For argument 0 this window equals kMarch to kApril; for 1 it lies years after the last
        // occurrence, so nothing can be found.
        benchmark::DoNotOptimize(
            calendar->expand(from, from + 31 * kDay, pageZone(), 20000, budget, &complete));
    }
    state.counters["complete"] = complete ? 1 : 0;
}

} // namespace

BENCHMARK(parseAndExpandEachRequest)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);
BENCHMARK(keptCalendarFreshMonth)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);
BENCHMARK(keptCalendarKeptMonth)->Arg(300)->Arg(3000)->Unit(benchmark::kMicrosecond);
BENCHMARK(countFlood)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
