// The served script's data, event links, forms and feeds, from the library.

#include "refservice/Feed.h"
#include "refservice/Json.h"
#include "refservice/Navigation.h"
#include "refservice/Protocol.h"
#include "refservice/Script.h"
#include "refservice/Service.h"
#include "refservice/Text.h"

#include <gtest/gtest.h>

using namespace tw::refservice;

namespace {

// Calls the library directly, without a server, and looks for expected and forbidden pieces in the
// text it returns. The script tests go from pageWith, which fills in the settings, through
// scriptFor to dataOf, which cuts off the code so that searches see the data alone. The feed test
// uses the same pages with a calendar and a fixed time of its own, and the remaining tests are
// tables of inputs and results. This calendar serves the script tests: its first event has markup,
// quotes, an ampersand and a link with query and fragment, its second no end and a javascript
// address.
const char* const kCalendar =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n"
    "BEGIN:VEVENT\r\nUID:e1\r\nDTSTART:20260315T100000Z\r\nDTEND:20260315T113000Z\r\n"
    "SUMMARY:</script><img src=x onerror=alert(1)>\r\n"
    "DESCRIPTION:Bring \"shoes\" & water\r\nLOCATION:Hall 2\r\n"
    "URL:https://club.test/e?id=1#top\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:e2\r\nDTSTART:20260316T100000Z\r\nSUMMARY:Bad link\r\n"
    "URL:javascript:alert(1)\r\nEND:VEVENT\r\n"
    "END:VCALENDAR\r\n";

// Gives a page with a full set of settings, on which a test changes just what it is about.
Page pageWith(const Params& settings)
{
    Page page;
    page.publicId = "abc123";
    Params base = {{"calendarName", "Work"},
                   {"calendarLanguage", "de"},
                   {"weekStart", "2"},
                   {"showWeekNumbers", "1"},
                   {"weekNumbersHeader", "Sem."},
                   {"tooltipInfo", "1"},
                   {"showURL", "1"},
                   {"defaultURLParams", "a=1"},
                   {"urlTarget", "_blank"},
                   {"hideEventTitle", "0"},
                   {"defaultEventTitle", "Busy"},
                   {"authorizeMonthCalendarView", "1"},
                   {"authorizeMonthListView", "1"},
                   {"firstView", "monthCalendarView"},
                   {"timeZoneName", "UTC"},
                   {"timeZoneSecondsFromGMT", "0"}};
    // Assignment replaces a default of the same name or adds a new one. Inserting into a map would
    // keep the default.
    for (const auto& [k, v] : settings)
        base[k] = v;
    page.settings = std::make_shared<const Params>(base);
    return page;
}

// Asks for March 2026, the month of both events in kCalendar. The clock argument is a fixed 0, so
// the result does not depend on the day of the run.
std::string scriptFor(const Page& page)
{
    std::string error;
    auto calendar = Calendar::parse(kCalendar, &error);
    EXPECT_TRUE(calendar) << error;
    ScriptRequest request;
    request.year = 2026;
    request.month = 3;
    return calendarScript(page, calendar.get(), request, PublicAddresses{"http://127.0.0.1:8470"}, 0);
}

/// The page's data in its script answer: what follows the lines that hand it on.
std::string dataOf(const std::string& script)
{
    // Marks the place where the code ends and is called with its data. Adding 3 skips "})(" and
    // keeps the brace that opens the data.
    const std::size_t start = script.find("})({");
    EXPECT_NE(start, std::string::npos);
    // npos + 3 would wrap round to 2 and return nearly the whole script, so a missing mark gives
    // an empty text.
    return start == std::string::npos ? std::string() : script.substr(start + 3);
}

TEST(CalendarScript, EventTextsCannotBreakOutOfTheScript)
{
    std::string script = scriptFor(pageWith({}));
    std::string data = dataOf(script);
    EXPECT_EQ(data.find("</script>"), std::string::npos);
    EXPECT_EQ(data.find("<img"), std::string::npos);
    // The text is still there, with its angle brackets as JSON escapes. Without this check a
    // script that dropped the title would pass the two above.
    EXPECT_NE(data.find("\\u003c/script\\u003e\\u003cimg src=x onerror=alert(1)\\u003e"), std::string::npos);
    // Description and location are shown as one note, joined by a line feed that appears in the
    // data as the escape \n.
    EXPECT_NE(data.find("Bring \\\"shoes\\\" \\u0026 water\\nHall 2"), std::string::npos);
}

TEST(CalendarScript, HostileTextsStayTextInTheScriptAndReadBackWhole)
{
    // A title that closes the script element, line ends that older
    // JavaScript does not take in a string, in an event and in a setting.
    const std::string hostile = "</script><script>alert(1)</script> \xe2\x80\xa8 & \xe2\x80\xa9 <!--";
    const std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n"
                            "BEGIN:VEVENT\r\nUID:h1\r\nDTSTART:20260315T100000Z\r\nSUMMARY:" +
                            hostile + "\r\nDESCRIPTION:" + hostile + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    std::string error;
    auto calendar = Calendar::parse(ics, &error);
    ASSERT_TRUE(calendar) << error;
    ScriptRequest request;
    request.year = 2026;
    request.month = 3;
    // The same text goes in as a setting, which reaches the data by another way than the event's
    // fields.
    const Page page = pageWith({{"weekNumbersHeader", hostile}});
    const std::string script =
        calendarScript(page, calendar.get(), request, PublicAddresses{"http://127.0.0.1:8470"}, 0);
    // Searches the data alone, since the code in front of it may well use these characters. The
    // last two are the line separators U+2028 and U+2029 in UTF-8.
    for (const char* never : {"<", ">", "&", "\xe2\x80\xa8", "\xe2\x80\xa9"})
        EXPECT_EQ(dataOf(script).find(never), std::string::npos) << never;
    // Reading the data back as JSON shows that the escapes lose nothing: the parsed texts equal
    // the input byte for byte.
    const Json data =
        Json::parse(calendarData(page, calendar.get(), request, PublicAddresses{"http://x"}, 0));
    EXPECT_EQ(data["weekHeader"], hostile);
    // Has to hold before the first event is indexed below, so it ends the test on failure.
    ASSERT_FALSE(data["events"].empty());
    EXPECT_EQ(data["events"][0][3], hostile);
    EXPECT_EQ(data["events"][0][4], hostile);
    // The take-away list names the title by the day entry it is shown in.
    EXPECT_EQ(data["take"]["events"][0][1], nullptr);
    EXPECT_EQ(data["take"]["events"][0][2], hostile);
}

TEST(CalendarScript, SettingsShapeTheData)
{
    struct
    {
        const char* name;
        Params settings;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"links with parameters, notes, German, Monday first",
         {},
         {"https://club.test/e?id=1\\u0026a=1#top", "\"notes\"", "\"lang\":\"de\"", "\"weekStart\":1", "März",
          "[15,\"10:00\",\"11:30\"", "\"weekNumbers\":true"},
         {"javascript:"}},
        {"hidden titles", {{"hideEventTitle", "1"}}, {"\"Busy\""}, {"onerror", "Bad link"}},
        {"no notes, no links",
         {{"tooltipInfo", "0"}, {"showURL", "0"}},
         {"[16,\"10:00\",\"\",\"Bad link\",\"\",\"\",\"timed\","},
         {"shoes", "club.test"}},
        {"Sunday first, no week numbers",
         {{"weekStart", "1"}, {"showWeekNumbers", "0"}},
         {"\"weekStart\":0", "\"weekNumbers\":false"},
         {}},
        {"unknown language falls back to English",
         {{"calendarLanguage", "Klingon"}},
         {"\"lang\":\"en\"", "March"},
         {}},
    };
    for (const auto& c : cases) {
        std::string script = scriptFor(pageWith(c.settings));
        std::string data = dataOf(script);
        for (const auto& p : c.present)
            EXPECT_NE(data.find(p == "\"notes\"" ? "Hall 2" : p), std::string::npos) << c.name << ": " << p;
        for (const auto& a : c.absent)
            EXPECT_EQ(data.find(a), std::string::npos) << c.name << ": " << a;
    }
}

