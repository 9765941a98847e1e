#include "refservice/Service.h"

#include "refservice/Calendar.h"
#include "refservice/Feed.h"
#include "refservice/HttpServer.h"
#include "refservice/Protocol.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>

namespace tw::refservice {

namespace {

const char* const kXml = "application/xml";

void sendPlist(httplib::Response& response, const PlistAnswer& answer)
{
    response.status = 200;
    response.set_header("Cache-Control", "no-store");
    response.set_content(answer.toXml(), kXml);
}

void sendText(httplib::Response& response, int status, const std::string& message)
{
    response.status = status;
    response.set_content(message + "\n", "text/plain; charset=utf-8");
}

constexpr std::size_t kMaxFormBytes = 256 * 1024;
const char* const kPublishPattern = R"(/publish/([^/]+)/([^/]+))";

bool isPageId(const std::string& id)
{
    if (id.empty() || id.size() > 64)
        return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

bool isAccountName(const std::string& name)
{
    if (name.size() < 1 || name.size() > 64)
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

/// Decodes the "user:password" of an HTTP Basic authorization header.
bool basicCredentials(const httplib::Request& request, std::string* user, std::string* password)
{
    std::string header = request.get_header_value("Authorization");
    if (header.size() < 7 || lowerAscii(header.substr(0, 6)) != "basic ")
        return false;
    std::string encoded = header.substr(6);
    while (!encoded.empty() && encoded.front() == ' ')
        encoded.erase(encoded.begin());
    if (encoded.empty() || encoded.size() > 1024 || encoded.size() % 4 != 0)
        return false;
    std::string decoded(encoded.size() / 4 * 3, '\0');
    int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                 reinterpret_cast<const unsigned char*>(encoded.data()),
                                 static_cast<int>(encoded.size()));
    if (length < 0)
        return false;
    std::size_t padding = 0;
    if (encoded.ends_with("=="))
        padding = 2;
    else if (encoded.ends_with("="))
        padding = 1;
    decoded.resize(static_cast<std::size_t>(length) - padding);
    auto colon = decoded.find(':');
    if (colon == std::string::npos)
        return false;
    *user = decoded.substr(0, colon);
    *password = decoded.substr(colon + 1);
    return true;
}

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

std::string calendarNameOfFile(const std::string& fileName)
{
    if (fileName.size() < 5 || lowerAscii(fileName.substr(fileName.size() - 4)) != ".ics")
        return {};
    std::string name = fileName.substr(0, fileName.size() - 4);
    if (name.empty() || name.size() > 128 || !isValidUtf8(name) || name.front() == '.')
        return {};
    // U+FFFE and U+FFFF are no characters: no answer or feed could carry the name.
    if (name.find("\xef\xbf\xbe") != std::string::npos || name.find("\xef\xbf\xbf") != std::string::npos)
        return {};
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\')
            return {};
    return name;
}

std::string redirectTarget(const std::string& url, int year, int month, const std::string& view,
                           const std::string& page)
{
    if (!hasSafeScheme(url, false) || url.size() > 8192)
        return {};
    std::string base = url.substr(0, url.find('#'));
    std::string query;
    if (auto q = base.find('?'); q != std::string::npos) {
        query = base.substr(q + 1);
        base.resize(q);
    }
    // Keep the page's own query, dropping a previous navigation state.
    std::string kept;
    std::size_t start = 0;
    while (start <= query.size() && !query.empty()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        std::string pair = query.substr(start, end - start);
        std::string name = pair.substr(0, pair.find('='));
        if (!pair.empty() && name != "twYear" && name != "twMonth" && name != "twView" && name != "twPage")
            kept += (kept.empty() ? "" : "&") + pair;
        start = end + 1;
        if (end == query.size())
            break;
    }
    std::string state = "twYear=" + std::to_string(year) + "&twMonth=" + std::to_string(month) +
                        "&twView=" + percentEncode(view);
    if (!page.empty())
        state += "&twPage=" + percentEncode(page);
    return base + "?" + (kept.empty() ? "" : kept + "&") + state;
}

std::shared_ptr<const Calendar> CalendarShelf::get(Database& database, std::int64_t accountId,
                                                   const std::string& name, Found* found, std::string* error)
{
    std::int64_t revision = 0;
    Database::Outcome stored = database.calendarRevision(accountId, name, &revision, error);
    if (stored != Database::Outcome::Ok) {
        *found = stored == Database::Outcome::NotFound ? Found::NotPublished : Found::Failed;
        return nullptr;
    }
    const auto key = std::make_pair(accountId, name);
    {
        std::lock_guard lock(m_mutex);
        auto it = m_entries.find(key);
        if (it != m_entries.end() && it->second.revision == revision) {
            it->second.lastUse = ++m_uses;
            *found = it->second.calendar ? Found::Ok : Found::Unreadable;
            return it->second.calendar;
        }
    }
    std::string text;
    stored = database.calendarTextAndRevision(accountId, name, &text, &revision, error);
    if (stored != Database::Outcome::Ok) {
        *found = stored == Database::Outcome::NotFound ? Found::NotPublished : Found::Failed;
        return nullptr;
    }
    std::shared_ptr<const Calendar> calendar = Calendar::parse(text, error);
    *found = calendar ? Found::Ok : Found::Unreadable;
    std::lock_guard lock(m_mutex);
    Entry& entry = m_entries[key];
    if (entry.revision <= revision) {
        m_keptBytes -= entry.bytes;
        entry.revision = revision;
        entry.calendar = calendar;
        entry.bytes = calendar ? text.size() : 0;
        m_keptBytes += entry.bytes;
    }
    entry.lastUse = ++m_uses;
    // The least recently used go first; the one just asked for stays.
    while (m_entries.size() > 1 && (m_entries.size() > m_capacity || m_keptBytes > m_bytes)) {
        auto oldest = std::min_element(m_entries.begin(), m_entries.end(), [](const auto& a, const auto& b) {
            return a.second.lastUse < b.second.lastUse;
        });
        m_keptBytes -= oldest->second.bytes;
        m_entries.erase(oldest);
    }
    return calendar;
}

Service::Service(Database& database, PublicAddresses addresses)
    : m_database(database), m_addresses(std::move(addresses))
{
}

Service::Auth Service::authenticate(const std::string& name, const std::string& digest, Account* account)
{
    // Exactly one key derivation of a digest-shaped input, whether the name
    // exists and whatever the digest looks like, so that the time taken tells
    // nothing about either.
    static const StoredSecret unknown = [] {
        StoredSecret secret;
        std::string error;
        hashDigest(std::string(32, '0'), &secret, &error);
        return secret;
    }();
    static const std::string placeholder(32, '0');
    std::string error;
    const Database::Outcome found = m_database.findAccount(name, account, &error);
    if (found == Database::Outcome::Failed)
        std::fprintf(stderr, "tidewell-service: %s\n", error.c_str());
    const bool known = found == Database::Outcome::Ok;
    const bool wellFormed = isDigestText(digest);
    const bool matches = digestMatches(wellFormed ? digest : placeholder, known ? account->secret : unknown);
    if (found == Database::Outcome::Failed)
        return Auth::Failed;
    return known && wellFormed && matches ? Auth::Ok : Auth::Unknown;
}

bool Service::begin(const std::string& body, Params* params, Account* account, PlistAnswer* answer)
{
    std::string error;
    if (!parseForm(body, false, protocolFormLimits(), params, &error)) {
        *answer = PlistAnswer(result::invalidParameters);
        return false;
    }
    auto build = params->find("pluginBuildNumber");
    auto login = params->find("login");
    auto password = params->find("password");
    if (build == params->end() || login == params->end() || password == params->end()) {
        *answer = PlistAnswer(result::invalidParameters);
        return false;
    }
    if (build->second != kPluginBuildNumber) {
        *answer = PlistAnswer(result::badBuildNumber);
        return false;
    }
    switch (authenticate(login->second, password->second, account)) {
    case Auth::Ok:
        return true;
    case Auth::Unknown:
        *answer = PlistAnswer(result::invalidLogin);
        return false;
    case Auth::Failed:
        break;
    }
    *answer = PlistAnswer(result::serviceError);
    return false;
}

PlistAnswer Service::calendarList(const std::string& body)
{
    Params params;
    Account account;
    PlistAnswer answer(result::ok);
    if (!begin(body, &params, &account, &answer))
        return answer;
    std::vector<std::string> names;
    std::string error;
    if (m_database.calendarNames(account.id, &names, &error) != Database::Outcome::Ok) {
        std::fprintf(stderr, "tidewell-service: %s\n", error.c_str());
        return PlistAnswer(result::serviceError);
    }
    std::vector<std::vector<std::pair<std::string, std::string>>> items;
    for (const auto& name : names)
        items.push_back({{"filename", name + ".ics"}});
    answer.setArray("calendars", std::move(items));
    return answer;
}

PlistAnswer Service::account(const std::string& body)
{
    Params params;
    Account account;
    PlistAnswer answer(result::ok);
    if (!begin(body, &params, &account, &answer))
        return answer;
    if (text(params, "action") != "validate")
        return PlistAnswer(result::invalidParameters);
    answer.set("publishURL", m_addresses.publish(account.name));
    answer.set("accountID", account.publicId);
    return answer;
}

PlistAnswer Service::calendar(const std::string& body)
{
    Params params;
    Account account;
    PlistAnswer answer(result::ok);
    if (!begin(body, &params, &account, &answer))
        return answer;
    std::string action = text(params, "action");
    if (action != "create" && action != "update")
        return PlistAnswer(result::invalidParameters);
    Params settings;
    std::string error;
    if (!params.count("pageID") || !validatePageSettings(params, &settings, &error))
        return PlistAnswer(result::invalidParameters);

    std::string pageId = text(params, "pageID");
    Database::Outcome stored;
    if (action == "create") {
        stored = m_database.createPage(account.id, settings, &pageId, &error);
    } else {
        if (!isPageId(pageId))
            return PlistAnswer(result::invalidParameters);
        stored = m_database.updatePage(account.id, pageId, settings, &error);
        if (stored == Database::Outcome::NotFound)
            return PlistAnswer(result::invalidParameters);
    }
    if (stored != Database::Outcome::Ok) {
        std::fprintf(stderr, "tidewell-service: %s\n", error.c_str());
        return PlistAnswer(result::serviceError);
    }
    answer.set("accountID", account.publicId);
    answer.set("pageID", pageId);
    answer.set("visitURL", m_addresses.visit(pageId));
    if (isOn(settings, "rssActive"))
        answer.set("rssURL", m_addresses.rss(pageId));
    return answer;
}

void Service::install(HttpServer& server)
{
    // A form's answer to an oversized body is the protocol's "invalid
    // parameters", so those routes read up to their limit and answer themselves.
    auto form = [](std::function<PlistAnswer(const std::string&)> handle) {
        return [handle](const httplib::Request&, httplib::Response& response,
                        const httplib::ContentReader& reader) {
            std::string body;
            if (readBody(reader, kMaxFormBytes, &body) != BodyRead::Complete)
                body.assign(kMaxFormBytes + 1, '\0');
            sendPlist(response, handle(body));
        };
    };
    for (const char* endpoint : {path::calendarList, path::account, path::calendar})
        server.acceptBody("POST", endpoint, kMaxFormBytes, Oversize::RouteAnswers);
    server.Post(path::calendarList, form([this](const std::string& body) { return calendarList(body); }));
    server.Post(path::account, form([this](const std::string& body) { return account(body); }));
    server.Post(path::calendar, form([this](const std::string& body) { return calendar(body); }));
    server.acceptBody("PUT", kPublishPattern, kMaxCalendarBytes);
    server.Put(kPublishPattern,
               [this](const httplib::Request& request, httplib::Response& response,
                      const httplib::ContentReader& reader) { handlePublish(request, response, &reader); });
    server.Get(kPublishPattern, [this](const httplib::Request& request, httplib::Response& response) {
        handlePublish(request, response, nullptr);
    });
    server.Get(path::script, [this](const httplib::Request& request, httplib::Response& response) {
        handleScript(request, response);
    });
    server.Get(path::rss, [this](const httplib::Request& request, httplib::Response& response) {
        handleRss(request, response);
    });
    server.Get(R"(/webcal/([0-9a-f]+)\.ics)",
               [this](const httplib::Request& request, httplib::Response& response) {
                   handleWebcal(request, response);
               });
    server.acceptBody("POST", path::redirect, kMaxFormBytes);
    server.Post(path::redirect, [this](const httplib::Request& request, httplib::Response& response,
                                       const httplib::ContentReader& reader) {
        std::string body;
        if (readBody(reader, kMaxFormBytes, &body) != BodyRead::Complete) {
            sendText(response, 413, "Navigation request too large.");
            return;
        }
        handleRedirect(request, body, response);
    });
    server.Get(path::lostPassword, [this](const httplib::Request& request, httplib::Response& response) {
        handleLostPassword(request, response);
    });
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tidewell calendar service"
            "</title></head><body><h1>Tidewell calendar service</h1><p>This service keeps "
            "calendars and draws them on calendar pages.</p></body></html>\n",
            "text/html; charset=utf-8");
    });
}

