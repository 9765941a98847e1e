// What a visitor's browser makes of the events it may take away: the
// schema.org data the script adds, the web-calendar links of the day panel
// and the list, and the month printed to PDF (read back with poppler).

#include "ServiceHarness.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <map>
#include <set>
#include <string>

using namespace tw::test;

namespace {

// November 2024 in New York: a weekly practice (one date moved, one
// cancelled), a private appointment, an all-day fair, a talk with a link.
const char* const kCalendar =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tidewell//Tests//EN\r\n"
    "BEGIN:VEVENT\r\nUID:weekly@club.example\r\nDTSTAMP:20240101T000000Z\r\n"
    "DTSTART;TZID=America/New_York:20241028T183000\r\nDTEND;TZID=America/New_York:20241028T200000\r\n"
    "RRULE:FREQ=WEEKLY;COUNT=6\r\nSUMMARY:Practice\r\nDESCRIPTION:Bring water\r\n"
    "LOCATION:Gym 2\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:weekly@club.example\r\nDTSTAMP:20240101T000000Z\r\n"
    "RECURRENCE-ID;TZID=America/New_York:20241111T183000\r\n"
    "DTSTART;TZID=America/New_York:20241112T200000\r\nDTEND;TZID=America/New_York:20241112T213000\r\n"
    "SUMMARY:Practice (moved)\r\nDESCRIPTION:Bring water\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:weekly@club.example\r\nDTSTAMP:20240101T000000Z\r\n"
    "RECURRENCE-ID;TZID=America/New_York:20241125T183000\r\nSTATUS:CANCELLED\r\n"
    "DTSTART;TZID=America/New_York:20241125T183000\r\nDTEND;TZID=America/New_York:20241125T200000\r\n"
    "SUMMARY:Practice\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:doctor\r\nDTSTAMP:20240101T000000Z\r\nCLASS:PRIVATE\r\n"
    "DTSTART:20241105T150000Z\r\nDTEND:20241105T160000Z\r\nSUMMARY:Doctor\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:fair\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;VALUE=DATE:20241120\r\n"
    "DTEND;VALUE=DATE:20241122\r\nSUMMARY:Book fair\r\nLOCATION:Town hall\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:talk\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:20241104T140000Z\r\n"
    "DTEND:20241104T150000Z\r\nSUMMARY:Talk & Q&A: \"Tides\"\r\nDESCRIPTION:Line one\\nLine two\r\n"
    "URL:https://club.example/talk\r\nEND:VEVENT\r\n"
    "END:VCALENDAR\r\n";

/// What the visitor may take away, as the test knows it: title, UTC start and
/// end (dates for all-day events, the end exclusive), details.
struct Expected
{
    QString title;
    // Ten characters, as in "2024-11-20", mean an all-day event; the checks below tell the two
    // kinds apart by this length.
    QString start;
    QString end;
    // The description, then a blank line and the event's link if it has one. The talk's link
    // carries a query that the calendar text above does not have.
    QString details;
    // A cancelled event still belongs in the structured data, but no view may offer it.
    bool cancelled = false;
};

// Keyed by the start in the form to which the checks bring the page's own values. Of the six
// weekly practices, 28 October and 2 December fall outside the month, and the one of 11 November
// stands at its new time: 20:00 on the 12th in New York is 01:00 UTC on the 13th. The private
// appointment is left out on purpose.
const std::map<QString, Expected>& expectedEvents()
{
    static const std::map<QString, Expected> events = {
        {"2024-11-04T14:00:00Z",
         {"Talk & Q&A: \"Tides\"", "2024-11-04T14:00:00Z", "2024-11-04T15:00:00Z",
          "Line one\nLine two\n\nhttps://club.example/talk?cat=sport&year=2008"}},
        {"2024-11-04T23:30:00Z", {"Practice", "2024-11-04T23:30:00Z", "2024-11-05T01:00:00Z", "Bring water"}},
        {"2024-11-13T01:00:00Z",
         {"Practice (moved)", "2024-11-13T01:00:00Z", "2024-11-13T02:30:00Z", "Bring water"}},
        {"2024-11-18T23:30:00Z", {"Practice", "2024-11-18T23:30:00Z", "2024-11-19T01:00:00Z", "Bring water"}},
        {"2024-11-20", {"Book fair", "2024-11-20", "2024-11-22", ""}},
        {"2024-11-25T23:30:00Z", {"Practice", "2024-11-25T23:30:00Z", "2024-11-26T01:00:00Z", "", true}},
    };
    // A reference to the one static map, so that an iterator from one call can be compared with
    // end() from another.
    return events;
}

/// The calendar's content as the plug-in writes it, showing `month` of `year`
/// in `view`, and `tail` at the end of the body.
std::string pageHtml(const std::string& visitUrl, int year, int month, const char* view,
                     const std::string& tail)
{
    // The script's address already carries a query, so the view's settings are joined with "&".
    // The heading, navigation and footer around the calendar are there for the print test, which
    // checks that they do not reach the paper.
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>Club "
           "Events</title>" +
           filledStylesheet(false, "#2a7ab0").toStdString() +
           "</head><body><header><h1>Club Events</h1><p>Site navigation</p></header>\n<main>"
           "<div class=\"tidewellWrapper\"><script src=\"" +
           visitUrl + "&lang=en&main=3&mini=13&preview=0&year=" + std::to_string(year) +
           "&month=" + std::to_string(month) + "&view=" + view +
           "\"></script></div></main><footer>Site footer</footer>\n" + tail + "</body></html>\n";
}

/// Reports, from the page, the JSON-LD items, then for each event with
/// controls to take it away (in the opened day `day`, or in the list): its
/// title, its control's name, whether the control takes the focus, and the
/// links it holds before and after a click opens it.
const char* const kCollector = R"js(<script>
addEventListener('load', function () {
  function report(kind, value) {
    return fetch('/report?kind=' + kind + '&value=' + encodeURIComponent(JSON.stringify(value)));
  }
  setTimeout(async function () {
    var ld = document.querySelector('script[type="application/ld+json"]');
    await report('ld', ld ? JSON.parse(ld.textContent) : null);
    var day = +(location.hash.slice(1) || 0);
    if (day) document.querySelector('table.twMonth td[data-day="' + day + '"]').click();
    var scope = document.querySelector(day ? '.twDayPanel' : 'table.twList');
    var items = scope ? scope.querySelectorAll('li.twEvent') : [];
    for (var i = 0; i < items.length; i++) {
      var li = items[i], open = li.querySelector('summary.twAddOpen');
      var entry = {title: li.querySelector('.twEventTitle').textContent, name: null, focus: false, links: []};
      if (open) {
        open.focus();
        entry.focus = document.activeElement === open && open.tabIndex >= 0;
        entry.name = open.getAttribute('aria-label');
        entry.closedLinks = li.querySelectorAll('ul.twAddLinks a').length;
        open.click();
        for (var k = 0; k < 40 && !li.querySelector('ul.twAddLinks a'); k++)
          await new Promise(function (r) { setTimeout(r, 25); });
        li.querySelectorAll('ul.twAddLinks a').forEach(function (a) {
          entry.links.push({text: a.textContent, name: a.getAttribute('aria-label'), href: a.href});
        });
      }
      await report('event', entry);
    }
    await report('done', items.length);
  }, 300);
});
</script>)js";

