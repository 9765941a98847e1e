#include "refservice/Script.h"

#include "protocol/UploadParameters.h"
#include "refservice/AnswerBudget.h"
#include "refservice/Crypto.h"
#include "refservice/Json.h"
#include "refservice/Languages.h"
#include "refservice/Privacy.h"
#include "refservice/Protocol.h"
#include "refservice/TakeAway.h"

#include <cstdio>
#include <map>
#include <vector>

namespace tw::refservice {

namespace {

constexpr std::int64_t kDay = 86400;
// Limits both the occurrences asked of the calendar and the day entries written, since one long
// occurrence can yield an entry for each day of the month.
constexpr std::size_t kMaxOccurrences = 20000;

Json jsonList(const char* const* items, std::size_t count)
{
    Json out = Json::array();
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(items[i]);
    return out;
}

std::string clock(LocalSeconds t)
{
    // The remainder of a negative time is negative, so a day is added and the remainder taken
    // again to land in 0..86399. For example -60 becomes 86340, which prints as 23:59.
    LocalSeconds inDay = ((t % kDay) + kDay) % kDay;
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d", static_cast<int>(inDay / 3600),
                  static_cast<int>((inDay / 60) % 60));
    return buffer;
}

std::int64_t dayOf(LocalSeconds t)
{
    // Division truncates toward zero, so times before 1970 are shifted first to round down: -1
    // gives -86400 / 86400 = -1, and -86400 gives -172799 / 86400 = -1 as well.
    return (t >= 0 ? t : t - kDay + 1) / kDay;
}

// The page settings that the script gets as they are, under the names and in
// the forms of the protocol's table, added to `data`.
void addScriptSettings(const Params& settings, Json* data)
{
    for (const protocol::UploadParameter& parameter : protocol::pageSettingParameters()) {
        if (parameter.scriptName.empty())
            continue;
        const std::string name(parameter.name);
        Json& value = (*data)[std::string(parameter.scriptName)];
        switch (parameter.scriptValue) {
        case protocol::ScriptValue::Boolean:
            value = isOn(settings, name);
            break;
        case protocol::ScriptValue::Text:
            value = text(settings, name);
            break;
        case protocol::ScriptValue::ChoiceIndex: {
            const std::string chosen = text(settings, name);
            std::size_t index = 0;
            for (std::size_t i = 0; i < parameter.choices.size(); ++i)
                if (parameter.choices.begin()[i] == chosen)
                    index = i;
            value = index;
            break;
        }
        }
    }
}

} // namespace

std::string PublicAddresses::webcal(const std::string& pageId) const
{
    std::string host = base;
    if (host.starts_with("https://"))
        host = host.substr(8);
    else if (host.starts_with("http://"))
        host = host.substr(7);
    return "webcal://" + host + path::webcal + pageId + ".ics";
}

PageZone pageZoneOf(const Params& settings, const Calendar* calendar)
{
    if (calendar && !calendar->zoneName().empty())
        return PageZone(calendar->zoneName(), 0);
    return PageZone(text(settings, "timeZoneName"),
                    static_cast<int>(number(settings, "timeZoneSecondsFromGMT", 0)));
}

std::string zoneLabel(const PageZone& zone, std::time_t now)
{
    if (!zone.name().empty())
        return zone.name();
    const auto offset = static_cast<int>(zone.toLocal(now) - now);
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "UTC%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return buffer;
}

std::string eventLink(const std::string& url, const std::string& extraParams)
{
    if (!hasSafeScheme(url, true))
        return {};
    std::string lower = lowerAscii(url.substr(0, 7));
    if (lower == "mailto:")
        return url;
    std::string params = extraParams;
    // Leading separators are dropped because the right one is chosen below, from whether the
    // address already has a query.
    while (!params.empty() && (params.front() == '?' || params.front() == '&'))
        params.erase(params.begin());
    // The parameters go through the same address check behind a dummy host. When they fail it, the
    // event keeps its link without them.
    if (params.empty() || !hasSafeScheme("http://x/?" + params, false))
        return url;
    std::string base = url;
    std::string fragment;
    // Parameters placed after '#' would belong to the fragment, so it is cut off and put back
    // last: "p?x=1#top" with "&y=2" becomes "p?x=1&y=2#top".
    if (auto hash = base.find('#'); hash != std::string::npos) {
        fragment = base.substr(hash);
        base.resize(hash);
    }
    base += base.find('?') == std::string::npos ? '?' : '&';
    return base + params + fragment;
}

