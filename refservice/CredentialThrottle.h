#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace tw::refservice {

/// Slows credential guessing: after a few failed checks for an account name
/// or from a client (its address, an IPv6 client by its /64), each further
/// check waits an interval that doubles with every failure. A name is
/// counted whether or not such an account exists, so that a wrong name is
/// refused exactly as a wrong password is.
class CredentialThrottle
{
public:
    using Clock = std::chrono::steady_clock;

    struct Rules
    {
        /// Failures before the waits begin; negative: never wait.
        int freeFailures = 5;
        std::chrono::seconds firstDelay{1};
        std::chrono::seconds longestDelay{300};
        /// Counts kept in all; the ones that have waited longest go first.
        std::size_t maxKept = 100000;
    };

    CredentialThrottle() : CredentialThrottle(Rules{}) {}
    explicit CredentialThrottle(Rules rules) : m_rules(rules) {}

    /// Zero when a check for `name` from `client` may go ahead now;
    /// otherwise how long the caller must wait (rounded up to seconds).
    std::chrono::seconds wait(const std::string& name, const std::string& client, Clock::time_point now);
    void failed(const std::string& name, const std::string& client, Clock::time_point now);
    void succeeded(const std::string& name, const std::string& client);

private:
    struct Count
    {
        int failures = 0;
        Clock::time_point until{};
    };
    void count(const std::string& key, Clock::time_point now);
    std::chrono::seconds left(const std::string& key, Clock::time_point now) const;

    Rules m_rules;
    mutable std::mutex m_mutex;
    std::map<std::string, Count> m_counts;
};

} // namespace tw::refservice
