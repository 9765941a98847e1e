/*
 * Packs and unpacks gzip data with zlib in single calls, and sends answer bodies packed where the
 * request allows it. sendCompressible asks acceptsGzip about the request's header, then has
 * gzipBytes do the packing; a failure there falls back to the plain body.
 */
#include "refservice/Gzip.h"

#include "refservice/Text.h"

#include <httplib.h>
#include <zlib.h>

#include <string_view>

namespace tw::refservice {

std::string gzipBytes(const std::string& data)
{
    z_stream stream{};
    // Window bits 15 plus 16 make zlib write a gzip header and trailer instead of its own format.
    if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound gives the worst-case size, so one deflate call with Z_FINISH can complete
    // without growing the buffer.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return rc == Z_STREAM_END ? out : std::string();
}

bool gunzipBytes(const std::string& gzip, std::size_t size, std::string* out)
{
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return false;
    // The buffer has exactly the expected size: a longer stream cannot reach Z_STREAM_END, and a
    // shorter one fails the total_out check. On failure `out` may hold partial data.
    out->assign(size, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
    stream.avail_in = static_cast<uInt>(gzip.size());
    stream.next_out = reinterpret_cast<Bytef*>(out->data());
    stream.avail_out = static_cast<uInt>(out->size());
    const int rc = inflate(&stream, Z_FINISH);
    const bool whole = rc == Z_STREAM_END && stream.total_out == size;
    inflateEnd(&stream);
    return whole;
}

bool acceptsGzip(const std::string& acceptEncoding)
{
    // "gzip", "x-gzip" or "*", unless given a zero quality.
    std::size_t start = 0;
    bool star = false;
    while (start < acceptEncoding.size()) {
        std::size_t end = acceptEncoding.find(',', start);
        if (end == std::string::npos)
            end = acceptEncoding.size();
        std::string item = lowerAscii(acceptEncoding.substr(start, end - start));
        start = end + 1;
        std::string coding = item.substr(0, item.find(';'));
        // For a blank item the first erase empties the string; the second then gets npos + 1,
        // which is 0, and does nothing.
        coding.erase(0, coding.find_first_not_of(" \t"));
        coding.erase(coding.find_last_not_of(" \t") + 1);
        bool refused = false;
        if (auto q = item.find("q="); q != std::string::npos) {
            std::string value = item.substr(q + 2);
            // Only zeros, dots and blanks count as zero: "0.000" refuses, "0.5" does not.
            refused = value.find_first_not_of("0. \t") == std::string::npos;
        }
        if (coding == "gzip" || coding == "x-gzip")
            return !refused;
        // A named gzip entry outranks the star wherever it stands: "*, gzip;q=0" sets star, then
        // returns false at the second item.
        if (coding == "*")
            star = !refused;
    }
    return star;
}

void sendCompressible(const httplib::Request& request, httplib::Response& response, const std::string& body,
                      const char* type)
{
    // Set on plain answers too, so that a cache keeps the forms apart.
    response.set_header("Vary", "Accept-Encoding");
    // The HTTP library compresses text/* answers itself.
    const bool libraryCompresses = std::string_view(type).starts_with("text/");
    if (!libraryCompresses && body.size() > 512 && acceptsGzip(request.get_header_value("Accept-Encoding"))) {
        std::string packed = gzipBytes(body);
        if (!packed.empty()) {
            response.set_header("Content-Encoding", "gzip");
            response.set_content(packed, type);
            return;
        }
    }
    response.set_content(body, type);
}

} // namespace tw::refservice
