/*
 * Shows an account's owner what is stored for the account and carries out the deletions asked for
 * there. handlePage draws the tables, and each row's button is a small form carrying a token;
 * handleForm recomputes that token, deletes one item and redirects back to the page with a note of
 * what went. Both begin with the owner check, and the account it fills in decides whose data is
 * read or deleted. The action and field names written into the buttons must match those that
 * handleForm reads.
 */
#include "refservice/AccountPage.h"

#include "refservice/Crypto.h"
#include "refservice/FailureLog.h"
#include "refservice/Gzip.h"
#include "refservice/HtmlPage.h"
#include "refservice/Identifiers.h"
#include "refservice/OwnerCheck.h"
#include "refservice/Paths.h"
#include "refservice/Protocol.h"
#include "refservice/Text.h"
#include "refservice/TextAnswer.h"

#include <httplib.h>

#include <ctime>
#include <vector>

namespace tw::refservice {

// Nothing is stored for the token: it is computed when the page is drawn and again when a form
// arrives, and the two must agree. The fixed prefix ties the value to this use, so an HMAC made
// under the same key for another purpose does not fit here.
std::string accountFormToken(const Account& account)
{
    return hmacHex(account.secret.hash + account.secret.salt, "account page form:" + account.name);
}

namespace {

// Gives an empty text when the time cannot be converted, which leaves the table cell blank.
std::string utcTime(std::int64_t seconds)
{
    char text[32] = "";
    std::time_t when = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (gmtime_r(&when, &utc))
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &utc);
    return text;
}

/// A button that posts one deletion to the account page.
std::string deleteButton(const std::string& action, const std::string& field, const std::string& value,
                         const std::string& token, const std::string& label)
{
    // Only the token, value and label are escaped. The action and field go in as they are, so
    // callers must pass literals from the code, never stored or received text.
    return "<form method=\"post\" class=\"delete\"><input type=\"hidden\" name=\"token\" value=\"" +
           htmlEscape(token) + "\"><input type=\"hidden\" name=\"action\" value=\"" + action +
           "\"><input type=\"hidden\" name=\"" + field + "\" value=\"" + htmlEscape(value) +
           "\"><button type=\"submit\" aria-label=\"" + htmlEscape(label) + "\">Delete</button></form>";
}

} // namespace

void AccountPage::handlePage(const httplib::Request& request, httplib::Response& response)
{
    Account account;
    // The first group of the route's pattern names the account. When the check fails the handler
    // returns at once, leaving the response as checkOwner left it.
    if (!checkOwner(m_credentials, request, request.matches[1], &account, response))
        return;
    Result<std::vector<Database::CalendarSummary>> calendarsRead = m_database.calendarSummaries(account.id);
    // The pages are read only if the calendars were; otherwise the calendars' error is carried
    // over. The single check below therefore covers both reads, and both results may be
    // dereferenced after it.
    Result<std::vector<Database::PageSummary>> pagesRead =
        calendarsRead ? m_database.accountPages(account.id) : calendarsRead.error();
    if (!pagesRead) {
        logFailure(pagesRead.error());
        sendText(response, 500, "The account could not be read.");
        return;
    }
    const std::vector<Database::CalendarSummary>& calendars = *calendarsRead;
    const std::vector<Database::PageSummary>& pages = *pagesRead;
    const std::string token = accountFormToken(account);
    const std::string publish = m_addresses.publish(account.name);
    std::string body = "<h1>Account " + htmlEscape(account.name) + "</h1>";
    // The value comes from the address and is only compared, never printed, so an unknown one
    // simply shows no message.
    const std::string done = request.get_param_value("done");
    if (done == "page")
        body += "<p role=\"status\">The page was deleted.</p>";
    else if (done == "calendar")
        body += "<p role=\"status\">The calendar was deleted.</p>";
    body += "<p>Account identifier: <code>" + htmlEscape(account.publicId) +
            "</code><br>Publishing address: <code>" + htmlEscape(publish) + "</code></p><h2>Calendars</h2>";
    if (calendars.empty()) {
        body += "<p>No calendar is published yet. Send one with <code>curl -u " + htmlEscape(account.name) +
                " -T Work.ics " + htmlEscape(publish) + "</code>.</p>";
    } else {
        body += "<table><tr><th>Calendar</th><th>Published (UTC)</th><th>Size</th><th></th></tr>";
        // The link is encoded twice for two readers: percent-encoding for the address, then HTML
        // escaping for the attribute. Sizes round up to whole KiB, so 1 byte shows as 1 and 1025
        // bytes as 2: (1025 + 1023) / 1024.
        for (const auto& calendar : calendars)
            body += "<tr><td><a href=\"" + htmlEscape(publish + percentEncode(calendar.name + ".ics")) +
                    "\">" + htmlEscape(calendar.name) + "</a></td><td>" + utcTime(calendar.updated) +
                    "</td><td>" + std::to_string((calendar.bytes + 1023) / 1024) + " KiB</td><td>" +
                    deleteButton("deleteCalendar", "calendar", calendar.name, token,
                                 "Delete the calendar " + calendar.name) +
                    "</td></tr>";
        body += "</table><p>A deleted calendar's pages show an empty month until it is published again.</p>";
    }
    body += "<h2>Calendar pages</h2>";
    if (pages.empty()) {
        body += "<p>No calendar page has been uploaded yet: preview or export one from the site builder.</p>";
    } else {
        body += "<table><tr><th>Page</th><th>Address</th><th>Calendar</th><th>Last upload (UTC)</th>"
                "<th>Identifier</th><th></th></tr>";
        for (const auto& page : pages) {
            // The substitute also goes into the button's label, so that an untitled page's button
            // still has a full description.
            const std::string title = page.title.empty() ? std::string("(untitled)") : page.title;
            body += "<tr><td>" + htmlEscape(title) + "</td><td>" + htmlEscape(page.pageURL) + "</td><td>" +
                    htmlEscape(page.calendarName) + "</td><td>" + utcTime(page.updated) + "</td><td><code>" +
                    htmlEscape(page.publicId) + "</code></td><td>" +
                    deleteButton("deletePage", "page", page.publicId, token, "Delete the page " + title) +
                    "</td></tr>";
        }
        body += "</table><p>A deleted page's feeds end; the page is made again, with new feed addresses, at "
                "its next export.</p>";
    }
    body += "<p><a href=\"/help\">Help</a></p>";
    // The page carries the form token and the account's details, so no cache may keep a copy.
    response.set_header("Cache-Control", "no-store");
    sendCompressible(request, response, htmlPage("Account " + account.name, body),
                     "text/html; charset=utf-8");
}