bool Service::checkOwner(const httplib::Request& request, const std::string& owner, Account* account,
                         httplib::Response& response)
{
    std::string user, password;
    const bool given = basicCredentials(request, &user, &password);
    // A name of the wrong form or for another folder is checked as an unknown
    // one, so that every check given credentials costs one key derivation.
    const bool addressed = given && user == owner && isAccountName(user);
    if (given &&
        authenticate(addressed ? user : std::string(), credentialDigest(user, password), account) ==
            Auth::Ok &&
        addressed)
        return true;
    response.set_header("WWW-Authenticate", "Basic realm=\"Tidewell\", charset=\"UTF-8\"");
    response.set_header("Cache-Control", "no-store");
    sendText(response, 401, "Authentication required.");
    return false;
}

void Service::handlePublish(const httplib::Request& request, httplib::Response& response,
                            const httplib::ContentReader* reader)
{
    const std::string owner = request.matches[1];
    const std::string file = request.matches[2];
    Account account;
    if (!checkOwner(request, owner, &account, response))
        return;
    std::string name = calendarNameOfFile(file);
    if (name.empty()) {
        sendText(response, 400, "The file name must be a calendar name followed by \".ics\".");
        return;
    }
    std::string error;
    std::string existing;
    Database::Outcome found = m_database.calendarText(account.id, name, &existing, &error);
    if (found == Database::Outcome::Failed) {
        sendText(response, 500, "The calendar could not be read.");
        return;
    }
    if (!reader) {
        if (found == Database::Outcome::NotFound) {
            sendText(response, 404, "No such calendar.");
            return;
        }
        response.set_content(existing, "text/calendar; charset=utf-8");
        return;
    }
    std::string ics;
    switch (readBody(*reader, kMaxCalendarBytes, &ics)) {
    case BodyRead::Complete:
        break;
    case BodyRead::TooLarge:
        sendText(response, 413, "The calendar is too large.");
        return;
    case BodyRead::Broken:
        sendText(response, 400, "The calendar did not arrive whole.");
        return;
    }
    if (!isValidUtf8(ics)) {
        sendText(response, 400, "Malformed calendar: the text is not UTF-8.");
        return;
    }
    if (!Calendar::parse(ics, &error)) {
        sendText(response, 400, "Malformed calendar: " + error);
        return;
    }
    if (m_database.putCalendar(account.id, name, ics, &error) != Database::Outcome::Ok) {
        std::fprintf(stderr, "tidewell-service: %s\n", error.c_str());
        sendText(response, 500, "The calendar could not be stored.");
        return;
    }
    response.status = found == Database::Outcome::NotFound ? 201 : 204;
}

