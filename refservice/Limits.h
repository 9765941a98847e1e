#pragma once

#include <cstddef>

namespace tw::refservice {

/// The largest calendar a publishing request may carry.
inline constexpr std::size_t kMaxCalendarBytes = 4 * 1024 * 1024;
/// The largest file of one event (a series with its changed instances) sent to a visitor.
inline constexpr std::size_t kMaxEventFileBytes = 1024 * 1024;
/// The largest form body: the plug-in's uploads, the account page's forms, navigation.
inline constexpr std::size_t kMaxFormBytes = 256 * 1024;

} // namespace tw::refservice
