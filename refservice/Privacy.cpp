/*
 * Reduces an event to what visitors may see; the early return for hidden or confidential events
 * leaves description, location and address empty, so only the replacement title goes out.
 */
#include "refservice/Privacy.h"

#include "refservice/Text.h"

namespace tw::refservice {

PublicEvent publicEvent(const EventInfo& info, bool hideTitles, const std::string& hiddenTitle)
{
    PublicEvent out;
    if (hideTitles || info.confidential) {
        out.detailed = false;
        out.title = carriableText(hiddenTitle);
        return out;
    }
    out.title = carriableText(info.summary);
    out.description = carriableText(info.description);
    out.location = carriableText(info.location);
    out.url = carriableText(info.url);
    return out;
}

} // namespace tw::refservice
