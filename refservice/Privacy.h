#pragma once

#include "refservice/Calendar.h"

#include <string>

namespace tw::refservice {

/// What visitors may learn of one event, the same in every output of a page
/// (its month data, the RSS feed, the subscription): a private or
/// confidential event, and every event of a page that hides its titles, is
/// a busy time under the page's hidden-title text and nothing more. Texts are
/// reduced to what a page can show (no control characters).
struct PublicEvent
{
    bool detailed = true; // false: only the time is public
    std::string title;
    std::string description;
    std::string location;
    std::string url;
};

PublicEvent publicEvent(const EventInfo& info, bool hideTitles, const std::string& hiddenTitle);

} // namespace tw::refservice
