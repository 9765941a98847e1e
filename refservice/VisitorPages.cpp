/*
 * Answers visitor requests for a page's script, its drawing code, month data, RSS feed, webcal
 * subscription and single event files. Except for the drawing code, a request loads the page and
 * its calendar's revision from the database, builds a key from them and looks for a kept answer;
 * only on a miss is the calendar fetched and the body made, kept and sent. The loading helpers
 * fill in the response before they return false, so the handler just returns. Because revisions
 * are part of the key, a newly published calendar leads to a new answer without anything being
 * cleared.
 */
#include "refservice/VisitorPages.h"

#include "refservice/Calendar.h"
#include "refservice/FailureLog.h"
#include "refservice/Feed.h"
#include "refservice/Identifiers.h"
#include "refservice/Languages.h"
#include "refservice/Limits.h"
#include "refservice/Paths.h"
#include "refservice/Protocol.h"
#include "refservice/TextAnswer.h"

#include <httplib.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace tw::refservice {

namespace {

// An absent, malformed or out-of-range number gives nullopt, so callers cannot tell these apart
// and put their own default in. The bounds are ints, so the cast loses nothing.
std::optional<int> queryNumber(const httplib::Request& request, const char* name, int min, int max)
{
    if (!request.has_param(name))
        return std::nullopt;
    auto value = parseInteger(request.get_param_value(name), min, max);
    if (!value)
        return std::nullopt;
    return static_cast<int>(*value);
}

} // namespace

// The three references are kept, not copied, so what they name must outlive this object. The
// drawing code is the same for every page and is made into an answer once, here.
VisitorPages::VisitorPages(Database& database, CalendarShelf& calendars, const PublicAddresses& addresses)
    : m_database(database), m_calendars(calendars), m_addresses(addresses),
      m_code(KeptAnswer::make(std::string(calendarCode().bytes), "application/javascript; charset=utf-8"))
{
}

bool VisitorPages::loadPage(const std::string& pageId, Page* page, std::int64_t* calendarRevision,
                            httplib::Response& response)
{
    if (!isPageId(pageId)) {
        sendText(response, 400, "Missing or malformed page.");
        return false;
    }
    Result<Page> found = m_database.findPage(pageId);
    if (found.code() == ErrorCode::NotFound) {
        sendText(response, 404, "No such page.");
        return false;
    }
    // A failed page lookup hands its error on as the revision's, so the test below covers both
    // database reads with one 500 answer.
    Result<std::int64_t> revision =
        found ? m_database.calendarRevision(found->accountId, text(*found->settings, "calendarName"))
              : found.error();
    // No stored calendar is not a failure: the page is still served, with revision 0.
    if (!revision && revision.code() != ErrorCode::NotFound) {
        logFailure(revision.error());
        sendText(response, 500, "The page could not be read.");
        return false;
    }
    *page = std::move(found).value();
    *calendarRevision = revision.valueOr(0);
    return true;
}

bool VisitorPages::loadCalendar(const Page& page, std::shared_ptr<const Calendar>* calendar,
                                httplib::Response& response)
{
    std::string error;
    CalendarShelf::Found shelved = CalendarShelf::Found::Ok;
    *calendar =
        m_calendars.get(m_database, page.accountId, text(*page.settings, "calendarName"), &shelved, &error);
    if (shelved == CalendarShelf::Found::Failed) {
        logFailure(error);
        sendText(response, 500, "The calendar could not be read.");
        return false;
    }
    // An unreadable calendar is logged but does not fail the request here; the handler goes on
    // with a null calendar, as for one not published.
    if (shelved == CalendarShelf::Found::Unreadable && !error.empty())
        logFailure("stored calendar cannot be expanded: " + error);
    return true;
}

namespace {

/// A zone name as browsers give them ("America/Argentina/Buenos_Aires",
/// "Etc/GMT+5"): names a zone, never a path out of the zone data.
bool isZoneName(const std::string& name)
{
    if (name.empty() || name.size() >= 64 || name.front() == '/' || name.find("..") != std::string::npos)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
               c == '_' || c == '-' || c == '+';
    });
}

// Turns bad numbers into defaults instead of an error: `month=13` becomes 0, just like no month at
// all. A handler that needs a month has to test for 0 itself.
ScriptRequest scriptRequestOf(const httplib::Request& request)
{
    ScriptRequest wanted;
    wanted.main = queryNumber(request, "main", 0, 255).value_or(3);
    wanted.mini = queryNumber(request, "mini", 0, 255).value_or(0);
    wanted.year = queryNumber(request, "year", 1, 9999).value_or(0);
    wanted.month = queryNumber(request, "month", 1, 12).value_or(0);
    std::string view = request.get_param_value("view");
    if (view == "monthCalendarView" || view == "monthListView")
        wanted.view = view;
    wanted.lang = request.get_param_value("lang").substr(0, 16);
    wanted.preview = request.get_param_value("preview") == "1";
    if (const std::string zone = request.get_param_value("tz"); isZoneName(zone))
        wanted.zone = zone;
    return wanted;
}

} // namespace

