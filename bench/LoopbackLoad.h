#pragma once

// Load from many visitors over loopback: each a thread with a loopback
// address of its own (127.0.3.N, then 127.0.4.N...), as distinct visitors
// would be, sending GET requests with or without keep-alive.

#include <chrono>
#include <functional>
#include <string>

namespace tw::bench {

using Clock = std::chrono::steady_clock;

/// A keep-alive (or not) HTTP/1.1 client on a raw socket from a loopback address.
class Visitor
{
public:
    Visitor(int port, std::string from) : m_port(port), m_from(std::move(from)) {}
    ~Visitor() { disconnect(); }

    /// One GET, with `headers` (whole lines) beside Host; its latency in ms,
    /// or a negative value on failure.
    double get(const std::string& target, bool keepAlive, const std::string& headers = {});

private:
    bool connect();
    void disconnect();
    bool sendAll(const std::string& bytes);
    bool readAnswer(bool* closing);

    int m_port;
    std::string m_from;
    int m_fd = -1;
    std::string m_pending;
};

struct Figures
{
    double perSecond = 0;
    double p50 = 0;
    double p99 = 0;
    int failures = 0;
};

/// The loopback address of visitor `index` (0-based).
std::string visitorAddress(int index);

/// `clients` visitors asking for `target` for `seconds`, with `headers` in each request.
Figures load(int port, const std::string& target, int clients, bool keepAlive, double seconds,
             const std::string& headers = {});
/// The same, each request's target chosen by `target` (called on the visitor's thread).
Figures load(int port, const std::function<std::string(int visitor)>& target, int clients, bool keepAlive,
             double seconds, const std::string& headers = {});

} // namespace tw::bench
