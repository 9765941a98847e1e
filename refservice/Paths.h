#pragma once

#include "protocol/Endpoints.h"

namespace tw::refservice {

/// The paths of the service, from which both its routes (Service::routes) and
/// the addresses it gives out (PublicAddresses, the event files) are made.
namespace path {
// The plug-in's endpoints.
using protocol::path::account;
using protocol::path::calendar;
using protocol::path::calendarList;
using protocol::path::lostPassword;
using protocol::path::redirect;
inline constexpr const char* home = "/";
inline constexpr const char* script = "/calendar.js";
/// The drawing code that every page's script loads: /calendar-HASH.js (calendarCode).
inline constexpr const char* code = "/calendar-";
inline constexpr const char* monthData = "/calendar.json"; // one month's data, for navigation in place
inline constexpr const char* help = "/help";               // HelpURL of the string tables
inline constexpr const char* helpCss = "/help/css";        // HelpCSSURL
inline constexpr const char* rss = "/rss";
/// Folders, each followed by names of its own:
/// /publish/ACCOUNT/ (the account page) and /publish/ACCOUNT/FILE (a calendar),
inline constexpr const char* publish = "/publish/";
/// /webcal/PAGE.ics (a page's subscription),
inline constexpr const char* webcal = "/webcal/";
/// /event/PAGE/UID.ics (the whole event) or /event/PAGE/UID/RECURRENCE-ID.ics
/// (one instance), the UID percent-encoded.
inline constexpr const char* eventFiles = "/event/";
} // namespace path

} // namespace tw::refservice
