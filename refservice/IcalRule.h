#pragma once

#include "refservice/Recurrence.h"

struct icalrecurrencetype;

namespace tw::refservice {

/// The library's reading of an RRULE value as our rule; `dates` for a
/// series of whole days.
RecurrenceRule ruleOf(const icalrecurrencetype& r, bool dates);

} // namespace tw::refservice
