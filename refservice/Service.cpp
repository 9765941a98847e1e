#include "refservice/Service.h"

#include "refservice/HelpPages.h"
#include "refservice/HttpServer.h"
#include "refservice/Navigation.h"
#include "refservice/Routes.h"
#include "refservice/TextAnswer.h"

#include <httplib.h>

#include <functional>
#include <utility>

namespace tw::refservice {

namespace {

const char* const kXml = "application/xml";

void sendPlist(httplib::Response& response, const PlistAnswer& answer)
{
    response.status = 200;
    response.set_header("Cache-Control", "no-store");
    response.set_content(answer.toXml(), kXml);
}

} // namespace

Service::Service(Database& database, PublicAddresses addresses, CredentialThrottle::Rules throttle)
    : m_database(database), m_credentials(database, throttle), m_addresses(std::move(addresses)),
      m_protocol(m_database, m_credentials, m_addresses),
      m_publishing(m_database, m_credentials, m_calendars),
      m_accountPage(m_database, m_credentials, m_addresses), m_visitors(m_database, m_calendars, m_addresses)
{
}

PlistAnswer Service::calendarList(const std::string& body, Caller* caller)
{
    return m_protocol.calendarList(body, caller);
}

PlistAnswer Service::account(const std::string& body, Caller* caller)
{
    return m_protocol.account(body, caller);
}

PlistAnswer Service::calendar(const std::string& body, Caller* caller)
{
    return m_protocol.calendar(body, caller);
}

std::vector<Route> Service::routes()
{
    // A form's answer to an oversized body is the protocol's "invalid
    // parameters", so those routes read up to their limit and answer themselves.
    auto form = [](const std::function<PlistAnswer(const std::string&, Caller*)>& handle) {
        return [handle](const httplib::Request& request, httplib::Response& response,
                        const httplib::ContentReader& reader) {
            std::string body;
            if (readBody(reader, kMaxFormBytes, &body) != BodyRead::Complete)
                body.assign(kMaxFormBytes + 1, '\0');
            Caller caller{request.remote_addr};
            PlistAnswer answer = handle(body, &caller);
            // A caller refused without a check gets the protocol's "invalid
            // login", which the plug-in shows, and how long to wait.
            if (caller.retryAfter.count() > 0)
                response.set_header("Retry-After", std::to_string(caller.retryAfter.count()));
            sendPlist(response, answer);
        };
    };
    const std::string publishPattern = std::string(path::publish) + R"(([^/]+)/([^/]+))";
    const std::string accountPagePattern = std::string(path::publish) + R"(([^/]+)/?)";
    return {
        {.method = "POST",
         .pattern = path::calendarList,
         .bodyLimit = kMaxFormBytes,
         .oversize = Oversize::RouteAnswers,
         .bodyHandler =
             form([this](const std::string& body, Caller* caller) { return calendarList(body, caller); })},
        {.method = "POST",
         .pattern = path::account,
         .bodyLimit = kMaxFormBytes,
         .oversize = Oversize::RouteAnswers,
         .bodyHandler =
             form([this](const std::string& body, Caller* caller) { return account(body, caller); })},
        {.method = "POST",
         .pattern = path::calendar,
         .bodyLimit = kMaxFormBytes,
         .oversize = Oversize::RouteAnswers,
         .bodyHandler =
             form([this](const std::string& body, Caller* caller) { return calendar(body, caller); })},
        {.method = "PUT",
         .pattern = publishPattern,
         .bodyLimit = kMaxCalendarBytes,
         .bodyHandler =
             [this](const httplib::Request& request, httplib::Response& response,
                    const httplib::ContentReader& reader) {
                 m_publishing.handle(request, response, &reader);
             }},
        // Every GET route's pattern is tried in turn for each request: the
        // visitors' answers, by far the most asked for, come first.
        {.method = "GET",
         .pattern = path::script,
         .handler = [this](const httplib::Request& request,
                           httplib::Response& response) { m_visitors.handleScript(request, response); }},
        {.method = "GET",
         .pattern = std::string(path::code) + R"(([0-9a-f]+)\.js)",
         .handler = [this](const httplib::Request& request,
                           httplib::Response& response) { m_visitors.handleCode(request, response); }},
        {.method = "GET",
         .pattern = path::monthData,
         .handler = [this](const httplib::Request& request,
                           httplib::Response& response) { m_visitors.handleMonthData(request, response); }},
        {.method = "GET",
         .pattern = path::rss,
         .handler = [this](const httplib::Request& request,
                           httplib::Response& response) { m_visitors.handleRss(request, response); }},
        {.method = "GET",
         .pattern = std::string(path::webcal) + R"(([0-9a-f]+)\.ics)",
         .handler = [this](const httplib::Request& request,
                           httplib::Response& response) { m_visitors.handleWebcal(request, response); }},
        {.method = "GET",
         .pattern =
             std::string(path::eventFiles) + R"(([0-9a-f]+)/(.+?)(?:/([0-9]{8}(?:T[0-9]{6}Z?)?))?\.ics)",
         .handler = [this](const httplib::Request& request,
                           httplib::Response& response) { m_visitors.handleEventFile(request, response); }},
        {.method = "GET",
         .pattern = publishPattern,
         .handler = [this](const httplib::Request& request,
                           httplib::Response& response) { m_publishing.handle(request, response, nullptr); }},
        {.method = "GET",
         .pattern = accountPagePattern,
         .handler = [this](const httplib::Request& request,
                           httplib::Response& response) { m_accountPage.handlePage(request, response); }},
        {.method = "POST",
         .pattern = accountPagePattern,
         .bodyLimit = kMaxFormBytes,
         .bodyHandler =
             [this](const httplib::Request& request, httplib::Response& response,
                    const httplib::ContentReader& reader) {
                 std::string body;
                 if (readBody(reader, kMaxFormBytes, &body) != BodyRead::Complete) {
                     sendText(response, 413, "Form too large.");
                     return;
                 }
                 m_accountPage.handleForm(request, body, response);
             }},
        {.method = "GET", .pattern = path::help, .handler = sendHelp},
        {.method = "GET", .pattern = path::helpCss, .handler = sendHelpCss},
        {.method = "POST",
         .pattern = path::redirect,
         .bodyLimit = kMaxFormBytes,
         .bodyHandler =
             [this](const httplib::Request&, httplib::Response& response,
                    const httplib::ContentReader& reader) {
                 std::string body;
                 if (readBody(reader, kMaxFormBytes, &body) != BodyRead::Complete) {
                     sendText(response, 413, "Navigation request too large.");
                     return;
                 }
                 handleRedirect(m_database, body, response);
             }},
        {.method = "GET", .pattern = path::lostPassword, .handler = sendLostPassword},
        {.method = "GET", .pattern = path::home, .handler = sendHome},
    };
}

void Service::install(HttpServer& server)
{
    installRoutes(server, routes());
}

} // namespace tw::refservice
