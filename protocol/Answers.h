#pragma once

namespace tw::protocol {

/// The values of the `action` field.
namespace action {
inline constexpr const char* create = "create";
inline constexpr const char* update = "update";
inline constexpr const char* validate = "validate";
} // namespace action

/// The keys of the service's answers (property-list dictionaries).
namespace answer {
inline constexpr const char* result = "result";
inline constexpr const char* accountID = "accountID";
inline constexpr const char* publishURL = "publishURL";
inline constexpr const char* pageID = "pageID";
inline constexpr const char* visitURL = "visitURL";
inline constexpr const char* rssURL = "rssURL";
inline constexpr const char* calendars = "calendars"; // the calendar list: an array of dictionaries
inline constexpr const char* filename = "filename";   // in each entry of `calendars`
} // namespace answer

/// The texts of the `result` key.
namespace result {
inline constexpr const char* ok = "ok";
inline constexpr const char* badBuildNumber = "bad build number";
inline constexpr const char* invalidLogin = "invalid login";
inline constexpr const char* invalidParameters = "invalid parameters";
inline constexpr const char* serviceError = "service error";
} // namespace result

} // namespace tw::protocol
