#pragma once

#include "refservice/AnswerCache.h"
#include "refservice/CredentialCheck.h"
#include "refservice/CredentialThrottle.h"
#include "refservice/Database.h"
#include "refservice/Paths.h"
#include "refservice/Plist.h"
#include "refservice/Script.h"

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace httplib {
class ContentReader;
struct Request;
struct Response;
} // namespace httplib

namespace tw::refservice {

class HttpServer;
struct Route;

/// The largest calendar a publishing request may carry.
inline constexpr std::size_t kMaxCalendarBytes = 4 * 1024 * 1024;
/// The largest file of one event (a series with its changed instances) sent to a visitor.
inline constexpr std::size_t kMaxEventFileBytes = 1024 * 1024;

class Calendar;

/// Parsed calendars by account and name, each kept for the revision it was
/// parsed from, so that pages parse a calendar once per publication and its
/// kept expansions serve every request until the next one. Parsing runs
/// outside the shelf's lock: a large calendar never holds up another's page.
class CalendarShelf
{
public:
    enum class Found { Ok, NotPublished, Unreadable, Failed };
    /// Keeps at most `capacity` calendars holding at most `bytes` in all
    /// (Calendar::heldBytes: parsed, many times their text, and what they
    /// have kept for visitors since). Visits are answered from kept answers
    /// (AnswerCache), which hold far more pages in less room: the shelf
    /// serves the parses that make them, its room a part of the service's.
    explicit CalendarShelf(std::size_t capacity = 256, std::size_t bytes = 16 * 1024 * 1024)
        : m_capacity(capacity), m_bytes(bytes)
    {
    }
    std::shared_ptr<const Calendar> get(Database& database, std::int64_t accountId, const std::string& name,
                                        Found* found, std::string* error);

    /// A revision just published, parsed by its publisher: it replaces an
    /// older one kept for visitors, whose memory goes at once instead of
    /// when the next visitor parses the new text beside it. A calendar no
    /// visitor has asked for is not kept.
    void replace(std::int64_t accountId, const std::string& name, std::int64_t revision,
                 std::shared_ptr<const Calendar> calendar);

    /// What the kept calendars hold (Calendar::heldBytes), and how many there are.
    std::size_t heldBytes();
    std::size_t size();

private:
    struct Entry
    {
        std::int64_t revision = 0;
        std::shared_ptr<const Calendar> calendar; // null: the stored text cannot be expanded
        std::uint64_t lastUse = 0;
    };
    using Key = std::pair<std::int64_t, std::string>;
    /// Puts `calendar` under `key` unless a later revision is there, then
    /// drops the least recently used past the bounds; m_mutex held. What it
    /// lets go goes to `dropped`, for the caller to free after the lock:
    /// freeing a large calendar takes a while.
    void place(const Key& key, std::int64_t revision, std::shared_ptr<const Calendar> calendar,
               std::vector<std::shared_ptr<const Calendar>>* dropped);
    std::size_t heldBytesLocked() const;

    std::size_t m_capacity;
    std::size_t m_bytes;
    std::mutex m_mutex;
    std::map<Key, Entry> m_entries;
    std::uint64_t m_uses = 0;
    /// Calendars being parsed, by account, name and revision: visitors who
    /// arrive meanwhile wait for that parse instead of starting their own.
    struct Parse
    {
        std::shared_ptr<const Calendar> calendar;
        std::string error;
    };
    std::map<std::tuple<std::int64_t, std::string, std::int64_t>, std::shared_future<Parse>> m_parsing;
};

/// The calendar service's HTTP side: the plug-in's protocol, publishing,
/// the calendar script, the RSS feed and the webcal subscription.
class Service
{
public:
    Service(Database& database, PublicAddresses addresses, CredentialThrottle::Rules throttle = {});

    /// Every route of the service, in the order in which they are tried. A
    /// route that reads a request body takes a content reader and declares
    /// its size; any other request with a body is refused before it is read.
    std::vector<Route> routes();
    /// Registers every route on the server.
    void install(HttpServer& server);

    /// Who sends a request, for the credential throttle; `retryAfter` tells
    /// a caller that was refused without a check how long to wait.
    struct Caller
    {
        std::string address;
        std::chrono::seconds retryAfter{0};
    };

    /// The protocol's three form endpoints, callable without HTTP.
    PlistAnswer calendarList(const std::string& body, Caller* caller = nullptr);
    PlistAnswer account(const std::string& body, Caller* caller = nullptr);
    PlistAnswer calendar(const std::string& body, Caller* caller = nullptr);

private:
    enum class Auth { Ok, Unknown, Failed, Throttled };
    Auth authenticate(const std::string& name, const std::string& digest, Account* account, Caller* caller);
    /// Parses a form body and applies the checks every request shares; on
    /// failure `answer` holds the result to send.
    bool begin(const std::string& body, Params* params, Account* account, PlistAnswer* answer,
               Caller* caller);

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
    void handleCode(const httplib::Request& request, httplib::Response& response);
    void handleMonthData(const httplib::Request& request, httplib::Response& response);
    void handleAccountPage(const httplib::Request& request, httplib::Response& response);
    /// The account page's forms: deleting a page or a calendar, behind the
    /// credentials and the form's token.
    void handleAccountForm(const httplib::Request& request, const std::string& body,
                           httplib::Response& response);
    void handleRss(const httplib::Request& request, httplib::Response& response);
    void handleWebcal(const httplib::Request& request, httplib::Response& response);
    void handleEventFile(const httplib::Request& request, httplib::Response& response);
    void handleRedirect(const httplib::Request& request, const std::string& body,
                        httplib::Response& response);
    void handleLostPassword(const httplib::Request& request, httplib::Response& response);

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
    CredentialCheck m_credentials;
    CalendarShelf m_calendars;
    AnswerCache m_answers;
    PublicAddresses m_addresses;
    /// The drawing code, compressed and tagged once.
    std::shared_ptr<const KeptAnswer> m_code;
};

/// Publishing: the calendar name of a file name ("Work.ics" -> "Work");
/// empty when the name is not acceptable.
std::string calendarNameOfFile(const std::string& fileName);

/// The token the account page's forms carry: made from the account's stored
/// secret, so it changes with the password and no other site can know it.
std::string accountFormToken(const Account& account);

/// True when the request's Accept-Encoding allows gzip.
bool acceptsGzip(const std::string& acceptEncoding);

/// True when `url` is on the site of `site` (a page's address or its site's
/// base): the same scheme and host and a path inside its folder.
bool isOnSite(const std::string& url, const std::string& site);

/// The page address to send the browser back to after navigation: `url` with
/// the navigation state in its query; empty when `url` is not http(s).
std::string redirectTarget(const std::string& url, int year, int month, const std::string& view,
                           const std::string& page);

} // namespace tw::refservice
