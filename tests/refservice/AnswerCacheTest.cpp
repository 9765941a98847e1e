// Kept visitor answers whose plain form was let go: a client that does not
// take gzip is sent the same bytes, headers and tag as before, over a real
// loopback HTTP server.

#include "refservice/AnswerCache.h"
#include "refservice/Script.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using tw::refservice::AnswerCache;
using tw::refservice::KeptAnswer;

namespace {

/// `count` lines of page data, large enough to be kept compressed alone.
std::string pageData(int count, const char* name)
{
    std::string data = "[";
    for (int i = 0; i < count; ++i)
        data += "{\"title\":\"" + std::string(name) + " " + std::to_string(i) + "\",\"notes\":\"Notes\"},\n";
    return data + "{}]";
}

TEST(AnswerCache, AnAnswerKeptCompressedAloneIsSentAsItWas)
{
    const std::string first = pageData(1000, "First");
    const std::string second = pageData(1000, "Second");
    // Room for one plain form: keeping the second lets the first's go.
    AnswerCache cache(4 * 1024 * 1024, first.size() + first.size() / 2);
    const auto full = KeptAnswer::make(first, "application/javascript; charset=utf-8");
    cache.keep("first", full);
    cache.keep("second", KeptAnswer::make(second, "application/javascript; charset=utf-8"));
    const auto packed = cache.find("first");
    ASSERT_TRUE(packed);
    ASSERT_FALSE(packed->plainKept());
    EXPECT_TRUE(cache.find("second")->plainKept());
    EXPECT_EQ(cache.keptPlainBytes(), second.size());
    EXPECT_EQ(cache.keptBytes(), packed->bytes() + cache.find("second")->bytes() + 11);

    httplib::Server server;
    server.Get("/full", [&](const httplib::Request& request, httplib::Response& response) {
        tw::refservice::sendKept(request, response, full);
    });
    server.Get("/packed", [&](const httplib::Request& request, httplib::Response& response) {
        tw::refservice::sendKept(request, response, packed);
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    httplib::Client client("127.0.0.1", port);
    client.set_decompress(false);
    const httplib::Headers asks[] = {
        {},
        {{"Accept-Encoding", "identity"}},
        {{"Accept-Encoding", "gzip"}},
        {{"If-None-Match", full->tag}},
        {{"Accept-Encoding", "gzip"}, {"If-None-Match", full->tag.substr(0, full->tag.size() - 1) + "-gz\""}},
    };
    for (const auto& headers : asks) {
        SCOPED_TRACE(headers.empty() ? "no headers" : headers.begin()->second);
        auto expected = client.Get("/full", headers);
        auto got = client.Get("/packed", headers);
        ASSERT_TRUE(expected);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->status, expected->status);
        EXPECT_EQ(got->body, expected->body);
        for (const char* header : {"ETag", "Vary", "Content-Encoding", "Content-Type", "Content-Length"})
            EXPECT_EQ(got->get_header_value(header), expected->get_header_value(header)) << header;
        if (headers.empty()) {
            EXPECT_EQ(got->body, first);
        }
    }
    server.stop();
    serving.join();
}

// An answer that shows today's date holds until the shown zone's midnight
// (an hour at most, the next minute when the zone's offset changes first),
// and one made later replaces it under the same key.
TEST(AnswerCache, AnAnswerShowingTodayHoldsUntilMidnightAndALaterOneReplacesIt)
{
    using tw::refservice::calendarDataGoodUntil;
    tw::refservice::Page page;
    page.settings = std::make_shared<const tw::refservice::Params>(
        tw::refservice::Params{{"timeZoneName", "Europe/Berlin"}, {"timeZoneSecondsFromGMT", "3600"}});
    const tw::refservice::ScriptRequest wanted;
    const struct
    {
        const char* name;
        std::time_t now;
        std::time_t until;
    } cases[] = {
        // 2025-01-15 23:59:30 in Berlin (22:59:30 UTC): its midnight, 30 s on.
        {"just before midnight", 1736981970, 1736982000},
        // 2025-01-15 10:00 in Berlin: an hour on.
        {"in the morning", 1736931600, 1736935200},
        // 2025-03-30 01:30 in Berlin, half an hour before the clocks go on.
        {"before a change of offset", 1743294600, 1743294660},
    };
    for (const auto& c : cases)
        EXPECT_EQ(calendarDataGoodUntil(page, nullptr, wanted, c.now), c.until) << c.name;

    AnswerCache cache;
    const auto old = KeptAnswer::make("[\"15 January\"]", "application/json", 1736982000);
    cache.keep("month", old);
    EXPECT_EQ(cache.keep("month", KeptAnswer::make("[\"15 January\"]", "application/json", 1736982000)), old)
        << "one made for the same day is the same";
    EXPECT_TRUE(old->outlived(1736982000));
    EXPECT_FALSE(old->outlived(1736981999));
    const auto next = KeptAnswer::make("[\"16 January\"]", "application/json", 1737068400);
    EXPECT_EQ(cache.keep("month", next), next);
    EXPECT_EQ(cache.find("month"), next);
    EXPECT_EQ(cache.keptBytes(), next->bytes() + std::string("month").size());
}

} // namespace
