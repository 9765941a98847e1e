// The service's HTTP side against hostile clients, on raw loopback sockets:
// endless bodies, malformed framing, slow and half-open connections, too many
// connections from one address, and the time a credential check takes.

#include "ServiceHarness.h"

#include "refservice/Crypto.h"
#include "support/LoopbackSocket.h"
#include "support/ProcessStatus.h"

#include <QByteArray>
#include <QDir>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace tw::test;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kCalendar =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tidewell//Tests//EN\r\n"
    "BEGIN:VEVENT\r\nUID:h-1\r\nDTSTART:20260315T100000Z\r\nDTEND:20260315T110000Z\r\n"
    "SUMMARY:Event\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

/// A TCP client on a raw socket, from a loopback address of its choosing
/// (every 127.x.y.z is this machine), so that tests can stand for many clients.
class RawClient
{
public:
    RawClient(int port, const char* from = "127.0.0.1") : m_fd(connectFromLoopback(from, port)) {}
    ~RawClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    bool send(const std::string& bytes) { return sendAll(m_fd, bytes.data(), bytes.size()); }

    /// Everything the peer sends until it closes or `timeout` passes.
    std::string receive(std::chrono::milliseconds timeout, bool* closed = nullptr)
    {
        std::string bytes;
        const auto until = Clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            pollfd p{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buffer[16384];
            ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                if (closed)
                    *closed = true;
                break;
            }
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        return bytes;
    }

    /// One answer: its head and its Content-Length body (the connection stays open).
    std::string receiveAnswer(std::chrono::milliseconds timeout)
    {
        const auto until = Clock::now() + timeout;
        while (Clock::now() < until) {
            auto head = m_pending.find("\r\n\r\n");
            if (head != std::string::npos) {
                std::size_t length = 0;
                auto at = lowered(m_pending.substr(0, head)).find("content-length:");
                if (at != std::string::npos)
                    length = std::stoul(m_pending.substr(at + 15));
                if (m_pending.size() >= head + 4 + length) {
                    std::string answer = m_pending.substr(0, head + 4 + length);
                    m_pending.erase(0, head + 4 + length);
                    return answer;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(std::max<long long>(1, left.count()))) <= 0)
                continue;
            char buffer[16384];
            ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            m_pending.append(buffer, static_cast<std::size_t>(n));
        }
        return std::exchange(m_pending, {});
    }

    static std::string lowered(std::string text)
    {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        return text;
    }

private:
    int m_fd = -1;
    std::string m_pending;
};

int statusOf(const std::string& answer)
{
    if (answer.size() < 12 || answer.compare(0, 9, "HTTP/1.1 ") != 0)
        return 0;
    return std::atoi(answer.c_str() + 9);
}

/// A chunk's size as a chunked body gives it.
std::string hexSize(std::size_t size)
{
    char text[24];
    std::snprintf(text, sizeof text, "%zx", size);
    return text;
}

std::string basic(const std::string& user, const std::string& password)
{
    return "Authorization: Basic " +
           QByteArray::fromStdString(user + ":" + password).toBase64().toStdString() + "\r\n";
}

/// A request sent alone on a new connection, the status it must be answered
/// with, and whether the service must then close the connection.
struct RequestCase
{
    const char* name;
    std::string request;
    int status;
    bool closes;
};

/// What came back for a RequestCase: the answer, and what followed it.
struct RawExchange
{
    std::string answer;
    std::string rest;
};

class HostileClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(m_service.addAccount("demo", "secret1", &error) &&
                    m_service.publishFile("demo", "Work.ics", kCalendar, &error) && m_service.start(&error))
            << error.toStdString();
    }

    /// An ordinary request: the account's calendar list; its time in ms, or -1.
    double ordinaryRequest()
    {
        const auto start = Clock::now();
        auto client = m_service.client();
        auto answer = client.Post(
            "/service/calendars",
            pluginFormBody({{"login", "demo"}, {"password", demoDigest()}, {"pluginBuildNumber", "625"}}),
            "application/x-www-form-urlencoded");
        if (!answer || answer->status != 200 || plistValue(answer->body, "result") != "ok")
            return -1;
        return millisecondsSince(start);
    }

    std::string largeSubscription(std::size_t bytes, std::size_t* size);

    /// Sends the case's request on a connection of its own and checks the
    /// answer's status and whether the connection then closes.
    RawExchange exchange(const RequestCase& c)
    {
        RawClient raw(m_service.port());
        EXPECT_TRUE(raw.connected()) << c.name;
        raw.send(c.request);
        RawExchange got;
        got.answer = raw.receiveAnswer(std::chrono::milliseconds(5000));
        EXPECT_EQ(statusOf(got.answer), c.status) << c.name << ": " << got.answer.substr(0, 300);
        bool closed = false;
        got.rest = raw.receive(std::chrono::milliseconds(c.closes ? 4000 : 300), &closed);
        EXPECT_EQ(closed, c.closes) << c.name << ": " << got.rest.substr(0, 200);
        return got;
    }

    ServiceHarness m_service;
};

struct EndlessUpload
{
    const char* name;
    const char* folder;
    std::string credentials;
    int status;
};

// A chunked PUT that would go on for 1 GiB: the service answers without
// taking it in, and its peak memory stays near where it was.
TEST_F(HostileClientTest, EndlessChunkedUploadIsAnsweredWithoutBeingTakenIn)
{
    ASSERT_GT(ordinaryRequest(), 0);
    const long idlePeak = statusKilobytes("VmHWM", m_service.pid());
    ASSERT_GT(idlePeak, 0);
    const EndlessUpload cases[] = {
        {"no credentials", "demo", "", 401},
        {"wrong credentials", "demo", basic("demo", "wrong1"), 401},
        {"another account's folder", "other", basic("demo", "secret1"), 401},
        {"right credentials", "demo", basic("demo", "secret1"), 413},
    };
    const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
    const std::size_t total = std::size_t(1) << 30;
    for (const auto& c : cases) {
        // Let the last connection end first, so that this one finds its
        // thread idle (a new thread would count against the memory measured).
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        RawClient raw(m_service.port());
        ASSERT_TRUE(raw.connected());
        ASSERT_TRUE(raw.send(std::string("PUT /publish/") + c.folder + "/Big.ics HTTP/1.1\r\nHost: x\r\n" +
                             c.credentials +
                             "Transfer-Encoding: chunked\r\nContent-Type: text/calendar\r\n\r\n"));
        const auto start = Clock::now();
        std::size_t sent = 0, offset = 0;
        std::string answer;
        while (sent < total && millisecondsSince(start) < 30000) {
            pollfd p{raw.fd(), POLLIN | POLLOUT, 0};
            if (::poll(&p, 1, 1000) <= 0)
                continue;
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                answer = raw.receiveAnswer(std::chrono::milliseconds(2000));
                break;
            }
            ssize_t n =
                ::send(raw.fd(), chunk.data() + offset, chunk.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN)
                break;
            if (n > 0 && (offset += static_cast<std::size_t>(n)) == chunk.size()) {
                offset = 0;
                sent += 0x10000;
            }
        }
        const double ms = millisecondsSince(start);
        EXPECT_EQ(statusOf(answer), c.status) << c.name << ": " << answer.substr(0, 200);
        EXPECT_LT(sent, std::size_t(64) << 20) << c.name << ": the service took in much of the body";
        const long peak = statusKilobytes("VmHWM", m_service.pid());
#if !defined(__SANITIZE_ADDRESS__)
        // (AddressSanitizer keeps freed memory in quarantine: there, the peak
        // grows with every key derivation and says nothing about bodies.)
        EXPECT_LT(peak - idlePeak, 24 * 1024) << c.name;
#endif
        std::printf("[ figures ] %s: %d after %.1f ms, %zu KiB sent, peak %ld KiB (idle peak %ld KiB)\n",
                    c.name, statusOf(answer), ms, sent / 1024, peak, idlePeak);
    }
    EXPECT_GT(ordinaryRequest(), 0);
}

