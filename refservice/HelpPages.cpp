/*
 * Answers requests for the service's own pages from text compiled into the program. The home page
 * goes out as stored, the two help pages are bodies that htmlPage wraps, and the lost password
 * page is put together for each request from its query parameters.
 */
#include "refservice/HelpPages.h"

#include "refservice/Gzip.h"
#include "refservice/HtmlPage.h"
#include "refservice/Text.h"

#include <httplib.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace tw::refservice {

// The pages' web files (web/), compiled in.
extern const char kHomePage[];
extern const std::size_t kHomePageSize;
extern const char kHelpPage[];
extern const std::size_t kHelpPageSize;
extern const char kHelpCssPage[];
extern const std::size_t kHelpCssPageSize;

namespace {

/// A page's body as its web file holds it, without the file's last line end.
std::string bodyOf(const char* bytes, std::size_t size)
{
    std::string_view body(bytes, size);
    // Drops one line end at most; htmlPage puts its closing tags directly after the body.
    if (body.ends_with('\n'))
        body.remove_suffix(1);
    return std::string(body);
}

} // namespace

void sendHome(const httplib::Request&, httplib::Response& response)
{
    response.set_content(kHomePage, kHomePageSize, "text/html; charset=utf-8");
}

void sendHelp(const httplib::Request& request, httplib::Response& response)
{
    // As the type starts with "text/", sendCompressible adds the Vary header and leaves the
    // packing to the HTTP library.
    sendCompressible(request, response, htmlPage("Calendar pages: help", bodyOf(kHelpPage, kHelpPageSize)),
                     "text/html; charset=utf-8");
}

void sendHelpCss(const httplib::Request& request, httplib::Response& response)
{
    sendCompressible(request, response,
                     htmlPage("Styling the calendar", bodyOf(kHelpCssPage, kHelpCssPageSize)),
                     "text/html; charset=utf-8");
}

void sendLostPassword(const httplib::Request& request, httplib::Response& response)
{
    // Both values come from the query, so they are cut to a length first and escaped where they
    // are inserted. Cutting after escaping could split an entity such as "&amp;". The identifier
    // is only shown back, not looked up.
    std::string id = request.get_param_value("id").substr(0, 64);
    std::string lang = request.get_param_value("lang").substr(0, 8);
    // A missing or empty language falls back to "en".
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
