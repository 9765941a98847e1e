#pragma once

#include "refservice/Database.h"
#include "refservice/Plist.h"
#include "refservice/Script.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace httplib {
class ContentReader;
struct Request;
struct Response;
} // namespace httplib

namespace tw::refservice {

class HttpServer;

/// Endpoint paths of the service.
namespace path {
inline constexpr const char* calendarList = "/service/calendars"; // TWCalendarListURL
inline constexpr const char* account = "/service/account";        // TWAccountURL
inline constexpr const char* calendar = "/service/calendar";      // TWCalendarURL
inline constexpr const char* redirect = "/redirect";              // TWRedirectURL
inline constexpr const char* lostPassword = "/lostpassword";      // TWLostPasswordURL
inline constexpr const char* script = "/calendar.js";
inline constexpr const char* monthData = "/calendar.json"; // one month's data, for navigation in place
inline constexpr const char* help = "/help";               // HelpURL of the string tables
inline constexpr const char* helpCss = "/help/css";        // HelpCSSURL
inline constexpr const char* rss = "/rss";
} // namespace path

/// The largest calendar a publishing request may carry.
inline constexpr std::size_t kMaxCalendarBytes = 4 * 1024 * 1024;

class Calendar;

/// Parsed calendars by account and name, each kept for the revision it was
/// parsed from, so that pages parse a calendar once per publication and its
/// kept expansions serve every request until the next one. Parsing runs
/// outside the shelf's lock: a large calendar never holds up another's page.
class CalendarShelf
{
public:
    enum class Found { Ok, NotPublished, Unreadable, Failed };
    /// Keeps at most `capacity` calendars parsed from at most `bytes` of text.
    explicit CalendarShelf(std::size_t capacity = 256, std::size_t bytes = 64 * 1024 * 1024)
        : m_capacity(capacity), m_bytes(bytes)
    {
    }
    std::shared_ptr<const Calendar> get(Database& database, std::int64_t accountId, const std::string& name,
                                        Found* found, std::string* error);

private:
    struct Entry
    {
        std::int64_t revision = 0;
        std::shared_ptr<const Calendar> calendar; // null: the stored text cannot be expanded
        std::size_t bytes = 0;
        std::uint64_t lastUse = 0;
    };
    std::size_t m_capacity;
    std::size_t m_bytes;
    std::size_t m_keptBytes = 0;
    std::mutex m_mutex;
    std::map<std::pair<std::int64_t, std::string>, Entry> m_entries;
    std::uint64_t m_uses = 0;
};

/// The calendar service's HTTP side: the plug-in's protocol, publishing,
/// the calendar script, the RSS feed and the webcal subscription.
class Service
{
public:
    Service(Database& database, PublicAddresses addresses);

    /// Registers every route on the server. A route that reads a request body
    /// takes a content reader and declares its size with acceptBody; any
    /// other request with a body is refused before it is read.
    void install(HttpServer& server);

    /// The protocol's three form endpoints, callable without HTTP.
    PlistAnswer calendarList(const std::string& body);
    PlistAnswer account(const std::string& body);
    PlistAnswer calendar(const std::string& body);

private:
    enum class Auth { Ok, Unknown, Failed };
    Auth authenticate(const std::string& name, const std::string& digest, Account* account);
    /// Parses a form body and applies the checks every request shares; on
    /// failure `answer` holds the result to send.
    bool begin(const std::string& body, Params* params, Account* account, PlistAnswer* answer);

    /// The account named `owner` when the request's Basic credentials are its
    /// own; otherwise false with the 401 answer filled in. Costs the same
    /// whatever was given.
    bool checkOwner(const httplib::Request& request, const std::string& owner, Account* account,
                    httplib::Response& response);
    /// GET (no reader) or PUT of a published calendar; the credentials are
    /// checked before any of the body is read.
    void handlePublish(const httplib::Request& request, httplib::Response& response,
                       const httplib::ContentReader* reader);
    void handleScript(const httplib::Request& request, httplib::Response& response);
    void handleMonthData(const httplib::Request& request, httplib::Response& response);
    void handleAccountPage(const httplib::Request& request, httplib::Response& response);
    void handleRss(const httplib::Request& request, httplib::Response& response);
    void handleWebcal(const httplib::Request& request, httplib::Response& response);
    void handleRedirect(const httplib::Request& request, const std::string& body,
                        httplib::Response& response);
    void handleLostPassword(const httplib::Request& request, httplib::Response& response);

    /// The page and its calendar, or false with the response filled in.
    bool loadPage(const std::string& pageId, Page* page, std::shared_ptr<const Calendar>* calendar,
                  httplib::Response& response);

    Database& m_database;
    CalendarShelf m_calendars;
    PublicAddresses m_addresses;
};

/// Publishing: the calendar name of a file name ("Work.ics" -> "Work");
/// empty when the name is not acceptable.
std::string calendarNameOfFile(const std::string& fileName);

/// True when the request's Accept-Encoding allows gzip.
bool acceptsGzip(const std::string& acceptEncoding);

/// The page address to send the browser back to after navigation: `url` with
/// the navigation state in its query; empty when `url` is not http(s).
std::string redirectTarget(const std::string& url, int year, int month, const std::string& view,
                           const std::string& page);

} // namespace tw::refservice
