#pragma once

#include <cstddef>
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

/// The gzip form of `data`; empty when zlib failed.
std::string gzipBytes(const std::string& data);

/// An answer to visitors, ready to send: its bytes plain and gzip-compressed
/// (when that pays) and its entity tag.
struct KeptAnswer
{
    std::string type;
    std::string plain;
    std::string gzip;
    std::string tag; // the quoted hash of the plain bytes

    /// The answer for `body`, compressed and tagged.
    static std::shared_ptr<const KeptAnswer> make(std::string body, std::string type);
    std::size_t bytes() const { return plain.size() + gzip.size() + type.size() + tag.size(); }
};

/// Visitor answers kept by everything they were made from (the page's and the
/// calendar's revisions, the request, for some the minute), so that a visited
/// page is drawn, compressed and hashed once instead of at every visit. A key
/// names its inputs, so nothing is ever out of date: a new revision is a new
/// key, and the old one ages out. Bounded in bytes; the least recently used
/// go first.
class AnswerCache
{
public:
    explicit AnswerCache(std::size_t maxBytes = 48 * 1024 * 1024) : m_maxBytes(maxBytes) {}

    std::shared_ptr<const KeptAnswer> find(const std::string& key);
    /// Keeps `answer` under `key` (unless it alone is over the bound) and returns it.
    std::shared_ptr<const KeptAnswer> keep(const std::string& key, std::shared_ptr<const KeptAnswer> answer);

    std::size_t keptBytes() const;

private:
    using Order = std::list<std::string>;
    struct Entry
    {
        std::shared_ptr<const KeptAnswer> answer;
        Order::iterator place;
    };
    std::size_t m_maxBytes;
    std::size_t m_bytes = 0;
    mutable std::mutex m_mutex;
    Order m_order; // most recent first
    std::unordered_map<std::string, Entry> m_entries;
};

/// Sends a kept answer with its tag: 304 without a body when the request's
/// If-None-Match names the tag, the gzip form when the client accepts it.
void sendKept(const httplib::Request& request, httplib::Response& response,
              const std::shared_ptr<const KeptAnswer>& answer);

/// True when an If-None-Match header value names `tag` (or is "*").
bool tagMatches(const std::string& ifNoneMatch, const std::string& tag);

} // namespace tw::refservice
