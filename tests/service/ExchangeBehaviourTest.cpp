/*
 * Puts tw::askService and the connection calls beneath it through their limits against a scripted
 * peer on loopback: body size, deadline, refused connections, logging, event loop, cookies and
 * threads. A test scripts its LoopbackPeer first, then asks, then compares the outcome name, the
 * captured log and the requests the peer recorded. A LogCapture has to exist before the exchange
 * whose lines it is to hold. The tests share no peer; the logging filter rules are process-wide,
 * so the test that sets them clears them at its end.
 */
#include "ServiceTestSupport.h"
#include "platform/PropertyList.h"
#include "plugin/service/ServiceExchange.h"
#include "plugin/service/URLErrorTable.h"
#include "support/LoopbackPeer.h"
#include "support/SystemFileRun.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tw::test::outcome;
using tw::test::LogCapture;
using tw::test::LoopbackPeer;
using Response = LoopbackPeer::Response;
using namespace std::chrono_literals;

namespace {

// A property-list dictionary whose XML form is exactly `size` bytes long.
QByteArray xmlAnswerOfSize(qint64 size)
{
    // The two fixed parts take 125 and 26 bytes, so a size of 1000 gets 849 padding characters.
    // The size must be at least 151, since the padding cannot make the result shorter than head
    // and tail together.
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n"
                            "<dict><key>result</key><string>ok</string><key>pad</key><string>";
    const QByteArray tail = "</string></dict>\n</plist>\n";
    return head + QByteArray(qsizetype(size) - head.size() - tail.size(), 'x') + tail;
}

TEST(ExchangeSizeLimit, AnswerUpToTheLimitIsReadAndLongerIsCutOff)
{
    struct Case
    {
        const char* name;
        qint64 size;
        const char* contentType; // the peer compresses text types
        const char* outcome;
    };
    // The first two rows pin the boundary to the byte: the limit itself is still read, one byte
    // more is not. In the third the body is a long run of one character, which compresses to far
    // less than the limit, so it is cut off only if the inflated bytes are counted.
    const Case cases[] = {
        {"at the limit", tw::kMaxAnswerBytes, "application/octet-stream", kReadableAnswer},
        {"one byte over", tw::kMaxAnswerBytes + 1, "application/octet-stream", kUnreadableAnswer},
        {"over, compressed", tw::kMaxAnswerBytes + 4096, "text/xml", kUnreadableAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray body = xmlAnswerOfSize(c.size);
        // Stops here if the padding went wrong, because the boundary rows mean nothing with a body
        // of another size.
        ASSERT_EQ(body.size(), c.size);
        LoopbackPeer peer;
        peer.answerWith(Response::bytes(body, c.contentType));
        LogCapture log;
        const tw::Result<tw::ServiceReply> result =
            tw::askService(peer.url("/big"), {{"login", "bob"}}, 10.0);
        EXPECT_STREQ(tw::outcomeName(result), c.outcome);
        // A cut-off answer still counts as transferred, so it ends as unreadable and not as a
        // transport error. The log line is what tells it from a body that was garbage to begin
        // with.
        if (std::string_view(c.outcome) == kReadableAnswer) {
            EXPECT_EQ(result->result(), "ok");
        } else {
            EXPECT_TRUE(log.categoryContains("tw.exchange", "cut off"))
                << log.categoryLines("tw.exchange").join('\n').toStdString();
        }
    }
}

// The extra byte is the sign that the body was longer: with 1000 bytes kept, an answer of exactly
// 1000 and one of 4096 would look the same. Going over the limit is not an error at this level, so
// data is set and error stays empty.
TEST(ExchangeSizeLimit, ConnectionKeepsAtMostOneByteOverTheLimit)
{
    LoopbackPeer peer;
    peer.answerWith(Response::bytes(QByteArray(4096, 'z')));
    tw::TWURLRequest request = tw::TWURLRequest::requestWithURL(
        QUrl(peer.url("/")), tw::TWURLRequest::CachePolicy::ReloadIgnoringLocalCacheData, 5.0);
    request.maximumBodySize = 1000;
    std::optional<tw::TWError> error;
    const auto data = tw::TWURLConnection::sendSynchronousRequest(request, nullptr, &error);
    ASSERT_TRUE(data);
    EXPECT_FALSE(error);
    EXPECT_EQ(data->size(), 1001);
}

TEST(ExchangeDeadline, NeverAnsweringServiceEndsAfterTheRealFifteenSeconds)
{
    LoopbackPeer peer;
    peer.answerWith(Response::neverAnswer());
    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    // No deadline is passed, so this runs on the default one, and the test really takes that long.
    // The bounds below leave 10 ms for timer rounding and 3 s for a busy machine.
    const tw::Result<tw::ServiceReply> result = tw::askService(peer.url("/list"), {{"login", "bob"}});
    const qint64 elapsed = clock.elapsed();
    EXPECT_STREQ(tw::outcomeName(result), "no answer");
    // Giving up is carried as an error with the code Cancelled, which outcomeName turns into "no
    // answer". The code is what separates it from a failure of the transport.
    EXPECT_EQ(result.code(), tw::ErrorCode::Cancelled) << "no transport error";
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
    EXPECT_GE(elapsed, 14990);
    EXPECT_LT(elapsed, 18000);
    EXPECT_EQ(peer.requestCount(), 1);
}

// With the connection refused there is neither data nor a response head, only the error. Its code,
// text and failing address are checked because callers get nothing else to report.
TEST(ExchangeFailure, SynchronousRequestHandsOutTheTransportFailureWithItsAddress)
{
    const QString address = QStringLiteral("http://127.0.0.1:%1/list").arg(LoopbackPeer::closedPort());
    const tw::TWURLRequest request = tw::TWURLRequest::requestWithURL(
        QUrl(address), tw::TWURLRequest::CachePolicy::ReloadIgnoringLocalCacheData, 5.0);
    std::optional<tw::TWURLResponse> response;
    std::optional<tw::TWError> error;
    const auto data = tw::TWURLConnection::sendSynchronousRequest(request, &response, &error);
    EXPECT_FALSE(data);
    EXPECT_FALSE(response);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, tw::URLError::CannotConnectToHost);
    EXPECT_FALSE(error->localizedDescription.isEmpty());
    EXPECT_EQ(error->failingURLString, address);

    // The same request through send() has one Result in place of three outputs. Both ways must
    // agree: the URL error becomes ErrorCode::Connection, and the text stays the same.
    const tw::Result<QByteArray> sent = tw::TWURLConnection::send(request);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.code(), tw::ErrorCode::Connection);
    EXPECT_EQ(tw::errorText(sent.error()), error->localizedDescription);
}

