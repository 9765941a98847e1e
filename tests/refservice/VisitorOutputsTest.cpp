// What the service gives visitors, read back by independent readers: the
// subscription by ical.js, the feed by python3-feedparser, the month data as
// the calendar script reads it; and what none of them may give away.

#include "ReaderRun.h"
#include "ServiceHarness.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <ctime>
#include <map>
#include <string>
#include <vector>

using namespace tw::test;

namespace {

/// A running service with the demo account and one published calendar.
class Published
{
public:
    // Setup failures are recorded with EXPECT, since the fatal assertions of GoogleTest cannot be
    // used in a constructor. m_ok carries the outcome on to page(). The && stops at the first
    // failing step, so `error` describes that step.
    explicit Published(const std::string& ics)
    {
        QString error;
        m_ok = m_service.addAccount("demo", "secret1", &error) && m_service.start(&error);
        EXPECT_TRUE(m_ok) << error.toStdString();
        if (!m_ok)
            return;
        auto client = m_service.client();
        client.set_basic_auth("demo", "secret1");
        auto put = client.Put("/publish/demo/Work.ics", ics, "text/calendar");
        // The service starts without this calendar, so only 201, a newly created file, counts as
        // success.
        m_ok = put && put->status == 201;
        EXPECT_TRUE(m_ok) << (put ? put->body : std::string("no answer"));
    }

    /// Creates a page of the calendar with the demo settings changed by `changes`; its id.
    std::string page(const std::map<std::string, std::string>& changes)
    {
        // The failed setup has been reported already; returning an empty ID avoids a second,
        // misleading failure.
        if (!m_ok)
            return {};
        auto params = pageUploadParams();
        // Replaces a parameter that is present and adds one that is not, so a test names only the
        // settings it depends on.
        for (const auto& [key, value] : changes)
            params[key] = value;
        auto created = m_service.client().Post("/service/calendar", pluginFormBody(params),
                                               "application/x-www-form-urlencoded");
        std::string id = created ? plistValue(created->body, "pageID") : std::string();
        EXPECT_FALSE(id.empty()) << (created ? created->body : std::string("no answer"));
        return id;
    }

    // Any answer but 200 is recorded as a failure and gives an empty string. Callers that search
    // for something absent must rule out an empty body first, because such a search would succeed
    // on it.
    std::string get(const std::string& path)
    {
        auto answer = m_service.client().Get(path);
        EXPECT_TRUE(answer && answer->status == 200) << path << ": " << (answer ? answer->body : "no answer");
        return answer && answer->status == 200 ? answer->body : std::string();
    }

    std::string base() const { return m_service.base(); }

private:
    ServiceHarness m_service;
    bool m_ok = false;
};

// `head` is placed before the components, where calendar properties such as X-WR-TIMEZONE belong.
// Both arguments must be complete lines ending in CRLF, or be empty.
std::string calendarOf(const std::string& body, const std::string& head = {})
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tidewell//Tests//EN\r\n" + head + body +
           "END:VCALENDAR\r\n";
}

QStringList readWithIcalJs(const std::string& ics)
{
    return readerLines(QStringLiteral("node"), {QStringLiteral(TW_JS_DIR "/read-ics.mjs")}, ics);
}

QStringList readWithFeedparser(const std::string& feed)
{
    // The system interpreter, where the Debian packages of the readers live.
    return readerLines(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(TW_SOURCE_DIR "/tests/refservice/rss_read.py")}, feed);
}

