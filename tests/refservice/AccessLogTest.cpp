// The access log of `serve --verbose`: one line per request in the common log
// format with the answer's duration, no password, and no line a request can forge.

#include "ServiceHarness.h"

#include "refservice/AccessLog.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <thread>

using namespace tw::test;

namespace {

const QRegularExpression
    kLine(R"re(^(\S+) - (\S+) \[(\d{2})/(\w{3})/(\d{4}):(\d{2}):(\d{2}):(\d{2}) \+0000\] )re"
          R"re("([^"]*)" (\d{3}) (\d+|-) (\d+\.\d{3})$)re");

TEST(AccessLog, EveryRequestIsOneCommonLogFormatLineWithItsDuration)
{
    ServiceHarness service;
    QString error;
    ASSERT_TRUE(service.addAccount("demo", "secret1", &error)) << error.toStdString();
    service.setServeOptions({"--verbose"});
    ASSERT_TRUE(service.start(&error)) << error.toStdString();
    service.takeStandardError();

    struct Case
    {
        const char* what;
        std::string path;
        const char* user;
        const char* password;
        const char* loggedUser;
        int status;
    };
    const Case cases[] = {
        {"the front page", "/", nullptr, nullptr, "-", 200},
        {"a malformed page", "/calendar.js?page=zz", nullptr, nullptr, "-", 400},
        {"the account page", "/publish/demo/", "demo", "secret1", "demo", 200},
        {"a wrong password", "/publish/demo/", "demo", "wrongpass", "demo", 401},
        {"an unknown address", "/nowhere", nullptr, nullptr, "-", 404},
    };
    for (const Case& c : cases) {
        auto client = service.client();
        if (c.user)
            client.set_basic_auth(c.user, c.password);
        auto answer = client.Get(c.path);
        ASSERT_TRUE(answer) << c.what;
        ASSERT_EQ(answer->status, c.status) << c.what;
    }
    QString log;
    for (int i = 0; i < 50 && log.count('\n') < static_cast<int>(std::size(cases)); ++i)
        log += service.takeStandardError();
    const QStringList lines = log.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), static_cast<int>(std::size(cases))) << log.toStdString();
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&t, &utc);
    // Each connection logs from its own thread once it answered: the lines
    // come in any order.
    std::vector<bool> matched(std::size(cases), false);
    for (const QString& line : lines) {
        const auto match = kLine.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        EXPECT_EQ(match.captured(1), "127.0.0.1");
        EXPECT_LT(match.captured(12).toDouble(), 10.0);
        EXPECT_EQ(match.captured(5).toInt(), utc.tm_year + 1900) << "not the time now, in UTC";
        EXPECT_FALSE(line.contains("secret1") || line.contains("wrongpass")) << "a password in the log";
        for (std::size_t i = 0; i < std::size(cases); ++i)
            if (!matched[i] && match.captured(2).toStdString() == cases[i].loggedUser &&
                match.captured(9).toStdString() == "GET " + cases[i].path + " HTTP/1.1" &&
                match.captured(10).toInt() == cases[i].status) {
                matched[i] = true;
                break;
            }
    }
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_TRUE(matched[i]) << cases[i].what << " has no line of its own in:\n" << log.toStdString();
}

TEST(AccessLog, NoRequestCanWriteALineOfItsOwn)
{
    httplib::Request request;
    request.method = "GET";
    request.target = "/x\" 200 0 0.000\n10.0.0.1 - admin [x] \"GET /";
    request.version = "HTTP/1.1";
    request.remote_addr = "127.0.0.1";
    request.headers.emplace("Authorization", "Basic bWFsbG9yeQpmYWtlOnNlY3JldA=="); // "mallory\nfake:secret"
    httplib::Response response;
    response.status = 404;
    response.body = "No.";
    const std::string line = tw::refservice::accessLogLine(request, response, 0, 0.0015);
    EXPECT_EQ(line, "127.0.0.1 - mallory\\x0Afake [01/Jan/1970:00:00:00 +0000] \"GET /x\\x22 200 0 "
                    "0.000\\x0A10.0.0.1 - admin [x] \\x22GET / HTTP/1.1\" 404 3 0.002");
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find("secret"), std::string::npos);
}

} // namespace
