#pragma once

#include "refservice/Recurrence.h"

struct icalrecurrencetype;
struct icaltimetype;

namespace tw::refservice {

/// The library's values read as ours. Its reading of an RRULE value as our
/// rule; `dates` for a series of whole days.
RecurrenceRule ruleOf(const icalrecurrencetype& r, bool dates);

/// A value's own fields as seconds of its clock (UTC fields for a UTC value).
LocalSeconds wallOf(const icaltimetype& t);

/// The fields of a time of a clock, with no zone.
icaltimetype timeOfWall(LocalSeconds wall, bool date);

} // namespace tw::refservice