TEST(Subscription, ZonesWithoutDefinitionsReadAtTheirInstantsByAStrictReader)
{
    // The calendar uses four zone names and has no VTIMEZONE for them. The folded description ends
    // its first line with one space; the next line holds three, of which unfolding removes one, so
    // the text must end in three spaces.
    Published service(calendarOf(
        "BEGIN:VEVENT\r\nUID:ny\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;TZID=America/"
        "New_York:20241103T093000\r\n"
        "DURATION:PT1H\r\nSUMMARY:Night shift\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:berlin\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;TZID=Europe/"
        "Berlin:20240701T183000\r\n"
        "DTEND;TZID=Europe/Berlin:20240701T200000\r\nSUMMARY:Rehearsal\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:lordhowe\r\nDTSTAMP:20240101T000000Z\r\n"
        "DTSTART;TZID=Australia/Lord_Howe:20250406T094500\r\nSUMMARY:Half hour back  \r\nDESCRIPTION:Folded "
        "text whose fold falls just before its two last spaces \r\n   \r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:kathmandu\r\nDTSTAMP:20240101T000000Z\r\n"
        "DTSTART;TZID=Asia/Kathmandu:20250110T090000\r\nSUMMARY:Trek\r\nEND:VEVENT\r\n"));
    const std::string page = service.page({});
    const std::string ics = service.get("/webcal/" + page + ".ics");
    ASSERT_FALSE(ics.empty());
    // "TZID:" with a colon begins a line of a zone definition, while event times say "TZID=".
    // Finding it therefore shows that the service added the definition and did not merely repeat
    // the name.
    for (const char* zone : {"America/New_York", "Europe/Berlin", "Australia/Lord_Howe", "Asia/Kathmandu"})
        EXPECT_NE(ics.find(std::string("TZID:") + zone + "\r\n"), std::string::npos) << zone << "\n" << ics;

    const QStringList lines = readWithIcalJs(ics);
    std::map<QString, QString> seen;
    // The first field is the UID and the second is left out. Everything from the third on is kept
    // as one string, so title, start and description are compared together.
    for (const QString& line : lines)
        seen[line.section('|', 0, 0)] = line.section('|', 2);
    // The starts follow from the offset in force: 09:30 in New York at -05:00 is 14:30 UTC, 18:30
    // in Berlin at +02:00 is 16:30, 09:45 on Lord Howe at +10:30 is 23:15 the day before, and
    // 09:00 in Kathmandu at +05:45 is 03:15.
    struct
    {
        const char* uid;
        const char* summaryAndStart;
    } expected[] = {
        // The morning after New York's autumn change, and in summer time.
        {"ny", "Night shift|2024-11-03T14:30:00.000Z|"},
        {"berlin", "Rehearsal|2024-07-01T16:30:00.000Z|"},
        // Trailing spaces of a text are the author's.
        {"lordhowe", "Half hour back  |2025-04-05T23:15:00.000Z|"
                     "Folded text whose fold falls just before its two last spaces   "},
        {"kathmandu", "Trek|2025-01-10T03:15:00.000Z|"},
    };
    // Looking up a UID the reader did not report creates an empty string, so a missing event fails
    // as a difference.
    for (const auto& e : expected)
        EXPECT_EQ(seen[e.uid].toStdString(), e.summaryAndStart) << e.uid << "\n" << ics;
}

TEST(Feed, FeedparserReadsUniqueGuidsAndInstantsAroundAChangeOfTime)
{
    // A weekly 01:30 in New York with a date in the second 01:30 of the
    // autumn change: two items at the same wall time, an hour apart.
    Published service(calendarOf(
        "BEGIN:VEVENT\r\nUID:night\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;TZID=America/"
        "New_York:20241020T013000\r\n"
        "DURATION:PT30M\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\nRDATE:20241103T063000Z\r\nSUMMARY:Night watch\r\n"
        "END:VEVENT\r\n"));
    // The past interval of 1000 months, some 83 years, keeps the 2024 dates inside the feed
    // whatever day the test runs.
    const std::string page = service.page({{"timeZoneName", "America/New_York"},
                                           {"timeZoneSecondsFromGMT", "-18000"},
                                           {"rssRepeat", "1"},
                                           {"rssPastInterval", "month"},
                                           {"rssPastNumber", "1000"},
                                           {"rssNextInterval", "day"},
                                           {"rssNextNumber", "0"}});
    const std::string feed = service.get("/rss?page=" + page);
    const QStringList lines = readWithFeedparser(feed);
    // Must be fatal, because front() on an empty list is undefined.
    ASSERT_FALSE(lines.isEmpty()) << feed;
    EXPECT_EQ(lines.front().toStdString(), "self|" + service.base() + "/rss?page=" + page);
    std::vector<std::string> items;
    for (qsizetype i = 1; i < lines.size(); ++i)
        items.push_back(lines[i].toStdString());
    // COUNT=4 gives the four Sundays and RDATE the fifth item. On 3 November the first 01:30 is
    // still at -04:00, hence 05:30 UTC, and the second at -05:00, hence 06:30 UTC. The UTC instant
    // in the guid keeps the two apart. Comparing whole vectors also checks the order and catches a
    // repeated item.
    const std::vector<std::string> expected = {
        "night/20241020T053000Z|2024-10-20T05:30:00Z|Night watch",
        "night/20241027T053000Z|2024-10-27T05:30:00Z|Night watch",
        "night/20241103T053000Z|2024-11-03T05:30:00Z|Night watch",
        "night/20241103T063000Z|2024-11-03T06:30:00Z|Night watch",
        "night/20241110T063000Z|2024-11-10T06:30:00Z|Night watch",
    };
    EXPECT_EQ(items, expected) << feed;
}