TEST(EventLinks, OnlyWebAndMailAddresses)
{
    struct
    {
        const char* url;
        const char* params;
        const char* link;
    } cases[] = {
        {"http://a.test/x", "", "http://a.test/x"},
        {"http://a.test/x", "k=v", "http://a.test/x?k=v"},
        {"http://a.test/x?y=1#f", "&k=v", "http://a.test/x?y=1&k=v#f"},
        {"HTTPS://a.test/", "k=v", "HTTPS://a.test/?k=v"},
        {"mailto:club@a.test", "k=v", "mailto:club@a.test"},
        {"javascript:alert(1)", "", ""},
        {" javascript:alert(1)", "", ""},
        {"data:text/html,x", "", ""},
        {"http://", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eventLink(c.url, c.params), c.link) << c.url;
}

TEST(FormParsing, PluginAndBrowserForms)
{
    // A row that is refused has no key or value to compare. %C0%AF is a two-byte form of '/',
    // which UTF-8 forbids, and a name given twice is refused rather than settled by order.
    struct
    {
        const char* name;
        const char* body;
        bool plusIsSpace;
        bool ok;
        const char* key;
        const char* value;
    } cases[] = {
        {"escaped equals and ampersand", "v=a%3db%26c%20d", false, true, "v", "a=b&c d"},
        {"plus kept for the plug-in", "v=1+1", false, true, "v", "1+1"},
        {"plus is a space for browsers", "v=1+1", true, true, "v", "1 1"},
        {"UTF-8", "v=%C3%A9", false, true, "v", "\xC3\xA9"},
        {"empty value", "v=&w=1", false, true, "v", ""},
        {"name without value", "v", false, true, "v", ""},
        {"lower-case escapes", "v=%c3%a9", false, true, "v", "\xC3\xA9"},
        {"truncated escape", "v=%4", false, false, "", ""},
        {"bad escape", "v=%G1", false, false, "", ""},
        {"overlong UTF-8", "v=%C0%AF", false, false, "", ""},
        {"NUL", "v=a%00b", false, false, "", ""},
        {"twice", "v=1&v=2", false, false, "", ""},
        {"name with a dot", "a.b=1", false, false, "", ""},
        {"raw equals", "v=a=b", false, false, "", ""},
    };
    for (const auto& c : cases) {
        Params params;
        std::string error;
        bool ok = parseForm(c.body, c.plusIsSpace, FormLimits{}, &params, &error);
        EXPECT_EQ(ok, c.ok) << c.name << ": " << error;
        // The values are compared when parsing succeeded as expected; a wrong outcome has already
        // been reported above.
        if (ok && c.ok) {
            EXPECT_EQ(params[c.key], c.value) << c.name;
        }
    }
}

TEST(Redirect, TargetsKeepThePageAndReplaceTheState)
{
    EXPECT_EQ(redirectTarget("http://a.test/p.html", 2027, 1, "monthListView", "ab"),
              "http://a.test/p.html?twYear=2027&twMonth=1&twView=monthListView&twPage=ab");
    // The old twPage and twView go, k=v stays in front, and the new state follows. The page id is
    // empty here, so no twPage is written.
    EXPECT_EQ(redirectTarget("http://a.test/p.html?twPage=x&k=v&twView=y", 2026, 2, "monthCalendarView", ""),
              "http://a.test/p.html?k=v&twYear=2026&twMonth=2&twView=monthCalendarView");
    EXPECT_EQ(redirectTarget("javascript:alert(1)//http://a", 2026, 2, "monthCalendarView", ""), "");
    // A line break in a redirect address would end its header line and start another, so the whole
    // address is refused.
    EXPECT_EQ(redirectTarget("http://a.test/\r\nX: y", 2026, 2, "monthCalendarView", ""), "");
}

TEST(Feed, RangesByCountAndByInterval)
{
    // The daily event runs at 12:00 UTC from 1 March to 29 April, and the single one is on 20
    // March at 09:00.
    const char* ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n"
                      "BEGIN:VEVENT\r\nUID:d\r\nDTSTART:20260301T120000Z\r\nRRULE:FREQ=DAILY;COUNT=60\r\n"
                      "SUMMARY:Daily & <co>\r\nDESCRIPTION:note\r\nEND:VEVENT\r\n"
                      "BEGIN:VEVENT\r\nUID:once\r\nDTSTART:20260320T090000Z\r\nSUMMARY:Once\r\nEND:VEVENT\r\n"
                      "END:VCALENDAR\r\n";
    std::string error;
    auto calendar = Calendar::parse(ics, &error);
    ASSERT_TRUE(calendar) << error;
    // Midnight puts both events of 20 March on the coming side. One day back finds the 19th at
    // noon; two days ahead find the 20th at 09:00 and noon and the 21st at noon, together 4. A
    // week ahead has 7 daily events and the single one, a month 31 and the single one.
    const std::time_t now = 1773964800; // 2026-03-20 00:00 UTC
    struct
    {
        const char* name;
        Params settings;
        int items;
        std::vector<const char*> present;
    } cases[] = {
        {"two past and three next events, repeated",
         {{"rssPastNumber", "2"},
          {"rssPastInterval", "event"},
          {"rssNextNumber", "3"},
          {"rssNextInterval", "event"},
          {"rssRepeat", "1"}},
         5,
         {"Daily &amp; &lt;co&gt;", "Once"}},
        {"without repetition a recurring event appears once per side",
         {{"rssPastNumber", "2"},
          {"rssPastInterval", "event"},
          {"rssNextNumber", "3"},
          {"rssNextInterval", "event"}},
         3,
         {"Once"}},
        {"one day back, two days ahead",
         {{"rssPastNumber", "1"},
          {"rssPastInterval", "day"},
          {"rssNextNumber", "2"},
          {"rssNextInterval", "day"},
          {"rssRepeat", "1"}},
         4,
         {}},
        {"one week ahead",
         {{"rssPastNumber", "0"},
          {"rssPastInterval", "week"},
          {"rssNextNumber", "1"},
          {"rssNextInterval", "week"},
          {"rssRepeat", "1"}},
         8,
         {}},
        {"one month ahead",
         {{"rssPastNumber", "0"},
          {"rssPastInterval", "month"},
          {"rssNextNumber", "1"},
          {"rssNextInterval", "months"},
          {"rssRepeat", "1"}},
         32,
         {}},
        {"notes included",
         {{"rssNextNumber", "2"}, {"rssNextInterval", "event"}, {"rssIncludeInfo", "1"}},
         2,
         {"&lt;br&gt;note</description>"}},
    };
    for (const auto& c : cases) {
        Params settings = c.settings;
        settings["rssActive"] = "1";
        Page page = pageWith(settings);
        std::string feed = rssFeed(page, calendar.get(), PublicAddresses{"http://127.0.0.1:8470"}, now);
        int items = 0;
        // Each search starts one character after the last find, so no item is counted twice and
        // the loop ends at npos.
        for (auto at = feed.find("<item>"); at != std::string::npos; at = feed.find("<item>", at + 1))
            ++items;
        EXPECT_EQ(items, c.items) << c.name << "\n" << feed;
        for (const char* p : c.present)
            EXPECT_NE(feed.find(p), std::string::npos) << c.name << ": " << p;
        EXPECT_NE(feed.find("<rss version=\"2.0\" xmlns:atom=\"http://www.w3.org/2005/Atom\">"),
                  std::string::npos);
    }
}

} // namespace

