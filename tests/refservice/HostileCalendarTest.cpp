// Calendars built to exhaust the service, against the real binary: one
// account's calendar must never slow another account's page.

#include "ServiceHarness.h"

#include "refservice/Crypto.h"
#include "refservice/Database.h"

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

// The series has no end, so March 2026 shows it on the 15th, 22nd and 29th. Its title is also the
// marker that Watcher looks for in answers, and the last test replaces it by searching for it, so
// the two must stay in step.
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

// Sixty events of 200,000 instances each describe 12 million occurrences in less than 6000 bytes.
// One a second for 200,000 seconds lasts about 55.6 hours, so the series run from 1 to 3 March and
// leave later months empty.
std::string countFlood()
{
    std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n";
    for (int i = 0; i < 60; ++i) {
        // An event takes about 95 bytes here. snprintf would cut a longer one off at the buffer's
        // size, losing its END:VEVENT, so the buffer has to grow with the text.
        char line[160];
        std::snprintf(
            line, sizeof line,
            "BEGIN:VEVENT\r\nUID:f%d\r\nDTSTART:20260301T0000%02dZ\r\nRRULE:FREQ=SECONDLY;COUNT=200000\r\n"
            "END:VEVENT\r\n",
            i, i % 60);
        ics += line;
    }
    return ics + "END:VCALENDAR\r\n";
}

std::map<std::string, std::string> pageOf(const std::string& login, const std::string& password,
                                          const std::string& calendar)
{
    auto params = pageUploadParams();
    params["login"] = login;
    // The form carries a digest made from login and password, not the password itself, so both
    // must be the ones the account was added with.
    params["password"] = tw::refservice::credentialDigest(login, password);
    params["calendarName"] = calendar;
    return params;
}

/// Requests a page's script every few milliseconds on its own thread and
/// keeps the slowest answer.
class Watcher
{
public:
    // The thread starts while the object is still being built and uses its other members at once.
    // It holds the service by reference, so the harness must outlive the watcher, but has its own
    // copy of the path.
    Watcher(const ServiceHarness& service, std::string path)
        : m_thread([this, &service, path] {
              auto client = service.client();
              client.set_read_timeout(10, 0);
              while (!m_stop) {
                  const auto begin = Clock::now();
                  auto answer = client.Get(path.c_str());
                  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
                  // An answer with status 200 but without the event counts as a failure too, so a
                  // page drawn empty under load is noticed.
                  if (!answer || answer->status != 200 ||
                      answer->body.find("Calm event") == std::string::npos)
                      ++m_failures;
                  // Failed requests are timed as well, so one that runs into the 10 second timeout
                  // shows up in slowest().
                  m_times.push_back(ms);
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          })
    {
    }
    // Covers a test that leaves early through an ASSERT. Destroying a std::thread that is still
    // joinable would end the whole process.
    ~Watcher() { finish(); }
    // May be called again, as the destructor does after a test has called it: the second call
    // finds nothing to join. It waits for the request in progress, and has to come before the
    // times are read.
    void finish()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    double slowest() const { return m_times.empty() ? 0 : *std::max_element(m_times.begin(), m_times.end()); }
    double median() const
    {
        // Sorts a copy, so the times stay in the order they were taken. With an even number this
        // is the upper of the two middle values: of 4 times, index 2 is the third smallest.
        auto sorted = m_times;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
    std::size_t count() const { return m_times.size(); }
    int failures() const { return m_failures; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_failures{0};
    // Written by the thread without a lock, so slowest(), median() and count() may be used only
    // after finish() has joined it.
    std::vector<double> m_times;
    // Must stay the last member. Members are built in the order they are declared, and the thread
    // uses the flag, the counter and the times as soon as it starts.
    std::thread m_thread;
};

class HostileCalendarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        // The chain stops at the first step that fails, so error still holds that step's message.
        // Accounts and the calendar are in place before the service starts, while the page is made
        // by a request and so has to come after.
        ASSERT_TRUE(m_service.addAccount("demo", "secret1", &error) &&
                    m_service.addAccount("mallory", "secret3", &error) &&
                    m_service.publishFile("demo", "Work.ics", kCalmCalendar, &error) &&
                    m_service.start(&error))
            << error.toStdString();
        m_calmPage = create(pageOf("demo", "secret1", "Work"));
        ASSERT_FALSE(m_calmPage.empty());
    }

    // Returns a value, so it records failures without ending the test, and gives an empty ID when
    // there is no answer. SetUp turns an empty ID into a fatal failure for the calm page.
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

    httplib::Result put(const std::string& file, const std::string& ics)
    {
        auto client = m_service.client();
        client.set_basic_auth("mallory", "secret3");
        // Long enough for a slow answer to arrive and be measured instead of being lost as a
        // failed request.
        client.set_read_timeout(30, 0);
        return client.Put(("/publish/mallory/" + file).c_str(), ics, "text/calendar");
    }

    std::string calmPath() const
    {
        return "/calendar.js?page=" + m_calmPage + "&main=7&mini=0&year=2026&month=3";
    }

    ServiceHarness m_service;
    std::string m_calmPage;
};

TEST_F(HostileCalendarTest, AnEndlessZoneIsRefusedAtPublishingAndNeverExpanded)
{
    ASSERT_EQ(std::string(kEndlessZone).size(), 286u);
    // The page is made before any calendar called Zone is stored, so it exists even though
    // publishing is then refused. It serves later to read the copy put into the database by hand.
    const std::string hostilePage = create(pageOf("mallory", "secret3", "Zone"));
    // Started before the upload, so that its times cover the refusal as well as the page requests
    // that follow.
    Watcher watcher(m_service, calmPath());

    const auto begin = Clock::now();
    auto refused = put("Zone.ics", kEndlessZone);
    const double refusedMs = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_NE(refused->body.find("time zone \"X\" has a rule that repeats FREQ=SECONDLY"), std::string::npos)
        << refused->body;
    auto client = m_service.client();
    client.set_basic_auth("mallory", "secret3");
    auto stored = client.Get("/publish/mallory/Zone.ics");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, 404) << "a refused calendar must not be stored";

