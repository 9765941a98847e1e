#include "refservice/Feed.h"

#include "refservice/AnswerBudget.h"
#include "refservice/Languages.h"
#include "refservice/Privacy.h"
#include "refservice/Protocol.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace tw::refservice {

namespace {

constexpr std::int64_t kDay = 86400;
// How far to look each way when the setting counts events and so gives no limit in time.
constexpr std::int64_t kEventSearchDays = 3 * 366;
constexpr std::size_t kMaxItems = 1000;

std::int64_t dayOf(LocalSeconds t)
{
    // Rounds down where plain division would round towards zero: for t = -1 this is -86400 / 86400
    // = -1, the day before day 0.
    return (t >= 0 ? t : t - kDay + 1) / kDay;
}

/// The local time `count` units away from `now` (negative: back).
LocalSeconds shifted(LocalSeconds now, const std::string& unit, long long count)
{
    if (unit == "day")
        return now + count * kDay;
    if (unit == "week")
        return now + count * 7 * kDay;
    int year, month, day;
    civilFromDays(dayOf(now), &year, &month, &day);
    // Counts months from year 0, so that steps across a year need no special case: January 2024 is
    // 24288, one month back is 24287, which gives year 2023, remainder 11, and so December.
    long long months = static_cast<long long>(year) * 12 + (month - 1) + count;
    int newYear = static_cast<int>(months / 12);
    int newMonth = static_cast<int>(months % 12) + 1;
    std::int64_t first = daysFromCivil(newYear, newMonth, 1);
    std::int64_t nextFirst =
        newMonth == 12 ? daysFromCivil(newYear + 1, 1, 1) : daysFromCivil(newYear, newMonth + 1, 1);
    // Stays within the new month: one month after 31 January is the last day of February, not a
    // day in March.
    std::int64_t newDay = std::min<std::int64_t>(first + day - 1, nextFirst - 1);
    // Puts the time of day back on the new date.
    return newDay * kDay + (now - dayOf(now) * kDay);
}

std::string rfc822(LocalSeconds local, int offsetSeconds)
{
    // The feed's date format wants English names whatever the page's language is; readableWhen
    // uses the translated ones.
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::int64_t d = dayOf(local);
    int year, month, day;
    civilFromDays(d, &year, &month, &day);
    LocalSeconds inDay = local - d * kDay;
    int offsetMinutes = offsetSeconds / 60;
    // The sign is taken off first, so that the division and remainder work on a positive number:
    // -19800 seconds is -330 minutes and prints as -0530.
    char sign = offsetMinutes < 0 ? '-' : '+';
    if (offsetMinutes < 0)
        offsetMinutes = -offsetMinutes;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d %c%02d%02d", days[weekdayOfDays(d)],
                  day, months[month - 1], year, static_cast<int>(inDay / 3600),
                  static_cast<int>(inDay / 60 % 60), static_cast<int>(inDay % 60), sign, offsetMinutes / 60,
                  offsetMinutes % 60);
    return buffer;
}

std::string readableWhen(const Occurrence& o, const LanguageTexts& words)
{
    std::int64_t d = dayOf(o.start);
    int year, month, day;
    civilFromDays(d, &year, &month, &day);
    std::string when = std::string(words.weekdays[weekdayOfDays(d)]) + " " + std::to_string(day) + " " +
                       words.months[month - 1] + " " + std::to_string(year);
    if (o.allDay)
        return when + ", " + words.allDay;
    char buffer[16];
    LocalSeconds inDay = o.start - d * kDay;
    std::snprintf(buffer, sizeof buffer, " %02d:%02d", static_cast<int>(inDay / 3600),
                  static_cast<int>(inDay / 60 % 60));
    return when + buffer;
}

/// Readers take an item's and the channel's description as HTML: plain text
/// goes there escaped, with its line breaks kept, so that they show the text.
std::string htmlOfText(const std::string& text)
{
    std::string out;
    // Escaping comes before the line breaks are replaced, or the inserted tags would be escaped
    // too.
    for (char c : htmlEscape(text)) {
        if (c == '\n')
            out += "<br>";
        else
            out.push_back(c);
    }
    return out;
}

} // namespace

