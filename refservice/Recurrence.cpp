/*
 * Expands a recurrence rule into the wall-clock times of its instances. Time is divided into
 * periods numbered from the one that holds the series' start, and the walk lists the matching
 * times of one period at a time: day by day for daily and longer rules, by a fixed step in seconds
 * for shorter ones. The expansion picks the period to begin with, works out how much of COUNT is
 * already used, and passes times inside the view to a callback. A shared budget of steps and time
 * bounds the work. The date helpers convert between civil dates and day numbers counted from
 * 1970-01-01.
 */
#include "refservice/Recurrence.h"

#include <algorithm>
#include <limits>

namespace tw::refservice {

namespace {

constexpr std::int64_t kDay = 86400;
using Frequency = RecurrenceRule::Frequency;

bool isLeap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int monthLength(int year, int month)
{
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : lengths[month - 1];
}

// C++ division rounds toward zero, so one is taken off when there is a remainder and the signs
// differ. With b = 86400, a = -1 gives -1: the last second before 1970 belongs to the day before.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

bool contains(const std::vector<int>& list, int value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// With signed values the low bound is not used: for a high of 31, the values -31 to -1 and 1 to 31
// pass and 0 is refused.
bool inRange(const std::vector<int>& list, int low, int high, bool signedValues)
{
    for (int v : list) {
        if (signedValues) {
            if (v == 0 || v < -high || v > high)
                return false;
        } else if (v < low || v > high) {
            return false;
        }
    }
    return true;
}

/// The rule with the values RFC 5545 takes from the series' start where the
/// rule is silent, sorted, and the facts the walk needs about it.
class Walk
{
public:
    // The walk keeps a reference to the rule, so the rule must outlive it.
    Walk(const RecurrenceRule& rule, LocalSeconds start) : m_rule(rule), m_startDay(dayOfLocal(start))
    {
        civilFromDays(m_startDay, &m_startYear, &m_startMonth, &m_startDayOfMonth);
        const int inDay = static_cast<int>(start - m_startDay * kDay);
        m_frequency = rule.frequency;
        // An all-day series cannot repeat within a day, so shorter frequencies become daily. This
        // and later comparisons rely on the enumerators being ordered from Secondly up to Yearly.
        if (rule.dates && m_frequency < Frequency::Daily)
            m_frequency = Frequency::Daily;
        // An interval of at least 1 keeps the divisions in periodOf from dividing by zero.
        m_interval = std::max(1, rule.interval);
        m_byMonth = rule.byMonth;
        m_byMonthDay = rule.byMonthDay;
        m_byDay = rule.byDay;
        if (rule.byWeekNo.empty() && rule.byYearDay.empty() && rule.byMonthDay.empty() &&
            rule.byDay.empty()) {
            // A yearly series starting on 15 March recurs on 15 March; with BYMONTH=6 alone it
            // recurs on 15 June. A monthly series starting on the 31st skips the shorter months,
            // because no day there matches.
            if (m_frequency == Frequency::Yearly) {
                if (m_byMonth.empty())
                    m_byMonth = {m_startMonth};
                m_byMonthDay = {m_startDayOfMonth};
            } else if (m_frequency == Frequency::Monthly) {
                m_byMonthDay = {m_startDayOfMonth};
            } else if (m_frequency == Frequency::Weekly) {
                m_byDay = {{weekdayOfDays(m_startDay), 0}};
            }
        }
        // A weekday's position counts only within a month or a year.
        if (m_frequency < Frequency::Monthly)
            for (auto& d : m_byDay)
                d.nth = 0;
        // Decides what a numbered weekday counts within: 2MO is the second Monday of the month in
        // a monthly rule or beside BYMONTH, and otherwise the second Monday of the year.
        m_nthInMonth = m_frequency == Frequency::Monthly || !m_byMonth.empty();
        for (const auto& d : m_byDay)
            (d.nth ? m_hasNth : m_hasPlainDay) = true;
        std::sort(m_byMonth.begin(), m_byMonth.end());
        m_byMonth.erase(std::unique(m_byMonth.begin(), m_byMonth.end()), m_byMonth.end());
        // Computed after the defaults are filled in, so a plain weekly rule does have a filter,
        // its start's weekday, while a plain daily rule has none.
        m_dayFilters = !m_byMonth.empty() || !rule.byWeekNo.empty() || !rule.byYearDay.empty() ||
                       !m_byMonthDay.empty() || !m_byDay.empty();

        // Sorting each list lets the nested loops below produce times in ascending order, which
        // the expansion and BYSETPOS depend on. BYHOUR=18,9,9 becomes 9,18.
        auto listOr = [](std::vector<int> list, int fallback) {
            if (list.empty())
                list = {fallback};
            std::sort(list.begin(), list.end());
            list.erase(std::unique(list.begin(), list.end()), list.end());
            return list;
        };
        if (rule.dates) {
            m_hours = m_minutes = m_seconds = {0};
        } else {
            // A start at 09:30:15 is second 34215 of its day, which gives hour 9, minute 30 and
            // second 15 as the fallbacks.
            m_hours = listOr(rule.byHour, inDay / 3600);
            m_minutes = listOr(rule.byMinute, inDay / 60 % 60);
            m_seconds = listOr(rule.bySecond, inDay % 60);
        }
        for (int h : m_hours)
            for (int m : m_minutes)
                for (int s : m_seconds)
                    m_times.push_back(h * 3600 + m * 60 + s);

        switch (m_frequency) {
        case Frequency::Hourly:
            m_unit = 3600;
            break;
        case Frequency::Minutely:
            m_unit = 60;
            break;
        case Frequency::Secondly:
            m_unit = 1;
            break;
        default:
            m_unit = 0;
        }
        // Rounds the start down to a whole unit, so an hourly series starting at 10:17:05 has its
        // base at 10:00:00. The second modulo keeps the remainder from being negative for starts
        // before 1970.
        if (m_unit)
            m_base = start - ((start % m_unit) + m_unit) % m_unit;
        // The first day of the week that holds the start: for a Wednesday start (3) and weeks
        // beginning on Monday (1), that is two days earlier.
        m_weekZero = m_startDay - ((weekdayOfDays(m_startDay) - rule.weekStart + 7) % 7);

        // Every period holds the same number of instances when nothing in the
        // rule depends on where in the calendar the period falls.
        const bool noDayParts = !m_dayFilters;
        switch (m_frequency) {
        case Frequency::Secondly:
            m_uniform = noDayParts && rule.byHour.empty() && rule.byMinute.empty() && rule.bySecond.empty();
            break;
        case Frequency::Minutely:
            m_uniform = noDayParts && rule.byHour.empty() && rule.byMinute.empty();
            break;
        case Frequency::Hourly:
            m_uniform = noDayParts && rule.byHour.empty();
            break;
        case Frequency::Daily:
            m_uniform = noDayParts;
            break;
        case Frequency::Weekly:
            // Weekdays alone keep a week uniform, since each week holds the same ones; months and
            // years differ in length and are never treated as uniform.
            m_uniform = !m_hasNth && m_byMonth.empty() && rule.byWeekNo.empty() && rule.byYearDay.empty() &&
                        m_byMonthDay.empty();
            break;
        default:
            m_uniform = false;
        }
    }

    /// The period that holds a wall-clock time (negative before the start).
    std::int64_t periodOf(LocalSeconds t) const
    {
        const std::int64_t day = dayOfLocal(t);
        int y, m, d;
        civilFromDays(day, &y, &m, &d);
        // Times in the gap that an interval leaves out belong to the period before it. For a rule
        // of every 2 weeks, the eighth day after week zero gives 8 / 14 = 0, although that week
        // has no instances.
        switch (m_frequency) {
        case Frequency::Yearly:
            return floorDiv(y - m_startYear, m_interval);
        case Frequency::Monthly:
            return floorDiv((static_cast<std::int64_t>(y) * 12 + m - 1) -
                                (static_cast<std::int64_t>(m_startYear) * 12 + m_startMonth - 1),
                            m_interval);
        case Frequency::Weekly:
            return floorDiv(day - m_weekZero, 7 * static_cast<std::int64_t>(m_interval));
        case Frequency::Daily:
            return floorDiv(day - m_startDay, m_interval);
        default:
            return floorDiv(t - m_base, static_cast<std::int64_t>(m_interval) * m_unit);
        }
    }

    /// The instances of period `k`, in order; false when the budget ran out.
    /// `next` is set to the next period worth looking at (sub-daily rules skip
    /// the rest of a day or an hour that cannot match).
    bool instances(std::int64_t k, std::vector<LocalSeconds>* out, std::int64_t* next,
                   ExpansionBudget& budget)
    {
        out->clear();
        *next = k + 1;
        if (m_unit) {
            const std::int64_t step = static_cast<std::int64_t>(m_interval) * m_unit;
            const LocalSeconds p = m_base + k * step;
            const std::int64_t day = dayOfLocal(p);
            // Each period costs a step even if it yields nothing, so a rule that never matches
            // still comes to an end.
            if (!budget.spend())
                return false;
            // Finds the first period at or after the boundary by rounding up. With a step of 5
            // hours from a base at 10:00, midnight is 14 hours on, so period 3 at 01:00 is next.
            // The lower bound of k + 1 guarantees progress.
            auto skipTo = [&](LocalSeconds boundary) {
                *next = std::max(k + 1, floorDiv(boundary - m_base + step - 1, step));
            };
            if (!dayMatches(day)) {
                skipTo((day + 1) * kDay);
                return true;
            }
            const int inDay = static_cast<int>(p - day * kDay);
            const int hour = inDay / 3600, minute = inDay / 60 % 60, second = inDay % 60;
            // The rule's own list is tested, not m_hours: that one is filled from the start when
            // the rule is silent, and would tie an hourly rule to a single hour.
            if (!m_rule.byHour.empty() && !contains(m_rule.byHour, hour)) {
                skipTo(day * kDay + (hour + 1) * 3600);
                return true;
            }
            // For an hourly rule BYMINUTE adds instances within the hour instead of ruling periods
            // out, so it is left to the loops below.
            if (m_frequency <= Frequency::Minutely && !m_rule.byMinute.empty() &&
                !contains(m_rule.byMinute, minute)) {
                skipTo(day * kDay + hour * 3600 + (minute + 1) * 60);
                return true;
            }
            if (m_frequency == Frequency::Secondly) {
                if (m_rule.bySecond.empty() || contains(m_rule.bySecond, second))
                    out->push_back(p);
            } else if (m_frequency == Frequency::Minutely) {
                for (int s : m_seconds)
                    out->push_back(p + s);
            } else {
                for (int m : m_minutes)
                    for (int s : m_seconds)
                        out->push_back(p + m * 60 + s);
            }
            return applySetPos(out);
        }

        std::int64_t first = 0, last = -1;
        switch (m_frequency) {
        case Frequency::Yearly: {
            const std::int64_t year = m_startYear + k * m_interval;
            // An empty result counts as success here; the expansion sees that the period lies past
            // its end and stops.
            if (year > 9999)
                return true;
            first = daysFromCivil(static_cast<int>(year), 1, 1);
            last = daysFromCivil(static_cast<int>(year) + 1, 1, 1) - 1;
            break;
        }
        case Frequency::Monthly: {
            const std::int64_t index =
                static_cast<std::int64_t>(m_startYear) * 12 + m_startMonth - 1 + k * m_interval;
            // Months are counted from year 0. From November 2023, three months on is index 24289,
            // which is year 2024, remainder 1, so February.
            const int year = static_cast<int>(index / 12), month = static_cast<int>(index % 12) + 1;
            if (year > 9999)
                return true;
            first = daysFromCivil(year, month, 1);
            last = first + monthLength(year, month) - 1;
            break;
        }
        case Frequency::Weekly:
            first = m_weekZero + k * 7 * m_interval;
            // Only the first week of the interval is walked; the weeks up to the next period are
            // the ones the rule skips.
            last = first + 6;
            break;
        default:
            first = last = m_startDay + k * m_interval;
        }
        for (std::int64_t day = first; day <= last; ++day) {
            if (!budget.spend())
                return false;
            if (m_frequency == Frequency::Yearly && !m_byMonth.empty()) {
                // Jump over months the rule leaves out.
                int y, m, d;
                civilFromDays(day, &y, &m, &d);
                if (!contains(m_byMonth, m)) {
                    // Moves to the last day of the month, and the loop's increment then reaches
                    // the first of the next one.
                    day += monthLength(y, m) - d;
                    continue;
                }
            }
            if (!dayMatches(day))
                continue;
            for (int t : m_times) {
                // Times are charged as well as days, since long BYHOUR, BYMINUTE and BYSECOND
                // lists multiply into many instances per day.
                if (!budget.spend())
                    return false;
                out->push_back(day * kDay + t);
            }
        }
        return applySetPos(out);
    }

    bool uniform() const { return m_uniform; }

private:
    // Positions count over the whole period, including instances before the series' start, which
    // the expansion drops later. In a list of five, -1 gives index 4, the last; positions beyond
    // the list are ignored. The result is sorted and made unique because positions may come in any
    // order and 1 and -1 can name the same instance.
    bool applySetPos(std::vector<LocalSeconds>* list) const
    {
        if (m_rule.bySetPos.empty() || list->empty())
            return true;
        std::vector<LocalSeconds> chosen;
        const auto size = static_cast<std::int64_t>(list->size());
        for (int pos : m_rule.bySetPos) {
            const std::int64_t index = pos > 0 ? pos - 1 : size + pos;
            if (index >= 0 && index < size)
                chosen.push_back((*list)[static_cast<std::size_t>(index)]);
        }
        std::sort(chosen.begin(), chosen.end());
        chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
        *list = std::move(chosen);
        return true;
    }

    bool dayMatches(std::int64_t day)
    {
        if (!m_dayFilters)
            return true;
        // Sub-daily rules ask about the same day many times in a row, so the last verdict is
        // remembered.
        if (day == m_lastDay)
            return m_lastDayMatches;
        m_lastDay = day;
        m_lastDayMatches = computeDayMatches(day);
        return m_lastDayMatches;
    }

    // Each part that is present must accept the day, while within a part one matching value is
    // enough.
    bool computeDayMatches(std::int64_t day) const
    {
        int y, m, d;
        civilFromDays(day, &y, &m, &d);
        const int weekday = weekdayOfDays(day);
        if (!m_byMonth.empty() && !contains(m_byMonth, m))
            return false;
        const int monthDays = monthLength(y, m);
        const int yearDays = isLeap(y) ? 366 : 365;
        const int dayOfYear = static_cast<int>(day - daysFromCivil(y, 1, 1)) + 1;
        // The second test covers counting from the end: 31 January gives 31 - 31 - 1 = -1, the
        // last day of the month.
        if (!m_byMonthDay.empty() && !contains(m_byMonthDay, d) && !contains(m_byMonthDay, d - monthDays - 1))
            return false;
        if (!m_rule.byYearDay.empty() && !contains(m_rule.byYearDay, dayOfYear) &&
            !contains(m_rule.byYearDay, dayOfYear - yearDays - 1))
            return false;
        if (!m_rule.byWeekNo.empty()) {
            int number = 0, weeks = 0;
            weekNumber(day, &number, &weeks);
            if (!contains(m_rule.byWeekNo, number) && !contains(m_rule.byWeekNo, number - weeks - 1))
                return false;
        }
        if (!m_byDay.empty()) {
            bool any = false;
            for (const auto& entry : m_byDay) {
                if (entry.weekday != weekday)
                    continue;
                if (entry.nth == 0) {
                    any = true;
                } else if (m_nthInMonth) {
                    // The 15th is the third of its weekday, as 14 / 7 + 1 = 3. From the end, the
                    // 25th of a 31-day month gives 6 / 7 + 1 = 1, so it matches -1.
                    any =
                        entry.nth > 0 ? (d - 1) / 7 + 1 == entry.nth : (monthDays - d) / 7 + 1 == -entry.nth;
                } else {
                    any = entry.nth > 0 ? (dayOfYear - 1) / 7 + 1 == entry.nth
                                        : (yearDays - dayOfYear) / 7 + 1 == -entry.nth;
                }
                // The flag is overwritten by each entry, so without this break 1MO,-1MO would lose
                // a first Monday to the failed test for the last one.
                if (any)
                    break;
            }
            if (!any)
                return false;
        }
        return true;
    }

    /// Week number of a day with the rule's first weekday: week 1 is the first
    /// week with at least four days in its year; `weeks` is that year's count.
    void weekNumber(std::int64_t day, int* number, int* weeks) const
    {
        auto weekStartOf = [&](std::int64_t d) {
            return d - ((weekdayOfDays(d) - m_rule.weekStart + 7) % 7);
        };
        const std::int64_t start = weekStartOf(day);
        int y, m, d;
        // A week belongs to the year that holds its fourth day. With weeks from Monday, 30
        // December 2024 leads to 2 January 2025 and so is in week 1 of 2025.
        civilFromDays(start + 3, &y, &m, &d);
        // 4 January is in week 1 and 28 December in the last week under the four-day rule,
        // whatever the first weekday.
        const std::int64_t firstWeek = weekStartOf(daysFromCivil(y, 1, 4));
        *number = static_cast<int>((start - firstWeek) / 7) + 1;
        const std::int64_t lastWeek = weekStartOf(daysFromCivil(y, 12, 28));
        *weeks = static_cast<int>((lastWeek - firstWeek) / 7) + 1;
    }

    const RecurrenceRule& m_rule;
    std::int64_t m_startDay;
    int m_startYear = 0, m_startMonth = 0, m_startDayOfMonth = 0;
    Frequency m_frequency;
    int m_interval = 1;
    std::vector<int> m_byMonth, m_byMonthDay, m_hours, m_minutes, m_seconds, m_times;
    std::vector<RecurrenceRule::WeekdayNum> m_byDay;
    bool m_nthInMonth = false, m_hasNth = false, m_hasPlainDay = false, m_dayFilters = false;
    bool m_uniform = false;
    std::int64_t m_unit = 0;
    LocalSeconds m_base = 0;
    std::int64_t m_weekZero = 0;
    // The smallest value stands for no day yet, so the first question is computed.
    std::int64_t m_lastDay = std::numeric_limits<std::int64_t>::min();
    bool m_lastDayMatches = false;
};

} // namespace

std::int64_t daysFromCivil(int year, int month, int day)
{
    // Howard Hinnant's days_from_civil.
    year -= month <= 2;
    // Years are taken to begin in March, which puts the leap day last. An era is 400 years or
    // 146097 days, and the adjustment for negative years makes the division round down.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    // The fraction gives the days before a month counted from March: 31 for April, 61 for May. 1
    // January 1970 ends up at 719468 days, so subtracting that offset returns 0.
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t days, int* year, int* month, int* day)
{
    // Days counted from 0000-03-01, where the calendar's eras begin.
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out of the day count before dividing by 365, so the last day of a leap
    // year is not counted into the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int>(y + (m <= 2));
    *month = static_cast<int>(m);
    *day = static_cast<int>(d);
}

// Sunday is 0 and Saturday 6. Adding 11 keeps the sum positive for days before 1970: day -1 gives
// 10 % 7 = 3, a Wednesday.
int weekdayOfDays(std::int64_t days)
{
    // 1970-01-01 was a Thursday.
    return static_cast<int>(((days % 7) + 11) % 7);
}

int isoWeekNumber(std::int64_t days)
{
    int weekday = (weekdayOfDays(days) + 6) % 7; // 0 Monday
    // The ISO week takes the year of its Thursday. 1 January 2021, a Friday, goes back to 31
    // December 2020 and so is in week 53.
    std::int64_t thursday = days - weekday + 3;
    int year, month, day;
    civilFromDays(thursday, &year, &month, &day);
    std::int64_t firstOfYear = daysFromCivil(year, 1, 1);
    return static_cast<int>((thursday - firstOfYear) / 7 + 1);
}

std::int64_t dayOfLocal(LocalSeconds t)
{
    return floorDiv(t, kDay);
}

ExpansionBudget::ExpansionBudget(std::int64_t steps, std::chrono::milliseconds time)
    : m_left(steps), m_deadline(std::chrono::steady_clock::now() + time)
{
}

// Once exhausted, the budget stays so, and all later work sharing it stops too. The clock is read
// only when the counter runs down, to keep single steps cheap, so the deadline may be noticed a
// little late. A budget of 10 allows ten single steps and refuses the eleventh.
bool ExpansionBudget::spend(std::int64_t n)
{
    if (m_exhausted)
        return false;
    m_left -= n;
    m_untilClockCheck -= n;
    if (m_untilClockCheck <= 0) {
        m_untilClockCheck = 4096;
        if (std::chrono::steady_clock::now() > m_deadline)
            m_exhausted = true;
    }
    if (m_left < 0)
        m_exhausted = true;
    return !m_exhausted;
}

// An empty text means the rule is acceptable. A count of 0 passes because the expansion reads it
// as no limit.
std::string checkRule(const RecurrenceRule& rule)
{
    if (rule.interval < 1)
        return "INTERVAL must be a positive number";
    if (rule.count < 0)
        return "COUNT must be a positive number";
    if (!inRange(rule.bySecond, 0, 60, false) || !inRange(rule.byMinute, 0, 59, false) ||
        !inRange(rule.byHour, 0, 23, false) || !inRange(rule.byMonth, 1, 12, false) ||
        !inRange(rule.byMonthDay, 1, 31, true) || !inRange(rule.byYearDay, 1, 366, true) ||
        !inRange(rule.byWeekNo, 1, 53, true) || !inRange(rule.bySetPos, 1, 366, true))
        return "a BY part of the rule is out of its range";
    for (const auto& d : rule.byDay)
        if (d.weekday < 0 || d.weekday > 6 || d.nth < -53 || d.nth > 53)
            return "a BYDAY value of the rule is out of its range";
    // The week arithmetic adds 7 once before its modulo, which is enough only for values from 0 to
    // 6.
    if (rule.weekStart < 0 || rule.weekStart > 6)
        return "WKST is not a weekday";
    return {};
}

void expandRule(const RecurrenceRule& rule, LocalSeconds start, LocalSeconds from, LocalSeconds to,
                ExpansionBudget& budget, const std::function<bool(LocalSeconds)>& emit)
{
    // Nothing is produced after the year 9999.
    static const LocalSeconds lastSecond = daysFromCivil(10000, 1, 1) * kDay - 1;
    to = std::min(to, lastSecond);
    // UNTIL is inclusive: an instance exactly at that time is still produced.
    if (rule.until)
        to = std::min(to, *rule.until);
    if (to < start || to < from)
        return;
    Walk walk(rule, start);
    std::vector<LocalSeconds> batch;
    std::int64_t emitted = 0; // instances counted against COUNT so far
    std::int64_t k = 0;
    const std::int64_t target = walk.periodOf(std::max(from, start));
    // A start the rule does not produce still takes the first of COUNT.
    auto startTakesOne = [&](std::int64_t period) {
        // Reads the batch most recently filled, so it must be called straight after period 0 was
        // listed. A Wednesday start of a Monday rule with COUNT=3 leaves two Mondays; the start is
        // only counted here, not emitted.
        return rule.count && rule.startIsFirst && period == 0 &&
               std::find(batch.begin(), batch.end(), start) == batch.end();
    };

    if (target > 0) {
        // Without a COUNT, earlier instances do not matter and the walk can jump straight to the
        // view.
        if (rule.count == 0) {
            k = target;
        } else if (walk.uniform()) {
            std::int64_t next = 0;
            if (!walk.instances(0, &batch, &next, budget))
                return;
            // Period 0 is counted separately, since part of it may lie before the start; period 1
            // then shows what a full period holds. For Monday, Wednesday and Friday from a
            // Wednesday start, 2 + 3 * 3 = 11 instances precede period 4, so COUNT=10 is used up.
            const auto atStart =
                std::count_if(batch.begin(), batch.end(), [&](LocalSeconds t) { return t >= start; }) +
                (startTakesOne(0) ? 1 : 0);
            if (!walk.instances(1, &batch, &next, budget))
                return;
            const auto perPeriod = static_cast<std::int64_t>(batch.size());
            emitted = atStart + (target - 1) * perPeriod;
            if (emitted >= rule.count)
                return;
            k = target;
        } else {
            // Count the periods before the view one by one, within the budget.
            while (k < target) {
                std::int64_t next = 0;
                if (!walk.instances(k, &batch, &next, budget))
                    return;
                if (startTakesOne(k))
                    ++emitted;
                for (LocalSeconds t : batch)
                    if (t >= start && ++emitted >= rule.count)
                        return;
                // A skip may jump past the view's first period, so the walk is held at that
                // period.
                k = std::min(next, target);
            }
        }
    }

    while (true) {
        std::int64_t next = 0;
        if (!walk.instances(k, &batch, &next, budget))
            return;
        if (startTakesOne(k))
            ++emitted;
        // Batches are in ascending order, so the first time shows that the whole period is past
        // the end.
        if (!batch.empty() && batch.front() > to)
            return;
        for (LocalSeconds t : batch) {
            if (t < start)
                continue;
            if (t > to)
                return;
            if (rule.count && emitted >= rule.count)
                return;
            // Counted before the test against the view, because instances earlier in the same
            // period also use up COUNT.
            ++emitted;
            if (t >= from && !emit(t))
                return;
        }
        k = next;
        // A period that starts after the view ends the walk (periods are in order).
        if (batch.empty() && walk.periodOf(to) < k)
            return;
    }
}

} // namespace tw::refservice