// What a test needs to show one calendar: the service that holds it, the address of the uploaded
// page's script, and a separate site that embeds that script.
struct Page
{
    ServiceHarness service;
    std::string visit;
    SiteServer site;
};

// Publishes `ics`, starts the service and uploads a page, whose `changes` override the usual
// parameters. The result is false when no visit address came back; callers assert on it, since
// nothing could be drawn without one.
bool startPage(Page& page, const std::string& ics, const std::map<std::string, std::string>& changes)
{
    QString error;
    // The steps depend on each other, as the file is published into the account just made. The
    // chain stops at the first that fails, so `error` is that step's message.
    EXPECT_TRUE(page.service.addAccount("demo", "secret1", &error) &&
                page.service.publishFile("demo", "Work.ics", QByteArray::fromStdString(ics), &error) &&
                page.service.start(&error))
        << error.toStdString();
    auto params = pageUploadParams();
    // Pins the page to New York, whatever zone the machine has. -18000 seconds are the five hours
    // behind UTC of its winter time.
    params["timeZoneName"] = "America/New_York";
    params["timeZoneSecondsFromGMT"] = "-18000";
    // Applied last, so that a test can replace a default as well as add a parameter.
    for (const auto& [key, value] : changes)
        params[key] = value;
    auto created = page.service.client().Post("/service/calendar", pluginFormBody(params),
                                              "application/x-www-form-urlencoded");
    // An unanswered request gives an empty address, and with it the result false.
    page.visit = created ? plistValue(created->body, "visitURL") : std::string();
    return !page.visit.empty();
}

