#include "refservice/HelpPages.h"

#include "refservice/Gzip.h"
#include "refservice/HtmlPage.h"
#include "refservice/Text.h"

#include <httplib.h>

#include <string>

namespace tw::refservice {

namespace {

const char* const kHelp =
    "<h1>Calendar pages: help</h1>"
    "<p>A calendar page shows one of your calendars on your site. The page's settings are kept by this "
    "service; each time you preview or export the page, the plug-in uploads them, and the calendar is drawn "
    "in the visitor's browser by a script of this service.</p>"
    "<h2>Account</h2>"
    "<p>Enter your account name and password in the page's account settings and validate the account. The "
    "validation shows your publishing address; your own account page is at that address too, behind your "
    "account's password, and lists your calendars and calendar pages.</p>"
    "<h2>Publishing a calendar</h2>"
    "<p>Send the calendar's iCalendar file to your publishing address with an HTTP <code>PUT</code>, for "
    "example <code>curl -u NAME -T Work.ics http://this-service/publish/NAME/</code>, or ask the "
    "administrator to run <code>tidewell-service publish NAME Work.ics</code>. The file's name without "
    "<code>.ics</code> is the calendar's name in the page's calendar menu. Publish again to update it: "
    "visitors see the change at their next visit.</p>"
    "<h2>What visitors see</h2>"
    "<p>The month calendar and the month list, as the page allows; arrows move between months without "
    "leaving the page, and the address follows, so that the browser's Back button, reloading and bookmarks "
    "keep the month. On a phone the calendar keeps its seven columns with compact days: tap a day to see "
    "its events. The times are those of the calendar's own time zone (the one its file names, otherwise the "
    "zone of the computer the page was exported on), which the calendar names; visitors elsewhere can show "
    "them in their own zone, and the address keeps that choice. The keyboard moves through the days with the "
    "arrow keys, Home and End, and "
    "between months with Page Up and Page Down; Enter opens a day's events and Escape closes them. Colours "
    "drawn on or in the page's accent colour are chosen for legible contrast whatever "
    "the accent.</p>"
    "<h2>Feeds</h2>"
    "<p>When the page has an RSS feed or a webcal subscription, their links appear under the calendar.</p>"
    "<p>To change how the calendar looks with your own style rules, see "
    "<a href=\"/help/css\">the calendar's style classes</a>.</p>";

const char* const kHelpCss =
    "<h1>Styling the calendar</h1>"
    "<p>The page's own style rules (the stylesheet field of the page's settings) are added after the "
    "calendar's stylesheet, so they take precedence. Write <code>%spotColor%</code> for the page's accent "
    "colour. The calendar is drawn inside <code>.tidewell</code>; these classes name its parts:</p>"
    "<table><tr><th>Class</th><th>Part</th></tr>"
    "<tr><td><code>.twHeader</code></td><td>month title, arrows and view buttons</td></tr>"
    "<tr><td><code>.twTitle</code></td><td>the month's heading</td></tr>"
    "<tr><td><code>.twPrev</code>, <code>.twNext</code></td><td>previous and next month</td></tr>"
    "<tr><td><code>.twView</code>, <code>.twCurrent</code></td><td>view buttons, the current one</td></tr>"
    "<tr><td><code>table.twMonth</code></td><td>the month grid</td></tr>"
    "<tr><td><code>td.twDay</code>, <code>.twToday</code>, <code>.twBusy</code>, <code>.twOutside</code></td>"
    "<td>a day, today, a day with events, a cell outside the month</td></tr>"
    "<tr><td><code>.twDayNumber</code>, <code>.twCount</code></td><td>a day's number, its event count on "
    "phones</td></tr>"
    "<tr><td><code>.twWeekNumber</code></td><td>week numbers</td></tr>"
    "<tr><td><code>li.twEvent</code>, <code>.twTime</code>, <code>.twEventTitle</code></td><td>an event, its "
    "time, its title</td></tr>"
    "<tr><td><code>.twDayPanel</code></td><td>a day's events opened from the grid</td></tr>"
    "<tr><td><code>table.twList</code>, <code>.twListDate</code></td><td>the month list and its "
    "dates</td></tr>"
    "<tr><td><code>.twMiniBox</code>, <code>table.twMini</code>, <code>.twMiniDay</code></td><td>the mini "
    "calendar and its days</td></tr>"
    "<tr><td><code>.twZone</code>, <code>.twZoneSwitch</code></td><td>the zone the times are in, the "
    "visitor's switch to their own</td></tr>"
    "<tr><td><code>.twLinks</code>, <code>.twRss</code>, <code>.twWebcal</code></td><td>feed and "
    "subscription links</td></tr></table>"
    "<p>The calendar sets <code>--tw-spot</code> (the accent), <code>--tw-spot-text</code> (the accent "
    "darkened or lightened for text on the page), <code>--tw-spot-control</code> (likewise, for the "
    "outlines of buttons), <code>--tw-on-spot</code> (text on the accent) and <code>--tw-muted</code> "
    "(secondary text) on <code>.tidewell</code>.</p><p><a href=\"/help\">Back to the help</a></p>";

} // namespace

void sendHome(const httplib::Request&, httplib::Response& response)
{
    response.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tidewell calendar service"
                         "</title></head><body><h1>Tidewell calendar service</h1><p>This service keeps "
                         "calendars and draws them on calendar pages.</p></body></html>\n",
                         "text/html; charset=utf-8");
}

void sendHelp(const httplib::Request& request, httplib::Response& response)
{
    sendCompressible(request, response, htmlPage("Calendar pages: help", kHelp), "text/html; charset=utf-8");
}

void sendHelpCss(const httplib::Request& request, httplib::Response& response)
{
    sendCompressible(request, response, htmlPage("Styling the calendar", kHelpCss),
                     "text/html; charset=utf-8");
}

void sendLostPassword(const httplib::Request& request, httplib::Response& response)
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