/// Each event's entries in the month data: "day kind start end title".
std::vector<std::string> monthEntries(const std::string& json)
{
    std::vector<std::string> out;
    // Text that is not JSON gives an empty object and so no entries, which the callers see as a
    // failed comparison or assertion.
    const QJsonObject data = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    const QJsonArray events = data.value("events").toArray();
    for (const auto& v : events) {
        // By position, an entry holds the day at 0, start and end at 1 and 2, the title at 3 and
        // the kind at 6. Where 3, 4 or 5 is a number, it is the index of the entry holding that
        // text: a title of 5 means the title of events[5]. One such step is followed, not a chain.
        QJsonArray e = v.toArray();
        // An event's later entries name the entry that carries its texts.
        for (int k = 3; k < 6; ++k)
            if (e.at(k).isDouble())
                e[k] = events.at(e.at(k).toInt()).toArray().at(k);
        // A day without times leaves gaps, which simplified() closes: day 10 of the fair reads "10
        // day Fair". The four strings are filled in by one call, so a title containing "%2" would
        // not be taken for a placeholder.
        out.push_back(QString("%1 %2 %3 %4 %5")
                          .arg(e.at(0).toInt())
                          .arg(e.at(6).toString(), e.at(1).toString(), e.at(2).toString(), e.at(3).toString())
                          .simplified()
                          .toStdString());
    }
    return out;
}

TEST(MonthData, SaysWhichDayOfATimedEventEachDayIs)
{
    // The events cover the cases one by one: past midnight, over three days, whole days and within
    // one day. The end date of the fair is exclusive, so the 10th to the 12th covers the 10th and
    // 11th. \a and \v put the raw bytes 7 and 11 into the talk's texts.
    Published service(calendarOf(
        "BEGIN:VEVENT\r\nUID:late\r\nDTSTART;TZID=Europe/Paris:20260320T230000\r\n"
        "DTEND;TZID=Europe/Paris:20260321T003000\r\nSUMMARY:Late show\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:workshop\r\nDTSTART;TZID=Europe/Paris:20260324T090000\r\n"
        "DTEND;TZID=Europe/Paris:20260326T150000\r\nSUMMARY:Workshop\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:fair\r\nDTSTART;VALUE=DATE:20260310\r\nDTEND;VALUE=DATE:20260312\r\n"
        "SUMMARY:Fair\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:talk\r\nDTSTART;TZID=Europe/Paris:20260305T180000\r\n"
        "DTEND;TZID=Europe/Paris:20260305T190000\r\nSUMMARY:Ta\alk\r\nDESCRIPTION:Bell\a and\v tab\r\n"
        "END:VEVENT\r\n"));
    const std::string page = service.page({});
    const std::string json = service.get("/calendar.json?page=" + page + "&year=2026&month=3");
    const auto entries = monthEntries(json);
    // Control characters never reach a visitor's page.
    EXPECT_EQ(json.find("\\u0007"), std::string::npos) << json;
    // JSON writes a control character as an escape, so the escape is what is searched for, not the
    // raw byte.
    EXPECT_EQ(json.find("\\u000b"), std::string::npos) << json;
    // Only the control characters go; the words and spaces around them stay.
    EXPECT_NE(json.find("Bell and tab"), std::string::npos) << json;
    // Entries come in order of day, not in the order of the calendar, and an event over several
    // days has one entry for each of them.
    const std::vector<std::string> expected = {
        "5 timed 18:00 19:00 Talk",
        "10 day Fair",
        "11 day Fair",
        "20 start 23:00 Late show",
        "21 end 00:30 Late show",
        "24 start 09:00 Workshop",
        "25 middle Workshop",
        "26 end 15:00 Workshop",
    };
    EXPECT_EQ(entries, expected);
}

