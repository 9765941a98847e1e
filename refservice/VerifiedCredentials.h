#pragma once

#include "refservice/Crypto.h"

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tw::refservice {

/// The credentials checked good a short while ago, so that the requests of
/// one publication (each with its credentials) pay one key derivation, not
/// one each. An entry is found by an HMAC of name and digest under a random
/// key made for this process, so what is kept tells nothing of the digest
/// to anyone without that key; and it names the stored secret
/// it was checked against, so that a password changed anywhere, by any
/// process, ends it at the next request. Entries are never renewed: each
/// ends after its lifetime, the oldest first when there are too many.
class VerifiedCredentials
{
public:
    using Clock = std::chrono::steady_clock;

    struct Rules
    {
        /// Entries kept in all; zero keeps none.
        std::size_t maxEntries = 4096;
        std::chrono::seconds lifetime{120};
    };

    VerifiedCredentials() : VerifiedCredentials(Rules{}) {}
    explicit VerifiedCredentials(Rules rules);

    /// True when `digest` was checked good for `name` against `stored`
    /// within the lifetime.
    bool contains(const std::string& name, const std::string& digest, const StoredSecret& stored,
                  Clock::time_point now);
    /// Remembers a good check of `digest` for `name` against `stored`.
    void remember(const std::string& name, const std::string& digest, const StoredSecret& stored,
                  Clock::time_point now);
    /// Forgets every good check of the account.
    void forget(const std::string& name);

    std::size_t size() const;

private:
    struct Entry
    {
        std::string key;
        std::string name;
        std::string secretMark;
        Clock::time_point until;
    };
    std::string keyOf(const std::string& name, const std::string& digest) const;
    std::string markOf(const StoredSecret& stored) const;
    void dropExpired(Clock::time_point now);

    Rules m_rules;
    // Empty when the random source failed: then nothing is kept.
    std::string m_key;
    mutable std::mutex m_mutex;
    // Oldest first; entries all live equally long, so also first to end.
    std::list<Entry> m_entries;
    std::unordered_map<std::string, std::list<Entry>::iterator> m_byKey;
};

} // namespace tw::refservice