std::string rssFeed(const Page& page, const Calendar* calendar, const PublicAddresses& addresses,
                    std::time_t now)
{
    const Params& s = *page.settings;
    const PageZone zone = pageZoneOf(s, calendar);
    const LocalSeconds nowLocal = zone.toLocal(now);
    const LanguageTexts& words = languageTexts(text(s, "calendarLanguage"));
    const bool repeat = isOn(s, "rssRepeat");

    std::vector<Occurrence> past, next;
    if (calendar) {
        // A unit the service does not know counts events.
        std::string pastUnit = intervalUnit(text(s, "rssPastInterval"));
        std::string nextUnit = intervalUnit(text(s, "rssNextInterval"));
        if (pastUnit.empty())
            pastUnit = "event";
        if (nextUnit.empty())
            nextUnit = "event";
        long long pastCount = std::clamp<long long>(number(s, "rssPastNumber", 0), 0, 1000);
        long long nextCount = std::clamp<long long>(number(s, "rssNextNumber", 0), 0, 1000);
        LocalSeconds pastFrom = pastUnit == "event" || pastUnit.empty()
                                    ? nowLocal - kEventSearchDays * kDay
                                    : shifted(nowLocal, pastUnit, -pastCount);
        LocalSeconds nextTo = nextUnit == "event" || nextUnit.empty()
                                  ? nowLocal + kEventSearchDays * kDay
                                  : shifted(nowLocal, nextUnit, nextCount);
        // Whole days, so that the expansion kept for the calendar serves the
        // feed's requests all day long.
        auto all = calendar->occurrences(dayOf(pastFrom) * kDay, (dayOf(nextTo) + 1) * kDay, zone, 200000);
        std::erase_if(all, [&](const Occurrence& o) {
            return !(o.start < nextTo && (o.end > pastFrom || (o.end == o.start && o.start >= pastFrom)));
        });
        std::set<const EventInfo*> taken;
        // Past: most recent first while choosing, so that the count keeps the
        // nearest ones and, without repetition, each event's latest occurrence.
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            if (it->start >= nowLocal)
                continue;
            if (pastUnit == "event" && static_cast<long long>(past.size()) >= pastCount)
                break;
            if (!repeat && it->info->recurring && !taken.insert(it->info).second)
                continue;
            past.push_back(*it);
        }
        std::reverse(past.begin(), past.end());
        taken.clear();
        for (const Occurrence& o : all) {
            if (o.start < nowLocal)
                continue;
            if (nextUnit == "event" && static_cast<long long>(next.size()) >= nextCount)
                break;
            if (!repeat && o.info->recurring && !taken.insert(o.info).second)
                continue;
            next.push_back(o);
        }
    }

    const bool hideTitles = isOn(s, "hideEventTitle");
    const bool includeInfo = isOn(s, "rssIncludeInfo");
    const bool includeURL = isOn(s, "rssIncludeURL");
    // The page's address arrives escaped, as a link needs it.
    std::string pageAddress = text(s, "pageURL");
    if (!hasSafeScheme(pageAddress, false))
        pageAddress = addresses.base + "/";
    std::string title = text(s, "pageTitle");
    if (title.empty())
        title = text(s, "calendarName");

    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<rss version=\"2.0\" xmlns:atom=\"http://www.w3.org/2005/Atom\">\n<channel>\n";
    out += "<title>" + xmlEscape(title) + "</title>\n";
    out += "<atom:link href=\"" + xmlEscape(addresses.rss(page.publicId)) +
           "\" rel=\"self\" type=\"application/rss+xml\"/>\n";
    out += "<link>" + xmlEscape(pageAddress) + "</link>\n";
    // The page's description is HTML only when the author marked it so.
    std::string channelDescription = htmlOfText(text(s, "calendarName"));
    if (!text(s, "description").empty())
        channelDescription =
            isOn(s, "descriptionIsHTML") ? text(s, "description") : htmlOfText(text(s, "description"));
    out += "<description>" + xmlEscape(channelDescription) + "</description>\n";
    out += "<language>" + std::string(words.code) + "</language>\n";
    // An event's notes go with its first item among the past ones and its
    // first among the next ones, however often it repeats: its other items
    // name their date, and the feed grows with the events, not with their
    // repetitions. Past the budget, items are left out and a last item says
    // how many.
    std::size_t items = 0;
    AnswerBudget budget(kFeedBytes);
    for (const auto* list : {&past, &next}) {
        std::set<const EventInfo*> described;
        for (const Occurrence& o : *list) {
            if (++items > kMaxItems || budget.full()) {
                budget.leaveOut();
                continue;
            }
            // The date carries the offset the page's zone has at that instant.
            const auto offset =
                static_cast<int>(zone.toLocal(static_cast<std::time_t>(o.utcStart)) - o.utcStart);
            const PublicEvent shown = publicEvent(*o.info, hideTitles, text(s, "defaultEventTitle"));
            std::string description = readableWhen(o, words);
            const bool notes = described.insert(o.info).second;
            if (includeInfo && notes && !shown.description.empty())
                description += "\n" + shown.description;
            if (includeInfo && notes && !shown.location.empty())
                description += "\n" + shown.location;
            std::string link = includeURL && shown.detailed
                                   ? eventLink(shown.url, text(s, "defaultURLParams"))
                                   : std::string();
            if (link.empty() || !hasSafeScheme(link, false))
                link = pageAddress;
            std::string item = "<item>\n<title>" + xmlEscape(shown.title) + "</title>\n";
            item += "<link>" + xmlEscape(link) + "</link>\n";
            item += "<description>" + xmlEscape(htmlOfText(description)) + "</description>\n";
            item += "<pubDate>" + rfc822(o.utcStart + offset, offset) + "</pubDate>\n";
            // One per instance, whatever zone the page shows: the event's UID
            // and the instance's RECURRENCE-ID.
            item += "<guid isPermaLink=\"false\">" + xmlEscape(o.info->uid + "/" + recurrenceIdText(o)) +
                    "</guid>\n</item>\n";
            if (!budget.take(item.size())) {
                budget.leaveOut();
                continue;
            }
            out += item;
        }
    }
    if (budget.leftOut()) {
        char count[96];
        std::snprintf(count, sizeof count, words.notShown, static_cast<int>(budget.leftOut()));
        out += "<item>\n<title>" + xmlEscape(count) + "</title>\n<link>" + xmlEscape(pageAddress) +
               "</link>\n<description>" + xmlEscape(count) + "</description>\n</item>\n";
    }
    out += "</channel>\n</rss>\n";
    return out;
}

} // namespace tw::refservice
