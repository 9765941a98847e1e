#include "fuzz/Failure.h"
#include "refservice/AnswerBudget.h"
#include "refservice/Calendar.h"
#include "refservice/Feed.h"
#include "refservice/Script.h"
#include "refservice/Text.h"

#include <cstdint>
#include <string>

namespace tw::refservice {
// The drawing code is not what is fuzzed here.
const char kCalendarScript[] = "(function(D){})";
const std::size_t kCalendarScriptSize = sizeof kCalendarScript - 1;
} // namespace tw::refservice

using namespace tw::refservice;
using tw::fuzz::fail;

namespace {

// What an answer holds besides its events: the page's settings and words.
constexpr std::size_t kOverhead = 64 * 1024;

} // namespace

// Any calendar the publishing route would take: the month data and the feed
// built from it stay within their budgets however its events repeat, and are
// well-formed enough to be read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!isValidUtf8(text) || text.find('\0') != std::string::npos)
        return 0;
    std::string error;
    auto calendar = Calendar::parse(text, &error);
    if (!calendar)
        return 0;
    Page page;
    page.publicId = "0123456789abcdef01234567";
    page.settings = std::make_shared<const Params>(Params{{"tooltipInfo", "1"},
                                                          {"showURL", "1"},
                                                          {"rssActive", "1"},
                                                          {"rssRepeat", "1"},
                                                          {"rssPastNumber", "50"},
                                                          {"rssPastInterval", "event"},
                                                          {"rssNextNumber", "1000"},
                                                          {"rssNextInterval", "event"},
                                                          {"rssIncludeInfo", "1"},
                                                          {"rssIncludeURL", "1"},
                                                          {"timeZoneName", "Europe/Paris"},
                                                          {"timeZoneSecondsFromGMT", "3600"},
                                                          {"calendarName", "Fuzz"}});
    PublicAddresses addresses{"http://127.0.0.1:8470"};
    // 2026-03-15 12:00 UTC.
    const std::time_t now = 1773576000;
    ScriptRequest request;
    request.year = 2026;
    request.month = 3;
    const std::string month = calendarData(page, calendar.get(), request, addresses, now);
    if (month.size() > kMonthDataBytes + kOverhead)
        fail("the month data passed its budget");
    if (month.front() != '{' || month.back() != '}' || month.find("\"notShown\":") == std::string::npos)
        fail("the month data is not whole");
    const std::string feed = rssFeed(page, calendar.get(), addresses, now);
    if (feed.size() > kFeedBytes + kOverhead)
        fail("the feed passed its budget");
    if (feed.find("</rss>") == std::string::npos)
        fail("the feed is not whole");
    // Each event's notes travel at most twice (its first past and first next
    // item), escaped at most tenfold, however often it repeats.
    Params withoutNotes = *page.settings;
    withoutNotes["rssIncludeInfo"] = "0";
    page.settings = std::make_shared<const Params>(std::move(withoutNotes));
    const std::string bare = rssFeed(page, calendar.get(), addresses, now);
    if (feed.size() > bare.size() + 2 * 10 * (text.size() + 2 * calendar->eventCount()) + 1024)
        fail("the feed repeats an event's notes");
    return 0;
}
