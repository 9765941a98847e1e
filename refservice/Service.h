#pragma once

#include "refservice/Database.h"
#include "refservice/Plist.h"
#include "refservice/Script.h"

#include <memory>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace tw::refservice {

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

/// Upper bounds of what a request may carry.
inline constexpr std::size_t kMaxCalendarBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxRequestBytes = 8 * 1024 * 1024;

/// The calendar service's HTTP side: the plug-in's protocol, publishing,
/// the calendar script, the RSS feed and the webcal subscription.
class Service
{
public:
    Service(Database& database, PublicAddresses addresses);

    /// Registers every route on the server.
    void install(httplib::Server& server);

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

    void handlePublish(const httplib::Request& request, httplib::Response& response);
    void handleScript(const httplib::Request& request, httplib::Response& response);
    void handleMonthData(const httplib::Request& request, httplib::Response& response);
    void handleAccountPage(const httplib::Request& request, httplib::Response& response);
    /// The account named `owner` when the request's Basic credentials are its
    /// own; otherwise false with the 401 answer filled in.
    bool checkOwner(const httplib::Request& request, const std::string& owner, Account* account,
                    httplib::Response& response);
    void handleRss(const httplib::Request& request, httplib::Response& response);
    void handleWebcal(const httplib::Request& request, httplib::Response& response);
    void handleRedirect(const httplib::Request& request, const std::string& body,
                        httplib::Response& response);
    void handleLostPassword(const httplib::Request& request, httplib::Response& response);

    /// The page and its calendar, or false with the response filled in.
    bool loadPage(const std::string& pageId, Page* page, std::unique_ptr<Calendar>* calendar,
                  httplib::Response& response);

    Database& m_database;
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
