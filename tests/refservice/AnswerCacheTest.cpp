// Kept visitor answers whose plain form was let go: a client that does not
// take gzip is sent the same bytes, headers and tag as before, over a real
// loopback HTTP server.

#include "refservice/AnswerCache.h"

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

} // namespace
