/*
 * Counts failed credential checks under two keys, one for the name and one for the client, and
 * turns each count into a time before which no further check may run. A caller asks for the wait
 * first and reports the outcome afterwards; a success clears both counts. One mutex guards the
 * map, and the private helpers expect it to be held.
 */
#include "refservice/CredentialThrottle.h"

#include "refservice/HttpServer.h"

#include <algorithm>

namespace tw::refservice {

namespace {

// The prefixes keep a name and a client of the same spelling on separate counts.
std::string nameKey(const std::string& name)
{
    return "n:" + name;
}

std::string clientKey(const std::string& client)
{
    return "c:" + clientSlotKey(client);
}

} // namespace

std::chrono::seconds CredentialThrottle::left(const std::string& key, Clock::time_point now) const
{
    auto it = m_counts.find(key);
    if (it == m_counts.end() || it->second.until <= now)
        return std::chrono::seconds(0);
    // Rounded up, so that 0.2 seconds left reads as 1 and not as zero, which means go ahead.
    return std::chrono::ceil<std::chrono::seconds>(it->second.until - now);
}

std::chrono::seconds CredentialThrottle::wait(const std::string& name, const std::string& client,
                                              Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    return std::max(left(nameKey(name), now), left(clientKey(client), now));
}

void CredentialThrottle::count(const std::string& key, Clock::time_point now)
{
    Count& c = m_counts[key];
    ++c.failures;
    if (c.failures >= m_rules.freeFailures) {
        // With the default rules the fifth failure waits 1 second, the sixth 2, the thirteenth
        // 256, and the fourteenth 300 instead of 512. The cap of 20 keeps the shift in range
        // however long failures go on.
        const int doublings = std::min(c.failures - m_rules.freeFailures, 20);
        const auto delay =
            std::min<std::chrono::seconds>(m_rules.firstDelay * (1LL << doublings), m_rules.longestDelay);
        c.until = now + delay;
    }
}

void CredentialThrottle::failed(const std::string& name, const std::string& client, Clock::time_point now)
{
    if (m_rules.freeFailures < 0)
        return;
    std::lock_guard lock(m_mutex);
    count(nameKey(name), now);
    count(clientKey(client), now);
    if (m_counts.size() > m_rules.maxKept) {
        // Forget the counts whose wait ended longest ago.
        std::erase_if(m_counts,
                      [&](const auto& entry) { return entry.second.until + m_rules.longestDelay < now; });
        while (m_counts.size() > m_rules.maxKept) {
            auto oldest =
                std::min_element(m_counts.begin(), m_counts.end(), [](const auto& a, const auto& b) {
                    return a.second.until < b.second.until;
                });
            m_counts.erase(oldest);
        }
    }
}

void CredentialThrottle::succeeded(const std::string& name, const std::string& client)
{
    std::lock_guard lock(m_mutex);
    m_counts.erase(nameKey(name));
    m_counts.erase(clientKey(client));
}

} // namespace tw::refservice
