#pragma once

#include <string>
#include <string_view>

namespace tw::refservice {

/// How deep components may nest in a published calendar: a calendar holds
/// events and zones, an event alarms, a zone its observances; a few levels
/// more leave room for extensions.
inline constexpr int kMaxComponentDepth = 12;

/// Checks, before the text reaches the iCalendar parser, that no component
/// nests deeper than `maxDepth` (the calendar itself is level 1): every walk
/// of the parsed tree, in the library as in this service, may then recurse.
/// Reads the text's unfolded lines once; empty when acceptable, a reason
/// otherwise.
std::string checkComponentNesting(std::string_view text, int maxDepth = kMaxComponentDepth);

} // namespace tw::refservice