bool Service::loadPage(const std::string& pageId, Page* page, std::shared_ptr<const Calendar>* calendar,
                       httplib::Response& response)
{
    std::string error;
    if (!isPageId(pageId)) {
        sendText(response, 400, "Missing or malformed page.");
        return false;
    }
    Database::Outcome found = m_database.findPage(pageId, page, &error);
    if (found == Database::Outcome::NotFound) {
        sendText(response, 404, "No such page.");
        return false;
    }
    if (found != Database::Outcome::Ok) {
        std::fprintf(stderr, "tidewell-service: %s\n", error.c_str());
        sendText(response, 500, "The page could not be read.");
        return false;
    }
    CalendarShelf::Found shelved = CalendarShelf::Found::Ok;
    *calendar =
        m_calendars.get(m_database, page->accountId, text(page->settings, "calendarName"), &shelved, &error);
    if (shelved == CalendarShelf::Found::Failed) {
        std::fprintf(stderr, "tidewell-service: %s\n", error.c_str());
        sendText(response, 500, "The calendar could not be read.");
        return false;
    }
    if (shelved == CalendarShelf::Found::Unreadable && !error.empty())
        std::fprintf(stderr, "tidewell-service: stored calendar cannot be expanded: %s\n", error.c_str());
    return true;
}

