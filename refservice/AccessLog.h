#pragma once

#include <ctime>
#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace tw::refservice {

/// One access log line in the common log format, with the answer's duration
/// in seconds after it: client, user of the Basic credentials (or "-"), time
/// in UTC, request line, status, body bytes (or "-").
///     127.0.0.1 - ann [18/Dec/2026:23:10:02 +0000] "GET /rss?page=ab HTTP/1.1" 200 1872 0.002
/// The request line is written with quotes, backslashes and every byte that
/// is not printable ASCII escaped, so that no request can forge a line.
std::string accessLogLine(const httplib::Request& request, const httplib::Response& response,
                          std::time_t when, double seconds);

} // namespace tw::refservice
