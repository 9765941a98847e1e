/*
 * Keeps recent good credential checks in a list ordered by age, with a hash map from HMAC key to
 * list position. The map and the list hold the same entries, so a removal touches both, under one
 * mutex. `remember` adds an entry after a good check; `contains` confirms it only while the stored
 * secret's mark still matches.
 */
#include "refservice/VerifiedCredentials.h"

namespace tw::refservice {

VerifiedCredentials::VerifiedCredentials(Rules rules) : m_rules(rules), m_key(randomHex(32)) {}

// The length prefix keeps pairs apart: name "ab" with digest "c" gives "2:abc", while "a" with
// "bc" gives "1:abc".
std::string VerifiedCredentials::keyOf(const std::string& name, const std::string& digest) const
{
    // The name's length first, so that no other name and digest run together the same.
    return hmacHex(m_key, std::to_string(name.size()) + ":" + name + digest);
}

std::string VerifiedCredentials::markOf(const StoredSecret& stored) const
{
    return hmacHex(m_key, std::to_string(stored.iterations) + ":" + std::to_string(stored.salt.size()) + ":" +
                              stored.salt + stored.hash);
}

void VerifiedCredentials::dropExpired(Clock::time_point now)
{
    while (!m_entries.empty() && m_entries.front().until <= now) {
        m_byKey.erase(m_entries.front().key);
        m_entries.pop_front();
    }
}

bool VerifiedCredentials::contains(const std::string& name, const std::string& digest,
                                   const StoredSecret& stored, Clock::time_point now)
{
    if (m_key.empty())
        return false;
    const std::string key = keyOf(name, digest);
    const std::string mark = markOf(stored);
    std::lock_guard lock(m_mutex);
    dropExpired(now);
    auto it = m_byKey.find(key);
    if (it == m_byKey.end())
        return false;
    if (!sameText(it->second->secretMark, mark)) {
        // The password was changed since: this entry is of no more use.
        m_entries.erase(it->second);
        m_byKey.erase(it);
        return false;
    }
    return true;
}

void VerifiedCredentials::remember(const std::string& name, const std::string& digest,
                                   const StoredSecret& stored, Clock::time_point now)
{
    // With a limit of zero the loop below would never end by itself and would read the front of an
    // empty list.
    if (m_key.empty() || m_rules.maxEntries == 0)
        return;
    Entry entry{keyOf(name, digest), name, markOf(stored), now + m_rules.lifetime};
    std::lock_guard lock(m_mutex);
    dropExpired(now);
    // Replacing the entry moves it to the back, which keeps the list in order of expiry.
    if (auto it = m_byKey.find(entry.key); it != m_byKey.end()) {
        m_entries.erase(it->second);
        m_byKey.erase(it);
    }
    while (m_entries.size() >= m_rules.maxEntries) {
        m_byKey.erase(m_entries.front().key);
        m_entries.pop_front();
    }
    m_entries.push_back(std::move(entry));
    // The key is read from the list because `entry` has been moved from.
    m_byKey.emplace(m_entries.back().key, std::prev(m_entries.end()));
}

// Keys do not give back the name, so the whole list is walked.
void VerifiedCredentials::forget(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->name == name) {
            m_byKey.erase(it->key);
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
}

std::size_t VerifiedCredentials::size() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

} // namespace tw::refservice