namespace {

/// The visitor's own zone when they chose one the service knows other than
/// the page's; otherwise the page's.
bool showsVisitorZone(const PageZone& pageZone, const PageZone& visitorZone)
{
    return !visitorZone.name().empty() && visitorZone.key() != pageZone.key();
}

} // namespace

std::time_t calendarDataGoodUntil(const Page& page, const Calendar* calendar, const ScriptRequest& request,
                                  std::time_t now)
{
    const PageZone pageZone = pageZoneOf(*page.settings, calendar);
    const PageZone visitorZone(request.zone, 0);
    const PageZone& zone = showsVisitorZone(pageZone, visitorZone) ? visitorZone : pageZone;
    const LocalSeconds local = zone.toLocal(now);
    const LocalSeconds sinceMidnight = ((local % kDay) + kDay) % kDay;
    const std::time_t until = std::min<std::time_t>(now + (kDay - sinceMidnight), now + 3600);
    const auto offsetAt = [](const PageZone& z, std::time_t t) { return z.toLocal(t) - t; };
    if (offsetAt(zone, until) != offsetAt(zone, now) || offsetAt(pageZone, until) != offsetAt(pageZone, now))
        return now - now % 60 + 60;
    return until;
}

std::string calendarData(const Page& page, const Calendar* calendar, const ScriptRequest& request,
                         const PublicAddresses& addresses, std::time_t now)
{
    const Params& s = *page.settings;
    const PageZone pageZone = pageZoneOf(s, calendar);
    const PageZone visitorZone(request.zone, 0);
    const bool inVisitorZone = showsVisitorZone(pageZone, visitorZone);
    const PageZone& zone = inVisitorZone ? visitorZone : pageZone;
    LocalSeconds today = zone.toLocal(now);
    int todayYear, todayMonth, todayDay;
    civilFromDays(dayOf(today), &todayYear, &todayMonth, &todayDay);

    bool fixed = request.year > 0 && request.month >= 1 && request.month <= 12;
    int year = fixed ? request.year : todayYear;
    int month = fixed ? request.month : todayMonth;
    std::int64_t firstDay = daysFromCivil(year, month, 1);
    std::int64_t nextFirst = month == 12 ? daysFromCivil(year + 1, 1, 1) : daysFromCivil(year, month + 1, 1);

    std::string language = text(s, "calendarLanguage");
    const LanguageTexts& words = languageTexts(language.empty() ? request.lang : language);
    bool shortNames = isOn(s, "shortWeekdayNames");

    const bool hideTitles = isOn(s, "hideEventTitle");
    const bool notes = isOn(s, "tooltipInfo");
    const bool links = isOn(s, "showURL");
    const std::string hiddenTitle = text(s, "defaultEventTitle");
    const std::string extraParams = text(s, "defaultURLParams");

    // Events of the month: one entry per day an occurrence covers, saying
    // which of the occurrence's days it is. An event's texts travel with its
    // first entry; its later entries name that entry by its place instead, so
    // that the answer grows with the calendar, not with how often its events
    // repeat. Past the budget, entries are left out and counted.
    JsonListText events;
    std::size_t entries = 0;
    // The take-away data counts against the same budget as the entries.
    AnswerBudget budget(kMonthDataBytes);
    // What visitors may take away of each occurrence; day entries refer to
    // it by its index (-1: nothing).
    TakeAwayList takeAway(eventFileBase(addresses.base, page.publicId), zone, firstDay * kDay);
    // Notes go with an event only where the page shows them.
    auto addTakeAway = [&](const Occurrence& o, PublicEvent shown, const std::string& link, bool titleShown) {
        if (!notes) {
            shown.description.clear();
            shown.location.clear();
        }
        return hideTitles ? -1L : takeAway.add(o, shown, link, titleShown, budget);
    };
    if (calendar) {
        auto found = calendar->occurrences(firstDay * kDay, nextFirst * kDay, zone, kMaxOccurrences);
        std::map<const EventInfo*, std::size_t> firstEntry;
        for (const Occurrence& o : found) {
            if (budget.full() || entries >= kMaxOccurrences) {
                budget.leaveOut();
                continue;
            }
            std::int64_t lastDay = o.end > o.start ? dayOf(o.end - 1) : dayOf(o.start);
            std::int64_t from = std::max(dayOf(o.start), firstDay);
            std::int64_t to = std::min(lastDay, nextFirst - 1);
            // Every occurrence has a date of its own to take away; its texts
            // travel only with the event's first entry.
            const PublicEvent shown = publicEvent(*o.info, hideTitles, hiddenTitle);
            const std::string link =
                links && shown.detailed ? eventLink(shown.url, extraParams) : std::string();
            // The entry's title, note and link, or three times the place of the
            // entry that carries them.
            Json common;
            if (auto known = firstEntry.find(o.info); known != firstEntry.end()) {
                common = Json::array({known->second, known->second, known->second});
            } else {
                std::string note;
                if (notes && shown.detailed) {
                    note = shown.description;
                    if (!shown.location.empty())
                        note += (note.empty() ? "" : "\n") + shown.location;
                }
                common = Json::array({shown.title, note, link});
            }
            const long takeIndex = addTakeAway(o, shown, link, from <= to && entries < kMaxOccurrences);
            // The budget counts the entries as they are written, with the
            // commas between them.
            std::vector<std::string> added;
            std::size_t addedBytes = 0;
            std::size_t taken = entries;
            for (std::int64_t d = from; d <= to && taken < kMaxOccurrences; ++d, ++taken) {
                const bool first = d == dayOf(o.start), last = d == lastDay;
                const char* kind = o.allDay        ? "day"
                                   : first && last ? "timed"
                                   : first         ? "start"
                                   : last          ? "end"
                                                   : "middle";
                std::string time = o.allDay || !first ? std::string() : clock(o.start);
                std::string until = o.allDay || !last || o.end <= o.start ? std::string() : clock(o.end);
                Json entry = Json::array({d - firstDay + 1, time, until});
                for (const Json& part : common)
                    entry.push_back(part);
                entry.push_back(kind);
                entry.push_back(takeIndex);
                added.push_back(JsonListText::itemText(entry, taken));
                addedBytes += added.back().size();
                if (!firstEntry.contains(o.info)) {
                    // The texts once; the other days of this occurrence name this entry.
                    firstEntry.emplace(o.info, taken);
                    common = Json::array({taken, taken, taken});
                }
            }
            if (!budget.take(addedBytes)) {
                if (firstEntry.contains(o.info) && firstEntry[o.info] >= entries)
                    firstEntry.erase(o.info);
                budget.leaveOut();
                continue;
            }
            for (const std::string& entry : added)
                events.append(entry);
            entries = taken;
        }
        // Cancelled instances are not drawn, but search engines are told of them.
        if (calendar->hasCancelled()) {
            ExpansionBudget expansion(kExpansionSteps, kExpansionTime);
            bool complete = true;
            for (const Occurrence& o : calendar->expand(firstDay * kDay, nextFirst * kDay, zone,
                                                        kMaxOccurrences, expansion, &complete, true))
                if (o.cancelled) {
                    const PublicEvent shown = publicEvent(*o.info, hideTitles, hiddenTitle);
                    addTakeAway(o, shown, links && shown.detailed ? eventLink(shown.url, extraParams) : "",
                                false);
                }
        }
    }

    auto link = [&](const char* active, const char* label, const char* isHtml, const std::string& url) {
        Json feed;
        if (isOn(s, active)) {
            feed["url"] = url;
            feed["label"] = text(s, label);
            feed["html"] = isOn(s, isHtml);
        }
        return feed;
    };

    Json data;
    data["page"] = page.publicId;
    data["main"] = request.main;
    data["mini"] = request.mini;
    data["year"] = year;
    data["month"] = month;
    data["fixed"] = fixed;
    data["view"] = fixed ? request.view : std::string();
    data["today"] = Json::array({todayYear, todayMonth, todayDay});
    data["lang"] = words.code;
    data["months"] = jsonList(words.months.data(), 12);
    data["dayNames"] = jsonList(words.weekdays.data(), 7);
    data["days"] = jsonList(shortNames ? words.shortWeekdays.data() : words.weekdays.data(), 7);
    data["miniDays"] = jsonList(words.shortWeekdays.data(), 7);
    Json& texts = data["words"];
    texts["prev"] = words.previous;
    texts["next"] = words.next;
    texts["cal"] = words.calendarView;
    texts["list"] = words.listView;
    texts["allDay"] = words.allDay;
    texts["none"] = words.noEvents;
    texts["close"] = words.close;
    texts["one"] = words.oneEvent;
    texts["many"] = words.manyEvents;
    texts["from"] = words.fromTime;
    texts["until"] = words.untilTime;
    texts["continued"] = words.continued;
    texts["timesIn"] = words.timesIn;
    texts["toVisitor"] = words.toVisitorZone;
    texts["toCalendar"] = words.toCalendarZone;
    texts["notShown"] = words.notShown;
    data["zone"] = zoneLabel(zone, now);
    data["pageZone"] = zoneLabel(pageZone, now);
    data["visitorZone"] = inVisitorZone;
    addScriptSettings(s, &data);
    data["rss"] = link("rssActive", "rssLabel", "rssLabelIsHTML", addresses.rss(page.publicId));
    data["webcal"] =
        link("webcalActive", "webcalLabel", "webcalLabelIsHTML", addresses.webcal(page.publicId));
    data["preview"] = request.preview;
    data["data"] = addresses.monthData(page.publicId);
    // The entries and the take-away list were written as the budget counted
    // them; they and what follows them are added as written.
    return scriptJsonObject(data, {{"events", events.text()},
                                   {"take", takeAway.text()},
                                   {"takeWords", scriptJson(takeAwayWords(words.code))},
                                   {"notShown", scriptJson(Json(budget.leftOut()))}});
}

