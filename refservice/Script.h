#pragma once

#include "refservice/Calendar.h"
#include "refservice/Database.h"
#include "refservice/Paths.h"

#include <ctime>
#include <string>
#include <string_view>

namespace tw::refservice {

/// The drawing code of the calendar script, embedded at build time from web/calendar.js.
extern const char kCalendarScript[];
extern const std::size_t kCalendarScriptSize;

/// The drawing code as served: one file for every page, at an address named
/// by a hash of its bytes, so that browsers keep it for good and a new build
/// is a new address.
struct CalendarCode
{
    std::string_view bytes;
    std::string path; // "/calendar-<hash>.js"
};
const CalendarCode& calendarCode();

/// What the page's script element asks for, beyond the page.
struct ScriptRequest
{
    /// Layout codes (see web/calendar.js): main=3&mini=13 content with the mini
    /// calendar inside, main=7&mini=0 content alone, main=0&mini=41 sidebar.
    int main = 3;
    int mini = 13;
    /// The month to draw when the page's navigation state chose one; 0 when not.
    int year = 0;
    int month = 0;
    std::string view;
    std::string lang;
    bool preview = false;
    /// The visitor's own zone, when the visitor chose to see times there ("tz").
    std::string zone;

    /// Every field above, for the key under which the answer is kept: a
    /// field left out here would serve one visitor's answer to another.
    std::string key() const
    {
        return std::to_string(main) + "," + std::to_string(mini) + "," + std::to_string(year) + "," +
               std::to_string(month) + "," + view + "," + lang + "," + (preview ? "p" : "") + "," + zone;
    }
};

/// The zone a page's times are in: the calendar's own zone (X-WR-TIMEZONE)
/// when it names one the system knows, otherwise the zone of the machine the
/// page was exported on, as the plug-in reported it.
PageZone pageZoneOf(const Params& settings, const Calendar* calendar);

/// A zone's name for visitors: "Europe/Berlin", or "UTC+05:45" for a fixed offset.
std::string zoneLabel(const PageZone& zone, std::time_t now);

/// Addresses of the service as the outside sees them.
struct PublicAddresses
{
    std::string base; // "http://127.0.0.1:8470"
    std::string rss(const std::string& pageId) const { return base + path::rss + "?page=" + pageId; }
    std::string webcal(const std::string& pageId) const;
    std::string visit(const std::string& pageId) const { return base + path::script + "?page=" + pageId; }
    std::string monthData(const std::string& pageId) const
    {
        return base + path::monthData + "?page=" + pageId;
    }
    std::string code() const { return base + calendarCode().path; }
    std::string publish(const std::string& account) const { return base + path::publish + account + "/"; }
};

/// What the drawing code is given, as JSON: the page's settings and the events
/// of the month shown, expanded on the service in the page's time zone.
/// `calendar` may be null (a calendar not published yet draws an empty month).
/// The script fetches this alone to move to another month in place.
std::string calendarData(const Page& page, const Calendar* calendar, const ScriptRequest& request,
                         const PublicAddresses& addresses, std::time_t now);

/// Until when the answers of calendarData and calendarScript made at `now`
/// hold: they show today's date in the zone they show times in, so until
/// that zone's next midnight, and an hour at the most (the next minute when a
/// zone's offset changes before then).
std::time_t calendarDataGoodUntil(const Page& page, const Calendar* calendar, const ScriptRequest& request,
                                  std::time_t now);

/// The page's own script answer: calendarData and the few lines that hand it
/// to the drawing code, loading that from its own address (calendarCode)
/// the first time.
std::string calendarScript(const Page& page, const Calendar* calendar, const ScriptRequest& request,
                           const PublicAddresses& addresses, std::time_t now);

/// An event's link for the page: the event's own http(s) or mailto address
/// with the author's extra parameters appended to http(s) ones; empty when the
/// address is missing or of another scheme.
std::string eventLink(const std::string& url, const std::string& extraParams);

} // namespace tw::refservice
