/*
 * Drives GET requests in a closed loop: a thread sends its next request only after the previous
 * answer has arrived or failed. load() gives each thread its own Visitor, joins them all and turns
 * the merged latencies into figures. Visitor::get() connects on demand, and the socket and the
 * bytes in m_pending carry over to the next call, so one Visitor must not be shared between
 * threads.
 */
#include "LoopbackLoad.h"

#include "support/LoopbackSocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace tw::bench {

double Visitor::get(const std::string& target, bool keepAlive, const std::string& headers)
{
    // Started before connecting, so the latency includes the connection's setup and a failed first
    // attempt.
    const auto start = Clock::now();
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_fd < 0 && !connect())
            return -1;
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
                                    (keepAlive ? "" : "Connection: close\r\n") + "\r\n";
        bool closing = false;
        if (sendAll(request) && readAnswer(&closing)) {
            if (closing || !keepAlive)
                disconnect();
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
        // A kept connection the service had closed: once more on a new one.
        disconnect();
    }
    return -1;
}

bool Visitor::connect()
{
    m_fd = tw::test::connectFromLoopback(m_from.c_str(), m_port);
    if (m_fd < 0)
        return false;
    int yes = 1;
    setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    // Bytes left from an earlier connection would be taken for the start of the next answer.
    m_pending.clear();
    return true;
}

void Visitor::disconnect()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool Visitor::sendAll(const std::string& bytes)
{
    return tw::test::sendAll(m_fd, bytes.data(), bytes.size());
}

bool Visitor::readAnswer(bool* closing)
{
    for (;;) {
        auto head = m_pending.find("\r\n\r\n");
        if (head != std::string::npos) {
            std::string lower = m_pending.substr(0, head);
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            auto at = lower.find("content-length:");
            // An answer without the header counts as having no body; 15 is the length of
            // "content-length:".
            const std::size_t length = at == std::string::npos ? 0 : std::stoul(lower.substr(at + 15));
            // With the blank line at offset 100 and a length of 50, the answer is complete at 154
            // bytes.
            if (m_pending.size() >= head + 4 + length) {
                const bool ok = m_pending.compare(0, 12, "HTTP/1.1 200") == 0;
                *closing = lower.find("connection: close") != std::string::npos;
                m_pending.erase(0, head + 4 + length);
                return ok;
            }
        }
        pollfd p{m_fd, POLLIN, 0};
        // The 30 seconds limit each wait for more bytes, not the whole answer.
        if (::poll(&p, 1, 30000) <= 0)
            return false;
        char buffer[65536];
        ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        m_pending.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string visitorAddress(int index)
{
    return "127.0." + std::to_string(3 + index / 250) + "." + std::to_string(1 + index % 250);
}

Figures load(int port, const std::string& target, int clients, bool keepAlive, double seconds,
             const std::string& headers)
{
    return load(
        port, [&target](int) { return target; }, clients, keepAlive, seconds, headers);
}

Figures load(int port, const std::function<std::string(int visitor)>& target, int clients, bool keepAlive,
             double seconds, const std::string& headers)
{
    // Sized before the threads start and written by each only at its own index, so no lock is
    // needed.
    std::vector<std::vector<double>> times(static_cast<std::size_t>(clients));
    std::atomic<int> failures{0};
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&, i] {
            Visitor visitor(port, visitorAddress(i));
            // Checked between requests only: one begun before the deadline still finishes and
            // counts.
            while (Clock::now() < until) {
                const double ms = visitor.get(target(i), keepAlive, headers);
                if (ms < 0) {
                    ++failures;
                    // Keeps a visitor whose connections are refused at once from spinning.
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                } else {
                    times[static_cast<std::size_t>(i)].push_back(ms);
                }
            }
        });
    for (auto& t : threads)
        t.join();
    std::vector<double> all;
    for (auto& t : times)
        all.insert(all.end(), t.begin(), t.end());
    Figures f;
    f.failures = failures;
    if (all.empty())
        return f;
    std::sort(all.begin(), all.end());
    f.perSecond = static_cast<double>(all.size()) / seconds;
    // With 200 sorted samples, p50 is the one at index 100 and p99 the one at 198.
    f.p50 = all[all.size() / 2];
    f.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    return f;
}

} // namespace tw::bench
