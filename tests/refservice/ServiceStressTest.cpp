// The service's concurrent parts, raced at their seams many times over by
// many threads in this process: a publication while visitors read the same
// calendar, a password change or an account deletion while uploads with the
// old credentials go on, many spans of one calendar expanded at once, the
// shown day's end while clients read, clients that stop reading while
// others take the same shared answer, and connection threads that end as
// new connections arrive.
//
// The ordinary run repeats each a moderate number of times; the ctest entry
// ServiceStressOnOneBusyCore runs them again with every thread on one core
// beside busy loops (TW_BUSY_CORE), so that threads are preempted anywhere.
// TW_STRESS_FACTOR=N runs N times as many repetitions (by hand).

#include "ServiceHarness.h"
#include "StoreResult.h"

#include "refservice/Calendar.h"
#include "refservice/Crypto.h"
#include "refservice/Database.h"
#include "refservice/HttpServer.h"
#include "refservice/Service.h"

#include "support/TempDir.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace tw::refservice;
using tw::test::plistValue;
using tw::test::pluginFormBody;

using tw::test::isOk;

namespace {

using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSanitizerDivisor = 3;
#else
constexpr int kSanitizerDivisor = 1;
#endif

/// How many times a test repeats its race: `ordinary` in a plain build,
/// fewer in a sanitized one and on one busy core (where each takes several
/// times longer), TW_STRESS_FACTOR times as many when asked.
int repetitions(int ordinary)
{
    const char* factor = std::getenv("TW_STRESS_FACTOR");
    const int times = factor ? std::max(1, std::atoi(factor)) : 1;
    const int busyDivisor = std::getenv("TW_BUSY_CORE") ? 2 : 1;
    return std::max(ordinary / kSanitizerDivisor / busyDivisor, 3) * times;
}

/// With TW_BUSY_CORE set, threads that spin on the process's cores for as
/// long as the object lives, so that on one core every other thread is
/// preempted at arbitrary points.
class BusyLoops
{
public:
    explicit BusyLoops(int count = 2)
    {
        if (!std::getenv("TW_BUSY_CORE"))
            return;
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] {
                volatile unsigned long spin = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
    }
    ~BusyLoops()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

/// Aborts the process when a repetition makes no progress for a minute, so
/// that a lost wake-up shows as a named failure rather than a ctest timeout.
class Watchdog
{
public:
    explicit Watchdog(const char* what)
        : m_thread([this, what] {
              int seen = 0;
              auto since = Clock::now();
              while (!m_stop) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
                  if (const int steps = m_steps.load(); steps != seen) {
                      seen = steps;
                      since = Clock::now();
                  } else if (Clock::now() - since > std::chrono::seconds(60)) {
                      std::fprintf(stderr, "%s: repetition %d made no progress within 60 s\n", what, seen);
                      std::abort();
                  }
              }
          })
    {
    }
    ~Watchdog()
    {
        m_stop = true;
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    void step() { ++m_steps; }

private:
    std::atomic<int> m_steps{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

/// Waits until `done` holds, yielding the core meanwhile.
void waitFor(const std::function<bool()>& done)
{
    while (!done())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

/// What went wrong in a race, as its threads find it: the first few
/// messages, and whether there is any, which the threads ask without a lock.
class Faults
{
public:
    void add(std::string text)
    {
        std::lock_guard lock(m_mutex);
        if (m_texts.size() < 20)
            m_texts.push_back(std::move(text));
        m_any = true;
    }
    bool any() const { return m_any; }
    std::string first() const
    {
        std::lock_guard lock(m_mutex);
        return m_texts.empty() ? std::string() : m_texts.front();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_texts;
    std::atomic<bool> m_any{false};
};

const char* const kPassword = "secret1";

/// The service as `serve` runs it, in this process: an SQLite store with the
/// account "demo", the routes, and the connection layer on a loopback port.
class LiveService
{
public:
    explicit LiveService(ServerLimits limits = {})
    {
        auto opened = Database::open(m_dir.path().toStdString() + "/tidewell.db");
        if (!opened) {
            ADD_FAILURE() << opened.error().message;
            return;
        }
        m_database = std::move(*opened);
        std::string error;
        StoredSecret secret;
        if (!hashDigest(credentialDigest("demo", kPassword), &secret, &error)) {
            ADD_FAILURE() << error;
            return;
        }
        if (auto added = m_database->addAccount("demo", secret); !added) {
            ADD_FAILURE() << added.error().message;
            return;
        }
        m_server = std::make_unique<HttpServer>(limits);
        m_port = m_server->bindTo("127.0.0.1", 0);
        // Refusals never make the next check wait: the races below refuse
        // old credentials on purpose, over and over.
        CredentialThrottle::Rules throttle;
        throttle.freeFailures = -1;
        m_service = std::make_unique<Service>(*m_database, PublicAddresses{base()}, throttle);
        m_service->install(*m_server);
        m_thread = std::thread([this] { m_server->serve(); });
    }
    ~LiveService()
    {
        if (m_server)
            m_server->requestStop();
        if (m_thread.joinable())
            m_thread.join();
    }
    LiveService(const LiveService&) = delete;
    LiveService& operator=(const LiveService&) = delete;

    int port() const { return m_port; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::string databasePath() const { return m_dir.path().toStdString() + "/tidewell.db"; }
    httplib::Client client() const
    {
        httplib::Client client("127.0.0.1", m_port);
        client.set_read_timeout(60, 0);
        client.set_write_timeout(60, 0);
        return client;
    }

    /// Publishes `ics` as the calendar `name` of demo; the status.
    int publish(const std::string& name, const std::string& ics,
                const std::string& password = kPassword) const
    {
        auto c = client();
        c.set_basic_auth("demo", password);
        auto put = c.Put("/publish/demo/" + name + ".ics", ics, "text/calendar");
        return put ? put->status : 0;
    }

    /// A page of demo showing the calendar `name` in `zone`; its identifier.
    std::string makePage(const std::string& name, const std::string& zone = "Europe/Paris") const
    {
        auto params = tw::test::pageUploadParams();
        params["calendarName"] = name;
        params["timeZoneName"] = zone;
        if (zone == "UTC") {
            params["timeZoneAbbreviation"] = "UTC";
            params["timeZoneSecondsFromGMT"] = "0";
        }
        auto c = client();
        auto created =
            c.Post("/service/calendar", pluginFormBody(params), "application/x-www-form-urlencoded");
        std::string page = created ? plistValue(created->body, "pageID") : std::string();
        EXPECT_FALSE(page.empty()) << (created ? created->body : httplib::to_string(created.error()));
        return page;
    }

private:
    tw::test::TempDir m_dir;
    std::unique_ptr<Database> m_database;
    std::unique_ptr<HttpServer> m_server;
    std::unique_ptr<Service> m_service;
    std::thread m_thread;
    int m_port = 0;
};

/// Twelve events in March 2026, each titled "rev N".
std::string revisionCalendar(int revision)
{
    std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tidewell//Tests//EN\r\n";
    for (int day = 1; day <= 12; ++day) {
        char start[32];
        std::snprintf(start, sizeof start, "202603%02dT100000Z", day);
        ics += "BEGIN:VEVENT\r\nUID:rev-" + std::to_string(day) +
               "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:" + start + "\r\nSUMMARY:rev " +
               std::to_string(revision) + "\r\nEND:VEVENT\r\n";
    }
    return ics + "END:VCALENDAR\r\n";
}

/// The one revision all twelve titles of an answer name; -1 when they are
/// not twelve or name more than one.
int wholeRevision(const std::string& body)
{
    static const std::regex title("rev ([0-9]+)");
    int found = -1, count = 0;
    for (auto it = std::sregex_iterator(body.begin(), body.end(), title); it != std::sregex_iterator();
         ++it) {
        const int revision = std::stoi((*it)[1].str());
        if (found >= 0 && revision != found)
            return -1;
        found = revision;
        ++count;
    }
    return count == 12 ? found : -1;
}

} // namespace

// Visitors read one calendar's month data, script and subscription (also
// asking again with the tag they were given) while its owner publishes new
// revisions: each answer shows one revision whole, and none shows one older
// than the last publication acknowledged before it was asked for.
TEST(ServiceStress, APublicationWhileVisitorsReadIsSeenWholeAndNeverLate)
{
    LiveService service;
    ASSERT_EQ(service.publish("Work", revisionCalendar(1)), 201);
    const std::string page = service.makePage("Work");
    ASSERT_FALSE(page.empty());
    const std::vector<std::string> paths = {
        "/calendar.json?page=" + page + "&year=2026&month=3",
        "/calendar.js?page=" + page + "&year=2026&month=3",
        "/webcal/" + page + ".ics",
    };

    const int publications = repetitions(300);
    std::atomic<int> acknowledged{1};
    std::atomic<long> reads{0};
    std::atomic<bool> stop{false};
    Faults faults;

    BusyLoops busy;
    std::vector<std::thread> visitors;
    for (int v = 0; v < 4; ++v)
        visitors.emplace_back([&, v] {
            auto client = service.client();
            // The tag and revision last seen of each address, asked for again with it.
            std::vector<std::pair<std::string, int>> kept(paths.size());
            for (std::size_t i = static_cast<std::size_t>(v); !stop; ++i) {
                const std::size_t which = i % paths.size();
                const bool gzip = i % 2 == 0;
                httplib::Headers headers;
                if (gzip)
                    headers.emplace("Accept-Encoding", "gzip");
                const bool revalidate = !kept[which].first.empty() && i % 3 == 0;
                if (revalidate)
                    headers.emplace("If-None-Match", kept[which].first);
                const int floor = acknowledged.load();
                auto answer = client.Get(paths[which], headers);
                ++reads;
                if (!answer) {
                    faults.add(paths[which] + ": " + httplib::to_string(answer.error()));
                    continue;
                }
                int shown = -1;
                if (answer->status == 304 && revalidate) {
                    shown = kept[which].second;
                } else if (answer->status == 200) {
                    shown = wholeRevision(answer->body);
                    kept[which] = {answer->get_header_value("ETag"), shown};
                } else {
                    faults.add(paths[which] + ": status " + std::to_string(answer->status));
                    continue;
                }
                if (shown < 0)
                    faults.add(paths[which] + ": titles of several revisions or not all of them");
                else if (shown < floor)
                    faults.add(paths[which] + ": revision " + std::to_string(shown) + " after " +
                               std::to_string(floor) + " was acknowledged" +
                               (answer->status == 304 ? " (304)" : ""));
            }
        });

    Watchdog watchdog("publication race");
    for (int revision = 2; revision <= publications + 1 && !faults.any(); ++revision) {
        const int status = service.publish("Work", revisionCalendar(revision));
        ASSERT_EQ(status, 204) << "publication " << revision;
        acknowledged = revision;
        // Every visitor asks at least twice after each acknowledgement.
        const long seen = reads.load();
        waitFor([&] { return reads.load() >= seen + 8 || faults.any(); });
        watchdog.step();
    }
    stop = true;
    for (std::thread& visitor : visitors)
        visitor.join();
    std::printf("[ figures ] %d publications raced by %ld visitor requests\n", publications, reads.load());
    EXPECT_FALSE(faults.any()) << faults.first();
}

// Uploads go on with an account's password while it is changed (as
// `passwd` changes it, through another handle on the store), or while the
// account is deleted and made again with another password: once the change
// is acknowledged, no upload sent with the old password is accepted; the
// new one is, from then on.
TEST(ServiceStress, NoUploadWithTheOldPasswordIsTakenOnceAChangeIsAcknowledged)
{
    LiveService service;
    std::string error;
    auto opened = Database::open(service.databasePath());
    ASSERT_TRUE(isOk(opened));
    const std::unique_ptr<Database> administration = std::move(*opened);

    // Every check costs a full key derivation unless the credentials were
    // checked good a moment ago: few repetitions, each a real race.
    const int changes = repetitions(8);
    constexpr int kUploaders = 2;
    std::atomic<int> generation{0};
    std::atomic<int> acknowledged{-1}; // the last generation whose successor is acknowledged
    std::atomic<int> goodUploads{0};
    std::atomic<int> refusedAfter{0}; // uploaders refused since the current change's acknowledgement
    std::atomic<bool> stop{false};
    Faults faults;
    auto password = [](int g) { return "pass-" + std::to_string(g); };
    StoredSecret first;
    ASSERT_TRUE(hashDigest(credentialDigest("demo", password(0)), &first, &error)) << error;
    ASSERT_TRUE(isOk(administration->setAccountSecret("demo", first)));

    BusyLoops busy;
    std::vector<std::thread> uploaders;
    for (int u = 0; u < kUploaders; ++u)
        uploaders.emplace_back([&, u] {
            const std::string ics = revisionCalendar(u);
            int refusedIn = -1;
            while (!stop) {
                const int g = generation.load();
                if (refusedIn == g) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    continue;
                }
                const bool changed = acknowledged.load() >= g;
                const int status = service.publish("Upload" + std::to_string(u), ics, password(g));
                const bool taken = status == 201 || status == 204;
                if (taken && changed)
                    faults.add("an upload with the password of generation " + std::to_string(g) +
                               " was taken after its change was acknowledged");
                if (taken) {
                    ++goodUploads;
                } else if (status != 401) {
                    faults.add("upload: status " + std::to_string(status));
                } else if (changed) {
                    refusedIn = g;
                    ++refusedAfter;
                }
            }
        });

    Watchdog watchdog("password race");
    for (int g = 0; g < changes && !faults.any(); ++g) {
        // The old password is in use, and checked good a moment ago, when it changes.
        const int before = goodUploads.load();
        waitFor([&] { return goodUploads.load() >= before + 2 * kUploaders || faults.any(); });
        refusedAfter = 0;
        // An older hash (of fewer iterations) every other time: its first
        // good check makes it again, racing the next change.
        StoredSecret next;
        ASSERT_TRUE(hashDigest(credentialDigest("demo", password(g + 1)), &next, &error,
                               g % 2 == 0 ? kFirstHashIterations : kHashIterations))
            << error;
        if (g % 3 == 2) {
            ASSERT_TRUE(isOk(administration->deleteAccount("demo")));
            acknowledged = g;
            waitFor([&] { return refusedAfter.load() >= kUploaders || faults.any(); });
            ASSERT_TRUE(isOk(administration->addAccount("demo", next)));
        } else {
            ASSERT_TRUE(isOk(administration->setAccountSecret("demo", next)));
            acknowledged = g;
            waitFor([&] { return refusedAfter.load() >= kUploaders || faults.any(); });
        }
        generation = g + 1;
        watchdog.step();
    }
    stop = true;
    for (std::thread& uploader : uploaders)
        uploader.join();
    std::printf("[ figures ] %d password changes raced by %d good uploads\n", changes, goodUploads.load());
    EXPECT_FALSE(faults.any()) << faults.first();
}

namespace {

/// Forty weekly events without an end, from Monday 5 January 2026.
std::string weeklyCalendar()
{
    std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tidewell//Tests//EN\r\n";
    for (int i = 0; i < 40; ++i)
        ics += "BEGIN:VEVENT\r\nUID:weekly-" + std::to_string(i) +
               "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:20260105T100000Z\r\nDTEND:20260105T110000Z\r\n"
               "RRULE:FREQ=WEEKLY\r\nSUMMARY:Weekly\r\nEND:VEVENT\r\n";
    return ics + "END:VCALENDAR\r\n";
}

/// The `index`-th span of four weeks from January 2026, as a month's data asks for one.
std::pair<LocalSeconds, LocalSeconds> span(int index)
{
    const LocalSeconds from = (20458 + 28LL * index) * 86400;
    return {from, from + 28 * 86400};
}

} // namespace

// Visitors of one calendar ask for many different spans at once, more than
// the calendar keeps, a few of them often: each gets the span's occurrences
// whole, and what the calendar keeps stays in order for the visitors after
// them (a sweep over new spans afterwards lets go of all of it).
TEST(ServiceStress, ManySpansOfOneCalendarExpandedAtOnceAreEachWhole)
{
    std::string error;
    const auto reference = Calendar::parse(weeklyCalendar(), &error);
    ASSERT_TRUE(reference) << error;
    const PageZone zone("UTC", 0);
    constexpr int kSpans = 120;
    std::vector<std::size_t> expected;
    for (int i = 0; i < kSpans; ++i)
        expected.push_back(reference->occurrences(span(i).first, span(i).second, zone, 1000).size());

    const int rounds = repetitions(15);
    BusyLoops busy;
    Watchdog watchdog("spans");
    std::atomic<int> wrong{0};
    for (int round = 0; round < rounds && wrong == 0; ++round) {
        const auto calendar = Calendar::parse(weeklyCalendar(), &error);
        ASSERT_TRUE(calendar) << error;
        std::vector<std::thread> visitors;
        for (int v = 0; v < 6; ++v)
            visitors.emplace_back([&, v] {
                std::mt19937 random(static_cast<unsigned>(round * 16 + v));
                for (int i = 0; i < 600; ++i) {
                    // Half the visits go to four spans, the rest to any.
                    const int which =
                        random() % 2 ? static_cast<int>(random() % 4) : static_cast<int>(random() % kSpans);
                    const auto [from, to] = span(which);
                    if (calendar->occurrences(from, to, zone, 1000).size() != expected[which])
                        ++wrong;
                }
            });
        for (std::thread& visitor : visitors)
            visitor.join();
        for (int i = 0; i < kSpans; ++i)
            if (calendar->occurrences(span(i + kSpans).first, span(i + kSpans).second, zone, 1000).empty())
                ++wrong;
        watchdog.step();
    }
    EXPECT_EQ(wrong.load(), 0);
    std::printf("[ figures ] %d rounds of 6 visitors asking for 600 spans each\n", rounds);
}

namespace {

// libfaketime (Debian's libfaketime), the variant for programs with threads.
const char* const kFakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
const char* const kClockFileVariable = "TW_STRESS_CLOCK_FILE";

/// The wall clock of this process, moved by rewriting the file that
/// libfaketime reads at every call (an offset in seconds from the real one).
class FakedClock
{
public:
    explicit FakedClock(std::string path) : m_path(std::move(path)) {}

    /// Moves the clock so that it shows `target` (seconds since the epoch).
    void show(double target)
    {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        m_offset += target - (static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9);
        const std::string spare = m_path + ".new";
        if (FILE* file = std::fopen(spare.c_str(), "w")) {
            std::fprintf(file, "%+.6f\n", m_offset);
            std::fclose(file);
        }
        std::rename(spare.c_str(), m_path.c_str());
    }

private:
    std::string m_path;
    double m_offset = 0;
};

/// The day number (days since 1970-01-01) of the "today" an answer names; -1 when none.
long long todayOf(const std::string& body)
{
    static const std::regex today("\"today\":\\[([0-9]+),([0-9]+),([0-9]+)\\]");
    std::smatch match;
    if (!std::regex_search(body, match, today))
        return -1;
    const std::chrono::year_month_day day{
        std::chrono::year(std::stoi(match[1].str())),
        std::chrono::month(static_cast<unsigned>(std::stoi(match[2].str()))),
        std::chrono::day(static_cast<unsigned>(std::stoi(match[3].str())))};
    return std::chrono::sys_days(day).time_since_epoch().count();
}

long long dayOfTime(std::time_t time)
{
    return static_cast<long long>(time / 86400);
}

/// The clients' side of the day's end, in a process whose clock is faked.
void raceTheDaysEnd(const std::string& clockFile)
{
    FakedClock clock(clockFile);
    // 5 January 2026, a day with no change of offset near it (the page shows UTC).
    const std::time_t firstMidnight = 1767571200 + 86400;
    clock.show(static_cast<double>(firstMidnight) - 2);
    LiveService service;
    ASSERT_EQ(service.publish("Work", revisionCalendar(1)), 201);
    const std::string page = service.makePage("Work", "UTC");
    ASSERT_FALSE(page.empty());
    const std::string path = "/calendar.json?page=" + page + "&year=2026&month=1";

    const int days = repetitions(200);
    std::atomic<long long> acknowledged{dayOfTime(firstMidnight - 2)};
    std::atomic<long long> latestShown{0};
    std::atomic<long> reads{0};
    std::atomic<bool> stop{false};
    Faults faults;

    BusyLoops busy;
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&, r] {
            auto client = service.client();
            std::string tag;
            long long tagDay = -1;
            for (int i = r; !stop; ++i) {
                httplib::Headers headers;
                if (i % 2 == 0)
                    headers.emplace("Accept-Encoding", "gzip");
                const bool revalidate = !tag.empty() && i % 3 == 0;
                if (revalidate)
                    headers.emplace("If-None-Match", tag);
                const long long floor = std::max(acknowledged.load(), latestShown.load());
                auto answer = client.Get(path, headers);
                // The faked clock is read to within its second: the day of
                // a moment later bounds the day that may be shown.
                const long long now = dayOfTime(std::time(nullptr) + 1);
                ++reads;
                long long shown = -1;
                if (answer && answer->status == 304 && revalidate) {
                    shown = tagDay;
                } else if (answer && answer->status == 200) {
                    shown = todayOf(answer->body);
                    tag = answer->get_header_value("ETag");
                    tagDay = shown;
                } else {
                    faults.add(answer ? "status " + std::to_string(answer->status)
                                      : httplib::to_string(answer.error()));
                    continue;
                }
                if (shown < floor || shown > now)
                    faults.add("day " + std::to_string(shown) + " shown, asked for on or after day " +
                               std::to_string(floor) + ", answered on day " + std::to_string(now) +
                               (answer->status == 304 ? " (304)" : ""));
                long long latest = latestShown.load();
                while (shown > latest && !latestShown.compare_exchange_weak(latest, shown)) {
                }
            }
        });

    Watchdog watchdog("day's end race");
    for (int d = 0; d < days && !faults.any(); ++d) {
        const std::time_t midnight = firstMidnight + static_cast<std::time_t>(d) * 86400;
        clock.show(static_cast<double>(midnight) - 2);
        long seen = reads.load();
        waitFor([&] { return reads.load() >= seen + 8 || faults.any(); });
        if (d % 2 == 1) {
            // Every other time the clock runs past midnight by itself.
            clock.show(static_cast<double>(midnight) - 0.02);
            waitFor([&] { return std::time(nullptr) >= midnight || faults.any(); });
        } else {
            clock.show(static_cast<double>(midnight) + 0.25);
        }
        acknowledged = dayOfTime(midnight);
        seen = reads.load();
        waitFor([&] { return reads.load() >= seen + 8 || faults.any(); });
        watchdog.step();
    }
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    std::printf("[ figures ] %d midnights raced by %ld requests\n", days, reads.load());
    EXPECT_FALSE(faults.any()) << faults.first();
}

} // namespace

// Clients read a page's month data, also asking again with the tag they
// were given, as the day it shows ends (the clock moved past midnight, or
// running past it): from the moment the new day has begun, no answer shows
// the day before, and none shows a day still to come.
TEST(ServiceStress, TheDaysEndWhileClientsReadShowsTheNewDayAtOnce)
{
    if (const char* clockFile = std::getenv(kClockFileVariable)) {
        raceTheDaysEnd(clockFile);
        return;
    }
    ASSERT_TRUE(QFile::exists(kFakeTime)) << kFakeTime << " is missing (tools/setup installs libfaketime)";
    // The race runs in this program again, with libfaketime preloaded.
    tw::test::TempDir dir;
    const QString clockFile = dir.filePath(QStringLiteral("clock"));
    ASSERT_TRUE(dir.writeFile(QStringLiteral("clock"), "+0\n"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kClockFileVariable), clockFile);
    environment.insert(QStringLiteral("LD_PRELOAD"), QString::fromLatin1(kFakeTime));
    environment.insert(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), clockFile);
    environment.insert(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    // Under the sanitizers, the preloaded library comes before their runtime.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), environment.value(QStringLiteral("ASAN_OPTIONS")) +
                                                           QStringLiteral(":verify_asan_link_order=0"));
    QProcess inner;
    inner.setProcessEnvironment(environment);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=ServiceStress.TheDaysEndWhileClientsReadShowsTheNewDayAtOnce")});
    ASSERT_TRUE(inner.waitForStarted(10000));
    const bool ended = inner.waitForFinished(240000);
    if (!ended) {
        inner.kill();
        inner.waitForFinished();
    }
    const std::string output = QString::fromLocal8Bit(inner.readAll()).toStdString();
    ASSERT_TRUE(ended) << "the inner run did not end within 4 minutes\n" << output;
    EXPECT_EQ(inner.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(inner.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    if (const auto figures = output.find("[ figures ]"); figures != std::string::npos)
        std::printf("%s\n", output.substr(figures, output.find('\n', figures) - figures).c_str());
}

namespace {

/// A client on a raw socket with a small receive buffer, so that an answer
/// it does not read waits in the service.
class RawClient
{
public:
    explicit RawClient(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int small = 4096;
        setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RawClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool send(const std::string& request)
    {
        return m_fd >= 0 && ::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                                static_cast<ssize_t>(request.size());
    }
    /// Reads until at least `bytes` have arrived in all (or the answer ended).
    void readAtLeast(std::size_t bytes, std::chrono::milliseconds patience = std::chrono::milliseconds(30000))
    {
        const auto until = Clock::now() + patience;
        while (m_received.size() < bytes && Clock::now() < until) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buffer[16 * 1024];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            m_received.append(buffer, static_cast<std::size_t>(n));
        }
    }
    /// The whole answer's body (its head read for its length); empty when it did not all come.
    std::string body()
    {
        readAtLeast(1);
        std::size_t headEnd = std::string::npos;
        while ((headEnd = m_received.find("\r\n\r\n")) == std::string::npos) {
            const std::size_t had = m_received.size();
            readAtLeast(had + 1);
            if (m_received.size() == had)
                return {};
        }
        static const std::regex length("\r\nContent-Length: ([0-9]+)\r\n", std::regex::icase);
        std::smatch match;
        const std::string head = m_received.substr(0, headEnd + 2);
        if (!std::regex_search(head, match, length))
            return {};
        const std::size_t size = std::stoul(match[1].str());
        readAtLeast(headEnd + 4 + size);
        if (m_received.size() < headEnd + 4 + size)
            return {};
        m_lastHead = head;
        std::string body = m_received.substr(headEnd + 4, size);
        m_received.erase(0, headEnd + 4 + size);
        return body;
    }

    /// What arrived and was not taken as an answer yet.
    const std::string& received() const { return m_received; }
    /// The head of the last answer taken whole.
    const std::string& lastHead() const { return m_lastHead; }

private:
    int m_fd = -1;
    std::string m_received;
    std::string m_lastHead;
};

/// About 256 KiB, more than a connection's socket buffers hold here: the twelve "rev N" events and filler
/// events a year earlier.
std::string largeRevisionCalendar(int revision)
{
    std::string ics = revisionCalendar(revision);
    ics.erase(ics.size() - std::string("END:VCALENDAR\r\n").size());
    for (int i = 0; ics.size() < 256 * 1024; ++i)
        ics += "BEGIN:VEVENT\r\nUID:filler-" + std::to_string(i) +
               "\r\nDTSTAMP:20250101T000000Z\r\nDTSTART:20250310T100000Z\r\nSUMMARY:filler " +
               std::string(150, 'f') + "\r\nEND:VEVENT\r\n";
    return ics + "END:VCALENDAR\r\n";
}

} // namespace

// Clients ask for a page's large subscription and stop reading it part way,
// while others take the same kept answer whole, in both its forms, and the
// owner publishes the next revision: the stalled clients then get the answer
// they asked for whole, and the bytes they held are given back, so that the
// service's bound on held answers (room for two and a half here) never turns
// a later client away. Small send buffers leave most of each stalled answer
// in the service.
TEST(ServiceStress, ClientsThatStopReadingAShareAnswerGetItWholeAndGiveItBack)
{
    ServerLimits limits;
    limits.maxHeldAnswerBytes = 700 * 1024;
    limits.sendBufferBytes = 16 * 1024;
    LiveService service(limits);
    ASSERT_EQ(service.publish("Large", largeRevisionCalendar(1)), 201);
    const std::string page = service.makePage("Large");
    ASSERT_FALSE(page.empty());
    const std::string request = "GET /webcal/" + page + ".ics HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string gzipRequest =
        "GET /webcal/" + page + ".ics HTTP/1.1\r\nHost: x\r\nAccept-Encoding: gzip\r\n\r\n";

    const int rounds = repetitions(30);
    BusyLoops busy;
    Watchdog watchdog("stalled readers");
    std::size_t size = 0;
    for (int revision = 1; revision <= rounds; ++revision) {
        std::vector<std::unique_ptr<RawClient>> stalled;
        for (int s = 0; s < 3; ++s) {
            stalled.push_back(std::make_unique<RawClient>(service.port()));
            ASSERT_TRUE(stalled.back()->send(request)) << "round " << revision;
            stalled.back()->readAtLeast(1000);
        }
        // The same answer taken whole meanwhile, plain and compressed, by
        // clients on threads of their own.
        std::string reference;
        std::vector<std::thread> readers;
        std::mutex referenceMutex;
        std::atomic<int> whole{0};
        for (int r = 0; r < 3; ++r)
            readers.emplace_back([&, r] {
                RawClient reader(service.port());
                reader.send(r == 2 ? gzipRequest : request);
                const std::string body = reader.body();
                if (r == 2)
                    return;
                if (wholeRevision(body) == revision)
                    ++whole;
                std::lock_guard lock(referenceMutex);
                reference = body;
            });
        for (std::thread& reader : readers)
            reader.join();
        ASSERT_EQ(whole.load(), 2) << "round " << revision;
        if (size == 0)
            size = reference.size();
        // The next revision replaces the answer the stalled clients still take.
        ASSERT_EQ(service.publish("Large", largeRevisionCalendar(revision + 1)), 204);
        for (auto& client : stalled) {
            const std::string body = client->body();
            ASSERT_EQ(body.size(), reference.size()) << "round " << revision;
            ASSERT_TRUE(body == reference) << "round " << revision;
        }
        watchdog.step();
    }
    std::printf("[ figures ] %d rounds of 3 stalled and 3 whole readers of a %zu KiB answer\n", rounds,
                size / 1024);
}

// Connections arrive, one to three at a time, at moments around the end of
// the time an idle connection thread waits for work: each is answered,
// whether a thread ending just then or a new one takes it, and the threads
// end again afterwards.
TEST(ServiceStress, ConnectionsArrivingAsIdleThreadsEndAreAllAnswered)
{
    ServerLimits limits;
    limits.idleThreadTime = std::chrono::milliseconds(3);
    HttpServer server(limits);
    server.Get("/small", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("small", "text/plain");
    });
    const int port = server.bindTo("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.serve(); });

    const int rounds = repetitions(600);
    std::mt19937 random(20260105);
    Faults faults;
    int asked = 0;
    {
        BusyLoops busy;
        Watchdog watchdog("idle threads");
        for (int round = 0; round < rounds && !faults.any(); ++round) {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 6000));
            const int clients = 1 + static_cast<int>(random() % 3);
            std::vector<std::thread> threads;
            for (int c = 0; c < clients; ++c, ++asked)
                threads.emplace_back([&, c, round] {
                    RawClient client(port);
                    // One client of a round keeps its connection for a
                    // second request a moment later.
                    const int requests = c == 1 ? 2 : 1;
                    for (int i = 0; i < requests; ++i) {
                        if (i > 0)
                            std::this_thread::sleep_for(std::chrono::microseconds(1500));
                        const auto start = Clock::now();
                        const bool sent = client.send(
                            "GET /small HTTP/1.1\r\nHost: x\r\n" +
                            std::string(i + 1 == requests ? "Connection: close\r\n" : "") + "\r\n");
                        if (sent && client.body() == "small")
                            continue;
                        const auto waited =
                            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
                                .count();
                        faults.add("round " + std::to_string(round) + ", request " + std::to_string(i) +
                                   (sent ? " unanswered" : " not sent") + " after " + std::to_string(waited) +
                                   " ms; received \"" + client.received() + "\" after \"" +
                                   client.lastHead() + "\"");
                        return;
                    }
                });
            for (std::thread& thread : threads)
                thread.join();
            watchdog.step();
        }
    }
    server.requestStop();
    serving.join();
    ASSERT_FALSE(faults.any()) << faults.first();
    std::printf("[ figures ] %d connections over %d rounds, all answered\n", asked, rounds);
}