/// Opens the page in chromium until it reported "done"; the reports before it.
std::vector<SiteServer::Report> collect(SiteServer& site, const std::string& hash)
{
    std::vector<SiteServer::Report> reports;
    Browser browser;
    // The hash tells the collector what to read: "#12" opens day 12, an empty one leaves it with
    // the list.
    EXPECT_TRUE(browser.open(site.url() + hash, 1280, 900));
    // The collector awaits each report before it sends the next, so they arrive in order: the
    // structured data first, then one for each event, then "done".
    for (std::size_t i = 0;; ++i) {
        SiteServer::Report report;
        // A page that falls silent is recorded as a failure and the reports so far are returned,
        // so callers must check the size before they index.
        if (!site.waitForReport(i, &report, std::chrono::seconds(60))) {
            ADD_FAILURE() << "the page stopped reporting after " << i << " reports";
            break;
        }
        if (report["kind"] == "done")
            break;
        reports.push_back(report);
    }
    return reports;
}

// The value may be a bare `null`, and QJsonDocument traditionally parses only an object or an
// array at the top. Wrapped in brackets, "null" becomes "[null]", whose first element is the
// value.
QJsonValue valueOf(const SiteServer::Report& report)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString("[" + report.at("value") + "]")).array().at(0);
}

// Brings a time with any offset to UTC: "2024-11-04T18:30:00-05:00" becomes
// "2024-11-04T23:30:00Z". A plain date has no zone and is returned as it is, since a conversion
// could move it to another day.
QString utcOf(const QString& iso)
{
    if (iso.size() == 10)
        return iso;
    return QDateTime::fromString(iso, Qt::ISODate).toUTC().toString(Qt::ISODate);
}

// The form Google and Yahoo links use: "2024-11-04T23:30:00Z" becomes "20241104T233000Z", and
// "2024-11-20" becomes "20241120".
QString compactUtc(const QString& iso)
{
    QString out = iso;
    return out.remove('-').remove(':');
}

/// Checks one event's web-calendar links, parsed back, against what the test expects of it.
void checkLinks(const QJsonArray& links, const Expected& e, bool series)
{
    const bool allDay = e.start.size() == 10;
    // A set, so that two links to one service count once. As an unknown host fails below, a size
    // of four means that each of the four services is there.
    std::set<QString> hosts;
    int files = 0;
    for (const auto& value : links) {
        const QJsonObject link = value.toObject();
        const QUrl url(link["href"].toString());
        const QUrlQuery q(url);
        // Decodes fully, so that values compare with plain text. The talk's title tests this: an
        // "&" left unescaped in the link would end the value after "Talk ".
        auto get = [&](const char* key) { return q.queryItemValue(key, QUrl::FullyDecoded); };
        // The accessible name must begin with the visible text, so that someone who speaks the
        // words on the screen reaches the link; the event's title tells equal links apart.
        EXPECT_TRUE(link["name"].toString().startsWith(link["text"].toString())) << "named without its text";
        EXPECT_TRUE(link["name"].toString().contains(e.title)) << link["name"].toString().toStdString();
        SCOPED_TRACE(url.toString().toStdString());
        // A calendar file is only counted here. Skipping the rest keeps its host out of `hosts`,
        // which would otherwise grow past four.
        if (url.path().endsWith(".ics")) {
            ++files;
            continue;
        }
        hosts.insert(url.host());
        if (url.host() == "calendar.google.com") {
            EXPECT_EQ(get("action"), "TEMPLATE");
            EXPECT_EQ(get("text"), e.title);
            // Start and end in one value: "20241104T233000Z/20241105T010000Z" for the first
            // practice, "20241120/20241122" for the fair, whose end is exclusive.
            EXPECT_EQ(get("dates"), compactUtc(e.start) + "/" + compactUtc(e.end));
            EXPECT_EQ(get("details"), e.details);
        } else if (url.host() == "outlook.live.com" || url.host() == "outlook.office.com") {
            // Both Outlook services take the same path and parameters, and keep the dashes and
            // colons that the other two leave out.
            EXPECT_EQ(url.path(), "/calendar/0/deeplink/compose");
            EXPECT_EQ(get("subject"), e.title);
            EXPECT_EQ(get("startdt"), e.start);
            EXPECT_EQ(get("enddt"), e.end);
            EXPECT_EQ(get("allday"), allDay ? "true" : "false");
            EXPECT_EQ(get("body"), e.details);
        } else if (url.host() == "calendar.yahoo.com") {
            EXPECT_EQ(get("title"), e.title);
            EXPECT_EQ(get("st"), compactUtc(e.start));
            EXPECT_EQ(get("et"), compactUtc(e.end));
            EXPECT_EQ(get("desc"), e.details);
            // `dur` marks an all-day event here; a timed one must do without it.
            EXPECT_EQ(q.hasQueryItem("dur"), allDay);
        } else {
            ADD_FAILURE() << "a link to an unexpected place";
        }
    }
    // An event of a series offers a second calendar file beside the one that a single event has.
    EXPECT_EQ(files, series ? 2 : 1);
    EXPECT_EQ(hosts.size(), 4u);
}

} // namespace

