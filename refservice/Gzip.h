#pragma once

#include <cstddef>
#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace tw::refservice {

/// The gzip form of `data`; empty when zlib failed.
std::string gzipBytes(const std::string& data);
/// The `size` bytes that `gzip` holds; false when they are not that.
bool gunzipBytes(const std::string& gzip, std::size_t size, std::string* out);

/// True when the request's Accept-Encoding allows gzip.
bool acceptsGzip(const std::string& acceptEncoding);

/// Sends `body`, gzip-compressed when the browser accepts it and it pays.
void sendCompressible(const httplib::Request& request, httplib::Response& response, const std::string& body,
                      const char* type);

} // namespace tw::refservice
