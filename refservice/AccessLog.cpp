/*
 * Builds one log line out of a finished request and its response. Three helper results meet in
 * accessLogLine: the escaped request texts, the user name taken from the Authorization header, and
 * a numeric tail. Whatever the client chose passes through the escaping, so the fields keep their
 * places. Nothing is shared between calls.
 */
#include "refservice/AccessLog.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <cstdio>

namespace tw::refservice {

namespace {

// Works byte by byte on unsigned values, so UTF-8 text comes out as one escape per byte: a line
// feed becomes \x0A, and é becomes \xC3\xA9.
std::string escaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x7f) {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02X", c);
            out += code;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

/// The user name of Basic credentials, for the log only: never checked here.
std::string basicUser(const httplib::Request& request)
{
    const std::string header = request.get_header_value("Authorization");
    // At least 7 characters means something follows the scheme and its space; the upper bound also
    // keeps the length well within the int that the decoder takes.
    if (header.size() < 7 || header.size() > 2048 ||
        (header.compare(0, 6, "Basic ") != 0 && header.compare(0, 6, "basic ") != 0))
        return "-";
    const std::string encoded = header.substr(6);
    std::string decoded(encoded.size() / 4 * 3 + 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                       reinterpret_cast<const unsigned char*>(encoded.data()),
                                       static_cast<int>(encoded.size()));
    if (length <= 0)
        return "-";
    // The decoder counts = padding as zero bytes: ann:x decodes to 6 bytes, not 5. They trail the
    // password, so the cut at the colon drops them.
    decoded.resize(static_cast<std::size_t>(length));
    const auto colon = decoded.find(':');
    if (colon == std::string::npos || colon == 0)
        return "-";
    // The password after the colon never reaches the log.
    return escaped(decoded.substr(0, colon));
}

} // namespace

std::string accessLogLine(const httplib::Request& request, const httplib::Response& response,
                          std::time_t when, double seconds)
{
    char stamp[40] = "-";
    std::tm utc{};
    // A time that cannot be converted leaves the stamp as "-".
    if (gmtime_r(&when, &utc))
        std::strftime(stamp, sizeof stamp, "%d/%b/%Y:%H:%M:%S +0000", &utc);
    const std::string target = request.target.empty() ? request.path : request.target;
    // A body sent from a shared buffer (or by a provider) has only its length here.
    const std::size_t bytes = response.body.empty() ? response.content_length_ : response.body.size();
    char tail[64];
    std::snprintf(tail, sizeof tail, " %d %s %.3f", response.status,
                  bytes ? std::to_string(bytes).c_str() : "-", seconds < 0 ? 0.0 : seconds);
    return escaped(request.remote_addr.empty() ? std::string("-") : request.remote_addr) + " - " +
           basicUser(request) + " [" + stamp + "] \"" + escaped(request.method) + " " + escaped(target) +
           " " + escaped(request.version) + "\"" + tail;
}

} // namespace tw::refservice