TEST(TakeAwayBrowser, StructuredDataAndWebCalendarLinksMatchTheMonthsEvents)
{
    if (!Browser::available())
        GTEST_SKIP() << "chromium is not installed";
    Page page;
    ASSERT_TRUE(startPage(page, kCalendar, {}));

    // The opened day of the moved practice, and the list of the month.
    struct Run
    {
        const char* name;
        const char* view;
        // The day as New York sees it. The moved practice stands on the 12th there, although its
        // UTC start below is on the 13th.
        std::string hash;
        std::set<QString> offered; // the UTC starts of the events offered there
    } runs[] = {
        {"the day panel", "monthCalendarView", "#12", {"2024-11-13T01:00:00Z"}},
        {"the day panel with the private event", "monthCalendarView", "#5", {}},
        {"the list",
         "monthListView",
         "",
         {"2024-11-04T14:00:00Z", "2024-11-04T23:30:00Z", "2024-11-13T01:00:00Z", "2024-11-18T23:30:00Z",
          "2024-11-20"}},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        // Set anew for each run before collecting: collect() reads from report 0, so it must not
        // meet the reports of the run before.
        page.site.setPage(pageHtml(page.visit, 2024, 11, run.view, kCollector));
        const auto reports = collect(page.site, run.hash);
        // Guards the access to the first report, as collect() may return none.
        ASSERT_FALSE(reports.empty());

        // Search engines see each public occurrence of the month, the
        // cancelled one as cancelled, and nothing of the private one.
        ASSERT_EQ(reports[0].at("kind"), "ld");
        const QJsonArray items = valueOf(reports[0]).toArray();
        // The structured data covers the month in either view and whichever day is open, so the
        // count is the same in all three runs.
        EXPECT_EQ(items.size(), static_cast<int>(expectedEvents().size()));
        std::set<QString> seen;
        for (const auto& value : items) {
            const QJsonObject item = value.toObject();
            EXPECT_EQ(item["@context"].toString(), "https://schema.org");
            EXPECT_EQ(item["@type"].toString(), "Event");
            // The page may write local times with an offset; in UTC they become keys of the
            // expected events.
            const QString start = utcOf(item["startDate"].toString());
            auto found = expectedEvents().find(start);
            // Must end the test here, because the iterator is dereferenced just below.
            ASSERT_NE(found, expectedEvents().end()) << start.toStdString();
            seen.insert(start);
            const Expected& e = found->second;
            EXPECT_EQ(item["name"].toString(), e.title);
            // The expected end is exclusive: the fair's is the 22nd, so the page has to say the
            // 21st, and one day is added before comparing.
            if (start.size() == 10) // an all-day event ends on its last day
                EXPECT_EQ(QDate::fromString(item["endDate"].toString(), Qt::ISODate).addDays(1),
                          QDate::fromString(e.end, Qt::ISODate));
            else
                EXPECT_EQ(utcOf(item["endDate"].toString()), e.end);
            EXPECT_EQ(item["eventStatus"].toString(), e.cancelled ? "https://schema.org/EventCancelled"
                                                                  : "https://schema.org/EventScheduled");
            EXPECT_FALSE(item["url"].toString().isEmpty());
        }
        // With the item count checked above, this rules out that one event stands twice in place
        // of another.
        EXPECT_EQ(seen.size(), expectedEvents().size());
        // Searched as raw text, so that a trace of the private event in any field is found, under
        // its real title or the substitute one.
        const QString all = QString::fromStdString(reports[0].at("value"));
        EXPECT_FALSE(all.contains("Doctor"));
        EXPECT_FALSE(all.contains("Busy"));

        std::set<QString> offered;
        // Report 0 was the structured data; the events start at 1.
        for (std::size_t i = 1; i < reports.size(); ++i) {
            const QJsonObject entry = valueOf(reports[i]).toObject();
            const QJsonArray links = entry["links"].toArray();
            // The collector leaves the name null where an event has no control. Only the private
            // appointment may lack one, and it shows as "Busy".
            if (entry["name"].isNull()) {
                EXPECT_EQ(entry["title"].toString(), "Busy") << "an event without controls";
                continue;
            }
            EXPECT_EQ(entry["name"].toString(), "Add to my calendar: " + entry["title"].toString());
            EXPECT_TRUE(entry["focus"].toBool()) << "the control does not take the focus";
            // A missing count reads as -1 and fails, instead of passing for zero.
            EXPECT_EQ(entry["closedLinks"].toInt(-1), 0) << "links made before the control was opened";
            // Which event: its Google link's start.
            QString start;
            // The title cannot tell which event this is, as several practices share theirs.
            for (const auto& link : links) {
                const QUrl url(link.toObject()["href"].toString());
                if (url.host() == "calendar.google.com")
                    start = QUrlQuery(url).queryItemValue("dates", QUrl::FullyDecoded).section('/', 0, 0);
            }
            // Back to the form of the map's keys: "20241120" becomes "2024-11-20", and
            // "20241113T010000Z" becomes "2024-11-13T01:00:00Z". The Z is matched as a plain
            // letter and written again, so the hours are not converted. Without a Google link the
            // text stays empty and the lookup below fails.
            const QString iso = start.size() == 8 ? QDate::fromString(start, "yyyyMMdd").toString(Qt::ISODate)
                                                  : QDateTime::fromString(start, "yyyyMMdd'T'HHmmss'Z'")
                                                        .toString("yyyy-MM-dd'T'HH:mm:ss'Z'");
            auto found = expectedEvents().find(iso);
            ASSERT_NE(found, expectedEvents().end()) << start.toStdString();
            offered.insert(iso);
            EXPECT_EQ(entry["title"].toString(), found->second.title);
            // The moved practice counts as part of the series too, and its title has the same
            // beginning.
            checkLinks(links, found->second, found->second.title.startsWith("Practice"));
        }
        // Compares whole sets, so an event that is missing fails as much as one too many, such as
        // the cancelled practice.
        EXPECT_EQ(offered, run.offered);
    }
}

