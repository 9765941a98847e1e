#pragma once

#include <string_view>

struct _icaltimezone; // NOLINT(bugprone-reserved-identifier): libical's own name for its zone type

namespace tw::refservice {

/// The built-in time zone of exactly that name ("Europe/Paris"), or null.
/// Only names of the zone library's own list are known: a name is never
/// handed to the library's lookup, which would read any file the name
/// spells as a path and keep every zone so found for good.
/// Each zone's table of changes is worked out once, on first use.
_icaltimezone* builtinZoneNamed(std::string_view name);

/// Works out all of a zone's changes of offset that conversions will look
/// up, so that later conversions only read them.
void coverZone(_icaltimezone* zone);

} // namespace tw::refservice
