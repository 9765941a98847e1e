#pragma once

#include "refservice/Database.h"

#include <string>

namespace httplib {
struct Response;
} // namespace httplib

namespace tw::refservice {

/// The navigation form of a page seen without its script: sends the browser
/// back to the page, on the page's own site, at the month asked for.
void handleRedirect(Database& database, const std::string& body, httplib::Response& response);

/// True when `url` is on the site of `site` (a page's address or its site's
/// base): the same scheme and host and a path inside its folder.
bool isOnSite(const std::string& url, const std::string& site);

/// The page address to send the browser back to after navigation: `url` with
/// the navigation state in its query; empty when `url` is not http(s).
std::string redirectTarget(const std::string& url, int year, int month, const std::string& view,
                           const std::string& page);

} // namespace tw::refservice
