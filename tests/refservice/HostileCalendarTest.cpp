// Calendars built to exhaust the service, against the real binary: one
// account's calendar must never slow another account's page.

#include "ServiceHarness.h"
#include "StoreResult.h"

#include "refservice/Crypto.h"
#include "refservice/Database.h"
#include "support/ProcessStatus.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace tw::test;
using Clock = std::chrono::steady_clock;

namespace {

// Repeats weekly with no end from Sunday 15 March 2026 at 10:00 UTC, so each month from March 2026
// on holds at least one "Calm event". The tests search pages for that summary, and answerMonths
// relies on it for months from 2030 on, so an end date or another summary here would turn good
// answers into failures.
const char* const kCalmCalendar =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tidewell//Tests//EN\r\n"
    "BEGIN:VEVENT\r\nUID:calm-1\r\nDTSTART:20260315T100000Z\r\n"
    "RRULE:FREQ=WEEKLY\r\nSUMMARY:Calm event\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

// 286 bytes: a zone whose offset "changes" every second since 1601.
const char* const kEndlessZone =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:xy\r\nBEGIN:VTIMEZONE\r\nTZID:X\r\n"
    "BEGIN:STANDARD\r\nDTSTART:16010101T000000\r\nRRULE:FREQ=SECONDLY\r\n"
    "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
    "BEGIN:VEVENT\r\nUID:a\r\nDTSTART;TZID=X:20260315T100000\r\nSUMMARY:x\r\n"
    "END:VEVENT\r\nEND:VCALENDAR\r\n";

// Sixty events start one second apart and repeat every second 200,000 times, which makes 12
// million instances from less than 6,000 bytes of text. 200,000 seconds are 55 h 33 min 20 s, so
// the last instance falls on 3 March and the whole flood stays inside March 2026.
std::string countFlood()
{
    std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n";
    for (int i = 0; i < 60; ++i) {
        char line[160];
        // At most 60 events keep `i % 60` a valid two-digit seconds field. A line comes to about
        // 95 characters, well inside the 160-byte buffer.
        std::snprintf(
            line, sizeof line,
            "BEGIN:VEVENT\r\nUID:f%d\r\nDTSTART:20260301T0000%02dZ\r\nRRULE:FREQ=SECONDLY;COUNT=200000\r\n"
            "END:VEVENT\r\n",
            i, i % 60);
        ics += line;
    }
    return ics + "END:VCALENDAR\r\n";
}

// Starts from the default upload parameters and overrides the account and the calendar. The
// password goes in as a digest of login and password, not as plain text. Callers may change the
// returned map further before they post it.
std::map<std::string, std::string> pageOf(const std::string& login, const std::string& password,
                                          const std::string& calendar)
{
    auto params = pageUploadParams();
    params["login"] = login;
    params["password"] = tw::refservice::credentialDigest(login, password);
    params["calendarName"] = calendar;
    return params;
}

/// Requests a page's script every few milliseconds on its own thread and
/// keeps the slowest answer.
class Watcher
{
public:
    // The thread starts inside the initialiser list, so requests may begin before the constructor
    // returns. The service is captured by reference and must outlive the watcher, while the path
    // is copied.
    Watcher(const ServiceHarness& service, const std::string& path)
        : m_thread([this, &service, path] {
              auto client = service.client();
              // A service that stops answering ends the request after ten seconds and is counted
              // as a failure, so finish() can still join the thread.
              client.set_read_timeout(10, 0);
              while (!m_stop) {
                  const auto begin = Clock::now();
                  auto answer = client.Get(path);
                  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
                  // The body is checked as well as the status, because a page drawn without its
                  // event would still answer 200. A failed request also adds its time to the list,
                  // so a timeout shows up in slowest().
                  if (!answer || answer->status != 200 ||
                      answer->body.find("Calm event") == std::string::npos)
                      ++m_failures;
                  m_times.push_back(ms);
                  // The pause comes after the answer, so a watcher has one request under way at a
                  // time and adds little load of its own to what it measures.
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          })
    {
    }
    ~Watcher() { finish(); }
    // Raises the flag and waits for the request under way to end. A second call does nothing,
    // since the thread is no longer joinable, so the destructor may follow an explicit call. Call
    // it before slowest(), median() or count(): they read m_times without a lock.
    void finish()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // With no samples the result is 0, because max_element would return the end iterator, which
    // must not be dereferenced.
    double slowest() const { return m_times.empty() ? 0 : *std::max_element(m_times.begin(), m_times.end()); }
    // Sorts a copy, so the samples keep their order of arrival. With an even count it takes the
    // upper of the two middle values: of 4 samples, the third smallest.
    double median() const
    {
        auto sorted = m_times;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
    std::size_t count() const { return m_times.size(); }
    int failures() const { return m_failures; }

private:
    // Shared between the test's thread and the watching thread, hence atomic. m_times is a plain
    // vector that belongs to the watching thread until finish() has joined it.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_failures{0};
    std::vector<double> m_times;
    // Must stay the last member. Members are initialised in order of declaration, and the thread
    // uses the flag, the counter and the vector as soon as it starts.
    std::thread m_thread;
};

// Gives each test its own running service with two accounts: "demo" owns the calm calendar and the
// page that has to keep answering, and "mallory" publishes the difficult calendars.
class HostileCalendarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        // The chain stops at the first step that fails, so no later step runs on a half-made setup
        // or gets the chance to overwrite the error text. Accounts and calendar are in place
        // before the service starts.
        ASSERT_TRUE(m_service.addAccount("demo", "secret1", &error) &&
                    m_service.addAccount("mallory", "secret3", &error) &&
                    m_service.publishFile("demo", "Work.ics", kCalmCalendar, &error) &&
                    m_service.start(&error))
            << error.toStdString();
        m_calmPage = create(pageOf("demo", "secret1", "Work"));
        // A fatal failure in SetUp keeps the test body from running, so the tests may build paths
        // from m_calmPage without checking it.
        ASSERT_FALSE(m_calmPage.empty());
    }