TEST(TakeAwayBrowser, TheOpenedDayWithItsControlsOpenIsPictured)
{
    if (!Browser::available())
        GTEST_SKIP() << "chromium is not installed";
    Page page;
    ASSERT_TRUE(startPage(page, kCalendar, {}));
    page.site.setPage(
        pageHtml(page.visit, 2024, 11, "monthCalendarView",
                 "<script>addEventListener('load', function () {"
                 " document.querySelector('table.twMonth td[data-day=\"4\"]').click();"
                 " document.querySelectorAll('.twDayPanel details.twAdd')[1].open = true; });</script>"));
    QDir().mkpath(QStringLiteral(TW_BINARY_DIR "/screenshots"));
    const QString picture = QStringLiteral(TW_BINARY_DIR "/screenshots/calendar-add-to-calendar.png");
    // Removed first, or the size check at the end could pass on a picture left by an earlier run.
    QFile::remove(picture);
    // A fresh profile directory keeps this chromium apart from the state of other runs.
    QTemporaryDir profile;
    QProcess chromium;
    chromium.start(QString::fromLatin1(Browser::path()),
                   Browser::headlessArguments(profile.path()) +
                       QStringList{"--hide-scrollbars", "--window-size=1280,1100",
                                   "--virtual-time-budget=5000", "--screenshot=" + picture,
                                   QString::fromStdString(page.site.url())});
    ASSERT_TRUE(chromium.waitForFinished(90000));
    // The size of a file that does not exist is 0, so this also fails when no picture was written.
    EXPECT_GT(QFileInfo(picture).size(), 1000) << chromium.readAllStandardError().toStdString();
}

