#pragma once

#include <array>
#include <string_view>

namespace tw::protocol {

/// The paths of the service's endpoints that the plug-in calls. The plug-in
/// reads whole addresses from its bundle's ServerInfo.plist; each of them ends
/// in the path given here.
namespace path {
inline constexpr const char* calendarList = "/service/calendars";
inline constexpr const char* account = "/service/account";
inline constexpr const char* calendar = "/service/calendar";
inline constexpr const char* redirect = "/redirect";
inline constexpr const char* lostPassword = "/lostpassword";
} // namespace path

/// An endpoint as the bundle names it: its key in ServerInfo.plist and its path.
struct Endpoint
{
    std::string_view serverInfoKey;
    std::string_view path;
};

inline constexpr std::array<Endpoint, 5> kEndpoints{{
    {"TWCalendarListURL", path::calendarList},
    {"TWAccountURL", path::account},
    {"TWCalendarURL", path::calendar},
    {"TWRedirectURL", path::redirect},
    {"TWLostPasswordURL", path::lostPassword},
}};

} // namespace tw::protocol
