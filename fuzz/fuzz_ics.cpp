/*
 * Turns arbitrary bytes into one parsed calendar and checks what is derived from it: occurrences
 * in three month views, the file of a single event, and the subscription text in full and cut to a
 * size. The single-event file goes back through Calendar::parse, as does the cut text when the
 * full text parses, so output is held to the rules for input. A broken rule ends in fail, which
 * aborts the run; returning 0 covers refused input as well as input that passed.
 */
#include "fuzz/Failure.h"
#include "refservice/Calendar.h"
#include "refservice/Text.h"

#include <algorithm>
#include <cstdint>
#include <string>

using namespace tw::refservice;
using tw::fuzz::fail;

// Any text the publishing route would take: refused with a reason, or
// expanded within its budget into sorted occurrences inside the view, and
// written out again without characters XML or iCalendar cannot carry.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!isValidUtf8(text) || text.find('\0') != std::string::npos)
        return 0; // refused before parsing
    std::string error;
    auto calendar = Calendar::parse(text, &error);
    if (!calendar) {
        if (error.empty())
            fail("a refused calendar without a reason");
        return 0;
    }
    static const PageZone zones[] = {PageZone("Europe/Berlin", 3600), PageZone("America/New_York", -18000),
                                     PageZone("", 19800)};
    struct Span
    {
        int year, month;
    };
    constexpr std::int64_t kDay = 86400;
    // Paired by index with zones, so a span added here needs a zone there, or zones[i] reads past
    // its end.
    const Span spans[] = {{2026, 3}, {1997, 9}, {9999, 12}};
    for (std::size_t i = 0; i < sizeof spans / sizeof spans[0]; ++i) {
        const Span& s = spans[i];
        const std::int64_t from = daysFromCivil(s.year, s.month, 1) * kDay;
        // The view is 31 days whatever the month: for September 1997 it runs to the start of 2
        // October, exclusive.
        const std::int64_t to = from + 31 * kDay;
        constexpr std::size_t limit = 500;
        // Created inside the loop, so one view's expansion does not use up the budget of the next.
        ExpansionBudget budget(200000, std::chrono::milliseconds(500));
        bool complete = true;
        const auto found = calendar->expand(from, to, zones[i], limit, budget, &complete);
        if (found.size() > limit)
            fail("more occurrences than the limit");
        for (std::size_t k = 0; k < found.size(); ++k) {
            const Occurrence& o = found[k];
            // The view is half-open: an event ending exactly at `from` is outside, unless it has
            // no length and starts there. With from = 1000, 900 to 1000 fails and 1000 to 1000
            // passes.
            if (!o.info || o.end < o.start || o.start >= to ||
                (o.end <= from && !(o.end == o.start && o.start >= from)))
                fail("an occurrence outside the view");
            if (k && found[k - 1].start > o.start)
                fail("occurrences out of order");
        }
        // The file a visitor takes of a shown event is one the service would take in.
        if (!found.empty() && found[0].info->uid.size() < 256) {
            Calendar::EventFile result = Calendar::EventFile::NotFound;
            const std::string single =
                calendar->eventText(found[0].info->uid, recurrenceIdText(found[0]), zones[i], &result);
            if (result == Calendar::EventFile::Ok) {
                std::string again;
                if (single.empty() || !isValidUtf8(single) || !Calendar::parse(single, &again))
                    fail("an event file the service would refuse");
            }
        }
    }
    const std::string written = calendar->subscriptionText();
    for (std::size_t i = 0; i < written.size(); ++i) {
        const auto c = static_cast<unsigned char>(written[i]);
        const bool lineEnd = c == '\r' && i + 1 < written.size() && written[i + 1] == '\n';
        const bool afterReturn = c == '\n' && i > 0 && written[i - 1] == '\r';
        // CR and LF pass only as a pair, so either one alone fails, while a tab is allowed.
        if ((c < 0x20 && c != '\t' && !lineEnd && !afterReturn) || c == 0x7f)
            fail("a control character in the written calendar");
    }
    if (!written.empty() && !isValidUtf8(written))
        fail("the written calendar is not UTF-8");
    // Cut at a small budget: within it, whole to its end, and read back
    // whenever the whole file is.
    for (const std::size_t bytes : {std::size_t(2048), std::size_t(16 * 1024)}) {
        const std::string cut = calendar->subscriptionText(false, "Busy", {bytes, "%d not shown"});
        if (cut.size() > bytes)
            fail("the subscription passed its budget");
        if (!cut.empty() && !cut.ends_with("END:VCALENDAR\r\n"))
            fail("the cut subscription is not whole");
        // The search leaves out the number put in for %d and includes the line end, so the note
        // must close its line.
        if (cut.size() < written.size() && calendar->eventCount() > 0 && !cut.empty() &&
            cut.find(" not shown\r\n") == std::string::npos)
            fail("a cut subscription without its note");
        std::string again;
        if (!cut.empty() && !written.empty() && Calendar::parse(written, &again) &&
            !Calendar::parse(cut, &again))
            fail("a cut subscription the service would refuse");
    }
    return 0;
}