TEST(TakeAwayBrowser, TheFrenchPageNamesItsControlsInFrench)
{
    if (!Browser::available())
        GTEST_SKIP() << "chromium is not installed";
    Page page;
    // The language is chosen at the upload; the script's address still says lang=en.
    ASSERT_TRUE(startPage(page, kCalendar, {{"calendarLanguage", "fr"}}));
    page.site.setPage(pageHtml(page.visit, 2024, 11, "monthCalendarView", kCollector));
    const auto reports = collect(page.site, "#20");
    // The 20th holds the fair alone: one report of structured data and one event.
    ASSERT_EQ(reports.size(), 2u);
    const QJsonObject entry = valueOf(reports[1]).toObject();
    // French sets a no-break space before the colon, so a plain space would not match.
    EXPECT_EQ(entry["name"].toString(), QString::fromUtf8("Ajouter à mon agenda\u00a0: Book fair"));
    QStringList texts;
    for (const auto& link : entry["links"].toArray())
        texts << link.toObject()["text"].toString();
    // The order is checked as well. The fair is a single event and has one calendar file, which
    // makes five links.
    EXPECT_EQ(texts, (QStringList{"Fichier d'agenda (.ics)", "Ouvrir dans Google Calendar",
                                  "Ouvrir dans Outlook.com", "Ouvrir dans Microsoft 365",
                                  "Ouvrir dans Yahoo Calendar"}));
}

TEST(TakeAwayBrowser, APageHidingItsTitlesTellsSearchEnginesNothing)
{
    if (!Browser::available())
        GTEST_SKIP() << "chromium is not installed";
    Page page;
    ASSERT_TRUE(startPage(page, kCalendar, {{"hideEventTitle", "1"}}));
    page.site.setPage(pageHtml(page.visit, 2024, 11, "monthListView", kCollector));
    const auto reports = collect(page.site, "");
    ASSERT_FALSE(reports.empty());
    // The collector sends null when the page holds no structured data at all.
    EXPECT_TRUE(valueOf(reports[0]).isNull()) << reports[0].at("value");
    for (std::size_t i = 1; i < reports.size(); ++i)
        EXPECT_TRUE(valueOf(reports[i]).toObject()["name"].isNull()) << reports[i].at("value");
}

namespace {

/// A busy August 2026 (six week rows): three events a day, titles that name their day.
std::string busyMonth()
{
    std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tidewell//Tests//EN\r\n";
    const char* kinds[] = {"Swim", "Choir", "Chess club"};
    // 31 days with three events each give 93 events.
    for (int day = 1; day <= 31; ++day)
        for (int k = 0; k < 3; ++k) {
            // Large enough for the longest record, which stays below 200 characters; a record cut
            // short would lose its END:VEVENT and break the calendar.
            char line[400];
            // The three events start at 8, 12 and 16 o'clock and do not overlap. The date needs
            // two digits for the day, the title has none to spare: day 1 gives "20260801" and
            // "Swim 1".
            std::snprintf(line, sizeof line,
                          "BEGIN:VEVENT\r\nUID:busy-%d-%d\r\nDTSTAMP:20260101T000000Z\r\n"
                          "DTSTART;TZID=America/New_York:202608%02dT%02d0000\r\nDURATION:PT1H\r\n"
                          "SUMMARY:%s %d\r\nEND:VEVENT\r\n",
                          day, k, day, 8 + 4 * k, kinds[k], day);
            ics += line;
        }
    return ics + "END:VCALENDAR\r\n";
}

// Runs a program to its end and returns what it printed. A program that is missing, hangs or exits
// with an error is recorded as a failure, and the caller goes on with whatever output there is.
QString runTool(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    EXPECT_TRUE(tool.waitForFinished(60000)) << program.toStdString();
    EXPECT_EQ(tool.exitCode(), 0) << program.toStdString() << tool.readAllStandardError().toStdString();
    return QString::fromUtf8(tool.readAllStandardOutput());
}

} // namespace