    // A copy stored before zones were checked (written straight into the
    // database) is refused when read, and its page draws an empty month.
    {
        std::string error;
        auto database =
            tw::refservice::Database::open(m_service.dataPath().toStdString() + "/tidewell.db", &error);
        ASSERT_TRUE(database) << error;
        tw::refservice::Account mallory;
        ASSERT_EQ(database->findAccount("mallory", &mallory, &error), tw::refservice::Database::Outcome::Ok);
        ASSERT_EQ(database->putCalendar(mallory.id, "Zone", kEndlessZone, &error),
                  tw::refservice::Database::Outcome::Ok);
    }
    double hostileMs = 0;
    // Keeps the slowest of 20 requests. The first has to read the stored calendar, and the later
    // ones show that the refusal does not grow costly when the page is asked for again and again.
    for (int i = 0; i < 20; ++i) {
        const auto start = Clock::now();
        auto script =
            client.Get(("/calendar.js?page=" + hostilePage + "&main=7&mini=0&year=2026&month=3").c_str());
        hostileMs =
            std::max(hostileMs, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        ASSERT_TRUE(script);
        EXPECT_EQ(script->status, 200);
        EXPECT_NE(script->body.find("\"events\":[]"), std::string::npos);
    }
    // Gives the watcher time for more requests, at most about 15 with its pause of 20 ms, because
    // the steps above may finish very quickly.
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

// Unlike the endless zone, this calendar is accepted with 201, so the cost has to be limited when
// it is read. The test loads it through the month page, the feed and the subscription while the
// watcher times the other account's page.
TEST_F(HostileCalendarTest, ACountFloodStaysWithinItsBudgetWhileOtherPagesAnswer)
{
    const std::string flood = countFlood();
    ASSERT_LT(flood.size(), 6000u);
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
    std::vector<Month> months = {{2026, 3}, {2026, 4}, {2031, 7}};
    auto client = m_service.client();
    client.set_read_timeout(30, 0);
    for (Month& m : months) {
        const std::string path = "/calendar.js?page=" + floodPage +
                                 "&main=7&mini=0&year=" + std::to_string(m.year) +
                                 "&month=" + std::to_string(m.month);
        // The first round gives the cold time and the second the time for the same request
        // repeated, when the service may answer from what it kept.
        for (int round = 0; round < 2; ++round) {
            const auto start = Clock::now();
            auto script = client.Get(path.c_str());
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
    double feedMs = 0;
    for (int t = 0; t < 4; ++t) {
        attackers.emplace_back([&, t] {
            auto c = m_service.client();
            c.set_read_timeout(30, 0);
            for (int i = 0; i < 5; ++i) {
                // Thread 0 reads the feed and thread 1 the subscription, while threads 2 and 3
                // both go through February to June 2026 and so meet on the same months. That makes
                // 20 requests in all.
                const std::string path = t == 0 ? "/rss?page=" + floodPage
                                         : t == 1
                                             ? "/webcal/" + floodPage + ".ics"
                                             : "/calendar.js?page=" + floodPage +
                                                   "&main=7&mini=0&year=2026&month=" + std::to_string(2 + i);
                const auto start = Clock::now();
                auto answer = c.Get(path.c_str());
                // Written by thread 0 alone and read after the join, so unlike the failure counter
                // it need not be atomic.
                if (t == 0 && i == 0)
                    feedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                if (!answer || answer->status != 200)
                    ++attackFailures;
            }
        });
    }
    // The watcher is stopped after these threads have ended, so its slowest time includes the
    // whole period of load.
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
        // Compares April 2026 and July 2031 with months[0], which is March 2026. Their pages must
        // be smaller, since the series are over by 3 March.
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
    // A failed request gives a text that holds none of the titles, so the searches for an expected
    // title fail instead of reading a missing answer.
    auto script = [&] {
        auto answer = client.Get(calmPath().c_str());
        return answer && answer->status == 200 ? answer->body : std::string("no answer");
    };
    ASSERT_NE(script().find("Calm event"), std::string::npos);
    // Through the publishing route, then by another process on the same data.
    std::string changed = kCalmCalendar;
    // The lengths passed to replace must match the old titles: "Calm event" has 10 characters and
    // "Moved event" 11. A wrong length would leave a stray letter or eat into the line break after
    // it.
    changed.replace(changed.find("Calm event"), 10, "Moved event");
    client.set_basic_auth("demo", "secret1");
    auto put = client.Put("/publish/demo/Work.ics", changed, "text/calendar");
    ASSERT_TRUE(put);
    // Replacing a stored calendar answers 204, where the first upload of a new one in the flood
    // test answers 201.
    ASSERT_EQ(put->status, 204);
    std::string body = script();
    EXPECT_NE(body.find("Moved event"), std::string::npos);
    EXPECT_EQ(body.find("Calm event"), std::string::npos);
    changed.replace(changed.find("Moved event"), 11, "Third event");
    QString error;
    // This change does not pass through the running service, so dropping kept text in the upload
    // route would not be enough. The service must notice from the shared data that the calendar is
    // newer than the one it has read.
    ASSERT_TRUE(m_service.publishFile("demo", "Work.ics", QByteArray::fromStdString(changed), &error))
        << error.toStdString();
    body = script();
    EXPECT_NE(body.find("Third event"), std::string::npos);
    EXPECT_EQ(body.find("Moved event"), std::string::npos);
}

} // namespace