    // Posts the form as the plug-in would and returns the new page's ID, or an empty string on
    // failure. It uses EXPECT because the ASSERT macros need a function that returns void, so the
    // early return is what keeps a failed result from being dereferenced.
    std::string create(const std::map<std::string, std::string>& params)
    {
        auto client = m_service.client();
        auto answer =
            client.Post("/service/calendar", pluginFormBody(params), "application/x-www-form-urlencoded");
        EXPECT_TRUE(answer);
        if (!answer)
            return {};
        std::string id = plistValue(answer->body, "pageID");
        EXPECT_FALSE(id.empty()) << answer->body;
        return id;
    }

    // Publishes under mallory's account with a fresh client for each call. The file name goes into
    // the URL as given, so callers percent-encode special characters themselves. The caller judges
    // the status, since several tests expect a refusal.
    httplib::Result put(const std::string& file, const std::string& ics)
    {
        auto client = m_service.client();
        client.set_basic_auth("mallory", "secret3");
        // Large calendars take a while to check in a sanitizer build.
        client.set_read_timeout(120, 0);
        return client.Put("/publish/mallory/" + file, ics, "text/calendar");
    }

    /// Stores mallory's calendar `name` straight into the database, as a copy
    /// stored before the service checked what it does now would be.
    void storeUnchecked(const std::string& name, const std::string& ics)
    {
        // Opens the service's own database file while the service is running, which bypasses the
        // publishing route and its checks. The ASSERTs leave just this function, so callers wrap
        // it in ASSERT_NO_FATAL_FAILURE to stop the test as well. `name` has no ".ics" and matches
        // the page's calendarName.
        auto database = tw::refservice::Database::open(m_service.dataPath().toStdString() + "/tidewell.db");
        ASSERT_TRUE(tw::test::isOk(database));
        auto mallory = (*database)->findAccount("mallory");
        ASSERT_TRUE(tw::test::isOk(mallory));
        ASSERT_TRUE(tw::test::isOk((*database)->putCalendar(mallory->id, name, ics)));
    }

    std::string calmPath() const
    {
        return "/calendar.js?page=" + m_calmPage + "&main=7&mini=0&year=2026&month=3";
    }

    // Outlives a Watcher declared in a test body, as locals are destroyed before the fixture's
    // members. The reference the watcher's thread holds therefore stays valid.
    ServiceHarness m_service;
    std::string m_calmPage;
};

TEST_F(HostileCalendarTest, AnEndlessZoneIsRefusedAtPublishingAndNeverExpanded)
{
    ASSERT_EQ(std::string(kEndlessZone).size(), 286u);
    // The page is made before its calendar exists, so the same page ID can serve later for the
    // copy written straight into the database.
    const std::string hostilePage = create(pageOf("mallory", "secret3", "Zone"));
    Watcher watcher(m_service, calmPath());

    const auto begin = Clock::now();
    auto refused = put("Zone.ics", kEndlessZone);
    const double refusedMs = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    // The status alone could come from some other error. The text shows that the zone's rule was
    // the cause and that the publisher is told which zone it is.
    EXPECT_NE(refused->body.find("time zone \"X\" has a rule that repeats FREQ=SECONDLY"), std::string::npos)
        << refused->body;
    auto client = m_service.client();
    client.set_basic_auth("mallory", "secret3");
    auto stored = client.Get("/publish/mallory/Zone.ics");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, 404) << "a refused calendar must not be stored";

