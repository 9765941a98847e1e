#pragma once

#include "refservice/Calendar.h"
#include "refservice/Database.h"
#include "refservice/Script.h"

#include <ctime>
#include <string>

namespace tw::refservice {

/// The page's RSS 2.0 feed: the events in the past and next ranges of the
/// page's settings (a count of events, or days, weeks or months around now).
std::string rssFeed(const Page& page, const Calendar* calendar, const PublicAddresses& addresses,
                    std::time_t now);

} // namespace tw::refservice
