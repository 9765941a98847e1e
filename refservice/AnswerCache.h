#pragma once

#include <cstddef>
#include <ctime>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace tw::refservice {

/// An answer to visitors, ready to send: its bytes plain and gzip-compressed
/// (when that pays) and its entity tag. A large answer may be kept in its
/// compressed form alone (see AnswerCache), the plain bytes inflated again
/// for the few clients that do not take gzip.
struct KeptAnswer
{
    std::string type;
    std::string plain; // empty when only the compressed form is kept
    std::string gzip;
    std::string tag; // the quoted hash of the plain bytes
    std::size_t plainSize = 0;
    /// The time from which it no longer holds (it shows a date that is then
    /// past); 0 when it holds as long as its key names what it was made of.
    std::time_t goodUntil = 0;

    /// The answer for `body`, compressed and tagged.
    static std::shared_ptr<const KeptAnswer> make(std::string body, std::string type,
                                                  std::time_t goodUntil = 0);
    /// True when it no longer holds at `now`.
    bool outlived(std::time_t now) const { return goodUntil != 0 && now >= goodUntil; }
    /// This answer without its plain bytes.
    std::shared_ptr<const KeptAnswer> packedOnly() const;
    bool plainKept() const { return plain.size() == plainSize; }
    std::size_t bytes() const { return plain.size() + gzip.size() + type.size() + tag.size(); }
};

/// Visitor answers kept by everything they were made from (the page's and the
/// calendar's revisions, the request, for some the minute), so that a visited
/// page is drawn, compressed and hashed once instead of at every visit. A key
/// names its inputs, so nothing is ever out of date: a new revision is a new
/// key, and the old one ages out. Answers that show today's date say until
/// when they hold instead (KeptAnswer::goodUntil); a later one replaces them. Bounded in bytes; the least
/// recently used go first. The plain forms of large answers, several times their compressed form and wanted
/// by few clients, are bounded apart: past `maxPlainBytes` the least recently used keep their compressed form
/// alone, so that many pages stay kept instead of a few twice over.
class AnswerCache
{
public:
    // Room for the compressed script and month answers of some 10,000 pages
    // of a few hundred events each: a miss costs a parse of the calendar.
    explicit AnswerCache(std::size_t maxBytes = 192 * 1024 * 1024,
                         std::size_t maxPlainBytes = 24 * 1024 * 1024)
        : m_maxBytes(maxBytes), m_maxPlainBytes(maxPlainBytes)
    {
    }

    std::shared_ptr<const KeptAnswer> find(const std::string& key);
    /// Keeps `answer` under `key` (unless it alone is over the bound) and returns it.
    std::shared_ptr<const KeptAnswer> keep(const std::string& key, std::shared_ptr<const KeptAnswer> answer);

    std::size_t keptBytes() const;
    /// What the plain forms of answers that may go without them hold.
    std::size_t keptPlainBytes() const;

private:
    using Order = std::list<std::string>;
    struct Entry
    {
        std::shared_ptr<const KeptAnswer> answer;
        Order::iterator place;
        Order::iterator plainPlace; // in m_plainOrder, or its end()
    };
    /// Moves `entry` to the front of both orders; m_mutex held.
    void touch(Entry& entry);
    /// Drops the entry at `it`; m_mutex held.
    void drop(std::unordered_map<std::string, Entry>::iterator it);
    /// Drops the least recently used past the bounds; m_mutex held.
    void trim();

    std::size_t m_maxBytes;
    std::size_t m_maxPlainBytes;
    std::size_t m_bytes = 0;
    std::size_t m_plainBytes = 0;
    mutable std::mutex m_mutex;
    Order m_order;      // most recent first
    Order m_plainOrder; // the answers whose plain form may go, most recent first
    std::unordered_map<std::string, Entry> m_entries;
};

/// Sends a kept answer with its tag: 304 without a body when the request's
/// If-None-Match names the tag, the gzip form when the client accepts it.
void sendKept(const httplib::Request& request, httplib::Response& response,
              const std::shared_ptr<const KeptAnswer>& answer);

/// True when an If-None-Match header value names `tag` (or is "*").
bool tagMatches(const std::string& ifNoneMatch, const std::string& tag);

} // namespace tw::refservice