    // A copy stored before zones were checked (written straight into the
    // database) is refused when read, and its page draws an empty month.
    ASSERT_NO_FATAL_FAILURE(storeUnchecked("Zone", kEndlessZone));
    double hostileMs = 0;
    // Twenty requests with the largest time kept, so one quick answer cannot hide a slow one,
    // whether the delay comes on the first read or on a later one.
    for (int i = 0; i < 20; ++i) {
        const auto start = Clock::now();
        auto script = client.Get("/calendar.js?page=" + hostilePage + "&main=7&mini=0&year=2026&month=3");
        hostileMs =
            std::max(hostileMs, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        ASSERT_TRUE(script);
        EXPECT_EQ(script->status, 200);
        EXPECT_NE(script->body.find("\"events\":[]"), std::string::npos);
    }
    // Gives the watcher time for more samples after the last hostile request, so work that goes on
    // in the service after its answer would still show in the calm page's times.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    watcher.finish();
    std::printf(
        "endless zone: refused in %.1f ms; its stored copy's page at most %.1f ms; the other account's page "
        "%zu times, median %.1f ms, slowest %.1f ms\n",
        refusedMs, hostileMs, watcher.count(), watcher.median(), watcher.slowest());
    EXPECT_EQ(watcher.failures(), 0);
    EXPECT_LT(watcher.slowest(), 1000.0);
    EXPECT_LT(hostileMs, 1000.0);
}

TEST_F(HostileCalendarTest, ACountFloodStaysWithinItsBudgetWhileOtherPagesAnswer)
{
    const std::string flood = countFlood();
    ASSERT_LT(flood.size(), 6000u);
    // The flood is valid and expected to be stored with 201. Unlike the endless zone it is not
    // stopped at publishing, so its cost has to be held down when pages are drawn.
    auto stored = put("Flood.ics", flood);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->status, 201) << stored->body;
    auto params = pageOf("mallory", "secret3", "Flood");
    params["rssNextNumber"] = "1000";
    const std::string floodPage = create(params);

    Watcher watcher(m_service, calmPath());
    // Cold and kept times of the flood's months: the month of the series
    // (200,000 instances an event), the next one and one years later.
    struct Month
    {
        int year, month;
        double cold = 0, kept = 0;
        std::size_t bytes = 0;
    };
    // March 2026 holds the 12 million instances and the other two months hold none. March must
    // stay first, because the size check at the end compares against months[0].
    std::vector<Month> months = {{2026, 3}, {2026, 4}, {2031, 7}};
    auto client = m_service.client();
    client.set_read_timeout(30, 0);
    for (Month& m : months) {
        const std::string path = "/calendar.js?page=" + floodPage +
                                 "&main=7&mini=0&year=" + std::to_string(m.year) +
                                 "&month=" + std::to_string(m.month);
        // Round 0 asks for a month for the first time and round 1 repeats the same path, which
        // gives the cold and the kept time. Both are printed without a limit of their own, but an
        // answer that stalls past the client's 30 seconds fails the test.
        for (int round = 0; round < 2; ++round) {
            const auto start = Clock::now();
            auto script = client.Get(path);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            ASSERT_TRUE(script);
            ASSERT_EQ(script->status, 200);
            (round == 0 ? m.cold : m.kept) = ms;
            m.bytes = script->body.size();
        }
    }
    // Several clients at once on the flood's feed, subscription and month.
    std::vector<std::thread> attackers;
    std::atomic<int> attackFailures{0};
    // Written by thread 0 on its first request and read after the join, so it needs no lock. The
    // failure counter is shared by the four threads and is atomic.
    double feedMs = 0;
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop changes it while the threads run. What is
        // captured by reference lives until the threads are joined below.
        attackers.emplace_back([&, t] {
            auto c = m_service.client();
            c.set_read_timeout(30, 0);
            for (int i = 0; i < 5; ++i) {
                // Thread 0 reads the feed, thread 1 the subscription, and threads 2 and 3 the
                // months from February (2 + 0) to June (2 + 4) 2026, so two clients ask for the
                // same months at about the same time.
                const std::string path = t == 0 ? "/rss?page=" + floodPage
                                         : t == 1
                                             ? "/webcal/" + floodPage + ".ics"
                                             : "/calendar.js?page=" + floodPage +
                                                   "&main=7&mini=0&year=2026&month=" + std::to_string(2 + i);
                const auto start = Clock::now();
                auto answer = c.Get(path);
                if (t == 0 && i == 0)
                    feedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                if (!answer || answer->status != 200)
                    ++attackFailures;
            }
        });
    }
    // The request threads are joined before the watcher stops, so the calm page is sampled for as
    // long as the load lasts.
    for (auto& a : attackers)
        a.join();
    watcher.finish();
    for (const Month& m : months)
        std::printf("count flood %04d-%02d: first %.1f ms, kept %.1f ms, %zu bytes\n", m.year, m.month,
                    m.cold, m.kept, m.bytes);
    std::printf(
        "count flood feed: first %.1f ms; the other account's page %zu times, median %.1f ms, slowest %.1f "
        "ms\n",
        feedMs, watcher.count(), watcher.median(), watcher.slowest());
    EXPECT_EQ(attackFailures, 0);
    EXPECT_EQ(watcher.failures(), 0);
    EXPECT_LT(watcher.slowest(), 1000.0);
    // The months after the series hold none of its instances.
    for (const Month& m : months) {
        if (m.month != 3) {
            EXPECT_LT(m.bytes, months[0].bytes) << m.year << "-" << m.month;
        }
    }
}

} // namespace

