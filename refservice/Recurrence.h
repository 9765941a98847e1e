#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tw::refservice {

/// Local wall-clock time as seconds since 1970-01-01 00:00 of the same clock:
/// day arithmetic without time-zone rules.
using LocalSeconds = std::int64_t;

/// Days since 1970-01-01 of a civil date, and back.
std::int64_t daysFromCivil(int year, int month, int day);
void civilFromDays(std::int64_t days, int* year, int* month, int* day);
/// Day of week of a day count: 0 Sunday ... 6 Saturday.
int weekdayOfDays(std::int64_t days);
/// ISO 8601 week number of the week that holds the given day.
int isoWeekNumber(std::int64_t days);
/// The day that holds a wall-clock time (rounding down before 1970 too).
std::int64_t dayOfLocal(LocalSeconds t);

/// What one expansion may spend: steps of the rule walk (candidate days and
/// instances) and wall time. Shared by every rule of a request, so that a
/// calendar of many dense rules stops as a whole.
class ExpansionBudget
{
public:
    ExpansionBudget(std::int64_t steps, std::chrono::milliseconds time);
    /// Spends `n` steps; false (and from then on always false) once the steps
    /// or the time are used up.
    bool spend(std::int64_t n = 1);
    bool exhausted() const { return m_exhausted; }

private:
    std::int64_t m_left;
    std::chrono::steady_clock::time_point m_deadline;
    std::int64_t m_untilClockCheck = 0;
    bool m_exhausted = false;
};

/// A recurrence rule (RRULE) in the rule's own wall clock.
struct RecurrenceRule
{
    enum class Frequency { Secondly, Minutely, Hourly, Daily, Weekly, Monthly, Yearly };
    struct WeekdayNum
    {
        int weekday = 0; // 0 Sunday ... 6 Saturday
        int nth = 0;     // 0: every such weekday; +n / -n: the n-th from the start / end
    };
    Frequency frequency = Frequency::Daily;
    int interval = 1;
    std::int64_t count = 0;            // 0: no COUNT
    std::optional<LocalSeconds> until; // last possible instance, inclusive
    std::vector<int> bySecond, byMinute, byHour, byMonthDay, byYearDay, byWeekNo, byMonth, bySetPos;
    std::vector<WeekdayNum> byDay;
    int weekStart = 1; // Monday
    /// Instances are whole days (the event's start is a date): times are midnight.
    bool dates = false;
    /// The series' start counts as the first of COUNT even where the rule
    /// does not produce it (RFC 5545: DTSTART is always the first occurrence).
    bool startIsFirst = false;
};

/// Empty when the rule's values are within their ranges; a reason otherwise.
std::string checkRule(const RecurrenceRule& rule);

/// Calls `emit` with the rule's instances that fall in [from, to], in order,
/// for a series that starts at `start` (which is not itself emitted unless the
/// rule produces it). COUNT rules are counted from `start`, by arithmetic
/// where every period of the rule holds the same number of instances, so that
/// a view far after the start does not walk the whole series. Stops when
/// `emit` returns false or the budget runs out.
void expandRule(const RecurrenceRule& rule, LocalSeconds start, LocalSeconds from, LocalSeconds to,
                ExpansionBudget& budget, const std::function<bool(LocalSeconds)>& emit);

} // namespace tw::refservice
