#include "refservice/AnswerCache.h"

#include "refservice/Crypto.h"
#include "refservice/Gzip.h"
#include "refservice/HttpServer.h"

#include <httplib.h>

namespace tw::refservice {

namespace {

// Below this, compressing costs more than it saves.
constexpr std::size_t kCompressFrom = 512;
// From this size on an answer may be kept compressed alone: inflating it
// again costs a small part of what a visit costs.
constexpr std::size_t kPackedOnlyFrom = 8 * 1024;

} // namespace

std::shared_ptr<const KeptAnswer> KeptAnswer::make(std::string body, std::string type, std::time_t goodUntil)
{
    auto answer = std::make_shared<KeptAnswer>();
    answer->goodUntil = goodUntil;
    answer->tag = "\"" + sha256Hex(body).substr(0, 32) + "\"";
    // The HTTP library would compress a text/* answer itself (see sendKept):
    // those are always kept compressed, so that each form has its own tag.
    const bool text = type.starts_with("text/");
    if (text || body.size() >= kCompressFrom) {
        answer->gzip = gzipBytes(body);
        if (!text && answer->gzip.size() >= body.size())
            answer->gzip.clear();
    }
    answer->plainSize = body.size();
    answer->plain = std::move(body);
    answer->type = std::move(type);
    return answer;
}

std::shared_ptr<const KeptAnswer> KeptAnswer::packedOnly() const
{
    auto packed = std::make_shared<KeptAnswer>();
    packed->type = type;
    packed->gzip = gzip;
    packed->tag = tag;
    packed->plainSize = plainSize;
    packed->goodUntil = goodUntil;
    return packed;
}

std::shared_ptr<const KeptAnswer> AnswerCache::find(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return nullptr;
    touch(it->second);
    return it->second.answer;
}

void AnswerCache::touch(Entry& entry)
{
    m_order.splice(m_order.begin(), m_order, entry.place);
    if (entry.plainPlace != m_plainOrder.end())
        m_plainOrder.splice(m_plainOrder.begin(), m_plainOrder, entry.plainPlace);
}

void AnswerCache::trim()
{
    while (m_plainBytes > m_maxPlainBytes && !m_plainOrder.empty()) {
        Entry& entry = m_entries.find(m_plainOrder.back())->second;
        const std::size_t plain = entry.answer->plain.size();
        // Clients sending the answer meanwhile hold the full one.
        entry.answer = entry.answer->packedOnly();
        entry.plainPlace = m_plainOrder.end();
        m_plainOrder.pop_back();
        m_plainBytes -= plain;
        m_bytes -= plain;
    }
    while (m_bytes > m_maxBytes && m_order.size() > 1)
        drop(m_entries.find(m_order.back()));
}

void AnswerCache::drop(std::unordered_map<std::string, Entry>::iterator it)
{
    if (it->second.plainPlace != m_plainOrder.end()) {
        m_plainBytes -= it->second.answer->plain.size();
        m_plainOrder.erase(it->second.plainPlace);
    }
    m_bytes -= it->second.answer->bytes() + it->first.size();
    m_order.erase(it->second.place);
    m_entries.erase(it);
}

std::shared_ptr<const KeptAnswer> AnswerCache::keep(const std::string& key,
                                                    std::shared_ptr<const KeptAnswer> answer)
{
    const std::size_t size = answer->bytes() + key.size();
    if (size > m_maxBytes / 4)
        return answer;
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(key);
    if (it != m_entries.end()) {
        // Another thread made the same answer meanwhile: keep one. One made
        // for a date now past gives way.
        if (it->second.answer->goodUntil >= answer->goodUntil) {
            touch(it->second);
            return it->second.answer;
        }
        drop(it);
    }
    m_order.push_front(key);
    auto plainPlace = m_plainOrder.end();
    if (!answer->gzip.empty() && answer->plain.size() >= kPackedOnlyFrom) {
        m_plainOrder.push_front(key);
        plainPlace = m_plainOrder.begin();
        m_plainBytes += answer->plain.size();
    }
    m_entries.emplace(key, Entry{answer, m_order.begin(), plainPlace});
    m_bytes += size;
    trim();
    return answer;
}

std::size_t AnswerCache::keptBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

std::size_t AnswerCache::keptPlainBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_plainBytes;
}

bool tagMatches(const std::string& ifNoneMatch, const std::string& tag)
{
    std::size_t start = 0;
    while (start < ifNoneMatch.size()) {
        std::size_t end = ifNoneMatch.find(',', start);
        if (end == std::string::npos)
            end = ifNoneMatch.size();
        std::string item = ifNoneMatch.substr(start, end - start);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.erase(item.begin());
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.pop_back();
        // Weak comparison, as If-None-Match asks for.
        if (item.starts_with("W/"))
            item.erase(0, 2);
        if (item == "*" || item == tag)
            return true;
        start = end + 1;
    }
    return false;
}

void sendKept(const httplib::Request& request, httplib::Response& response,
              const std::shared_ptr<const KeptAnswer>& answer)
{
    const bool packed = !answer->gzip.empty() && acceptsGzip(request.get_header_value("Accept-Encoding"));
    // The compressed form is another representation: a tag of its own, so
    // that caches never mix the two.
    const std::string tag = packed ? answer->tag.substr(0, answer->tag.size() - 1) + "-gz\"" : answer->tag;
    response.set_header("ETag", tag);
    if (!answer->gzip.empty())
        response.set_header("Vary", "Accept-Encoding");
    if (request.has_header("If-None-Match") && tagMatches(request.get_header_value("If-None-Match"), tag)) {
        response.status = 304;
        return;
    }
    response.status = 200;
    if (packed)
        response.set_header("Content-Encoding", "gzip");
    // Every client taking the answer is sent the one kept buffer.
    const std::string_view bytes = packed ? std::string_view(answer->gzip) : std::string_view(answer->plain);
    if (!packed && !answer->plainKept()) {
        auto plain = std::make_shared<std::string>();
        if (!gunzipBytes(answer->gzip, answer->plainSize, plain.get())) {
            response.status = 500;
            return;
        }
        const std::string_view inflated(*plain);
        setSharedContent(response, std::move(plain), inflated, answer->type);
        return;
    }
    if (!packed) {
        setSharedContent(response, answer, bytes, answer->type);
        return;
    }
    // The HTTP library compresses every answer whose type begins with
    // "text/" once more, at each request. Media types are case-insensitive,
    // and its check is not: the kept compressed bytes go out as they are.
    std::string type = answer->type;
    if (type.starts_with("text/"))
        type[0] = 'T';
    setSharedContent(response, answer, bytes, type);
}

} // namespace tw::refservice
