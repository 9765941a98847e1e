#include "refservice/ZoneNames.h"

#include <libical/ical.h>

#include <map>
#include <mutex>
#include <set>
#include <string>

namespace tw::refservice {

namespace {

/// The library's list of zones by location, read once, before any lookup
/// by name could add to it.
const std::map<std::string, icaltimezone*, std::less<>>& knownZones()
{
    static std::map<std::string, icaltimezone*, std::less<>> zones;
    static std::once_flag once;
    std::call_once(once, [] {
        icalarray* all = icaltimezone_get_builtin_timezones();
        for (std::size_t i = 0; all && i < all->num_elements; ++i) {
            auto* zone = static_cast<icaltimezone*>(icalarray_element_at(all, i));
            if (const char* location = zone ? icaltimezone_get_location(zone) : nullptr)
                zones.emplace(location, zone);
        }
    });
    return zones;
}

} // namespace

void coverZone(_icaltimezone* zone)
{
    // A conversion in the last year looked at makes the library expand every
    // change up to it.
    icaltimetype late = icaltime_from_day_of_year(1, 2399);
    late.zone = icaltimezone_get_utc_timezone();
    int daylight = 0;
    icaltimezone_get_utc_offset_of_utc_time(zone, &late, &daylight);
}

_icaltimezone* builtinZoneNamed(std::string_view name)
{
    if (name.empty())
        return nullptr;
    const auto& zones = knownZones();
    auto it = zones.find(name);
    if (it == zones.end())
        return nullptr;
    static std::mutex mutex;
    static std::set<icaltimezone*> covered;
    std::lock_guard lock(mutex);
    if (covered.insert(it->second).second)
        coverZone(it->second);
    return it->second;
}

} // namespace tw::refservice