const CalendarCode& calendarCode()
{
    static const CalendarCode code = [] {
        const std::string_view bytes(kCalendarScript, kCalendarScriptSize);
        return CalendarCode{bytes, path::code + sha256Hex(bytes).substr(0, 20) + ".js"};
    }();
    return code;
}

std::string calendarScript(const Page& page, const Calendar* calendar, const ScriptRequest& request,
                           const PublicAddresses& addresses, std::time_t now)
{
    // Queues the data with this script element (the calendar is drawn just
    // before it) and asks for the drawing code once per page; the code, once
    // there, draws what is queued and every later answer at once. While the
    // page is being read, the code is written in right after this element,
    // so that the calendar is drawn in its place before the rest of the page
    // is read, as a script of its own would be; otherwise (and when writing
    // fails or the written one cannot load) it is added to load on its own.
    return "(function(D){var w=window,d=document,me=d.currentScript||(function(a){return a[a.length-1]})"
           "(d.getElementsByTagName('script')),q=w.tidewellPages=w.tidewellPages||[];q.push([D,me]);"
           "if(q.asked)return;q.asked=true;var u=" +
           scriptJson(addresses.code()) +
           ";function add(){var "
           "s=d.createElement('script');s.src=u;(d.head||d.documentElement).appendChild(s)}"
           "if(d.readyState==='loading'&&!me.async&&!me.defer)try{q.retry=add;d.write('<script src=\"'+u+"
           "'\" onerror=\"tidewellPages.retry&&tidewellPages.retry()\"><\\/script>');return}catch(e){}"
           "add()})(" +
           calendarData(page, calendar, request, addresses, now) + ");\n";
}

} // namespace tw::refservice