// A passed deadline leaves both data and error empty, so a caller of this function must not take a
// missing error for success. The head came before the 0.3 s were over and is kept, although the
// body was still on its way.
TEST(ExchangeDeadline, ResponseHeadIsHandedOutEvenWhenTheDeadlinePasses)
{
    LoopbackPeer peer;
    peer.answerWith(Response::drip(QByteArray(1000, 'd'), 50ms, 1));
    tw::TWURLRequest request = tw::TWURLRequest::requestWithURL(
        QUrl(peer.url("/drip")), tw::TWURLRequest::CachePolicy::ReloadIgnoringLocalCacheData, 0.3);
    std::optional<tw::TWURLResponse> response;
    std::optional<tw::TWError> error;
    const auto data = tw::TWURLConnection::sendSynchronousRequest(request, &response, &error);
    EXPECT_FALSE(data);
    EXPECT_FALSE(error);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode, 200);
}

// Each exchange names its outcome in the exchange's category, when its debug
// lines are on; the system log hears nothing of it.
TEST(ExchangeDiagnostics, OutcomeLandsInTheExchangeCategoryWhenSwitchedOn)
{
    LoopbackPeer peer;
    peer.answerWith(Response::xmlPlist(QVariantMap{{"result", "ok"}}));
    // Both settings use the same peer and the same answer, so the log line is the only thing that
    // may differ between the two rounds.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        QLoggingCategory::setFilterRules(on ? QStringLiteral("tw.exchange.debug=true")
                                            : QStringLiteral("tw.exchange.debug=false"));
        LogCapture log;
        const tw::Result<tw::ServiceReply> result =
            tw::askService(peer.url("/list"), {{"login", "bob"}}, 5.0);
        EXPECT_STREQ(tw::outcomeName(result), kReadableAnswer);
        const QStringList expected =
            on ? QStringList{peer.url("/list") + QStringLiteral(": readable answer")} : QStringList{};
        EXPECT_EQ(log.categoryLines("tw.exchange"), expected);
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
    }
    // An empty rule set takes the override back, so later tests in the process do not inherit it.
    // The loop uses EXPECT and not ASSERT, which would return before this line.
    QLoggingCategory::setFilterRules(QString());
}

// The answer is held back 300 ms and the timer is due after 20 ms. It can fire before askService
// returns only if the wait runs the calling thread's event loop; a plain blocking wait would leave
// timerFired false.
TEST(ExchangeEventLoop, OtherWorkOfTheWaitingThreadRunsMeanwhile)
{
    LoopbackPeer peer;
    peer.answerWith(Response::xmlPlist(QVariantMap{{"result", "ok"}}).after(300ms));
    bool timerFired = false;
    QTimer::singleShot(20, [&] { timerFired = true; });
    const tw::Result<tw::ServiceReply> result = tw::askService(peer.url("/"), {}, 5.0);
    EXPECT_STREQ(tw::outcomeName(result), "readable answer");
    EXPECT_TRUE(timerFired);
}