namespace {

/// The key of a kept visitor answer: what it is made from.
std::string answerKey(const char* route, const Page& page, std::int64_t calendarRevision,
                      const std::string& detail)
{
    // For page P at revision 4 with calendar revision 7, the subscription's key is
    // "/webcal|P|4|7|". Once the calendar revision is 8 the key differs and the old answer is no
    // longer found.
    return std::string(route) + "|" + page.publicId + "|" + std::to_string(page.revision) + "|" +
           std::to_string(calendarRevision) + "|" + detail;
}

/// Answers that show "today" or a window around now are kept for the minute
/// they were made in.
std::string minuteKey(std::time_t now)
{
    // Times 120 to 179 all give "@2", and 180 starts "@3".
    return "@" + std::to_string(now / 60);
}

} // namespace

// False means nothing was sent and the caller must make the answer itself, also when one is kept
// but its time is over. Handlers whose answers have no end time leave `now` at 0.
bool VisitorPages::sendKeptAnswer(const httplib::Request& request, httplib::Response& response,
                                  const std::string& key, std::time_t now)
{
    std::shared_ptr<const KeptAnswer> answer = m_answers.find(key);
    if (!answer || answer->outlived(now))
        return false;
    // Anyone may keep it, but must ask again before using it: the calendar
    // changes when its owner publishes.
    response.set_header("Cache-Control", "no-cache");
    sendKept(request, response, answer);
    return true;
}

void VisitorPages::keepAndSend(const httplib::Request& request, httplib::Response& response,
                               const std::string& key, std::string body, const char* type,
                               std::time_t goodUntil)
{
    response.set_header("Cache-Control", "no-cache");
    sendKept(request, response, m_answers.keep(key, KeptAnswer::make(std::move(body), type, goodUntil)));
}

void VisitorPages::handleScript(const httplib::Request& request, httplib::Response& response)
{
    Page page;
    std::int64_t revision = 0;
    if (!loadPage(request.get_param_value("page"), &page, &revision, response))
        return;
    const ScriptRequest wanted = scriptRequestOf(request);
    const std::time_t now = std::time(nullptr);
    // Kept until the date it shows is past, not per minute: every page's
    // answer would otherwise go at each minute's turn, all at once.
    const std::string key = answerKey(path::script, page, revision, wanted.key());
    std::shared_ptr<const Calendar> calendar;
    // The order matters: `loadCalendar` runs only when no kept answer was sent, which saves
    // fetching the calendar on a hit. Either way, true here means the response is complete.
    if (sendKeptAnswer(request, response, key, now) || !loadCalendar(page, &calendar, response))
        return;
    // The body and its end time are worked out from the same `now`, so a date change between the
    // two calls cannot make a stale script look current.
    keepAndSend(request, response, key, calendarScript(page, calendar.get(), wanted, m_addresses, now),
                "application/javascript; charset=utf-8",
                calendarDataGoodUntil(page, calendar.get(), wanted, now));
}

void VisitorPages::handleCode(const httplib::Request& request, httplib::Response& response)
{
    // Only this build's code has an address: another's would be kept for
    // good under a name that does not describe it.
    if (path::code + std::string(request.matches[1]) + ".js" != calendarCode().path) {
        sendText(response, 404, "No such script.");
        return;
    }
    response.set_header("Cache-Control", "public, max-age=31536000, immutable");
    sendKept(request, response, m_code);
}

// The cross-origin header is set before anything can fail, so the calling script can read the 400
// and 404 answers too.
void VisitorPages::handleMonthData(const httplib::Request& request, httplib::Response& response)
{
    // Read by the script from the visitor's page, on another origin; the data
    // is what the page's script shows anyway, and no credentials are involved.
    response.set_header("Access-Control-Allow-Origin", "*");
    Page page;
    std::int64_t revision = 0;
    if (!loadPage(request.get_param_value("page"), &page, &revision, response))
        return;
    ScriptRequest wanted = scriptRequestOf(request);
    if (!wanted.year || !wanted.month) {
        sendText(response, 400, "Missing or malformed year or month.");
        return;
    }
    const std::time_t now = std::time(nullptr);
    const std::string key = answerKey(path::monthData, page, revision, wanted.key());
    std::shared_ptr<const Calendar> calendar;
    if (sendKeptAnswer(request, response, key, now) || !loadCalendar(page, &calendar, response))
        return;
    keepAndSend(request, response, key, calendarData(page, calendar.get(), wanted, m_addresses, now),
                "application/json; charset=utf-8", calendarDataGoodUntil(page, calendar.get(), wanted, now));
}