void Service::handleScript(const httplib::Request& request, httplib::Response& response)
{
    Page page;
    std::shared_ptr<const Calendar> calendar;
    if (!loadPage(request.get_param_value("page"), &page, &calendar, response))
        return;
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
    response.set_header("Cache-Control", "no-cache");
    response.set_content(calendarScript(page, calendar.get(), wanted, m_addresses, std::time(nullptr)),
                         "application/javascript; charset=utf-8");
}

void Service::handleRss(const httplib::Request& request, httplib::Response& response)
{
    Page page;
    std::shared_ptr<const Calendar> calendar;
    if (!loadPage(request.get_param_value("page"), &page, &calendar, response))
        return;
    if (!isOn(page.settings, "rssActive")) {
        sendText(response, 404, "This page has no feed.");
        return;
    }
    response.set_content(rssFeed(page, calendar.get(), m_addresses, std::time(nullptr)),
                         "application/rss+xml; charset=utf-8");
}

void Service::handleWebcal(const httplib::Request& request, httplib::Response& response)
{
    Page page;
    std::shared_ptr<const Calendar> calendar;
    if (!loadPage(request.matches[1], &page, &calendar, response))
        return;
    if (!isOn(page.settings, "webcalActive")) {
        sendText(response, 404, "This page has no subscription.");
        return;
    }
    if (!calendar) {
        sendText(response, 404, "The page's calendar is not published.");
        return;
    }
    // Written out again rather than sent as stored, so that only text that
    // iCalendar readers (and XML-based ones) can carry reaches subscribers.
    const std::string title = text(page.settings, "defaultEventTitle");
    const std::string ics =
        calendar->subscriptionText(isOn(page.settings, "hideEventTitle") ? &title : nullptr);
    if (ics.empty()) {
        sendText(response, 500, "The calendar could not be written.");
        return;
    }
    response.set_content(ics, "text/calendar; charset=utf-8");
}

