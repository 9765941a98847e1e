#pragma once

#include "refservice/AnswerCache.h"
#include "refservice/CalendarShelf.h"
#include "refservice/Database.h"
#include "refservice/Script.h"

#include <ctime>
#include <memory>
#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace tw::refservice {

/// What visitors of a calendar page are sent: the page's script and its
/// drawing code, a month's data, the RSS feed, the webcal subscription and
/// the file of one event. Each answer is kept by what it is made from.
class VisitorPages
{
public:
    VisitorPages(Database& database, CalendarShelf& calendars, const PublicAddresses& addresses);

    void handleScript(const httplib::Request& request, httplib::Response& response);
    void handleCode(const httplib::Request& request, httplib::Response& response);
    void handleMonthData(const httplib::Request& request, httplib::Response& response);
    void handleRss(const httplib::Request& request, httplib::Response& response);
    void handleWebcal(const httplib::Request& request, httplib::Response& response);
    void handleEventFile(const httplib::Request& request, httplib::Response& response);

private:
    /// The page and its calendar's revision (0: not published), or false
    /// with the response filled in.
    bool loadPage(const std::string& pageId, Page* page, std::int64_t* calendarRevision,
                  httplib::Response& response);
    /// The page's calendar as parsed (null when not published or unreadable),
    /// or false with the response filled in.
    bool loadCalendar(const Page& page, std::shared_ptr<const Calendar>* calendar,
                      httplib::Response& response);
    /// Visitor answers are kept by what they are made from (see AnswerCache):
    /// true when the one under `key` was kept and is sent.
    /// The answer kept under `key`, when there is one that still holds at `now`.
    bool sendKeptAnswer(const httplib::Request& request, httplib::Response& response, const std::string& key,
                        std::time_t now = 0);
    /// Keeps the answer (holding until `goodUntil`, 0: as long as its key says) and sends it.
    void keepAndSend(const httplib::Request& request, httplib::Response& response, const std::string& key,
                     std::string body, const char* type, std::time_t goodUntil = 0);

    Database& m_database;
    CalendarShelf& m_calendars;
    const PublicAddresses& m_addresses;
    AnswerCache m_answers;
    /// The drawing code, compressed and tagged once.
    std::shared_ptr<const KeptAnswer> m_code;
};

} // namespace tw::refservice