namespace {

TEST_F(HostileCalendarTest, EachPublishedRevisionIsReadAgain)
{
    auto client = m_service.client();
    // A failed request becomes the text "no answer", which holds none of the event names. A check
    // that an old name is gone would pass on it, so each such check is paired with one that the
    // expected name is there.
    auto script = [&] {
        auto answer = client.Get(calmPath());
        return answer && answer->status == 200 ? answer->body : std::string("no answer");
    };
    ASSERT_NE(script().find("Calm event"), std::string::npos);
    // Through the publishing route, then by another process on the same data.
    std::string changed = kCalmCalendar;
    // The 10 is the length of "Calm event", and the 11 used further down is the length of both
    // "Moved event" and "Third event". A wrong length would eat into the line end after the
    // summary.
    changed.replace(changed.find("Calm event"), 10, "Moved event");
    client.set_basic_auth("demo", "secret1");
    auto put = client.Put("/publish/demo/Work.ics", changed, "text/calendar");
    ASSERT_TRUE(put);
    // 204 rather than 201, because SetUp has already published Work.ics and this replaces it.
    ASSERT_EQ(put->status, 204);
    std::string body = script();
    EXPECT_NE(body.find("Moved event"), std::string::npos);
    EXPECT_EQ(body.find("Calm event"), std::string::npos);
    changed.replace(changed.find("Moved event"), 11, "Third event");
    QString error;
    // This revision does not pass through the HTTP client, so the service has to notice by itself
    // that the revision it keeps is out of date.
    ASSERT_TRUE(m_service.publishFile("demo", "Work.ics", QByteArray::fromStdString(changed), &error))
        << error.toStdString();
    body = script();
    EXPECT_NE(body.find("Third event"), std::string::npos);
    EXPECT_EQ(body.find("Moved event"), std::string::npos);

    // A refused publication leaves the kept revision as it was.
    std::string broken = changed;
    broken.replace(broken.find("Third event"), 11, "Fourth event");
    // Erases from END:VEVENT to the end of the text, which leaves both the event and the calendar
    // open. The new summary is still in the text, so "Fourth event" would appear on the page if
    // the refused copy had been taken.
    broken.erase(broken.find("END:VEVENT"));
    auto refused = client.Put("/publish/demo/Work.ics", broken, "text/calendar");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_TRUE(refused->body.starts_with("Malformed calendar: ")) << refused->body;
    body = script();
    EXPECT_NE(body.find("Third event"), std::string::npos);
    EXPECT_EQ(body.find("Fourth event"), std::string::npos);
}

} // namespace