void AccountPage::handleForm(const httplib::Request& request, const std::string& body,
                             httplib::Response& response)
{
    Account account;
    // Ownership is settled before the body is parsed, so a request without the right credentials
    // costs no form parsing and learns nothing about its form.
    if (!checkOwner(m_credentials, request, request.matches[1], &account, response))
        return;
    response.set_header("Cache-Control", "no-store");
    // A form from the page holds just a token, an action and one identifier or name, so these
    // bounds are far below what a settings upload might need.
    FormLimits limits;
    limits.maxBody = 16 * 1024;
    limits.maxValue = 4096;
    Params form;
    std::string error;
    if (!parseForm(body, true, limits, &form, &error)) {
        sendText(response, 400, "Malformed form: " + error + ".");
        return;
    }
    // The browser sends the credentials with any form posted here, from any
    // site: only the token of the account's own page proves it came from there.
    if (!sameText(text(form, "token"), accountFormToken(account))) {
        sendText(response, 403,
                 "The form has expired or did not come from the account page: reload the page.");
        return;
    }
    const std::string action = text(form, "action");
    // Declared outside the branches so that both deletions share the result checks below. A branch
    // that deletes nothing returns before reaching them.
    Result<void> deleted;
    if (action == "deletePage") {
        const std::string page = text(form, "page");
        // Page identifiers have a fixed form that can be checked before the database is asked.
        // Calendar names are only required not to be empty.
        if (!isPageId(page)) {
            sendText(response, 400, "Missing or malformed page.");
            return;
        }
        deleted = m_database.deletePage(account.id, page);
    } else if (action == "deleteCalendar") {
        const std::string calendar = text(form, "calendar");
        if (calendar.empty()) {
            sendText(response, 400, "Missing calendar.");
            return;
        }
        // The account's id comes from the owner check and not from the form, so a posted name is
        // looked up under the caller's own account.
        deleted = m_database.deleteCalendar(account.id, calendar);
    } else {
        sendText(response, 400, "Unknown action.");
        return;
    }
    // This must come before the general failure check: an item already deleted, say by a second
    // click, is an ordinary 404 and would otherwise be logged and answered as a 500.
    if (deleted.code() == ErrorCode::NotFound) {
        sendText(response, 404, "No such page or calendar in this account.");
        return;
    }
    if (!deleted) {
        logFailure(deleted.error());
        sendText(response, 500, "The deletion could not be stored.");
        return;
    }
    // Back to the page with a GET, so that reloading it posts nothing again.
    response.status = 303;
    // handlePage turns the done value into its message. Only the two known actions get this far,
    // so anything but deletePage means a calendar: for account ann the address ends in
    // ann/?done=calendar.
    response.set_header("Location", path::publish + account.name +
                                        "/?done=" + (action == "deletePage" ? "page" : "calendar"));
    response.set_content("Deleted.\n", "text/plain; charset=utf-8");
}

} // namespace tw::refservice