// Requests whose framing or headers are not acceptable are answered from the
// headers alone, and a connection whose body was left unread is closed.
TEST_F(HostileClientTest, FramingIsCheckedBeforeAnyBodyIsRead)
{
    const std::string form =
        pluginFormBody({{"login", "demo"}, {"password", demoDigest()}, {"pluginBuildNumber", "625"}});
    const std::string length = "Content-Length: " + std::to_string(form.size()) + "\r\n";
    const RequestCase cases[] = {
        {"body on a page address", "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", 413, true},
        {"body on an unknown address",
         "POST /nothing HTTP/1.1\r\nHost: x\r\nContent-Length: 999999999\r\n\r\n", 413, true},
        {"endless body on an unknown address",
         "POST /nothing HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n", 413, true},
        {"length and chunked together",
         "POST /service/calendars HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: "
         "chunked\r\n\r\n",
         400, true},
        {"two lengths",
         "POST /service/calendars HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", 400,
         true},
        {"length not a number", "POST /service/calendars HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n",
         400, true},
        {"unknown transfer coding",
         "POST /service/calendars HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", 501,
         true},
        {"compressed body",
         "POST /service/calendars HTTP/1.1\r\nHost: x\r\nContent-Encoding: gzip\r\n" + length + "\r\n" + form,
         415, true},
        {"calendar over the limit by its length",
         "PUT /publish/demo/Big.ics HTTP/1.1\r\nHost: x\r\n" + basic("demo", "secret1") +
             "Content-Length: 4194305\r\n\r\n",
         413, true},
        {"headers without end", "GET / HTTP/1.1\r\nHost: x\r\n" + std::string(40000, 'a') + ": b\r\n\r\n",
         400, true},
        {"form over the limit answers in the protocol",
         "POST /service/calendars HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n50000\r\n" +
             std::string(0x50000, 'a') + "\r\n",
         200, true},
        {"chunked form",
         "POST /service/calendars HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
             hexSize(form.size()) + ";ext=1\r\n" + form + "\r\n0\r\n\r\n",
         200, false},
        {"form with its length", "POST /service/calendars HTTP/1.1\r\nHost: x\r\n" + length + "\r\n" + form,
         200, false},
        {"a range is ignored", "GET / HTTP/1.1\r\nHost: x\r\nRange: bytes=0-1,0-1,0-1\r\n\r\n", 200, false},
    };
    for (const auto& c : cases) {
        const auto [answer, rest] = exchange(c);
        if (c.closes) {
            EXPECT_NE(RawClient::lowered(answer).find("connection: close"), std::string::npos) << c.name;
        }
        if (std::string(c.name) == "form over the limit answers in the protocol") {
            EXPECT_NE(answer.find("invalid parameters"), std::string::npos) << answer;
        }
    }
}

