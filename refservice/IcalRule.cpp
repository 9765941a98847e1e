/*
 * Translates between libical's recurrence and time structs and the service's own rule and
 * wall-clock seconds. Rules go one way, from libical into a RecurrenceRule; times go both ways as
 * a count of local seconds in which each day has 86400, with no time zone applied in either
 * direction.
 */
#include "refservice/IcalRule.h"

#include <libical/ical.h>

namespace tw::refservice {

RecurrenceRule ruleOf(const icalrecurrencetype& r, bool dates)
{
    RecurrenceRule rule;
    using F = RecurrenceRule::Frequency;
    switch (r.freq) {
    case ICAL_SECONDLY_RECURRENCE:
        rule.frequency = F::Secondly;
        break;
    case ICAL_MINUTELY_RECURRENCE:
        rule.frequency = F::Minutely;
        break;
    case ICAL_HOURLY_RECURRENCE:
        rule.frequency = F::Hourly;
        break;
    case ICAL_DAILY_RECURRENCE:
        rule.frequency = F::Daily;
        break;
    case ICAL_WEEKLY_RECURRENCE:
        rule.frequency = F::Weekly;
        break;
    case ICAL_MONTHLY_RECURRENCE:
        rule.frequency = F::Monthly;
        break;
    // Any frequency without a case of its own ends up here, including libical's "no recurrence"
    // value.
    default:
        rule.frequency = F::Yearly;
    }
    rule.interval = r.interval;
    rule.count = r.count;
    rule.dates = dates;
    // The sentinel ends a partly filled array; a full one may have none, so the size bound is
    // needed too.
    auto list = [](const short* values, int size, std::vector<int>* out) {
        for (int i = 0; i < size && values[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
            out->push_back(values[i]);
    };
    list(r.by_second, ICAL_BY_SECOND_SIZE, &rule.bySecond);
    list(r.by_minute, ICAL_BY_MINUTE_SIZE, &rule.byMinute);
    list(r.by_hour, ICAL_BY_HOUR_SIZE, &rule.byHour);
    list(r.by_month_day, ICAL_BY_MONTHDAY_SIZE, &rule.byMonthDay);
    list(r.by_year_day, ICAL_BY_YEARDAY_SIZE, &rule.byYearDay);
    list(r.by_week_no, ICAL_BY_WEEKNO_SIZE, &rule.byWeekNo);
    list(r.by_set_pos, ICAL_BY_SETPOS_SIZE, &rule.bySetPos);
    // The accessor strips the leap-month flag that libical can pack into the same number.
    for (int i = 0; i < ICAL_BY_MONTH_SIZE && r.by_month[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        rule.byMonth.push_back(icalrecurrencetype_month_month(r.by_month[i]));
    for (int i = 0; i < ICAL_BY_DAY_SIZE && r.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
        // libical counts weekdays from Sunday = 1, the rule from Sunday = 0. "-1FR" gives weekday
        // 5, position -1; a plain "FR" has position 0.
        const int weekday = static_cast<int>(icalrecurrencetype_day_day_of_week(r.by_day[i])) - 1;
        rule.byDay.push_back({weekday, icalrecurrencetype_day_position(r.by_day[i])});
    }
    if (r.week_start != ICAL_NO_WEEKDAY)
        rule.weekStart = static_cast<int>(r.week_start) - 1;
    return rule;
}

LocalSeconds wallOf(const icaltimetype& t)
{
    constexpr std::int64_t kDay = 86400;
    const std::int64_t days = daysFromCivil(t.year, t.month, t.day);
    if (t.is_date)
        return days * kDay;
    return days * kDay + t.hour * 3600 + t.minute * 60 + t.second;
}

icaltimetype timeOfWall(LocalSeconds wall, bool date)
{
    const std::int64_t day = dayOfLocal(wall);
    // Stays within 0..86399 before the epoch only if dayOfLocal rounds down: wall -1 is day -1,
    // second 86399.
    const auto inDay = static_cast<int>(wall - day * 86400);
    icaltimetype t = icaltime_null_time();
    civilFromDays(day, &t.year, &t.month, &t.day);
    t.is_date = date;
    if (!date) {
        // For example, 3661 becomes 01:01:01.
        t.hour = inDay / 3600;
        t.minute = inDay / 60 % 60;
        t.second = inDay % 60;
    }
    return t;
}

} // namespace tw::refservice
