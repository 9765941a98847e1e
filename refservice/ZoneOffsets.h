#pragma once

#include "refservice/Recurrence.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct _icaltimezone; // NOLINT(bugprone-reserved-identifier): libical's own name for its zone type

namespace tw::refservice {

/// A zone's offsets from UTC, read without the zone library. The library
/// converts under one lock for the whole process, so one calendar's zone
/// work would hold up every other calendar's conversions: here the zone's
/// changes are listed once, from the instants its observances name, each
/// looked up in the library, and conversions only search that list.
class ZoneOffsets
{
public:
    /// Lists `zone`'s changes up to the last year conversions look at. When
    /// its observances do not account for every change the library makes,
    /// conversions go through the library instead.
    explicit ZoneOffsets(_icaltimezone* zone);

    /// The offset at a UTC instant. Zone rules repeat with the 400-year
    /// cycle of the calendar, and the library's table of changes ends a few
    /// centuries ahead, so instants after 2400 are looked up in 2000-2399;
    /// and since many zones changed their rules after 2000, a year before
    /// 2072 is looked up 28 years on (the same calendar while no century year
    /// lies between), in the rules the zone keeps today.
    int offsetAtUtc(std::int64_t utc) const;
    /// A wall-clock time of the zone as a UTC instant, the way RFC 5545 reads
    /// it: a time that occurs twice means its first occurrence, a time
    /// skipped by a change is read with the offset before the change.
    std::int64_t utcOfWall(LocalSeconds wall) const;

    /// True when conversions read the list, false when they go through the library.
    bool listed() const { return m_listed; }
    std::size_t changes() const { return m_at.size(); }

private:
    int libraryOffset(std::int64_t utc) const;
    bool list();

    _icaltimezone* m_zone;
    bool m_listed = false;
    int m_before = 0;               // the offset before the first change
    std::vector<std::int64_t> m_at; // instants of the changes, ascending
    std::vector<int> m_offset;      // the offset from each change on
};

/// A calendar's zones by TZID: its own definitions and the system's it names.
using ZonesByName = std::map<std::string, const ZoneOffsets*, std::less<>>;

/// The list of a built-in zone, made on its first use and kept for good;
/// null for null.
const ZoneOffsets* builtinZoneOffsets(_icaltimezone* zone);

} // namespace tw::refservice