// With "Expect: 100-continue" the client is told to send its body only when
// the route wants it: wrong credentials are answered at once, right ones first
// get the go-ahead.
TEST_F(HostileClientTest, ContinueIsSentOnlyWhenTheBodyIsWanted)
{
    const std::string ics = kCalendar;
    const std::string head = "PUT /publish/demo/Later.ics HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                             "Content-Length: " +
                             std::to_string(ics.size()) + "\r\n";
    {
        RawClient raw(m_service.port());
        raw.send(head + basic("demo", "wrong1") + "\r\n");
        const std::string answer = raw.receiveAnswer(std::chrono::milliseconds(5000));
        EXPECT_EQ(statusOf(answer), 401) << answer;
    }
    RawClient raw(m_service.port());
    raw.send(head + basic("demo", "secret1") + "\r\n");
    const std::string go = raw.receiveAnswer(std::chrono::milliseconds(5000));
    EXPECT_EQ(statusOf(go), 100) << go;
    raw.send(ics);
    const std::string answer = raw.receiveAnswer(std::chrono::milliseconds(5000));
    EXPECT_EQ(statusOf(answer), 201) << answer;
    // The connection carries the next request (pipelined here).
    raw.send("GET / HTTP/1.1\r\nHost: x\r\n\r\nGET /lostpassword HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(statusOf(raw.receiveAnswer(std::chrono::milliseconds(5000))), 200);
    EXPECT_EQ(statusOf(raw.receiveAnswer(std::chrono::milliseconds(5000))), 200);
}

// 200 connections that drip their headers (from 20 client addresses, 10 each)
// do not stop ordinary requests, and each is cut at the header deadline.
// One address gets no more than its share of connections.
TEST_F(HostileClientTest, SlowClientsCannotStarveTheOthers)
{
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 200; ++i) {
        const std::string from = "127.0.1." + std::to_string(1 + i / 10);
        slow.push_back(std::make_unique<RawClient>(m_service.port(), from.c_str()));
        ASSERT_TRUE(slow.back()->connected()) << i;
        slow.back()->send("GET / HTTP/1.1\r\nHost: x\r\n");
    }
    const auto start = Clock::now();
    std::atomic<bool> dripping{true};
    std::thread drip([&] {
        while (dripping) {
            for (auto& s : slow)
                s->send("X-Slow: 1\r\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });
    // The dripping thread ends with the test, also when an assertion returns early.
    struct StopDripping
    {
        std::atomic<bool>& dripping;
        std::thread& drip;
        ~StopDripping()
        {
            dripping = false;
            drip.join();
        }
    } stopDripping{dripping, drip};

    // A fixed number of ordinary requests, however fast the machine answers
    // them: a starved one would wait for a dripping connection to be cut.
    std::vector<double> times;
    int failures = 0;
    for (int i = 0; i < 25; ++i) {
        const double ms = ordinaryRequest();
        if (ms < 0)
            ++failures;
        else
            times.push_back(ms);
    }
    // They were all answered while every dripping connection was still held.
    int cutEarly = 0;
    for (auto& s : slow) {
        bool closed = false;
        const std::string refusal = s->receive(std::chrono::milliseconds(1), &closed);
        cutEarly += closed || !refusal.empty();
    }
    const double ordinaryMs = millisecondsSince(start);
    EXPECT_EQ(failures, 0);
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(cutEarly, 0) << "the ordinary requests took " << ordinaryMs
                           << " ms, past the header deadline: nothing shows they were not starved";
    std::sort(times.begin(), times.end());
    const double p50 = times[times.size() / 2];
    const double p99 = times[times.size() * 99 / 100];
    std::printf("[ figures ] 200 dripping connections: %zu ordinary requests in %.0f ms, p50 %.2f ms, "
                "p99 %.2f ms\n",
                times.size(), ordinaryMs, p50, p99);

    // One more address opening many connections: its share is held, the rest
    // are told at once that the service is busy.
    std::vector<std::unique_ptr<RawClient>> crowd;
    int busy = 0;
    for (int i = 0; i < 40; ++i) {
        crowd.push_back(std::make_unique<RawClient>(m_service.port(), "127.0.2.1"));
        crowd.back()->send("GET / HTTP/1.1\r\nHost: x\r\n");
    }
    for (auto& c : crowd)
        busy += statusOf(c->receive(std::chrono::milliseconds(200))) == 503;
    EXPECT_EQ(busy, 40 - 32);

    // Every dripping connection ends at the header deadline (10 s), with a refusal.
    int ended = 0;
    for (auto& s : slow) {
        const auto left = std::chrono::milliseconds(13000) -
                          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        bool closed = false;
        s->receive(std::max(left, std::chrono::milliseconds(100)), &closed);
        ended += closed;
    }
    EXPECT_EQ(ended, 200);
    EXPECT_GT(ordinaryRequest(), 0);
}

// A credential check takes the same time whether the name exists and
// whatever the digest looks like.
TEST_F(HostileClientTest, CredentialTimingTellsNothingAboutNames)
{
    // Hundreds of failed checks from one address: measured without the
    // waits that would otherwise slow them (see GuessingIsSlowed...).
    QString error;
    ASSERT_TRUE(m_service.start(&error, serviceBinary(), {"--sign-in-failures", "0"})) << error.toStdString();
    struct Probe
    {
        const char* name;
        std::string login;
        std::string digest;
        std::vector<double> times;
    };
    std::vector<Probe> probes = {
        {"known name, malformed digest", "demo", "x", {}},
        {"unknown name, malformed digest", "nobody", "x", {}},
        {"known name, wrong digest", "demo", tw::refservice::credentialDigest("demo", "wrong1"), {}},
        {"unknown name, well-formed digest",
         "nobody",
         tw::refservice::credentialDigest("nobody", "wrong1"),
         {}},
    };
    httplib::Client client = m_service.client();
    client.set_keep_alive(true);
    // Without it the client's own small writes wait for delayed acknowledgements.
    client.set_tcp_nodelay(true);
    // Every check costs one full key derivation, a few hundred milliseconds
    // on a busy machine: a path that skipped it would stand out in far fewer
    // rounds than these.
    const int rounds = 30;
    for (int round = 0; round < rounds; ++round) {
        for (auto& probe : probes) {
            const std::string body = pluginFormBody(
                {{"login", probe.login}, {"password", probe.digest}, {"pluginBuildNumber", "625"}});
            const auto start = Clock::now();
            auto answer = client.Post("/service/calendars", body, "application/x-www-form-urlencoded");
            const double ms = millisecondsSince(start);
            ASSERT_TRUE(answer);
            ASSERT_EQ(plistValue(answer->body, "result"), "invalid login");
            probe.times.push_back(ms);
        }
    }
    std::vector<double> medians;
    for (auto& probe : probes) {
        std::sort(probe.times.begin(), probe.times.end());
        medians.push_back(probe.times[probe.times.size() / 2]);
        std::printf("[ figures ] %s: median %.2f ms over %d tries\n", probe.name, medians.back(), rounds);
    }
    const auto [low, high] = std::minmax_element(medians.begin(), medians.end());
    // Before, a malformed digest for a known name came back a hundred times sooner.
    EXPECT_LT(*high / *low, 1.5);
}

} // namespace

// Request heads read as RFC 9112 asks: what two readers could frame
// differently is refused with 400 and the connection ends, so that nothing
// after it is read as a request of its own; header values are taken as sent.
TEST_F(HostileClientTest, RequestHeadsThatCouldBeFramedTwoWaysAreRefused)
{
    const std::string form =
        pluginFormBody({{"login", "demo"}, {"password", demoDigest()}, {"pluginBuildNumber", "625"}});
    // A request hidden in a body, answered on its own if the body is not framed.
    const std::string smuggled = "GET /lostpassword?id=SMUGGLED HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string chunkedForm = hexSize(form.size()) + "\r\n" + form + "\r\n0\r\n";
    const RequestCase cases[] = {
        {"a length ended by a bare line feed",
         "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(smuggled.size()) + "\n\r\n" +
             smuggled,
         400, true},
        {"a head ended by bare line feeds", "GET / HTTP/1.1\nHost: x\n\n" + smuggled, 400, true},
        {"white space before the colon",
         "POST /service/calendars HTTP/1.1\r\nHost: x\r\nContent-Length : " + std::to_string(form.size()) +
             "\r\n\r\n" + form,
         400, true},
        {"a folded header", "GET / HTTP/1.1\r\nHost: x\r\nX-Long: a\r\n b\r\n\r\n", 400, true},
        {"a control character in a value", "GET / HTTP/1.1\r\nHost: x\r\nX-A: a\x01z\r\n\r\n", 400, true},
        {"a percent-escaped length",
         "POST /service/calendars HTTP/1.1\r\nHost: x\r\nContent-Length: %39%36\r\n\r\n" + form, 400, true},
        {"a percent-escaped coding",
         "POST /service/calendars HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: %63hunked\r\n\r\n" + chunkedForm +
             "\r\n",
         501, true},
        {"HTTP/1.1 without Host", "GET / HTTP/1.1\r\n\r\n", 400, true},
        {"two hosts", "GET / HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", 400, true},
        {"a body on an address that takes none",
         "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n" +
             smuggled,
         413, true},
        {"Connection: Close in capitals", "GET / HTTP/1.1\r\nHost: x\r\nConnection: Close\r\n\r\n", 200,
         true},
        {"close in a list", "GET / HTTP/1.1\r\nHost: x\r\nConnection: keep-alive, CLOSE\r\n\r\n", 200, true},
        {"HTTP/1.0 without Host", "GET / HTTP/1.0\r\n\r\n", 200, true},
        {"a chunked body with trailer fields",
         "POST /service/calendars HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + chunkedForm +
             "X-Checksum: 1\r\nX-Other: 2\r\n\r\n",
         200, false},
        {"empty lines before the request line", "\r\n\r\nGET / HTTP/1.1\r\nHost: x\r\n\r\n", 200, false},
    };
    for (const auto& c : cases) {
        const auto [answer, rest] = exchange(c);
        EXPECT_EQ((answer + rest).find("SMUGGLED"), std::string::npos)
            << c.name << ": a body was answered as a request";
        EXPECT_NE(RawClient::lowered(answer).find("cache-control:"), std::string::npos) << c.name;
        if (c.status == 200 && std::string(c.name).find("trailer") != std::string::npos) {
            EXPECT_NE(answer.find("<string>ok</string>"), std::string::npos) << answer;
        }
    }
}

namespace {

/// How many descriptors a process has open.
int openDescriptors(qint64 pid)
{
    QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    return static_cast<int>(fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

} // namespace

// When the service runs out of descriptors, a client that cannot be served
// is told so with a 503 at once instead of waiting unanswered in the queue.
TEST_F(HostileClientTest, ClientsAreToldWhenDescriptorsRunOut)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's runtime opens descriptors of its own as threads start,
    // so the room left cannot be set from the outside.
    GTEST_SKIP() << "descriptor counts differ under AddressSanitizer";
#endif
    const qint64 pid = m_service.pid();
    // The room is counted once the service has settled: a thread still
    // finishing the fixture's requests may open its database files, and a
    // count taken before that would leave less room than intended.
    int open = openDescriptors(pid);
    for (int same = 0, round = 0; same < 3 && round < 40; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const int now = openDescriptors(pid);
        same = now == open ? same + 1 : 0;
        open = now;
    }
    rlimit files{};
    files.rlim_cur = files.rlim_max = static_cast<rlim_t>(open) + 12;
    ASSERT_EQ(prlimit(static_cast<pid_t>(pid), RLIMIT_NOFILE, &files, nullptr), 0) << std::strerror(errno);
    std::vector<std::unique_ptr<RawClient>> holders;
    for (int i = 0; i < 30; ++i) {
        const std::string from = "127.0.3." + std::to_string(1 + i / 4);
        holders.push_back(std::make_unique<RawClient>(m_service.port(), from.c_str()));
        ASSERT_TRUE(holders.back()->connected()) << i;
        holders.back()->send("GET / HTTP/1.1\r\nHost: x\r\n"); // the head never ends
    }
    const auto start = Clock::now();
    int told = 0, waiting = 0;
    for (auto& holder : holders) {
        const std::string answer = holder->receive(std::chrono::milliseconds(200));
        if (statusOf(answer) == 503 && answer.find("too many connections open") != std::string::npos)
            ++told;
        else if (answer.empty())
            ++waiting;
    }
    std::printf("[ figures ] 30 connections with room for about 12: %d told 503 within %.0f ms, %d waiting\n",
                told, millisecondsSince(start), waiting);
    EXPECT_GE(told, 10);
    EXPECT_EQ(told + waiting, 30);
}

/// A page whose webcal subscription is a calendar of at least `bytes`,
/// published and asked for once, so that its answer is kept; its page
/// identifier, and in `size` the answer's size (empty on failure).
std::string HostileClientTest::largeSubscription(std::size_t bytes, std::size_t* size)
{
    std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n";
    for (int i = 0; ics.size() < bytes; ++i)
        ics += "BEGIN:VEVENT\r\nUID:s" + std::to_string(i) +
               "\r\nDTSTART:20260315T100000Z\r\nSUMMARY:" + std::string(200, 's') + "\r\nEND:VEVENT\r\n";
    ics += "END:VCALENDAR\r\n";
    auto client = m_service.client();
    client.set_basic_auth("demo", "secret1");
    client.set_read_timeout(180, 0);
    auto put = client.Put("/publish/demo/Large.ics", ics, "text/calendar");
    if (!put || put->status != 201) {
        ADD_FAILURE() << "publishing: " << (put ? put->body : httplib::to_string(put.error()));
        return {};
    }
    auto params = pageUploadParams();
    params["calendarName"] = "Large";
    auto created =
        client.Post("/service/calendar", pluginFormBody(params), "application/x-www-form-urlencoded");
    std::string page = created ? plistValue(created->body, "pageID") : std::string();
    if (page.empty()) {
        ADD_FAILURE() << "no page";
        return {};
    }
    // Written once here (slowly in a sanitizer build), then kept.
    auto first = client.Get("/webcal/" + page + ".ics");
    if (!first || first->status != 200) {
        ADD_FAILURE() << "first subscription: " << (first ? first->status : 0);
        return {};
    }
    *size = first->body.size();
    return page;
}

// Subscribers that ask for a large calendar and never read hold no more than
// the service's total for unread answers; past it they are told 503, and
// other clients are still answered.
TEST_F(HostileClientTest, SubscribersThatNeverReadHoldABoundedTotal)
{
    std::size_t size = 0;
    const std::string page = largeSubscription(3 * 1024 * 1024, &size);
    ASSERT_FALSE(page.empty());
    const long before = statusKilobytes("VmRSS", m_service.pid());
    std::vector<std::unique_ptr<RawClient>> readers;
    for (int i = 0; i < 100; ++i) {
        const std::string from = "127.0.4." + std::to_string(1 + i / 10);
        readers.push_back(std::make_unique<RawClient>(m_service.port(), from.c_str()));
        ASSERT_TRUE(readers.back()->connected());
        int small = 4096;
        setsockopt(readers.back()->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        readers.back()->send("GET /webcal/" + page + ".ics HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const long during = statusKilobytes("VmRSS", m_service.pid());
    int busy = 0;
    for (auto& reader : readers)
        busy += statusOf(reader->receive(std::chrono::milliseconds(20))) == 503;
    const double ordinary = ordinaryRequest();
    std::printf(
        "[ figures ] 100 subscribers of a %zu KiB calendar that never read: resident %ld KiB -> %ld KiB, "
        "%d told 503; an ordinary request meanwhile %.1f ms\n",
        size / 1024, before, during, busy, ordinary);
    EXPECT_GT(ordinary, 0);
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(during - before, 160 * 1024);
#endif
}

// 1,024 subscribers from 32 addresses (the most the service holds open) ask
// for a calendar of 4 MiB and never read a byte: each is answered from the one
// kept buffer as far as its socket takes it, so the service's memory stays
// near where it was, and a visitor from another address is still answered
// in full, in the place of a connection that waited longest for its client.
TEST_F(HostileClientTest, AThousandSubscribersThatNeverReadShareOneAnswer)
{
    std::size_t size = 0;
    const std::string page = largeSubscription(4100 * 1000, &size);
    ASSERT_FALSE(page.empty());
    const long before = statusKilobytes("VmRSS", m_service.pid());
    const std::string request = "GET /webcal/" + page + ".ics HTTP/1.1\r\nHost: x\r\n\r\n";
    std::vector<std::unique_ptr<RawClient>> readers;
    for (int i = 0; i < 1024; ++i) {
        const std::string from = "127.0.5." + std::to_string(1 + i / 32);
        readers.push_back(std::make_unique<RawClient>(m_service.port(), from.c_str()));
        ASSERT_TRUE(readers.back()->connected()) << i;
        int small = 4096;
        setsockopt(readers.back()->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ASSERT_TRUE(readers.back()->send(request)) << i;
    }
    // Each answer has begun: its status line waits, unread, in the socket.
    const auto asked = Clock::now();
    int answering = 0, busy = 0;
    for (auto& reader : readers) {
        const auto left = std::chrono::milliseconds(60000) -
                          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
        pollfd p{reader->fd(), POLLIN, 0};
        char head[12] = {};
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(1, left.count()))) == 1 &&
            ::recv(reader->fd(), head, sizeof head, MSG_PEEK | MSG_WAITALL) == sizeof head) {
            const int status = statusOf(std::string(head, sizeof head));
            answering += status == 200;
            busy += status == 503;
        }
    }
    const double answeringMs = millisecondsSince(asked);
    // Every connection now waits for its client to read.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const long during = statusKilobytes("VmRSS", m_service.pid());

    const auto visited = Clock::now();
    RawClient visitor(m_service.port(), "127.0.6.1");
    ASSERT_TRUE(visitor.connected());
    visitor.send("GET /webcal/" + page + ".ics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    bool closed = false;
    const std::string answer = visitor.receive(std::chrono::milliseconds(30000), &closed);
    const double visitorMs = millisecondsSince(visited);
    const long after = statusKilobytes("VmHWM", m_service.pid());
    std::printf(
        "[ figures ] 1024 subscribers of a %zu KiB calendar that never read: %d answering and %d told "
        "503 within %.0f ms; resident %ld KiB -> %ld KiB (peak %ld KiB); a visitor from another "
        "address: %d with %zu bytes in %.0f ms\n",
        size / 1024, answering, busy, answeringMs, before, during, after, statusOf(answer), answer.size(),
        visitorMs);
    EXPECT_EQ(answering, 1024);
    EXPECT_EQ(statusOf(answer), 200);
    EXPECT_TRUE(closed);
    EXPECT_GT(answer.size(), size);
#if !defined(__SANITIZE_ADDRESS__)
    // A thread and a little bookkeeping per connection, no answer's bytes.
    EXPECT_LT(during - before, 96 * 1024);
#endif
}

namespace {

/// One Basic-credential request for the account page, from `from`: its status
/// and Retry-After (0 when none).
std::pair<int, int> signIn(int port, const char* from, const std::string& user, const std::string& password)
{
    RawClient raw(port, from);
    raw.send("GET /publish/" + user + "/ HTTP/1.1\r\nHost: x\r\n" + basic(user, password) +
             "Connection: close\r\n\r\n");
    const std::string answer = raw.receiveAnswer(std::chrono::milliseconds(5000));
    const auto at = RawClient::lowered(answer).find("retry-after:");
    return {statusOf(answer), at == std::string::npos ? 0 : std::atoi(answer.c_str() + at + 12)};
}

} // namespace

// After a few failures for an account or from an address, every further
// check waits an interval that doubles, answered 429 with Retry-After and
// without a check; a wrong name is slowed exactly as a wrong password.
TEST_F(HostileClientTest, GuessingIsSlowedPerAccountAndPerAddress)
{
    const int port = m_service.port();
    struct Case
    {
        const char* name;
        const char* user;
        const char* password;
    };
    // Each from an address of its own: the waits follow the name.
    for (const Case& c : {Case{"wrong password", "demo", "wrong1"}, Case{"wrong name", "nobody", "wrong1"}}) {
        const char* from = c.user[0] == 'd' ? "127.0.6.1" : "127.0.6.2";
        std::vector<int> statuses;
        for (int i = 0; i < 5; ++i)
            statuses.push_back(signIn(port, from, c.user, c.password).first);
        EXPECT_EQ(statuses, std::vector<int>(5, 401)) << c.name;
        const auto [status, wait] = signIn(port, from, c.user, c.password);
        EXPECT_EQ(status, 429) << c.name;
        EXPECT_EQ(wait, 1) << c.name;
        // From other addresses too, and with the right password: nothing is checked.
        EXPECT_EQ(signIn(port, "127.0.6.3", c.user, c.user[0] == 'd' ? "secret1" : "wrong1").first, 429)
            << c.name;
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        EXPECT_EQ(signIn(port, from, c.user, c.password).first, 401) << c.name;
        const auto [again, longer] = signIn(port, from, c.user, c.password);
        EXPECT_EQ(again, 429) << c.name;
        EXPECT_EQ(longer, 2) << c.name << ": the wait doubles";
    }
    // One address guessing at many names is slowed as a whole.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(signIn(port, "127.0.6.4", "name" + std::to_string(i), "x1").first, 401);
    EXPECT_EQ(signIn(port, "127.0.6.4", "another", "x1").first, 429);

    // Guesses answered in two seconds from one address.
    int checked = 0, refused = 0;
    const auto start = Clock::now();
    while (millisecondsSince(start) < 2000) {
        const int status = signIn(port, "127.0.6.5", "demo2", "guess").first;
        checked += status == 401;
        refused += status == 429;
    }
    std::printf("[ figures ] two seconds of guessing from one address: %d checked, %d refused with 429\n",
                checked, refused);
    EXPECT_LE(checked, 7);
    // The account itself still signs in from elsewhere once its wait is over.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_EQ(signIn(port, "127.0.6.6", "demo", "secret1").first, 200);
}
