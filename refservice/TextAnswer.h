#pragma once

#include <string>

namespace httplib {
struct Response;
} // namespace httplib

namespace tw::refservice {

/// Answers `status` with `message` as one line of plain text.
void sendText(httplib::Response& response, int status, const std::string& message);

} // namespace tw::refservice
