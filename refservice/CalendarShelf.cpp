/*
 * Serves parsed calendars from memory and goes to the database for the text only when the kept
 * revision is not the stored one. A lookup reads the current revision first, then tries the kept
 * entries, then joins a parse already under way, and only then reads and parses for itself. The
 * entries, the parses under way and the use counter share one mutex, which is released during
 * database reads and parsing. Both a finished parse and a publisher's replacement are stored by
 * the same routine, which also enforces the bounds on count and bytes.
 */
#include "refservice/CalendarShelf.h"

#include "refservice/Calendar.h"

#include <algorithm>

namespace tw::refservice {

namespace {

// Why a calendar was not had from the store, with the reason of a failure.
CalendarShelf::Found notFetched(const Error& failure, std::string* error)
{
    if (failure.code == ErrorCode::NotFound)
        return CalendarShelf::Found::NotPublished;
    *error = failure.message;
    return CalendarShelf::Found::Failed;
}

} // namespace

std::shared_ptr<const Calendar> CalendarShelf::get(Database& database, std::int64_t accountId,
                                                   const std::string& name, Found* found, std::string* error)
{
    const Result<std::int64_t> stored = database.calendarRevision(accountId, name);
    if (!stored) {
        *found = notFetched(stored.error(), error);
        return nullptr;
    }
    std::int64_t revision = *stored;
    const auto key = std::make_pair(accountId, name);
    {
        std::lock_guard lock(m_mutex);
        auto it = m_entries.find(key);
        // An entry with a null calendar counts as a hit too, so text that cannot be parsed is not
        // parsed again until its revision changes.
        if (it != m_entries.end() && it->second.revision == revision) {
            it->second.lastUse = ++m_uses;
            *found = it->second.calendar ? Found::Ok : Found::Unreadable;
            return it->second.calendar;
        }
    }
    // One parse per revision, however many visitors arrive at once.
    const auto parseKey = std::make_tuple(accountId, name, revision);
    // Stays invalid unless another call has registered this key; valid() below thus tells a waiter
    // from the call that must do the parse.
    std::shared_future<Parse> pending;
    std::promise<Parse> mine;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_parsing.find(parseKey);
        if (it != m_parsing.end())
            pending = it->second;
        else
            m_parsing.emplace(parseKey, mine.get_future().share());
    }
    if (pending.valid()) {
        const Parse& parsed = pending.get();
        *error = parsed.error;
        *found = parsed.calendar ? Found::Ok : Found::Unreadable;
        return parsed.calendar;
    }
    // Runs on every way out, exceptions included, so that waiters get a value and the key leaves
    // m_parsing. It is declared before the lock further down and so destroyed after it; the other
    // order would lock m_mutex twice in one thread.
    struct Finish
    {
        CalendarShelf& shelf;
        std::promise<Parse>& promise;
        const std::tuple<std::int64_t, std::string, std::int64_t>& key;
        Parse parse;
        ~Finish()
        {
            promise.set_value(parse);
            std::lock_guard lock(shelf.m_mutex);
            shelf.m_parsing.erase(key);
        }
    } finish{*this, mine, parseKey, {}};
    const Result<Database::CalendarText> read = database.calendarTextAndRevision(accountId, name);
    if (!read) {
        *found = notFetched(read.error(), error);
        finish.parse.error = *error;
        return nullptr;
    }
    // A publication can land between the two reads: asked for at revision 4, the text may already
    // be revision 5, and must be kept as 5.
    revision = read->revision;
    std::shared_ptr<const Calendar> calendar = Calendar::parse(read->text, error);
    *found = calendar ? Found::Ok : Found::Unreadable;
    finish.parse = {calendar, *error};
    // Declared before the lock so that it is destroyed after the unlock.
    std::vector<std::shared_ptr<const Calendar>> dropped;
    std::lock_guard lock(m_mutex);
    place(key, revision, calendar, &dropped);
    return calendar;
}

void CalendarShelf::replace(std::int64_t accountId, const std::string& name, std::int64_t revision,
                            std::shared_ptr<const Calendar> calendar)
{
    std::vector<std::shared_ptr<const Calendar>> dropped;
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(std::make_pair(accountId, name));
    // Strictly older only: at an equal revision the kept calendar stays, with the expansions it
    // has gathered.
    if (it != m_entries.end() && it->second.revision < revision)
        place(it->first, revision, std::move(calendar), &dropped);
}

void CalendarShelf::place(const Key& key, std::int64_t revision, std::shared_ptr<const Calendar> calendar,
                          std::vector<std::shared_ptr<const Calendar>>* dropped)
{
    Entry& entry = m_entries[key];
    // A slow parse of revision 4 that ends after 5 was placed leaves 5 alone and only refreshes
    // its last use.
    if (entry.revision <= revision) {
        dropped->push_back(std::move(entry.calendar));
        entry.revision = revision;
        entry.calendar = std::move(calendar);
    }
    entry.lastUse = ++m_uses;
    // The least recently used go first; the one just placed stays. Sizes are
    // asked for again each time: a kept calendar grows with its visitors.
    std::size_t held = heldBytesLocked();
    while (m_entries.size() > 1 && (m_entries.size() > m_capacity || held > m_bytes)) {
        auto oldest = std::min_element(m_entries.begin(), m_entries.end(), [](const auto& a, const auto& b) {
            return a.second.lastUse < b.second.lastUse;
        });
        // The calendar may have grown since the sum was taken; without the min, subtracting 120
        // from a held of 100 would wrap round to a huge size and empty the shelf down to one
        // entry.
        if (const auto& calendar = oldest->second.calendar)
            held -= std::min(held, calendar->heldBytes());
        dropped->push_back(std::move(oldest->second.calendar));
        m_entries.erase(oldest);
    }
}

std::size_t CalendarShelf::heldBytesLocked() const
{
    std::size_t held = 0;
    for (const auto& [key, entry] : m_entries)
        held += entry.calendar ? entry.calendar->heldBytes() : 0;
    return held;
}

std::size_t CalendarShelf::heldBytes()
{
    std::lock_guard lock(m_mutex);
    return heldBytesLocked();
}

std::size_t CalendarShelf::size()
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

} // namespace tw::refservice
