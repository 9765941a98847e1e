// The service's HTTP side against hostile clients, on raw loopback sockets:
// endless bodies, malformed framing, slow and half-open connections, too many
// connections from one address, and the time a credential check takes.

#include "ServiceHarness.h"

#include "refservice/Crypto.h"
#include "support/ProcessStatus.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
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
    RawClient(int port, const char* from = "127.0.0.1")
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(m_fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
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

    bool connected() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    bool send(const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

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

std::string basic(const std::string& user, const std::string& password)
{
    return "Authorization: Basic " +
           QByteArray::fromStdString(user + ":" + password).toBase64().toStdString() + "\r\n";
}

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

struct FramingCase
{
    const char* name;
    std::string request;
    int status;
    bool closes;
};

// Requests whose framing or headers are not acceptable are answered from the
// headers alone, and a connection whose body was left unread is closed.
TEST_F(HostileClientTest, FramingIsCheckedBeforeAnyBodyIsRead)
{
    const std::string form =
        pluginFormBody({{"login", "demo"}, {"password", demoDigest()}, {"pluginBuildNumber", "625"}});
    const std::string length = "Content-Length: " + std::to_string(form.size()) + "\r\n";
    const FramingCase cases[] = {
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
             [&] {
                 char size[16];
                 std::snprintf(size, sizeof size, "%zx", form.size());
                 return std::string(size);
             }() +
             ";ext=1\r\n" + form + "\r\n0\r\n\r\n",
         200, false},
        {"form with its length", "POST /service/calendars HTTP/1.1\r\nHost: x\r\n" + length + "\r\n" + form,
         200, false},
        {"a range is ignored", "GET / HTTP/1.1\r\nHost: x\r\nRange: bytes=0-1,0-1,0-1\r\n\r\n", 200, false},
    };
    for (const auto& c : cases) {
        RawClient raw(m_service.port());
        ASSERT_TRUE(raw.connected());
        raw.send(c.request);
        const std::string answer = raw.receiveAnswer(std::chrono::milliseconds(5000));
        EXPECT_EQ(statusOf(answer), c.status) << c.name << ": " << answer.substr(0, 300);
        bool closed = false;
        const std::string rest = raw.receive(std::chrono::milliseconds(c.closes ? 4000 : 300), &closed);
        EXPECT_EQ(closed, c.closes) << c.name << ": " << rest.substr(0, 200);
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
    const int rounds = 100;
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