void VisitorPages::handleRss(const httplib::Request& request, httplib::Response& response)
{
    Page page;
    std::int64_t revision = 0;
    if (!loadPage(request.get_param_value("page"), &page, &revision, response))
        return;
    // Checked before the cache is asked, against the settings just loaded, so that a feed turned
    // off stops at once even if an answer is kept.
    if (!isOn(*page.settings, "rssActive")) {
        sendText(response, 404, "This page has no feed.");
        return;
    }
    const std::time_t now = std::time(nullptr);
    // A feed made at second 125 can be found again until second 179; from 180 on the key differs.
    // That is why no end time is passed along.
    const std::string key = answerKey(path::rss, page, revision, minuteKey(now));
    std::shared_ptr<const Calendar> calendar;
    if (sendKeptAnswer(request, response, key) || !loadCalendar(page, &calendar, response))
        return;
    keepAndSend(request, response, key, rssFeed(page, calendar.get(), m_addresses, now),
                "application/rss+xml; charset=utf-8");
}

void VisitorPages::handleWebcal(const httplib::Request& request, httplib::Response& response)
{
    Page page;
    std::int64_t revision = 0;
    if (!loadPage(request.matches[1], &page, &revision, response))
        return;
    if (!isOn(*page.settings, "webcalActive")) {
        sendText(response, 404, "This page has no subscription.");
        return;
    }
    // The detail is empty because nothing from the query goes into the text.
    const std::string key = answerKey("/webcal", page, revision, std::string());
    std::shared_ptr<const Calendar> calendar;
    if (sendKeptAnswer(request, response, key) || !loadCalendar(page, &calendar, response))
        return;
    if (!calendar) {
        sendText(response, 404, "The page's calendar is not published.");
        return;
    }
    // Written out again rather than sent as stored, so that only text that
    // iCalendar readers (and XML-based ones) can carry reaches subscribers.
    const std::string title = text(*page.settings, "defaultEventTitle");
    SubscriptionBudget budget;
    budget.notShown = languageTexts(text(*page.settings, "calendarLanguage")).notShown;
    std::string ics = calendar->subscriptionText(isOn(*page.settings, "hideEventTitle"), title, budget);
    // An empty text counts as a failure and is answered before `keepAndSend`, so it is not kept
    // and the next request tries again.
    if (ics.empty()) {
        sendText(response, 500, "The calendar could not be written.");
        return;
    }
    keepAndSend(request, response, key, std::move(ics), "text/calendar; charset=utf-8");
}

void VisitorPages::handleEventFile(const httplib::Request& request, httplib::Response& response)
{
    Page page;
    std::int64_t revision = 0;
    if (!loadPage(request.matches[1], &page, &revision, response))
        return;
    const std::string key = answerKey(
        "/event", page, revision, std::string(request.matches[2]) + "|" + std::string(request.matches[3]));
    const char* const disposition = "attachment; filename=\"event.ics\"";
    // The file name header is not part of a kept answer, so it is set on this path as well as
    // after a fresh one.
    if (sendKeptAnswer(request, response, key)) {
        response.set_header("Content-Disposition", disposition);
        return;
    }
    std::shared_ptr<const Calendar> calendar;
    if (!loadCalendar(page, &calendar, response))
        return;
    // A page that hides its titles offers no event to take away, and neither
    // does a private one: their details are not the visitor's.
    Calendar::EventFile found = Calendar::EventFile::NotFound;
    std::string ics;
    if (calendar && !isOn(*page.settings, "hideEventTitle"))
        ics = calendar->eventText(request.matches[2], request.matches[3],
                                  pageZoneOf(*page.settings, calendar.get()), &found);
    // `found` starts as NotFound, so a missing calendar, hidden titles and an unknown event all
    // end in the same 404, which does not tell the visitor which it was.
    if (found != Calendar::EventFile::Ok) {
        sendText(response, 404, "No such event on this page.");
        return;
    }
    // Tested before keeping, so an oversized file takes up no room in the cache; exactly
    // `kMaxEventFileBytes` still passes.
    if (ics.size() > kMaxEventFileBytes) {
        sendText(response, 413, "This event is too large to be sent as a file.");
        return;
    }
    keepAndSend(request, response, key, std::move(ics), "text/calendar; charset=utf-8");
    response.set_header("Content-Disposition", disposition);
}

} // namespace tw::refservice
