// Two instances of the service on one real PostgreSQL server behind a real
// nginx: what one stores the other serves at once, and killing one while
// authors publish and upload through nginx loses nothing that was answered
// as stored.

#include "PostgresServer.h"
#include "ServiceHarness.h"
#include "support/LoopbackSocket.h"
#include "support/NginxServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>

using namespace tw::test;

namespace {

// The name goes into both the UID and the title, so no two names give the same text: "shared-1"
// yields the title "Event shared-1", which can be searched for in a page, and a stored text can be
// compared byte for byte with the one sent.
std::string calendarNamed(const std::string& uid)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tidewell//Tests//EN\r\nBEGIN:VEVENT\r\nUID:" + uid +
           "\r\nDTSTART:20260315T100000Z\r\nDTEND:20260315T110000Z\r\nSUMMARY:Event " + uid +
           "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// Overrides two of the standard upload parameters. The address identifies the page: uploading the
// same address again with another description is expected to change that page, not to make a
// second one.
std::map<std::string, std::string> pageFor(const std::string& address, const std::string& description)
{
    auto params = pageUploadParams();
    params["pageURL"] = address;
    params["description"] = description;
    return params;
}

TEST(TwoInstances, OnOnePostgresBehindNginxTheyAgreeAndAKilledOneLosesNothingAcknowledged)
{
    // A machine without PostgreSQL or nginx skips the test instead of failing it. Both checks come
    // first, so nothing has been started by then.
    if (const QString reason = PostgresServer::unavailableReason(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    if (!NginxServer::isInstalled())
        GTEST_SKIP() << "nginx is not installed (tools/setup installs it)";
    // Declared before the two services, so it is destroyed after them: locals go in reverse order,
    // and the database server has to outlast its clients.
    PostgresServer postgres;
    QString error;
    ASSERT_TRUE(postgres.start(&error)) << error.toStdString();
    const std::string database = postgres.newDatabase(&error);
    ASSERT_FALSE(database.empty()) << error.toStdString();

    ServiceHarness first, second;
    first.useDatabase(database);
    second.useDatabase(database);
    // The account is added through the first instance only. The second one later accepts the same
    // login, which it can know only from the shared database.
    ASSERT_TRUE(first.addAccount("demo", "secret1", &error)) << error.toStdString();
    ASSERT_TRUE(first.start(&error)) << error.toStdString();
    ASSERT_TRUE(second.start(&error)) << error.toStdString();

    // What one instance stores, the other serves at once: a page and its new settings, a calendar.
    auto created = first.client().Post(
        "/service/calendar", pluginFormBody(pageFor("http://127.0.0.1:9/both.html", "first settings")),
        "application/x-www-form-urlencoded");
    // A result without an answer converts to false, so this has to stop the test before the body
    // is read through it.
    ASSERT_TRUE(created);
    const std::string pageId = plistValue(created->body, "pageID");
    ASSERT_FALSE(pageId.empty()) << created->body;
    // March 2026 is asked for because calendarNamed() puts its event on 15 March 2026; in another
    // month the title searched for below would be absent.
    const std::string script = "/calendar.js?page=" + pageId + "&lang=en&main=3&mini=13&year=2026&month=3";
    auto seen = second.client().Get(script);
    ASSERT_TRUE(seen);
    EXPECT_NE(seen->body.find("first settings"), std::string::npos);
    auto again = second.client().Post(
        "/service/calendar", pluginFormBody(pageFor("http://127.0.0.1:9/both.html", "second settings")),
        "application/x-www-form-urlencoded");
    ASSERT_TRUE(again);
    EXPECT_EQ(plistValue(again->body, "pageID"), pageId) << "the same site page is one page on both";
    // Read from the instance that took the first settings: a copy of them kept in its own memory
    // would show up here as the old description.
    seen = first.client().Get(script);
    ASSERT_TRUE(seen);
    EXPECT_NE(seen->body.find("second settings"), std::string::npos);
    {
        auto owner = second.client();
        owner.set_basic_auth("demo", "secret1");
        auto put = owner.Put("/publish/demo/Work.ics", calendarNamed("shared-1"), "text/calendar");
        ASSERT_TRUE(put);
        // 201 means the file was created. The database is new, so any other status shows that
        // something else was there or that the write was refused.
        ASSERT_EQ(put->status, 201);
    }
    seen = first.client().Get(script);
    ASSERT_TRUE(seen);
    EXPECT_NE(seen->body.find("Event shared-1"), std::string::npos);

    // nginx in front of both.
    TempDir web;
    // The port is picked before the configuration is written, since the same number goes into the
    // listen line, into settings.ports and to every client below.
    const int port = freeLoopbackPort();
    NginxServer nginx;
    NginxServer::Settings settings;
    settings.folder = web.path();
    settings.workers = QStringLiteral("2");
    settings.connections = 512;
    // One failed attempt takes an instance out of rotation for 30 seconds, longer than the test
    // runs after the kill. nginx may repeat a PUT on the other instance, but not a POST it has
    // already sent, so an upload cut off by the kill may come back refused. Reused upstream
    // connections need HTTP/1.1 and the emptied Connection header.
    settings.http =
        QStringLiteral(" access_log off;\n"
                       " upstream tidewell { server 127.0.0.1:%1 max_fails=1 fail_timeout=30s;"
                       " server 127.0.0.1:%2 max_fails=1 fail_timeout=30s; keepalive 16; }\n"
                       " server { listen 127.0.0.1:%3; client_max_body_size 5m;"
                       " location / { proxy_pass http://tidewell; proxy_http_version 1.1;"
                       " proxy_set_header Connection \"\"; proxy_next_upstream error timeout; } }")
            .arg(first.port())
            .arg(second.port())
            .arg(port);
    settings.ports = {port};
    ASSERT_TRUE(nginx.start(settings, &error)) << error.toStdString();
    httplib::Client front("127.0.0.1", port);
    const auto probe = front.Get("/");
    ASSERT_TRUE(probe && probe->status == 200) << "nginx does not answer";

    // Authors publish calendars and upload pages through nginx; one instance is killed meanwhile.
    struct Acknowledged
    {
        std::vector<std::pair<std::string, std::string>> calendars; // name, text
        std::vector<std::string> pages;
        // Calendars and page uploads are counted separately, so one round can add two. Refusals
        // are printed but fail nothing: the promise covers only what was answered as stored.
        int refused = 0;
        int afterTheKill = 0;
    };
    Acknowledged acknowledged;
    // Guards `acknowledged`, which all the authors write. The two flags are atomic because they
    // are read outside the lock.
    std::mutex mutex;
    std::atomic<bool> killed{false};
    std::atomic<bool> stop{false};
    std::vector<std::thread> authors;
    // The author's number is captured by value because the loop changes it; the rest is captured
    // by reference and stays alive until the joins. Nothing may return from the test before those
    // joins, as destroying a running std::thread ends the program.
    for (int author = 0; author < 6; ++author)
        authors.emplace_back([&, author] {
            httplib::Client client("127.0.0.1", port);
            client.set_basic_auth("demo", "secret1");
            client.set_read_timeout(20, 0);
            for (int n = 0; !stop; ++n) {
                // Names such as "A2n7" are unique to an author and a round, so no write replaces
                // another and each acknowledged text must still be found unchanged.
                const std::string name = "A" + std::to_string(author) + "n" + std::to_string(n);
                const std::string text = calendarNamed(name);
                // Read before the request is sent, so a publication already under way when the
                // instance died is not credited to the time after the kill.
                const bool afterKill = killed;
                auto put = client.Put("/publish/demo/" + name + ".ics", text, "text/calendar");
                auto page = client.Post(
                    "/service/calendar",
                    pluginFormBody(pageFor("http://127.0.0.1:9/" + name + ".html", "page " + name)),
                    "application/x-www-form-urlencoded");
                // Locked only once both requests are over; holding the lock during them would make
                // the authors take turns and leave few requests in flight at the kill.
                std::lock_guard lock(mutex);
                // 204 counts as stored too: a PUT that nginx repeats on the second instance can
                // find the file already written by the first.
                if (put && (put->status == 201 || put->status == 204)) {
                    acknowledged.calendars.emplace_back(name, text);
                    acknowledged.afterTheKill += afterKill;
                } else {
                    ++acknowledged.refused;
                }
                const std::string id = page ? plistValue(page->body, "pageID") : std::string();
                // Status 200 alone does not acknowledge an upload. The property list in the body
                // must also say "ok" and carry a page ID.
                if (page && page->status == 200 && plistValue(page->body, "result") == "ok" && !id.empty())
                    acknowledged.pages.push_back(id);
                else
                    ++acknowledged.refused;
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // The flag is set only after kill() returns, so an author who sees it set sends the next
    // request after the kill.
    first.kill();
    killed = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    stop = true;
    for (auto& author : authors)
        author.join();

    // Everything answered as stored is there, read from the surviving instance.
    int lost = 0;
    auto owner = second.client();
    owner.set_basic_auth("demo", "secret1");
    // A missing answer, another status or a single differing byte each count as one lost calendar.
    for (const auto& [name, text] : acknowledged.calendars) {
        auto got = owner.Get("/publish/demo/" + name + ".ics");
        lost += !(got && got->status == 200 && got->body == text);
    }
    for (const std::string& id : acknowledged.pages) {
        auto got = second.client().Get("/calendar.js?page=" + id);
        lost += !(got && got->status == 200);
    }
    std::printf(
        "two instances: %zu publications and %zu page uploads acknowledged (%d publications after the "
        "kill), %d not acknowledged, %d lost\n",
        acknowledged.calendars.size(), acknowledged.pages.size(), acknowledged.afterTheKill,
        acknowledged.refused, lost);
    RecordProperty("acknowledged_publications", static_cast<int>(acknowledged.calendars.size()));
    RecordProperty("acknowledged_pages", static_cast<int>(acknowledged.pages.size()));
    RecordProperty("lost", lost);
    EXPECT_EQ(lost, 0);
    // Without this and the next check, a run in which nothing was stored would pass with zero
    // lost.
    EXPECT_GT(acknowledged.calendars.size(), 0u);
    EXPECT_GT(acknowledged.afterTheKill, 0) << "the surviving instance took no publication after the kill";
}

} // namespace