void Service::handleRedirect(const httplib::Request&, const std::string& body, httplib::Response& response)
{
    FormLimits limits;
    limits.maxBody = 32 * 1024;
    limits.maxValue = 8192;
    Params form;
    std::string error;
    if (!parseForm(body, true, limits, &form, &error)) {
        sendText(response, 400, "Malformed navigation request: " + error + ".");
        return;
    }
    auto year = parseInteger(text(form, "year"), 1, 9999);
    auto month = parseInteger(text(form, "month"), 1, 12);
    std::string view = text(form, "view");
    std::string page = text(form, "page");
    if (!year || !month || (view != "monthCalendarView" && view != "monthListView") ||
        (!page.empty() && !isPageId(page))) {
        sendText(response, 400, "Malformed navigation request.");
        return;
    }
    std::string target =
        redirectTarget(text(form, "url"), static_cast<int>(*year), static_cast<int>(*month), view, page);
    if (target.empty()) {
        sendText(response, 400, "The page address must be an http or https address.");
        return;
    }
    response.status = 303;
    response.set_header("Location", target);
    response.set_header("Cache-Control", "no-store");
    response.set_content(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Calendar</title></head><body>"
        "<p><a href=\"" +
            htmlEscape(target) + "\">Back to the calendar</a></p></body></html>\n",
        "text/html; charset=utf-8");
}

void Service::handleLostPassword(const httplib::Request& request, httplib::Response& response)
{
    std::string id = request.get_param_value("id").substr(0, 64);
    std::string lang = request.get_param_value("lang").substr(0, 8);
    std::string page = "<!DOCTYPE html><html lang=\"" + htmlEscape(lang.empty() ? "en" : lang) +
                       "\"><head><meta charset=\"utf-8\"><title>Lost password</title></head><body>"
                       "<h1>Lost password</h1>"
                       "<p>This service never stores your password, so it cannot send it to you.</p>"
                       "<p>Ask the administrator of this service to set a new one with "
                       "<code>tidewell-service passwd NAME</code>, then enter it in the calendar page's "
                       "account settings and validate the account again.</p>";
    if (!id.empty())
        page += "<p>Your account identifier: <code>" + htmlEscape(id) + "</code></p>";
    page += "</body></html>\n";
    response.set_content(page, "text/html; charset=utf-8");
}

} // namespace tw::refservice