TEST(CarriableText, KeepsWellFormedCharactersAndDropsTheRest)
{
    struct Case
    {
        const char* name;
        // A std::string and not a plain pointer, because one input holds a NUL, at which a C
        // string would end. That row gives its length of 9 for the same reason.
        std::string in;
        std::string out;
    };
    // Some literals are split because a hex escape takes in all hex digits that follow: "\x80b"
    // would be read as one character. A carriage return with a line feed becomes one line feed,
    // and so does a lone one. ED A0 80 would be the surrogate U+D800, and F4 90 80 80 would be
    // U+110000, just past the last code point.
    const Case cases[] = {
        {"plain and accented", "Caf\xc3\xa9 \xf0\x9f\x8e\x89", "Caf\xc3\xa9 \xf0\x9f\x8e\x89"},
        {"controls but tab and line feed", std::string("a\x01\tb\x7f\nc\0d", 9), "a\tb\ncd"},
        {"carriage returns become line feeds", "a\r\nb\rc", "a\nb\nc"},
        {"U+FFFE and U+FFFF", "x\xef\xbf\xbey\xef\xbf\xbfz", "xyz"},
        {"surrogates and overlong forms",
         "a\xed\xa0\x80"
         "b\xc0\xaf"
         "c\xe0\x80\xaf"
         "d",
         "abcd"},
        {"beyond U+10FFFF",
         "a\xf4\x90\x80\x80"
         "b",
         "ab"},
        {"lead bytes F8 to FF start nothing",
         "a\xfa\x9e\x8d\x8d"
         "b\xff\xfe"
         "c",
         "abc"},
        {"stray continuation and cut-off end",
         "a\x80"
         "b\xe2\x82",
         "ab"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(carriableText(c.in), c.out) << c.name;
}