namespace {

/// A calendar with one event that holds `levels` nested X-A components.
std::string nestedCalendar(int levels)
{
    // The BEGIN lines come first and the END lines after them, so the components nest instead of
    // standing side by side. With 0 levels the result is a plain event. A level costs 20 bytes, so
    // 80,000 levels make about 1.6 MB.
    std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:n\r\n"
                      "DTSTART:20260315T100000Z\r\nSUMMARY:Nested\r\n";
    for (int i = 0; i < levels; ++i)
        ics += "BEGIN:X-A\r\n";
    for (int i = 0; i < levels; ++i)
        ics += "END:X-A\r\n";
    return ics + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

} // namespace

// Components nested deeper than any calendar needs are refused at publishing
// with the reason; a copy stored before that check leaves the service up and
// its subscription unanswered rather than crashing the writer.
TEST_F(HostileCalendarTest, DeeplyNestedComponentsAreRefusedAndNeverWalked)
{
    struct Case
    {
        const char* name;
        std::string ics;
        int status;
    };
    std::string folded = nestedCalendar(0);
    std::string deepFolded;
    // A line break followed by a space is a fold, so these two lines read as one "BEGIN:X-A". A
    // check that counted levels on the raw lines would find no BEGIN here; the depth has to be
    // counted after unfolding.
    for (int i = 0; i < 40; ++i)
        deepFolded += "BEG\r\n IN:X-A\r\n";
    // Inserted in front of END:VEVENT, so the 40 levels lie inside the event, as they do in the
    // unfolded cases.
    folded.insert(
        folded.find("END:VEVENT"), deepFolded + [] {
            std::string ends;
            for (int i = 0; i < 40; ++i)
                ends += "END:X-A\r\n";
            return ends;
        }());
    // The cases share one file name and run in order. Ten levels are taken and 40 are refused, so
    // the limit being tested lies between the two.
    const Case cases[] = {
        {"80,000 levels", nestedCalendar(80000), 400},
        {"40 levels written with folded lines", folded, 400},
        {"one level inside an event", nestedCalendar(1), 201},
        {"ten levels", nestedCalendar(10), 201},
    };
    const std::string page = create(pageOf("mallory", "secret3", "Deep"));
    auto client = m_service.client();
    for (const Case& c : cases) {
        auto answer = put("Deep.ics", c.ics);
        ASSERT_TRUE(answer) << c.name;
        // 201 the first time the calendar is stored, 204 afterwards.
        EXPECT_EQ(answer->status == 204 ? 201 : answer->status, c.status) << c.name << ": " << answer->body;
        if (c.status == 400) {
            EXPECT_NE(answer->body.find("nested more than"), std::string::npos)
                << c.name << ": " << answer->body;
        } else {
            // One page serves the accepted cases because it names the calendar and not a revision,
            // so it shows whatever was stored last.
            auto webcal = client.Get("/webcal/" + page + ".ics");
            ASSERT_TRUE(webcal) << c.name;
            EXPECT_EQ(webcal->status, 200) << c.name;
            EXPECT_NE(webcal->body.find("SUMMARY:Nested"), std::string::npos) << c.name;
        }
    }
    ASSERT_NO_FATAL_FAILURE(storeUnchecked("Deep", nestedCalendar(80000)));
    const auto start = Clock::now();
    auto webcal = client.Get("/webcal/" + page + ".ics");
    // A crashed service closes the connection without an answer, which gives an empty result here.
    // A 404 means that it refused the stored copy and is still running.
    ASSERT_TRUE(webcal) << "the service went away";
    EXPECT_EQ(webcal->status, 404);
    std::printf("80,000 nested components stored: subscription answered %d in %.1f ms\n", webcal->status,
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    auto calm = client.Get(calmPath());
    ASSERT_TRUE(calm);
    EXPECT_EQ(calm->status, 200);
}

namespace {

// The quotes let the zone name hold characters, such as a colon, that would otherwise end the
// parameter value.
std::string zonedEvent(const std::string& uid, const std::string& tzid)
{
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTART;TZID=\"" + tzid +
           "\":20260315T100000\r\nSUMMARY:Zoned\r\nEND:VEVENT\r\n";
}

} // namespace

// A TZID names a zone of the calendar or of the built-in list, spelled exactly;
// anything else (paths above all) is a time without a zone, and opens no file.
TEST_F(HostileCalendarTest, ZoneNamesAreNeverReadAsPaths)
{
    struct Case
    {
        const char* name;
        std::string tzid;
        const char* shown; // 10:00 in that zone, on a page in UTC
    };
    // Paris is one hour ahead of UTC on 15 March, before summer time starts, so a resolved zone
    // turns 10:00 into 09:00. A name that is not recognised leaves the time at 10:00, so the hour
    // shown tells whether a spelling was taken as a zone.
    const Case cases[] = {
        {"the built-in zone", "Europe/Paris", "09:00"},
        {"the zone's file by a relative path", "../../../../usr/share/zoneinfo/Europe/Paris", "10:00"},
        {"the zone with dot segments", "./Europe/./Paris", "10:00"},
        {"the zone's file by its full path", "/usr/share/zoneinfo/Europe/Paris", "10:00"},
        {"another case", "europe/paris", "10:00"},
        {"a system file", "/etc/passwd", "10:00"},
        {"an endless device", "/dev/zero", "10:00"},
        {"the service's own input", "/proc/self/fd/0", "10:00"},
    };
    auto params = pageOf("mallory", "secret3", "Zones");
    params["timeZoneName"] = "UTC";
    params["timeZoneSecondsFromGMT"] = "0";
    const std::string page = create(params);
    auto client = m_service.client();
    // A service that tried to read an endless device or wait on its own input would not answer in
    // time, and the request would fail here instead of hanging the test.
    client.set_read_timeout(10, 0);
    for (const Case& c : cases) {
        const std::string ics =
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n" + zonedEvent("z", c.tzid) + "END:VCALENDAR\r\n";
        auto answer = put("Zones.ics", ics);
        ASSERT_TRUE(answer) << c.name;
        ASSERT_LT(answer->status, 300) << c.name << ": " << answer->body;
        auto month = client.Get("/calendar.json?page=" + page + "&year=2026&month=3");
        ASSERT_TRUE(month) << c.name;
        EXPECT_NE(month->body.find(std::string("[15,\"") + c.shown + "\""), std::string::npos)
            << c.name << ": " << month->body.substr(month->body.find("\"events\""));
    }

    // Thousands of spellings of a zone's path leave nothing behind.
    std::vector<std::string> spellings;
    // Spreads "./" segments over three places in the path, with fewer than 16 in total. That
    // allows 816 combinations, of which the first 800 are kept. For a = 0, b = 0, d = 1 the path
    // is "/usr/share/zoneinfo/./Europe/Paris".
    for (int a = 0; a < 16 && spellings.size() < 800; ++a)
        for (int b = 0; a + b < 16 && spellings.size() < 800; ++b)
            for (int d = 0; a + b + d < 16 && spellings.size() < 800; ++d) {
                auto dots = [](int n) {
                    std::string out;
                    for (int i = 0; i < n; ++i)
                        out += "./";
                    return out;
                };
                spellings.push_back("/usr/" + dots(a) + "share/" + dots(b) + "zoneinfo/" + dots(d) +
                                    "Europe/Paris");
            }
    ASSERT_EQ(spellings.size(), 800u);
    // Taken after the cases above, so memory the service needs for its first publications and
    // pages is already part of the starting figure.
    const long before = statusKilobytes("VmRSS", m_service.pid());
    for (int round = 0; round < 2; ++round) {
        std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n";
        // The second round puts another "/" in front, so its 800 names differ from the first
        // round's and 1,600 spellings are tried in all. The round is part of the UID too, which
        // keeps the events distinct.
        for (std::size_t i = 0; i < spellings.size(); ++i)
            ics += zonedEvent(std::to_string(round) + "-" + std::to_string(i),
                              (round ? "/" : "") + spellings[i]);
        auto answer = put("Spellings.ics", ics + "END:VCALENDAR\r\n");
        ASSERT_TRUE(answer);
        EXPECT_LT(answer->status, 300) << answer->body;
    }
    // The limit of 16 MiB below spread over 1,600 names is about 10 KiB a name.
    const long after = statusKilobytes("VmRSS", m_service.pid());
    std::printf("1,600 spellings of a zone's path published: resident %ld KiB -> %ld KiB\n", before, after);
#if !defined(__SANITIZE_ADDRESS__)
    // (AddressSanitizer keeps freed memory in quarantine.)
    EXPECT_LT(after - before, 16 * 1024);
#endif
}

namespace {

/// An iCalendar content line folded at 75 octets.
std::string folded(const std::string& line)
{
    // The first line takes 74 octets, and later ones a space and up to 74 more, which makes 75. A
    // line of 150 characters becomes pieces of 74, 74 and 2. The cut is made by bytes, which suits
    // the plain ASCII text passed here.
    std::string out;
    for (std::size_t at = 0; at < line.size(); at += 74)
        out += (at ? " " : "") + line.substr(at, 74) + "\r\n";
    return out;
}

} // namespace

// An event's long notes travel once, however often it repeats; an answer
// that would pass its budget is cut and says how many events it left out.
TEST_F(HostileCalendarTest, AnswersGrowWithTheCalendarNotItsRepetitions)
{
    auto params = pageOf("mallory", "secret3", "Big");
    params["rssRepeat"] = "1";
    params["rssPastNumber"] = "0";
    params["rssNextNumber"] = "1000";
    params["rssNextInterval"] = "event";
    const std::string page = create(params);
    auto client = m_service.client();
    client.set_read_timeout(60, 0);
    struct Case
    {
        const char* name;
        std::string ics;
        std::size_t most; // bytes an answer may have
        // `cut` applies to the month and feed answers and `subscriptionCut` to the subscription.
        // They are separate because the formats write the same text at different lengths, so a
        // calendar may pass the budget in one and fit in the other.
        bool cut;
        bool subscriptionCut;
    };
    // June 2027 has 30 × 24 = 720 instances of this event. Notes repeated with each of them would
    // take 45 MiB, against the 1 MiB the case allows.
    const std::string hourly = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:hourly\r\n"
                               "DTSTART:20270601T000000Z\r\nRRULE:FREQ=HOURLY\r\nSUMMARY:Hourly\r\n" +
                               folded("DESCRIPTION:" + std::string(64 * 1024, 'n')) +
                               "END:VEVENT\r\nEND:VCALENDAR\r\n";
    // The same 720 instances with 2,000 bytes of notes would still repeat 1.44 MB, so the 512 KiB
    // limit shows that short notes are shared as well.
    const std::string hourlyShortNotes =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:hourly\r\n"
        "DTSTART:20270601T000000Z\r\nRRULE:FREQ=HOURLY\r\nSUMMARY:Hourly\r\n" +
        folded("DESCRIPTION:" + std::string(2000, 'n')) + "END:VEVENT\r\nEND:VCALENDAR\r\n";
    // One event a day from 1 to 20 June, with 3,200 KiB of notes altogether. In XML a "<" is
    // written as "&lt;", four times as long, so the notes fit as stored but not in an escaped
    // feed. iCalendar text leaves "<" as it is, so the subscription is not cut.
    std::string many = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n";
    for (int i = 0; i < 20; ++i)
        many += "BEGIN:VEVENT\r\nUID:big" + std::to_string(i) + "\r\nDTSTART:202706" + (i < 9 ? "0" : "") +
                std::to_string(i + 1) + "T100000Z\r\nSUMMARY:Big\r\n" +
                folded("DESCRIPTION:" + std::string(160 * 1024, '<')) + "END:VEVENT\r\n";
    many += "END:VCALENDAR\r\n";
    // Written out again (folded), the subscription passes its budget; the
    // events lie before the feed's and the month's span.
    std::string full = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n";
    // Stops just past 4,100,000 bytes, a little below the 4 MiB (4,194,304 bytes) allowed. The
    // summaries are stored as single lines of 208 octets, and folding adds three bytes for each
    // break, which is the growth this case depends on.
    for (int i = 0; full.size() < 4100 * 1000; ++i)
        full += "BEGIN:VEVENT\r\nUID:full" + std::to_string(i) +
                "\r\nDTSTART:20260315T100000Z\r\nSUMMARY:" + std::string(200, 'f') + "\r\nEND:VEVENT\r\n";
    full += "END:VCALENDAR\r\n";
    const Case cases[] = {
        {"an hourly event with 64 KiB of notes", hourly, 1024 * 1024, false, false},
        {"an hourly event with 2 KB of notes", hourlyShortNotes, 512 * 1024, false, false},
        {"20 events with 160 KiB of notes to escape", many, 4 * 1024 * 1024 + 64 * 1024, true, false},
        {"4 MB of events written out longer", full, 4 * 1024 * 1024, false, true},
    };
    for (const Case& c : cases) {
        auto stored = put("Big.ics", c.ics);
        ASSERT_TRUE(stored);
        ASSERT_LT(stored->status, 300) << stored->body;
        for (const std::string& path : {"/calendar.json?page=" + page + "&year=2027&month=6",
                                        "/calendar.js?page=" + page + "&year=2027&month=6&main=7&mini=0",
                                        "/rss?page=" + page, "/webcal/" + page + ".ics"}) {
            const auto start = Clock::now();
            auto answer = client.Get(path);
            ASSERT_TRUE(answer) << c.name << " " << path;
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            std::printf("%s, %s: %zu bytes in %.1f ms\n", c.name, path.substr(0, path.find('?')).c_str(),
                        answer->body.size(), ms);
            EXPECT_EQ(answer->status, 200);
            EXPECT_LT(answer->body.size(), c.most) << c.name << " " << path;
            const bool rss = path.starts_with("/rss");
            const bool subscription = path.starts_with("/webcal");
            // The feed and the subscription carry a notice when events were left out. The month
            // answers carry a count instead, so anything other than `"notShown":0`, an absent
            // field included, is taken as cut.
            const bool saysCut = rss ? answer->body.find("events not shown</title>") != std::string::npos
                                 : subscription
                                     ? answer->body.find(" events not shown\r\n") != std::string::npos
                                     : answer->body.find("\"notShown\":0") == std::string::npos;
            EXPECT_EQ(saysCut, subscription ? c.subscriptionCut : c.cut) << c.name << " " << path;
            if (!c.cut && !rss && !subscription && c.ics == hourly) {
                // Every hour of June, the notes once.
                EXPECT_NE(answer->body.find("[30,\"23:00\""), std::string::npos) << c.name;
            }
        }
    }
}

namespace {

/// A zone of `observances` yearly observances, each changing the offset once a year.
std::string manyObservances(const std::string& tzid, int observances)
{
    std::string zone = "BEGIN:VTIMEZONE\r\nTZID:" + tzid + "\r\n";
    // Even observances are STANDARD with +0100 and odd ones DAYLIGHT with +0200, so neighbours
    // differ in offset. For i = 13 this gives DAYLIGHT on 14 February with +0200. Days stop at 28,
    // so the date exists in each month, and the month and day pairs repeat after 84 observances.
    for (int i = 0; i < observances; ++i) {
        char line[256];
        std::snprintf(
            line, sizeof line,
            "BEGIN:%s\r\nDTSTART:1601%02d%02dT020000\r\nRRULE:FREQ=YEARLY;BYMONTH=%d;BYMONTHDAY=%d\r\n"
            "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0%d00\r\nEND:%s\r\n",
            i % 2 ? "DAYLIGHT" : "STANDARD", 1 + i % 12, 1 + i % 28, 1 + i % 12, 1 + i % 28, 1 + i % 2,
            i % 2 ? "DAYLIGHT" : "STANDARD");
        zone += line;
    }
    return zone + "END:VTIMEZONE\r\n";
}

} // namespace

// A zone's observances count together: a thousand yearly ones are refused
// at publishing while another account's page keeps answering; a zone as
// calendar programs write them is taken.
TEST_F(HostileCalendarTest, ZoneObservancesCountTogether)
{
    Watcher watcher(m_service, calmPath());
    struct Case
    {
        const char* name;
        std::string zones;
        int status;
    };
    std::string many;
    for (int z = 0; z < 8; ++z)
        many += manyObservances("Z" + std::to_string(z), 1000);
    // From 1601 to 2026, 1,000 yearly rules start about 425,000 times and two rules about 850
    // times. The event below uses zone Z0, so each set of zones has to define it.
    const Case cases[] = {
        {"eight zones of 1,000 yearly observances", many, 400},
        {"one zone of 1,000 yearly observances", manyObservances("Z0", 1000), 400},
        {"a zone of two yearly observances since 1601", manyObservances("Z0", 2), 201},
    };
    for (const Case& c : cases) {
        const std::string ics =
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n" + c.zones +
            "BEGIN:VEVENT\r\nUID:o\r\nDTSTART;TZID=Z0:20260315T100000\r\nSUMMARY:Zoned\r\n"
            "END:VEVENT\r\nEND:VCALENDAR\r\n";
        const auto start = Clock::now();
        auto answer = put("Observances.ics", ics);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        ASSERT_TRUE(answer) << c.name;
        std::printf("%s (%zu KiB): %d in %.1f ms\n", c.name, ics.size() / 1024, answer->status, ms);
        EXPECT_EQ(answer->status == 204 ? 201 : answer->status, c.status) << c.name << ": " << answer->body;
        if (c.status == 400) {
            EXPECT_NE(answer->body.find("changes its offset more than"), std::string::npos) << answer->body;
        }
    }
    watcher.finish();
    std::printf("the other account's page meanwhile: %zu times, median %.1f ms, slowest %.1f ms\n",
                watcher.count(), watcher.median(), watcher.slowest());
    EXPECT_EQ(watcher.failures(), 0);
    EXPECT_LT(watcher.slowest(), 1000.0);
}

// While one account publishes a calendar whose zones the zone library takes
// long to work out, another account's months keep being answered: their
// conversions read lists of the zones' changes made when each calendar was
// read, and never wait for the library's lock. Counted: the months answered
// while the publish is under way, against as many publishes' worth of time
// with nothing else going on.
TEST_F(HostileCalendarTest, AnotherAccountsMonthsAnswerDuringAZoneHeavyPublish)
{
    std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n";
    for (int z = 0; z < 54; ++z)
        ics += manyObservances("Z" + std::to_string(z), 2);
    for (int z = 0; z < 54; ++z)
        ics += "BEGIN:VEVENT\r\nUID:z" + std::to_string(z) + "\r\nDTSTART;TZID=Z" + std::to_string(z) +
               ":20260315T100000\r\nRRULE:FREQ=DAILY\r\nSUMMARY:Zoned\r\nEND:VEVENT\r\n";
    ics += "END:VCALENDAR\r\n";
    // Months of the calm page, each one new to the service.
    std::atomic<int> month{0};
    // Runs on one thread at a time. The plain counters can be shared because the first thread is
    // joined before the second starts, and they are read after both joins. A month that finishes
    // after the flag has dropped is not counted as answered, though a failure still is.
    auto answerMonths = [&](const std::atomic<bool>& going, int* answered, int* failed) {
        auto client = m_service.client();
        client.set_read_timeout(60, 0);
        while (going) {
            const int i = month++;
            const std::string path = "/calendar.json?page=" + m_calmPage +
                                     "&year=" + std::to_string(2030 + i / 12) +
                                     "&month=" + std::to_string(1 + i % 12);
            auto answer = client.Get(path);
            if (!answer || answer->status != 200 || answer->body.find("Calm event") == std::string::npos)
                ++*failed;
            else if (going)
                ++*answered;
        }
    };
    const int publishes = 3;
    std::atomic<bool> publishing{true};
    int during = 0, failed = 0;
    std::thread months([&] { answerMonths(publishing, &during, &failed); });
    const auto start = Clock::now();
    int refused = 0;
    // The bodies alternate between a trailing space and none, so each publish differs from the one
    // just before it.
    for (int i = 0; i < publishes; ++i) {
        // Each publish is a new revision, read again in full.
        auto answer = put("Zones.ics", ics + (i % 2 ? "" : " "));
        // Refusals are counted here and checked after the joins. An ASSERT at this point could
        // leave the test while the `months` thread is still joinable, and destroying such a thread
        // ends the program.
        refused += !answer || answer->status >= 300;
    }
    const auto took = Clock::now() - start;
    publishing = false;
    months.join();
    // As long again with nothing else going on.
    std::atomic<bool> alone{true};
    // The yardstick for the last check: the months answered during the publishes must come to at
    // least a quarter of this. With 200 here, 50 are needed. Comparing two counts from the same
    // machine avoids a fixed time limit.
    int quiet = 0;
    std::thread baseline([&] { answerMonths(alone, &quiet, &failed); });
    std::this_thread::sleep_for(took);
    alone = false;
    baseline.join();
    const double ms = std::chrono::duration<double, std::milli>(took).count();
    std::printf(
        "[ figures ] %d publishes of 54 zones since 1601 (%zu KiB) in %.0f ms; another account's months "
        "meanwhile: %d, alone in as long: %d\n",
        publishes, ics.size() / 1024, ms, during, quiet);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(failed, 0);
    // The publishes take a core of their own; the months go on beside them.
    EXPECT_GE(during * 4, quiet);
}

// Calendar names and page titles are printed (the account page, the feed, the
// plug-in's menu): control and text-direction characters are refused.
TEST_F(HostileCalendarTest, PrintedNamesHoldNoControlOrDirectionCharacters)
{
    // The contents are the same valid calendar for each name, so the name alone decides the
    // status.
    const std::string ics = kCalmCalendar;
    struct Case
    {
        const char* name;
        std::string file; // percent-encoded
        int status;
    };
    // The escapes are UTF-8 bytes: %E2%80%AE is U+202E, %E2%81%A6 is U+2066 and %C2%85 is U+0085.
    // The plain name is stored first, and the page requests below refer to that calendar.
    const Case cases[] = {
        {"a plain name", "Plain.ics", 201},
        {"a tab", "Tab%09bed.ics", 400},
        {"a right-to-left override", "evil%E2%80%AEscI.ics", 400},
        {"an isolate", "iso%E2%81%A6late.ics", 400},
        {"a C1 control", "c1%C2%85.ics", 400},
    };
    for (const Case& c : cases) {
        auto answer = put(c.file, ics);
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->status, c.status) << c.name << ": " << answer->body;
    }
    // The last title is split into two literals because a hex escape takes in as many hex digits
    // as follow it, and "cba" are hex digits.
    for (const char* title : {"Tab\there", "Line\nbreak",
                              "evil\xE2\x80\xAE"
                              "cba"}) {
        auto params = pageOf("mallory", "secret3", "Plain");
        params["pageTitle"] = title;
        auto client = m_service.client();
        // Posts directly instead of calling create(), which expects a page ID and would report the
        // wanted refusal as a failure. The refusal is read from the "result" value in the answer.
        auto answer =
            client.Post("/service/calendar", pluginFormBody(params), "application/x-www-form-urlencoded");
        ASSERT_TRUE(answer);
        EXPECT_EQ(plistValue(answer->body, "result"), "invalid parameters") << title;
    }
}
