// One event taken away from a page: its file read back by two independent
// readers (python3-icalendar and the strict ical.js), the month data that
// points the page's script at it, and what a private event gives away (nothing).

#include "ReaderRun.h"
#include "ServiceHarness.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>
#include <string>

using namespace tw::test;

namespace {

// A weekly New York practice across the autumn clock change, with one date
// moved to the Tuesday after, a private appointment, an all-day fair, and a
// Berlin rehearsal whose zone the calendar does not define, and a walk at
// floating times, which the page reads in its own zone.
const char* const kCalendar =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tidewell//Tests//EN\r\n"
    "BEGIN:VEVENT\r\nUID:weekly@club.example\r\nDTSTAMP:20240101T000000Z\r\n"
    "DTSTART;TZID=America/New_York:20241028T183000\r\nDTEND;TZID=America/New_York:20241028T200000\r\n"
    "RRULE:FREQ=WEEKLY;COUNT=6\r\nSUMMARY:Practice\r\nDESCRIPTION:Bring water\r\n"
    "LOCATION:Gym 2\r\nATTENDEE;CN=Ann:mailto:ann@club.example\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:weekly@club.example\r\nDTSTAMP:20240101T000000Z\r\n"
    "RECURRENCE-ID;TZID=America/New_York:20241111T183000\r\n"
    "DTSTART;TZID=America/New_York:20241112T200000\r\nDTEND;TZID=America/New_York:20241112T213000\r\n"
    "SUMMARY:Practice (moved)\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:doctor\r\nDTSTAMP:20240101T000000Z\r\nCLASS:PRIVATE\r\n"
    "DTSTART:20241105T150000Z\r\nDTEND:20241105T160000Z\r\nSUMMARY:Doctor\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:fair\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;VALUE=DATE:20241120\r\n"
    "DTEND;VALUE=DATE:20241122\r\nSUMMARY:Book fair\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:rehearsal\r\nDTSTAMP:20240101T000000Z\r\n"
    "DTSTART;TZID=Europe/Berlin:20241107T193000\r\nDURATION:PT2H\r\nSUMMARY:Rehearsal\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:floating\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:20241030T090000\r\n"
    "DTEND:20241030T100000\r\nRRULE:FREQ=WEEKLY;COUNT=2\r\nSUMMARY:Walk\r\nEND:VEVENT\r\n"
    "END:VCALENDAR\r\n";

// One running service with a single account, demo, and one published calendar, plus the requests
// the tests make of it. Each test builds its own, so a page's settings changed in one test do not
// reach another.
class Pages
{
public:
    // A fatal assertion cannot be used in a constructor, so a failed setup is recorded in m_ok and
    // reported here. A test has to assert ok() before it asks for a page.
    explicit Pages(const char* calendar = kCalendar)
    {
        QString error;
        // The account must exist before a calendar is published under it. The chain stops at the
        // first step that fails, so error still holds that step's message when it is printed.
        m_ok = m_service.addAccount("demo", "secret1", &error) &&
               m_service.publishFile("demo", "Work.ics", calendar, &error) && m_service.start(&error);
        EXPECT_TRUE(m_ok) << error.toStdString();
    }
    // Posts the form the plug-in would send, with `changes` laid over the defaults, and returns
    // the page's identifier, or an empty string when no answer came.
    std::string create(const std::map<std::string, std::string>& changes)
    {
        auto params = pageUploadParams();
        // A fixed zone gives the floating walk a known UTC time: 09:00 on 6 November in New York
        // is 14:00Z. It is set before the loop, so `changes` can still replace it.
        params["timeZoneName"] = "America/New_York";
        for (const auto& [key, value] : changes)
            params[key] = value;
        auto created = m_service.client().Post("/service/calendar", pluginFormBody(params),
                                               "application/x-www-form-urlencoded");
        return created ? plistValue(created->body, "pageID") : std::string();
    }
    // Takes a path, not a whole address: a URL read from the month data must first lose its base()
    // prefix.
    httplib::Result get(const std::string& path) { return m_service.client().Get(path); }
    std::string base() const { return m_service.base(); }
    bool ok() const { return m_ok; }

private:
    ServiceHarness m_service;
    bool m_ok = false;
};

// Runs one reader script on the file's bytes and sorts its output, since the order of events in a
// file is not what is tested. Expected lists must therefore be in sorted order too: "Practice
// (moved)" precedes "Practice|" because a space sorts before a bar.
QStringList readWith(const QString& program, const QString& script, const std::string& bytes)
{
    QStringList lines = readerLines(program, {script}, bytes);
    lines.sort();
    return lines;
}

// Both scripts print the same line format, so one expected list serves for both. A name other than
// "python3-icalendar" selects the node script.
QStringList readers(const std::string& ics, const char* which)
{
    if (std::string(which) == "python3-icalendar")
        return readWith(QStringLiteral("/usr/bin/python3"),
                        QStringLiteral(TW_SOURCE_DIR "/tests/refservice/event_read.py"), ics);
    return readWith(QStringLiteral("node"), QStringLiteral(TW_JS_DIR "/read-event.mjs"), ics);
}

} // namespace