/// What a page could give away of an event: each property's text is unique,
/// so that a search of an output finds it wherever it went.
struct Secret
{
    // Also used to single out ATTENDEE, which must stay hidden even for an open event.
    const char* property;
    const char* line; // as written in the calendar
    const char* text; // what would show
};

// Each text must occur in its line exactly as spelled, case included, since eventWith() replaces
// it there. For the attendee and organizer the lower-case text picks the mail address, not the
// name.
const Secret kSecrets[] = {
    {"SUMMARY", "SUMMARY:Appointment Qx1", "Qx1"},
    {"DESCRIPTION", "DESCRIPTION:Diagnosis Qx2", "Qx2"},
    {"LOCATION", "LOCATION:Clinic Qx3", "Qx3"},
    {"URL", "URL:https://clinic.test/Qx4", "Qx4"},
    {"ATTENDEE", "ATTENDEE;CN=Pat Qx5:mailto:qx5@patient.test", "qx5"},
    {"ORGANIZER", "ORGANIZER;CN=Doc Qx6:mailto:qx6@clinic.test", "qx6"},
    {"CONTACT", "CONTACT:Reception Qx7", "Qx7"},
    {"COMMENT", "COMMENT:Bring the file Qx8", "Qx8"},
    {"ATTACH", "ATTACH:https://clinic.test/Qx9.pdf", "Qx9"},
    {"X- property", "X-ALT-DESC;FMTTYPE=text/html:<b>Qx0</b>", "Qx0"},
};

// `classLine` is empty or a whole line with its CRLF. The weekly rule has no end, so there are
// occurrences in the current month and on both sides of today whenever the test runs.
std::string eventWith(const std::string& uid, const std::string& classLine, const std::string& marker)
{
    std::string out = "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20240101T000000Z\r\n" + classLine +
                      "DTSTART;TZID=Europe/Paris:20240105T100000\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY\r\n";
    for (const Secret& s : kSecrets) {
        std::string line = s.line;
        // The same property in every event, told apart by the event's marker.
        const auto at = line.find(s.text);
        // With the marker "priv", "Qx1" becomes "Qx1priv", so a hit in an output names both the
        // property and the event it leaked from.
        line.replace(at, std::string(s.text).size(), std::string(s.text) + marker);
        out += line + "\r\n";
    }
    // The alarm has a description of its own, outside kSecrets, so it is searched for separately.
    return out + "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Alarm Qx" + marker +
           "\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\n";
}

TEST(Privacy, NoOutputShowsWhatAPrivateEventOrAHiddenTitleHides)
{
    // One event has no CLASS and counts as open. The class X-FAMILY is not a standard one, and an
    // event carrying it must be hidden just like a private one.
    Published service(calendarOf(eventWith("open", "", "open") +
                                 eventWith("private", "CLASS:PRIVATE\r\n", "priv") +
                                 eventWith("confidential", "CLASS:CONFIDENTIAL\r\n", "conf") +
                                 eventWith("unknown", "CLASS:X-FAMILY\r\n", "fam")));
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 2 become "&year=2026&month=3".
    const std::string month =
        "&year=" + std::to_string(utc.tm_year + 1900) + "&month=" + std::to_string(utc.tm_mon + 1);

    struct Output
    {
        const char* name;
        // A plain function pointer, which the lambdas convert to because they capture nothing.
        // Only the month data uses the second argument.
        std::string (*path)(const std::string& page, const std::string& month);
    };
    const Output outputs[] = {
        {"page script", [](const std::string& p, const std::string&) { return "/calendar.js?page=" + p; }},
        {"month data",
         [](const std::string& p, const std::string& m) { return "/calendar.json?page=" + p + m; }},
        {"RSS", [](const std::string& p, const std::string&) { return "/rss?page=" + p; }},
        {"subscription", [](const std::string& p, const std::string&) { return "/webcal/" + p + ".ics"; }},
    };
    struct PageCase
    {
        const char* name;
        bool hideTitles;
    };
    for (const PageCase& pc : {PageCase{"titles shown", false}, PageCase{"titles hidden", true}}) {
        const std::string page = service.page({{"hideEventTitle", pc.hideTitles ? "1" : "0"},
                                               {"defaultEventTitle", "Taken"},
                                               {"rssPastNumber", "20"},
                                               {"rssNextNumber", "20"}});
        for (const Output& output : outputs) {
            const std::string body = service.get(output.path(page, month));
            // An empty body would pass every search for something absent, so the test stops here.
            ASSERT_FALSE(body.empty()) << output.name;
            // The busy time is there, under the hidden-title text.
            EXPECT_NE(body.find("Taken"), std::string::npos) << pc.name << ", " << output.name;
            for (const char* marker : {"priv", "conf", "fam", "open"}) {
                const bool open = std::string(marker) == "open";
                for (const Secret& s : kSecrets) {
                    const std::string text = std::string(s.text) + marker;
                    // An open event on a page with titles shows its texts,
                    // where the output has room for them; never its attendees.
                    const bool mayShow = open && !pc.hideTitles && std::string(s.property) != "ATTENDEE";
                    // Where a text may be shown nothing is asserted, as not every output carries
                    // every property.
                    if (!mayShow) {
                        EXPECT_EQ(body.find(text), std::string::npos)
                            << pc.name << ", " << output.name << ": " << s.property << " of " << marker;
                    }
                }
                if (!open || pc.hideTitles) {
                    EXPECT_EQ(body.find("Alarm Qx" + std::string(marker)), std::string::npos)
                        << pc.name << ", " << output.name << ": the alarm of " << marker;
                }
            }
            // The counterpart of the searches above: it proves that a marked text does reach each
            // output when allowed, so their finding nothing means something.
            if (!pc.hideTitles) {
                EXPECT_NE(body.find("Qx1open"), std::string::npos)
                    << output.name << ": the open event's title";
            }
        }
    }
}

} // namespace