TEST(TakeAwayBrowser, ABusyMonthPrintsOnOnePageWithItsEventsAndNoControls)
{
    if (!Browser::available())
        GTEST_SKIP() << "chromium is not installed";
    Page page;
    ASSERT_TRUE(startPage(page, busyMonth(), {}));
    QTemporaryDir dir;
    struct Paper
    {
        const char* name;
        // Goes into the page's own @page rule, so the paper is chosen by style and not by a
        // chromium option.
        const char* size;
        const char* named; // the size's name as pdfinfo prints it
        const char* view;
    } papers[] = {{"a4", "A4", "pts (A4)", "monthCalendarView"},
                  {"letter", "letter", "pts (letter)", "monthCalendarView"},
                  {"list-a4", "A4", "pts (A4)", "monthListView"},
                  {"list-letter", "letter", "pts (letter)", "monthListView"}};
    for (const Paper& paper : papers) {
        SCOPED_TRACE(paper.name);
        // The site chooses the paper, as a visitor's print settings would.
        page.site.setPage(pageHtml(page.visit, 2026, 8, paper.view,
                                   std::string("<style>@page{size:") + paper.size + "}</style>"));
        const QString pdf = dir.filePath(QString("month-%1.pdf").arg(paper.name));
        // Made anew for each paper, so that no run meets the profile of the one before.
        QTemporaryDir profile;
        QProcess chromium;
        chromium.start(QString::fromLatin1(Browser::path()),
                       Browser::headlessArguments(profile.path()) +
                           QStringList{"--no-pdf-header-footer", "--virtual-time-budget=5000",
                                       "--print-to-pdf=" + pdf, QString::fromStdString(page.site.url())});
        ASSERT_TRUE(chromium.waitForFinished(90000));
        // Ends the test when nothing was printed, as the tools below would all fail on the missing
        // file.
        ASSERT_TRUE(QFileInfo::exists(pdf)) << chromium.readAllStandardError().toStdString();

        const QString info = runTool("pdfinfo", {pdf});
        // The line end after the 1 matters: without it a document of 12 pages would match too.
        EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+1\\n"))) << info.toStdString();
        EXPECT_TRUE(info.contains(paper.named)) << info.toStdString();

        // The "-" sends the text to standard output, which runTool returns.
        QString text = runTool("pdftotext", {pdf, "-"});
        // A title may wrap in a narrow cell. With each run of white space made one space, "Chess"
        // and "club 5" on two lines still read "Chess club 5".
        text.replace(QRegularExpression("\\s+"), " ");
        EXPECT_TRUE(text.contains("August 2026")) << text.toStdString();
        EXPECT_TRUE(text.contains("Times in America/New_York")) << text.toStdString();
        // All 93 titles must be on the paper, so fitting the month on one page may not drop or
        // fold away events.
        for (int day = 1; day <= 31; ++day)
            for (const char* kind : {"Swim", "Choir", "Chess club"})
                EXPECT_TRUE(text.contains(QString("%1 %2").arg(kind).arg(day))) << kind << " " << day;
        // No controls, and nothing of the site around the calendar.
        for (const char* absent : {"Next month", "Previous month", "List", "Subscribe", "RSS feed",
                                   "Add to my calendar", "Site navigation", "Site footer", "Club Events"})
            EXPECT_FALSE(text.contains(absent)) << absent << "\n" << text.toStdString();

        // The first page as a picture, to look at.
        QDir().mkpath(QStringLiteral(TW_BINARY_DIR "/screenshots"));
        // Without an ending, because pdftoppm adds ".png" itself; the size check below names the
        // file in full.
        const QString picture = QStringLiteral(TW_BINARY_DIR "/screenshots/calendar-print-") + paper.name;
        runTool("pdftoppm", {"-png", "-r", "70", "-f", "1", "-l", "1", "-singlefile", pdf, picture});
        EXPECT_GT(QFileInfo(picture + ".png").size(), 1000);
    }
}