// Fetches series and single dates and compares what both readers make of them. The practice keeps
// 18:30 on the wall, which is 22:30Z on 28 October (UTC-4) and 23:30Z on 4 November (UTC-5).
TEST(EventFile, OneDateOrTheWholeSeriesReadAlikeByTwoReaders)
{
    Pages pages;
    ASSERT_TRUE(pages.ok());
    const std::string page = pages.create({});
    ASSERT_FALSE(page.empty());
    const std::string event = "/event/" + page + "/";
    // Each line: UID|SUMMARY|start|TZID|end|RRULE|RECURRENCE-ID, sorted.
    struct Case
    {
        const char* name;
        // The UID is percent-encoded, so @ becomes %40. A date is named by its original start, in
        // UTC with a Z for zoned events and in local time without one for floating events. The
        // moved practice thus stays 20241111T233000Z although it takes place a day later.
        std::string path;
        // A file for one date has its own UID, the date's name before the series' UID, and neither
        // RRULE nor RECURRENCE-ID. The end field is empty where the event has a DURATION instead
        // of a DTEND, as the rehearsal does.
        QStringList events;
    } cases[] = {
        {"the whole series, with its moved date",
         event + "weekly%40club.example.ics",
         {"weekly@club.example|Practice (moved)|2024-11-13T01:00:00Z|America/New_York|2024-11-13T02:30:00Z||"
          "2024-11-11T23:30:00Z",
          "weekly@club.example|Practice|2024-10-28T22:30:00Z|America/New_York|2024-10-29T00:00:00Z|"
          "FREQ=WEEKLY;COUNT=6|"}},
        {"a date before the clock change",
         event + "weekly%40club.example/20241028T223000Z.ics",
         {"20241028T223000Z-weekly@club.example|Practice|2024-10-28T22:30:00Z|America/New_York|"
          "2024-10-29T00:00:00Z||"}},
        {"a date after it: the same wall time, an hour later in UTC",
         event + "weekly%40club.example/20241104T233000Z.ics",
         {"20241104T233000Z-weekly@club.example|Practice|2024-11-04T23:30:00Z|America/New_York|"
          "2024-11-05T01:00:00Z||"}},
        {"the moved date comes as moved",
         event + "weekly%40club.example/20241111T233000Z.ics",
         {"20241111T233000Z-weekly@club.example|Practice (moved)|2024-11-13T01:00:00Z|America/New_York|"
          "2024-11-13T02:30:00Z||"}},
        {"an all-day event", event + "fair.ics", {"fair|Book fair|2024-11-20||2024-11-22||"}},
        {"floating times, bound to the page's zone",
         event + "floating/20241106T090000.ics",
         {"20241106T090000-floating|Walk|2024-11-06T14:00:00Z|America/New_York|2024-11-06T15:00:00Z||"}},
        {"a floating series, bound to the page's zone",
         event + "floating.ics",
         {"floating|Walk|2024-10-30T13:00:00Z|America/New_York|2024-10-30T14:00:00Z|FREQ=WEEKLY;COUNT=2|"}},
        {"a zone the calendar does not define",
         event + "rehearsal.ics",
         {"rehearsal|Rehearsal|2024-11-07T18:30:00Z|Europe/Berlin|||"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = pages.get(c.path);
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 200) << c.path << ": " << answer->body;
        EXPECT_EQ(answer->get_header_value("Content-Type"), "text/calendar; charset=utf-8");
        const std::string& ics = answer->body;
        // Attendees' addresses stay out of the file although the calendar has one for the
        // practice.
        EXPECT_EQ(ics.find("ATTENDEE"), std::string::npos) << ics;
        EXPECT_EQ(ics.find("Doctor"), std::string::npos) << ics;
        // Each zone its times name is defined in the file, and no other.
        const bool zoned = c.events.join("").contains("/");
        // A slash occurs in the expected lines only within a zone name, so the all-day fair counts
        // as not zoned. It still gets New York here, and the next check then expects that
        // definition to be absent.
        const std::string zone = c.events.join("").contains("Berlin") ? "Europe/Berlin" : "America/New_York";
        EXPECT_EQ(ics.find("TZID:" + zone + "\r\n") != std::string::npos, zoned) << ics;
        // First and last position agree when there is one definition, and also when there is none,
        // as both are then npos.
        EXPECT_EQ(ics.find("BEGIN:VTIMEZONE") == ics.rfind("BEGIN:VTIMEZONE"), true) << ics;
        for (const char* reader : {"python3-icalendar", "ical.js"}) {
            SCOPED_TRACE(reader);
            EXPECT_EQ(readers(ics, reader), c.events) << ics;
        }
    }
}

// The four Mondays are 4, 11, 18 and 25 November. The THISANDFUTURE change moves the 18th to
// Saturday the 23rd, and the same five days carry the 25th to the 30th. The file must have the
// shifted time while its address keeps the original date.
TEST(EventFile, ADateMovedByAChangeOfTheSeriesFromThenOnComesWhereThePageShowsIt)
{
    // Mondays from 4 November; from the 18th on, Saturdays (five days later).
    Pages pages("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tidewell//Tests//EN\r\n"
                "BEGIN:VEVENT\r\nUID:yoga\r\nDTSTAMP:20240101T000000Z\r\n"
                "DTSTART;TZID=America/New_York:20241104T080000\r\nDURATION:PT1H\r\n"
                "RRULE:FREQ=WEEKLY;COUNT=4\r\nSUMMARY:Yoga\r\nEND:VEVENT\r\n"
                "BEGIN:VEVENT\r\nUID:yoga\r\nDTSTAMP:20240101T000000Z\r\n"
                "RECURRENCE-ID;RANGE=THISANDFUTURE;TZID=America/New_York:20241118T080000\r\n"
                "DTSTART;TZID=America/New_York:20241123T080000\r\nDURATION:PT1H\r\n"
                "SUMMARY:Yoga (Saturdays)\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    ASSERT_TRUE(pages.ok());
    const std::string page = pages.create({});
    auto month = pages.get("/calendar.json?page=" + page + "&year=2024&month=11");
    ASSERT_TRUE(month && month->status == 200);
    const QJsonObject take =
        QJsonDocument::fromJson(QByteArray::fromStdString(month->body)).object()["take"].toObject();
    // The 25 November date is shown on Saturday the 30th.
    const qint64 shown = QDateTime(QDate(2024, 11, 30), QTime(13, 0), Qt::UTC).toSecsSinceEpoch();
    std::string url;
    for (const auto& value : take["dates"].toArray()) {
        const QJsonArray d = value.toArray();
        // Field 1 is the local start in seconds after `from` and field 3 the zone's offset, so
        // local minus offset is UTC: 08:00 less -5 hours gives 13:00Z. Field 0 picks the event and
        // field 6 names the date in its address.
        if (take["from"].toInteger() + d.at(1).toInteger() - d.at(3).toInt() == shown)
            url = (take["base"].toString() +
                   take["events"].toArray().at(d.at(0).toInt()).toArray().at(0).toString() + "/" +
                   d.at(6).toString() + ".ics")
                      .toStdString();
    }
    // Still empty if no date starts at the expected moment, that is, if the change was not carried
    // on to the 25th.
    ASSERT_FALSE(url.empty()) << month->body;
    EXPECT_NE(url.find("/yoga/20241125T130000Z.ics"), std::string::npos) << url;
    auto answer = pages.get(url.substr(pages.base().size()));
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    for (const char* reader : {"python3-icalendar", "ical.js"}) {
        SCOPED_TRACE(reader);
        EXPECT_EQ(
            readers(answer->body, reader),
            QStringList{"20241125T130000Z-yoga|Yoga (Saturdays)|2024-11-30T13:00:00Z|America/New_York|||"})
            << answer->body;
    }
}

// A yearly event without an end reaches any year asked for. The file request and the month data
// must agree on the limit, so that the page never links to a file the service refuses.
TEST(EventFile, ADateLaterThanTheLibraryWritesIsNotOfferedAndGivesNoFile)
{
    // The iCalendar library writes no year after 3000: no file rather than a wrong one.
    Pages pages("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tidewell//Tests//EN\r\n"
                "BEGIN:VEVENT\r\nUID:late\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:19970902T090000\r\n"
                "DURATION:P1DT2H\r\nRRULE:FREQ=YEARLY;BYMONTH=12;BYMONTHDAY=30\r\nSUMMARY:Late\r\n"
                "END:VEVENT\r\nEND:VCALENDAR\r\n");
    ASSERT_TRUE(pages.ok());
    const std::string page = pages.create({});
    struct Case
    {
        int year;
        int status;
        // Whether the month data contains the date's name, from which the page's script would
        // build the file's address.
        bool offered;
    } cases[] = {{2999, 200, true}, {3001, 404, false}, {9999, 404, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        // The event floats, so its date is named in local time: 29991230T090000 for 2999.
        const std::string rid = std::to_string(c.year) + "1230T090000";
        auto answer = pages.get("/event/" + page + "/late/" + rid + ".ics");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status) << answer->body;
        if (c.status == 200) {
            // The floating time is written with the page's zone and the same wall time.
            EXPECT_NE(answer->body.find("DTSTART;TZID=America/New_York:" + rid + "\r\n"), std::string::npos)
                << answer->body;
        }
        auto month =
            pages.get("/calendar.json?page=" + page + "&year=" + std::to_string(c.year) + "&month=12");
        ASSERT_TRUE(month && month->status == 200);
        EXPECT_EQ(month->body.find(rid) != std::string::npos, c.offered) << month->body;
        // The event itself is still shown in that month, even in 3001 and 9999; only its file is
        // withheld.
        EXPECT_NE(month->body.find("\"Late\""), std::string::npos);
    }
}

// Refused requests get the same 404 whether the event is private, hidden or unknown, so the status
// does not tell that a private event exists.
TEST(EventFile, NothingForAPrivateEventAHiddenTitleOrADateTheEventDoesNotHave)
{
    Pages pages;
    ASSERT_TRUE(pages.ok());
    const std::string page = pages.create({});
    // A page of its own: a create for an address the account has is that page.
    const std::string hidden =
        pages.create({{"hideEventTitle", "1"}, {"pageURL", "http://127.0.0.1:9/site/hidden.html"}});
    ASSERT_FALSE(page.empty());
    // Were both the same page, hiding its titles would refuse its files as well, and the 404 for
    // the private event would prove nothing about its class.
    ASSERT_NE(page, hidden);
    ASSERT_FALSE(hidden.empty());
    struct Case
    {
        const char* name;
        std::string path;
        // The series' six Mondays end on 2 December, so 9 December is refused. The moved practice
        // answers only to its original time, not to 20241113T010000Z. An event that does not
        // repeat accepts its own start as a date, hence the 200 for the fair.
        int status;
    } cases[] = {
        {"a private event", "/event/" + page + "/doctor.ics", 404},
        {"a date of a private event", "/event/" + page + "/doctor/20241105T150000Z.ics", 404},
        {"a page hiding its titles", "/event/" + hidden + "/weekly%40club.example.ics", 404},
        {"a date of a page hiding its titles", "/event/" + hidden + "/fair.ics", 404},
        {"a day the series does not meet", "/event/" + page + "/weekly%40club.example/20241105T233000Z.ics",
         404},
        {"a date past the series' end", "/event/" + page + "/weekly%40club.example/20241209T233000Z.ics",
         404},
        {"the moved date at its new time", "/event/" + page + "/weekly%40club.example/20241113T010000Z.ics",
         404},
        {"an unknown event", "/event/" + page + "/nobody.ics", 404},
        {"an unknown page", "/event/0123456789abcdef/fair.ics", 404},
        {"the one event of a single event", "/event/" + page + "/fair/20241120.ics", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = pages.get(c.path);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status) << c.path << ": " << answer->body;
        if (c.status != 200) {
            EXPECT_EQ(answer->body.find("BEGIN:VCALENDAR"), std::string::npos);
        }
    }
}

// Decodes the month data as the page's script would, then follows the addresses it yields, so that
// data and file service are checked against each other.
TEST(EventFile, TheMonthDataPointsAtEachShownEventsFileAndOffersNothingPrivate)
{
    Pages pages;
    ASSERT_TRUE(pages.ok());
    const std::string page = pages.create({});
    ASSERT_FALSE(page.empty());
    auto month = pages.get("/calendar.json?page=" + page + "&year=2024&month=11");
    ASSERT_TRUE(month && month->status == 200);
    const QJsonObject data = QJsonDocument::fromJson(QByteArray::fromStdString(month->body)).object();
    const QJsonObject take = data["take"].toObject();
    const QJsonArray dates = take["dates"].toArray();
    const QJsonArray takenEvents = take["events"].toArray();
    const QString base = take["base"].toString();
    EXPECT_EQ(base.toStdString(), pages.base() + "/event/" + page + "/");
    // A date as the script reads it: its event's texts, its UTC start and end
    // ("2024-11-04T23:30:00Z"; all day "2024-11-20") and its files.
    struct Date
    {
        QJsonArray event;
        // `file` is for this date alone; `series` is for the whole event and stays empty when the
        // event does not repeat.
        QString start, end, file, series;
        int startOffset = 0;
    };
    const qint64 from = take["from"].toInteger();
    // A date holds, in order, its event's index, local start after `from`, local length, offset at
    // the start, change of offset by the end, flags and the date's name. An event starts with its
    // address part, title, description and location; its field 5 is nonzero when it repeats.
    auto dateOf = [&](const QJsonArray& d) {
        Date out;
        out.event = takenEvents.at(d.at(0).toInt()).toArray();
        // Bit 0 of the flags marks an all-day date, which is written as a day without time or
        // zone.
        const bool allDay = d.at(5).toInt() & 1;
        const auto utc = [&](qint64 local, int offset) {
            const QDateTime t = QDateTime::fromSecsSinceEpoch(local - offset, Qt::UTC);
            return allDay ? t.date().toString(Qt::ISODate) : t.toString(Qt::ISODate);
        };
        const qint64 start = from + d.at(1).toInteger();
        out.startOffset = d.at(3).toInt();
        out.start = utc(start, out.startOffset);
        // The end has its own offset. For an event running over the autumn change in New York,
        // -14400 at the start and a change of -3600 give -18000 at the end.
        out.end = utc(start + d.at(2).toInteger(), out.startOffset + d.at(4).toInt());
        const QString file = base + out.event.at(0).toString();
        // A repeating event's dates lie below its name, as in
        // weekly%40club.example/20241111T233000Z.ics, while the fair is plainly fair.ics.
        out.file = file + (out.event.at(5).toInt() ? "/" + d.at(6).toString() : QString()) + ".ics";
        out.series = out.event.at(5).toInt() ? file + ".ics" : QString();
        return out;
    };
    // Keyed by UTC start, which works because no two of the offered dates in this month start
    // together.
    std::map<QString, Date> byStart;
    for (const auto& d : dates)
        byStart[dateOf(d.toArray()).start] = dateOf(d.toArray());
    // November shows four practices (one moved), the fair, the rehearsal and a walk.
    EXPECT_EQ(dates.size(), 7) << month->body;
    for (const auto& entry : data["events"].toArray()) {
        const QJsonArray e = entry.toArray();
        // Field 7 is the entry's index into `dates`, or -1 for no file. The default of -2 makes a
        // missing index fail both checks below instead of passing as "not offered".
        const int index = e.at(7).toInt(-2);
        // The private appointment appears under this title, so its time is shown but nothing else.
        if (e.at(3).toString() == QStringLiteral("Busy")) {
            EXPECT_EQ(index, -1) << "the private event is offered";
            continue;
        }
        ASSERT_TRUE(index >= 0 && index < dates.size()) << month->body;
        // The title shown beside the date is not sent twice.
        const QJsonValue title = dateOf(dates.at(index).toArray()).event.at(1);
        EXPECT_TRUE(title.isNull() || title.isUndefined() || title.toString() == e.at(3).toString())
            << month->body;
    }
    // Searched in the raw answer, so the title may not turn up in any field, read above or not.
    EXPECT_EQ(month->body.find("Doctor"), std::string::npos);

    // A missing key would give an empty Date here, which the expectations below then report.
    const Date moved = byStart["2024-11-13T01:00:00Z"];
    EXPECT_EQ(moved.end, "2024-11-13T02:30:00Z");
    EXPECT_EQ(moved.startOffset, -5 * 3600);
    EXPECT_EQ(moved.file.toStdString(),
              pages.base() + "/event/" + page + "/weekly%40club.example/20241111T233000Z.ics");
    // All-day dates are keyed by the day alone. The end is exclusive: the fair fills the 20th and
    // 21st.
    const Date fair = byStart["2024-11-20"];
    EXPECT_EQ(fair.end, "2024-11-22");
    EXPECT_TRUE(fair.series.isEmpty());
    const Date practice = byStart["2024-11-04T23:30:00Z"];
    EXPECT_EQ(practice.event.at(2).toString(), "Bring water");
    EXPECT_EQ(practice.event.at(3).toString(), "Gym 2");
    EXPECT_EQ(practice.end, "2024-11-05T01:00:00Z");
    // Each offered file is there, on this service, for the date it names.
    for (const auto& [start, date] : byStart) {
        SCOPED_TRACE(start.toStdString());
        for (const QString& url : {date.file, date.series}) {
            // Only repeating events have a second address, for the series.
            if (url.isEmpty())
                continue;
            auto answer = pages.get(url.toStdString().substr(pages.base().size()));
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->status, 200) << url.toStdString();
        }
    }

    // Without notes on the page, the events go without them too.
    const std::string noNotes = pages.create({{"tooltipInfo", "0"}});
    // This create and the next keep the default address, so they change the settings of the page
    // used above. They have to come after its files were fetched: once titles are hidden, those
    // would be refused.
    auto bare = pages.get("/calendar.json?page=" + noNotes + "&year=2024&month=11");
    ASSERT_TRUE(bare && bare->status == 200);
    // The event is still there, so the missing notes below are not just the result of an empty
    // month.
    EXPECT_NE(bare->body.find("Practice (moved)"), std::string::npos);
    EXPECT_EQ(bare->body.find("Bring water"), std::string::npos);
    EXPECT_EQ(bare->body.find("Gym 2"), std::string::npos);

    // A page hiding its titles offers nothing.
    const std::string hidden = pages.create({{"hideEventTitle", "1"}});
    auto none = pages.get("/calendar.json?page=" + hidden + "&year=2024&month=11");
    ASSERT_TRUE(none && none->status == 200);
    const QJsonObject noTake =
        QJsonDocument::fromJson(QByteArray::fromStdString(none->body)).object()["take"].toObject();
    // Both lists must be empty: texts left in `events` would give the titles away even with no
    // date pointing at them.
    EXPECT_EQ(noTake["dates"].toArray().size(), 0);
    EXPECT_EQ(noTake["events"].toArray().size(), 0);
}
