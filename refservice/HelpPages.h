#pragma once

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace tw::refservice {

/// The service's own pages for people: its home page, the help for page
/// authors and its page on the calendar's style classes, and the page the
/// plug-in links to for a lost password.
void sendHome(const httplib::Request& request, httplib::Response& response);
void sendHelp(const httplib::Request& request, httplib::Response& response);
void sendHelpCss(const httplib::Request& request, httplib::Response& response);
void sendLostPassword(const httplib::Request& request, httplib::Response& response);

} // namespace tw::refservice