TEST(ExchangeConnections, RepeatedExchangesOnOneThreadEachReachTheService)
{
    for (const bool keepAlive : {false, true}) {
        SCOPED_TRACE(keepAlive ? "kept alive" : "closed after each answer");
        LoopbackPeer peer(LoopbackPeer::Options{.keepAlive = keepAlive});
        // The count goes into the answer, so round 3 must read "3". A repeated older answer would
        // show as a smaller number, and a request sent twice as a larger one.
        int served = 0;
        peer.setHandler("/count", [&served](const LoopbackPeer::Request&) {
            ++served; // handlers run one at a time here: the client waits for each answer
            return Response::xmlPlist(QVariantMap{{"result", QString::number(served)}});
        });
        for (int i = 1; i <= 5; ++i) {
            const tw::Result<tw::ServiceReply> result = tw::askService(peer.url("/count"), {{"n", "x"}}, 5.0);
            ASSERT_STREQ(tw::outcomeName(result), "readable answer");
            EXPECT_EQ(result->result(), QString::number(i)) << "no answer comes from a cache";
        }
        EXPECT_EQ(peer.requestCount(), 5);
    }
}

// A name with an IPv6 and an IPv4 address, where only the IPv4 one
// answers: the first attempt is refused and the other carries the request,
// once. The test runs itself again in a mount namespace of its own, with a
// hosts file that gives the name both addresses.
constexpr char kBothFamiliesMarker[] = "TW_TEST_INSIDE_BOTH_FAMILIES_HOSTS";

TEST(ExchangeConnections, NameWithBothAddressFamiliesFallsBackToTheOneThatAnswers)
{
    // The marker splits the test in two: without it the outer run only starts the inner one and
    // judges its result, with it the exchange itself runs. The return keeps the outer run from
    // asking for a name that its own hosts file need not know.
    if (!qEnvironmentVariableIsSet(kBothFamiliesMarker)) {
        tw::test::expectInnerRunPassed(tw::test::runWithSystemFile(
            kBothFamiliesMarker, QStringLiteral("/etc/hosts"),
            "::1 service.tidewell.test\n127.0.0.1 service.tidewell.test localhost\n", false,
            QStringLiteral("ExchangeConnections.NameWithBothAddressFamilies*")));
        return;
    }
    LoopbackPeer peer; // on 127.0.0.1 only
    peer.answerWith(Response::xmlPlist(QVariantMap{{"result", "ok"}}));
    const tw::Result<tw::ServiceReply> result = tw::askService(
        QStringLiteral("http://service.tidewell.test:%1/service").arg(peer.port()), {{"login", "bob"}}, 5.0);
    EXPECT_STREQ(tw::outcomeName(result), "readable answer")
        << (result ? std::string() : tw::errorText(result.error()).toStdString());
    // Exactly one request shows that falling back repeats only the connection attempt and does not
    // send the form a second time.
    EXPECT_EQ(peer.requestCount(), 1);
}

TEST(ExchangeConnections, CookiesAreNeitherKeptNorSent)
{
    LoopbackPeer peer;
    peer.answerWith(
        Response::xmlPlist(QVariantMap{{"result", "ok"}}).withHeader("Set-Cookie", "session=42; Path=/"));
    // Two rounds are needed: the first answer hands out the cookie, and only the second request
    // could bring it back.
    for (int i = 0; i < 2; ++i)
        ASSERT_STREQ(tw::outcomeName(tw::askService(peer.url("/"), {}, 5.0)), kReadableAnswer);
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2);
    for (const auto& request : requests) {
        EXPECT_FALSE(request.hasHeader("Cookie"));
        EXPECT_FALSE(request.hasHeader("Authorization"));
    }
}

// Plain std::thread objects have no Qt event loop of their own, so the exchange must work without
// one being set up by the caller. The short delay in the handler helps the exchanges overlap.
TEST(ExchangeThreads, ConcurrentExchangesOnPlainThreads)
{
    LoopbackPeer peer(LoopbackPeer::Options{.keepAlive = true});
    peer.setHandler("/echo", [](const LoopbackPeer::Request& request) {
        return Response::binaryPlist(QVariantMap{{"result", "ok"}, {"echo", request.formFields().value("n")}})
            .after(5ms);
    });
    constexpr int kThreads = 4;
    constexpr int kExchangesEach = 5;
    std::atomic<int> matched{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kExchangesEach; ++i) {
                // Thread 2 in its round 3 sends "2-3", a value no other exchange uses. An answer
                // that reached the wrong caller would therefore fail the comparison and leave
                // matched below 20.
                const QString n = QStringLiteral("%1-%2").arg(t).arg(i);
                const tw::Result<tw::ServiceReply> result =
                    tw::askService(peer.url("/echo"), {{"n", n}}, 5.0);
                if (result && result->answer() && result->answer()->value("echo") == n)
                    ++matched;
            }
        });
    }
    // Joining comes first, since the threads refer to the peer and the counter on this stack, and
    // the total is final only when they have ended.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(matched.load(), kThreads * kExchangesEach);
    EXPECT_EQ(peer.requestCount(), kThreads * kExchangesEach);
}

} // namespace