namespace {

TEST(MonthData, ShowsTheCalendarsZoneOrTheVisitorsWhenItIsAZone)
{
    // X-WR-TIMEZONE names Paris while the page parameters below name Tokyo. Every case expects
    // Paris as the page's zone, so the calendar's own statement must win over the upload's.
    Published service(
        calendarOf("BEGIN:VEVENT\r\nUID:late\r\nDTSTART;TZID=Europe/Paris:20260320T230000\r\n"
                   "DTEND;TZID=Europe/Paris:20260321T003000\r\nSUMMARY:Late show\r\nEND:VEVENT\r\n",
                   "X-WR-TIMEZONE:Europe/Paris\r\n"));
    // The exporting machine was in Tokyo; the calendar names Paris.
    const std::string page =
        service.page({{"timeZoneName", "Asia/Tokyo"}, {"timeZoneSecondsFromGMT", "32400"}});
    // 23:00 in Paris on 20 March is 22:00 UTC, which is 18:00 in New York, already on summer time;
    // the end falls at 19:30. The event then lies within one day, so its kind changes from "start"
    // to "timed". Asking for the page's own zone does not count as a visitor's zone, and names
    // that are not zones, file paths among them, fall back to Paris.
    struct
    {
        const char* tz;
        const char* zone;
        bool visitor;
        const char* firstEntry;
    } cases[] = {
        {"", "Europe/Paris", false, "20 start 23:00 Late show"},
        {"America/New_York", "America/New_York", true, "20 timed 18:00 19:30 Late show"},
        {"Europe/Paris", "Europe/Paris", false, "20 start 23:00 Late show"},
        {"Nowhere/Special", "Europe/Paris", false, "20 start 23:00 Late show"},
        {"../../../../etc/passwd", "Europe/Paris", false, "20 start 23:00 Late show"},
        {"/usr/share/zoneinfo/UTC", "Europe/Paris", false, "20 start 23:00 Late show"},
    };
    for (const auto& c : cases) {
        const std::string json = service.get("/calendar.json?page=" + page + "&year=2026&month=3&tz=" + c.tz);
        const QJsonObject data = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
        EXPECT_EQ(data["zone"].toString().toStdString(), c.zone) << c.tz;
        EXPECT_EQ(data["pageZone"].toString().toStdString(), "Europe/Paris") << c.tz;
        EXPECT_EQ(data["visitorZone"].toBool(), c.visitor) << c.tz;
        const auto entries = monthEntries(json);
        // Fatal, since front() below needs at least one entry.
        ASSERT_FALSE(entries.empty()) << c.tz;
        EXPECT_EQ(entries.front(), c.firstEntry) << c.tz;
    }
}

} // namespace
