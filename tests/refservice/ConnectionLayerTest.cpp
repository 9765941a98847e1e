// The service's connection layer in this process, with limits small enough
// to reach: answers held for clients that never read, threads after a burst,
// and how clients are counted.

#include "refservice/HttpServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using tw::refservice::clientSlotKey;
using tw::refservice::HttpServer;
using tw::refservice::ServerLimits;

namespace {

int threadsOfThisProcess()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return -1;
}

/// A connection that sends one request and reads nothing back (the socket's
/// receive buffer is kept small, so that an answer of any size waits).
int connectAndAsk(int port, const std::string& path)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

/// The status of the answer that starts arriving on `fd`, 0 when none came.
int statusArriving(int fd)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0)
        return 0;
    char head[13] = {};
    if (::recv(fd, head, 12, MSG_PEEK) < 12)
        return 0;
    return std::atoi(head + 9);
}

class ConnectionLayer : public ::testing::Test
{
protected:
    void start(ServerLimits limits)
    {
        m_server = std::make_unique<HttpServer>(limits);
        m_server->Get("/big", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(8 * 1024 * 1024, 'b'), "application/octet-stream");
        });
        m_server->Get("/small", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("small", "text/plain");
        });
        m_port = m_server->bindTo("127.0.0.1", 0);
        ASSERT_GT(m_port, 0);
        m_thread = std::thread([this] { m_server->serve(); });
    }
    void TearDown() override
    {
        if (m_server)
            m_server->requestStop();
        if (m_thread.joinable())
            m_thread.join();
    }

    std::unique_ptr<HttpServer> m_server;
    std::thread m_thread;
    int m_port = 0;
};

} // namespace

// Clients that ask for large answers and never read them hold at most the
// server's total: past it they are told 503, and the others still answered.
TEST_F(ConnectionLayer, UnreadAnswersHoldNoMoreThanTheirTotal)
{
    ServerLimits limits;
    limits.maxHeldAnswerBytes = 20 * 1024 * 1024;
    limits.writeDeadline = std::chrono::milliseconds(3000);
    start(limits);
    std::vector<int> slow;
    std::vector<int> statuses;
    for (int i = 0; i < 8; ++i) {
        int fd = connectAndAsk(m_port, "/big");
        ASSERT_GE(fd, 0);
        statuses.push_back(statusArriving(fd));
        slow.push_back(fd);
    }
    int refused = 0;
    for (int status : statuses)
        refused += status == 503;
    // 8 MiB each (more than the system's socket buffers take in): two fit
    // in 20 MiB, the others are asked to come back.
    EXPECT_EQ(refused, 6) << "answers held in all: " << (8 - refused);
    int small = connectAndAsk(m_port, "/small");
    EXPECT_EQ(statusArriving(small), 200);
    ::close(small);
    for (int fd : slow)
        ::close(fd);
    // Once the held answers are given up, large answers go out again.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    int again = connectAndAsk(m_port, "/big");
    EXPECT_EQ(statusArriving(again), 200);
    ::close(again);
}

// After a burst of connections, the threads that served them end.
TEST_F(ConnectionLayer, IdleThreadsEnd)
{
    ServerLimits limits;
    limits.idleThreadTime = std::chrono::milliseconds(200);
    start(limits);
    const int before = threadsOfThisProcess();
    std::vector<int> burst;
    for (int i = 0; i < 30; ++i) {
        int fd = connectAndAsk(m_port, "/small");
        ASSERT_GE(fd, 0);
        burst.push_back(fd);
    }
    for (int fd : burst)
        EXPECT_EQ(statusArriving(fd), 200);
    const int during = threadsOfThisProcess();
    for (int fd : burst)
        ::close(fd);
    int after = during;
    for (int i = 0; i < 50 && after > before + 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // A new connection lets the server join the threads that ended.
        int fd = connectAndAsk(m_port, "/small");
        statusArriving(fd);
        ::close(fd);
        after = threadsOfThisProcess();
    }
    std::printf("threads: %d before the burst, %d during, %d after\n", before, during, after);
    EXPECT_GE(during, before + 20);
    EXPECT_LE(after, before + 2);
}

// Connections count per address, and IPv6 ones per /64 network.
TEST(ClientSlots, IPv6CountsByNetwork)
{
    struct Case
    {
        const char* address;
        const char* key;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:ffff:eeee:dddd:cccc", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::1", "::/64"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clientSlotKey(c.address), c.key) << c.address;
}
