#pragma once

#include "refservice/Database.h"

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tw::refservice {

class Calendar;

/// Parsed calendars by account and name, each kept for the revision it was
/// parsed from, so that pages parse a calendar once per publication and its
/// kept expansions serve every request until the next one. Parsing runs
/// outside the shelf's lock: a large calendar never holds up another's page.
class CalendarShelf
{
public:
    enum class Found { Ok, NotPublished, Unreadable, Failed };
    /// Keeps at most `capacity` calendars holding at most `bytes` in all
    /// (Calendar::heldBytes: parsed, many times their text, and what they
    /// have kept for visitors since).
    explicit CalendarShelf(std::size_t capacity = 256, std::size_t bytes = 512 * 1024 * 1024)
        : m_capacity(capacity), m_bytes(bytes)
    {
    }
    std::shared_ptr<const Calendar> get(Database& database, std::int64_t accountId, const std::string& name,
                                        Found* found, std::string* error);

    /// A revision just published, parsed by its publisher: it replaces an
    /// older one kept for visitors, whose memory goes at once instead of
    /// when the next visitor parses the new text beside it. A calendar no
    /// visitor has asked for is not kept.
    void replace(std::int64_t accountId, const std::string& name, std::int64_t revision,
                 std::shared_ptr<const Calendar> calendar);

    /// What the kept calendars hold (Calendar::heldBytes), and how many there are.
    std::size_t heldBytes();
    std::size_t size();

private:
    struct Entry
    {
        std::int64_t revision = 0;
        std::shared_ptr<const Calendar> calendar; // null: the stored text cannot be expanded
        std::uint64_t lastUse = 0;
    };
    using Key = std::pair<std::int64_t, std::string>;
    /// Puts `calendar` under `key` unless a later revision is there, then
    /// drops the least recently used past the bounds; m_mutex held. What it
    /// lets go goes to `dropped`, for the caller to free after the lock:
    /// freeing a large calendar takes a while.
    void place(const Key& key, std::int64_t revision, std::shared_ptr<const Calendar> calendar,
               std::vector<std::shared_ptr<const Calendar>>* dropped);
    std::size_t heldBytesLocked() const;

    std::size_t m_capacity;
    std::size_t m_bytes;
    std::mutex m_mutex;
    std::map<Key, Entry> m_entries;
    std::uint64_t m_uses = 0;
    /// Calendars being parsed, by account, name and revision: visitors who
    /// arrive meanwhile wait for that parse instead of starting their own.
    struct Parse
    {
        std::shared_ptr<const Calendar> calendar;
        std::string error;
    };
    std::map<std::tuple<std::int64_t, std::string, std::int64_t>, std::shared_future<Parse>> m_parsing;
};

} // namespace tw::refservice
